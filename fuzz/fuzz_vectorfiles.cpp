// The vector readers: a stream record, a plain text file or an ASC file of any
// content is read or refused, a refused one leaves the vector as it was, and
// what the writers produce reads back to the same elements.
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "qel/core/Qel_streams.h"
#include "fuzz/FuzzSupport.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/platform/SysUtils.h"

using namespace qel;

namespace {

template <class V>
std::vector<typename V::TElem> Contents(const V& v) {
  return {v.Data(), v.Data() + v.NrOfElem()};
}

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

template <class V>
void Fill(V& v, qelfuzz::TInput& In) {
  v.Resize(In.Small(1, 20));
  for (int32_t k = 1; k <= v.NrOfElem(); ++k) v.SetVal(k, static_cast<typename V::TElem>(k * 3 - 7));
}

// The size a record or plain file asks the vector to take (HighElem,
// LastElem).  The formats let a few bytes ask for 2^31 elements, which the
// readers allocate as asked; the runs here keep to smaller vectors.
int64_t AskedSize(int Kind, bool Ints, std::string_view Bytes) {
  if (Kind == 0) {
    TStringStream s(Bytes);
    bool e;
    if (Ints) return ReadLongintFromStream(s, e), ReadLongintFromStream(s, e);
    ReadExtendedFromStream(s, e);
    const Extended high = ReadExtendedFromStream(s, e);
    return std::isfinite(high) && std::fabs(high) < 1e18 ? static_cast<int64_t>(high) : 0;
  }
  const size_t a = Bytes.find_first_not_of(" \t\r\n"), b = Bytes.find_first_of(" \t\r\n", a);
  const size_t c = Bytes.find_first_not_of(" \t\r\n", b), d = Bytes.find_first_of(" \t\r\n", c);
  int32_t last = 0;
  return c != std::string_view::npos && TryStrToInt(Bytes.substr(c, d - c), last) ? last : 0;
}

// Any record or file: refused ones change nothing.
template <class V>
void ReadAnything(int Kind, bool Adjust, std::string_view Bytes, qelfuzz::TInput& In) {
  if (Adjust && Kind < 2 && AskedSize(Kind, std::is_same_v<V, TIntVector>, Bytes) > (1 << 20)) return;
  V v(nullptr);
  Fill(v, In);
  const auto before = Contents(v);
  const std::string name = qelfuzz::ScratchFile("vector.txt", Bytes);
  std::string comment;
  switch (Kind) {
    case 0: {
      TStringStream s(Bytes);
      if (!v.LoadFromStream(&s, Adjust)) FUZZ_CHECK(Contents(v) == before);
      FUZZ_CHECK(s.Position() <= s.Size());
      break;
    }
    case 1:
      if (!v.LoadFromFile(name, Adjust)) FUZZ_CHECK(Contents(v) == before);
      break;
    default: {
      const int32_t code = v.ImportASC(name, comment);
      FUZZ_CHECK(code == 0 || (code >= -8 && code <= -5) || (code >= 252 && code <= 255));
      if (code == 0 || code == -5 || code == -6) FUZZ_CHECK(static_cast<size_t>(v.NrOfElem()) <= Bytes.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 4);
  const bool adjust = in.Bool();
  const bool ints = in.Bool();
  if (kind < 3) {
    const std::string_view bytes = in.Rest();
    if (ints) ReadAnything<TIntVector>(kind, adjust, bytes, in);
    else ReadAnything<TVector>(kind, adjust, bytes, in);
    if (kind == 1 && !ints) {
      TVector v(nullptr);
      (void)v.LoadFromFile(qelfuzz::ScratchFile("vector.txt", bytes), adjust, true);
    }
    return 0;
  }

  // the writers: elements from the input, a range of them written and read back
  TVector v(nullptr);
  TIntVector iv(nullptr);
  const int32_t n = in.Small(1, 40);
  v.Resize(n);
  iv.Resize(n);
  for (int32_t k = 1; k <= n; ++k) {
    v.SetVal(k, in.Double());
    iv.SetVal(k, in.Int32());
  }
  int32_t lo = in.Small(0, n), hi = in.Small(0, n);
  TMemoryStream* rec = nullptr;
  v.SaveToStream(rec, lo, hi);
  TMemoryStream* irec = nullptr;
  iv.SaveToStream(irec, lo, hi);
  std::unique_ptr<TMemoryStream> own(rec), iown(irec);
  v.MakeValidElemRange(lo, hi);
  TVector r(nullptr);
  TIntVector ir(nullptr);
  rec->SetPosition(0);
  irec->SetPosition(0);
  FUZZ_CHECK(r.LoadFromStream(rec, true) && ir.LoadFromStream(irec, true));
  FUZZ_CHECK(r.NrOfElem() == hi && ir.NrOfElem() == hi);
  for (int32_t k = lo; k <= hi; ++k) FUZZ_CHECK(Same(r.GetVal(k), v.GetVal(k)) && ir.GetVal(k) == iv.GetVal(k));

  const std::string name = qelfuzz::ScratchFile("plain.txt", "");
  FUZZ_CHECK(v.StoreOnFile(lo, hi, -2, name));
  TVector p(nullptr);
  FUZZ_CHECK(p.LoadFromFile(name, true) && p.NrOfElem() == hi);
  for (int32_t k = lo; k <= hi; ++k) FUZZ_CHECK(Same(p.GetVal(k), v.GetVal(k)));
  FUZZ_CHECK(iv.StoreOnFile(lo, hi, name));
  TIntVector ip(nullptr);
  FUZZ_CHECK(ip.LoadFromFile(name, true) && ip.NrOfElem() == hi);
  for (int32_t k = lo; k <= hi; ++k) FUZZ_CHECK(ip.GetVal(k) == iv.GetVal(k));

  FUZZ_CHECK(iv.ExportAsASC(name, "") == 0);
  TIntVector ia(nullptr);
  std::string comment;
  FUZZ_CHECK(ia.ImportASC(name, comment) == 0 && Contents(ia) == Contents(iv));
  FUZZ_CHECK(v.ExportAsASC(name, 6, "a\nb") == 0);
  TVector va(nullptr);
  FUZZ_CHECK(va.ImportASC(name, comment) == 0 && va.NrOfElem() == n && comment == "a b");
  for (int32_t k = 1; k <= n; ++k) {
    const double x = v.GetVal(k), y = va.GetVal(k);
    if (std::isfinite(x) && std::fabs(x) < 1e9) FUZZ_CHECK(std::fabs(x - y) <= 5e-7 * (1 + 1e-9 * std::fabs(x)));
  }
  return 0;
}
