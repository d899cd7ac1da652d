// The associative array's XML form: any stream is read or refused, a refused
// one changes nothing, attribute texts add all their items or none, and the
// writer's output reads back to the same keys, types and values.
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "fuzz/FuzzSupport.h"

using namespace qel;

namespace {

// The first input byte modulo 3 picks the run: reading a raw stream, adding raw attribute text, or
// writing a generated array and reading it back. Entries turns an array into a list of TEntry, so
// that its states before and after a call compare with ==.
struct TEntry {
  std::string Key;
  uint16_t Type;
  std::string Text;
  uint64_t Bits;  // of floating-point values (NaN as one pattern)
  bool operator==(const TEntry&) const = default;
};

std::vector<TEntry> Entries(const TAssocArray& a) {
  std::vector<TEntry> v;
  for (int32_t i = 1; i <= a.NumEntries(); ++i) {
    const Variant x = a.Values(i);
    const bool fp = x.VType() == varDouble || x.VType() == varSingle || x.VType() == varCurrency;
    const double d = fp ? x.AsDouble() : 0;
    // Floating-point values compare by Bits with an empty Text, so 0.0 and -0.0 differ; other
    // types leave Bits at 0.
    v.push_back({a.Keys(i), x.VType(), fp || x.IsNull() || x.IsEmpty() ? std::string() : x.AsString(),
                 std::isnan(d) ? 1 : std::bit_cast<uint64_t>(d)});
  }
  return v;
}

Variant MakeValue(qelfuzz::TInput& In) {
  switch (In.Small(0, 9)) {
    case 0: return Variant(In.Bool());
    case 1: return Variant(static_cast<int8_t>(In.Byte()));
    case 2: return Variant(static_cast<uint16_t>(In.Int32()));
    case 3: return Variant(In.Int32());
    case 4: return Variant(static_cast<int64_t>(In.UInt64()));
    case 5: return Variant(In.UInt64());
    case 6: return Variant(static_cast<float>(In.Double()));
    case 7: return Variant(In.Double());
    case 8: return Variant::Currency(static_cast<double>(In.Int32()) / 100);
    default: return In.Bool() ? Variant::AnsiStr(In.Field()) : Variant(In.Field());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 2);
  const std::string id(in.Field());
  TAssocArray a(nullptr);
  a.Add("before", Variant(1));
  const std::vector<TEntry> before = Entries(a);
  if (kind == 0) {
    TStringStream s(in.Rest());
    if (!a.ReadFromXMLStream(s, id)) FUZZ_CHECK(Entries(a) == before);
    return 0;
  }
  if (kind == 1) {
    const int32_t n = a.AddXMLAttributes(in.Rest());
    FUZZ_CHECK(n >= -1);
    // For n = 3 at most 4 entries may exist, "before" included.
    if (n <= 0) FUZZ_CHECK(Entries(a) == before);
    else FUZZ_CHECK(a.NumEntries() <= 1 + n);
    return 0;
  }
  TAssocArray w(nullptr);
  w.SetIgnoreCase(in.Bool());
  while (in.Left() > 0 && w.NumEntries() < 30) {
    // Field takes at least one byte while any are left, so the loop ends even when repeated keys
    // keep the count below 30.
    const std::string key(in.Field());
    w.Add(key, MakeValue(in));
  }
  TMemoryStream s;
  TAssocArray other(nullptr);
  other.Add("x", Variant(2));
  // This id only extends the wanted one, as "a-" does "a", so matching just its start would read
  // the wrong array.
  other.WriteToXMLStream(s, true, id + "-");
  w.WriteToXMLStream(s, true, id);
  s.SetPosition(0);
  FUZZ_CHECK(a.ReadFromXMLStream(s, id));
  // The array held "before" until the read, which must therefore replace old entries, not add to
  // them.
  FUZZ_CHECK(Entries(a) == Entries(w) && a.DataID() == id);
  return 0;
}
