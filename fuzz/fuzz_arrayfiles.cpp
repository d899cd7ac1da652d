// The array files: the text file (one to three dimensions, integers and
// doubles) and the binary matrix file of the 2-D, 3-D and 4-D arrays.  A file
// of any content is read or refused, a refused one leaves the array, comment
// and DataID as they were, what is read holds no more elements (and inner
// arrays) than the file has bytes, and what the writers produce reads back
// bit for bit.
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "qel/numerics/Qel_openarrays.h"

using namespace qel;

namespace {

// Elements and inner arrays together: what an array holds in memory.
template <class T>
int64_t Count(const std::vector<T>& a) {
  if constexpr (std::is_arithmetic_v<T>) {
    return static_cast<int64_t>(a.size());
  } else {
    int64_t n = static_cast<int64_t>(a.size());
    for (const T& x : a) n += Count(x);
    return n;
  }
}

// Equal element by element, doubles by their bits (any NaN alike).
template <class T>
bool Same(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if constexpr (std::is_same_v<T, double>) {
      // (text keeps that a value is NaN, not its sign and payload)
      if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i]) && !(a[i] != a[i] && b[i] != b[i]))
        return false;
    } else if constexpr (std::is_arithmetic_v<T>) {
      if (a[i] != b[i]) return false;
    } else if (!Same(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

template <class T>
T Value(qelfuzz::TInput& In) {
  if constexpr (std::is_same_v<T, double>) return In.Double();
  else return In.Int32();
}

// A rectangular array of small extents from the input: every inner array of
// one level takes the same extent.
template <class A>
void Shape(A& a, const int32_t* Extents) {
  using T = typename A::value_type;
  a.assign(static_cast<size_t>(Extents[0]), T());
  if constexpr (!std::is_arithmetic_v<T>)
    for (T& x : a) Shape(x, Extents + 1);
}

template <class A>
void Values(A& a, qelfuzz::TInput& In) {
  using T = typename A::value_type;
  if constexpr (std::is_arithmetic_v<T>) {
    for (T& x : a) x = Value<T>(In);
  } else {
    for (T& x : a) Values(x, In);
  }
}

template <class A>
void Fill(A& a, qelfuzz::TInput& In) {
  int32_t extents[4];
  for (int32_t& e : extents) e = In.Small(1, 3);
  Shape(a, extents);
  Values(a, In);
}

template <class A>
void LoadText(const std::string& F, size_t Bytes, qelfuzz::TInput& In) {
  A a;
  Fill(a, In);
  std::string comment(In.Field());
  const A keep = a;
  const std::string keepComment = comment;
  if (LoadArray(F, a, comment) != 0) {
    FUZZ_CHECK(Same(a, keep) && comment == keepComment);
    return;
  }
  FUZZ_CHECK(Count(a) <= static_cast<int64_t>(Bytes) + 64);
}

template <class A>
void LoadBinary(const std::string& F, size_t Bytes, bool Adjust, qelfuzz::TInput& In) {
  A a;
  Fill(a, In);
  std::string id(In.Field());
  const A keep = a;
  const std::string keepId = id;
  if (LoadBinaryArray(F, a, id, Adjust) != 0) {
    FUZZ_CHECK(Same(a, keep) && id == keepId);
    return;
  }
  FUZZ_CHECK(Count(a) <= static_cast<int64_t>(Bytes) + 64);
}

template <class A>
void TextBack(qelfuzz::TInput& In) {
  A a, r;
  Fill(a, In);
  const std::string f = qelfuzz::ScratchFile("written.txt", "");
  std::string comment;
  FUZZ_CHECK(StoreArray(f, a, "c") == 0);
  FUZZ_CHECK(LoadArray(f, r, comment) == 0 && Same(a, r) && comment == "c");
  if constexpr (std::is_same_v<A, TDouble3DArray> || std::is_same_v<A, TInt3DArray>) {
    FUZZ_CHECK(StoreArray(f, a, true, "") == 0);
    FUZZ_CHECK(LoadArray(f, r, comment) == 0 && Same(a, r));
  }
}

template <class A>
void BinaryBack(qelfuzz::TInput& In) {
  A a, r;
  Fill(a, In);
  const std::string id(In.Field());
  const std::string f = qelfuzz::ScratchFile("written.bin", "");
  std::string back;
  FUZZ_CHECK(SaveBinaryArray(f, a, id) == 0);
  FUZZ_CHECK(LoadBinaryArray(f, r, back, true) == 0 && Same(a, r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int kind = in.Small(0, 12);
  const bool adjust = in.Bool();
  if (kind < 11) {
    const std::string_view bytes = in.Rest();
    const std::string f = qelfuzz::ScratchFile("array.dat", bytes);
    qelfuzz::TInput fill(Data, Size);
    switch (kind) {
      case 0: LoadText<TDoubleArray>(f, bytes.size(), fill); break;
      case 1: LoadText<TDouble2DArray>(f, bytes.size(), fill); break;
      case 2: LoadText<TDouble3DArray>(f, bytes.size(), fill); break;
      case 3: LoadText<TIntArray>(f, bytes.size(), fill); break;
      case 4: LoadText<TInt2DArray>(f, bytes.size(), fill); break;
      case 5: LoadText<TInt3DArray>(f, bytes.size(), fill); break;
      case 6: LoadBinary<TInt2DArray>(f, bytes.size(), adjust, fill); break;
      case 7: LoadBinary<TDouble2DArray>(f, bytes.size(), adjust, fill); break;
      case 8: LoadBinary<TDouble3DArray>(f, bytes.size(), adjust, fill); break;
      case 9: LoadBinary<TDouble4DArray>(f, bytes.size(), adjust, fill); break;
      default: {
        int32_t c = 7, r = 7, l = 7, t = 7, fmt = 7;
        std::string id = "keep";
        if (ReadBinaryArrayHeader(f, c, r, l, t, id, fmt) != 0)
          FUZZ_CHECK(c == 7 && r == 7 && l == 7 && t == 7 && fmt == 7 && id == "keep");
      }
    }
    return 0;
  }
  if (kind == 11) {
    switch (in.Small(0, 5)) {
      case 0: TextBack<TDoubleArray>(in); break;
      case 1: TextBack<TDouble2DArray>(in); break;
      case 2: TextBack<TDouble3DArray>(in); break;
      case 3: TextBack<TIntArray>(in); break;
      case 4: TextBack<TInt2DArray>(in); break;
      default: TextBack<TInt3DArray>(in);
    }
  } else {
    switch (in.Small(0, 3)) {
      case 0: BinaryBack<TInt2DArray>(in); break;
      case 1: BinaryBack<TDouble2DArray>(in); break;
      case 2: BinaryBack<TDouble3DArray>(in); break;
      default: BinaryBack<TDouble4DArray>(in);
    }
  }
  return 0;
}
