// The colour array component and its text file.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "qel/core/Qel_qelcolors.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/detail/NoMemory.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {
// A resize's own text of the error ("on heap" belongs to the others).
[[noreturn]] void NoMemoryToResize(const TColorArray* Self) {
  throw EQELColArrayError(ComponentMessage(Self, "not enough memory"));
}
}  // namespace

// Builds 1000 elements, fills them from ColorArray_Rainbow and copies them to the backup, so that
// a Restore before any explicit Backup brings the rainbow back. FNColors is set before the fill
// because FillByInterpolation loops up to it.
TColorArray::TColorArray(TComponent* AOwner) {
  detail::Entry(this, [&] {
    FColArray.assign(1000, 0);
    FColArrayBak.assign(1000, 0);
    FNColors = 1000;
    FillByInterpolation(0, ColorArray_Rainbow);
    Backup();
    JoinOwner(AOwner);
  });
}

// Does nothing without a handler. The methods that edit colours call this after their change, so
// the handler can read the new state; Backup and Assign do not call it.
void TColorArray::Changed() {
  if (OnChange) detail::Entry(this, [this] { detail::CallApplication(OnChange, this); });
}

void TColorArray::SetSize(int32_t Value) {
  detail::Entry([this] { NoMemoryToResize(this); }, [&] {
    if (Value > 0 && Value != FNColors) Resize(Value);
  });
}

// Both vectors are copied and resized first and then swapped in, so running out of memory leaves
// the array and its backup as they were. Growing appends elements of value 0; shrinking cuts the
// tail off both, so Restore cannot bring those colours back. An unchanged size returns true
// without a call to Changed.
bool TColorArray::Resize(int32_t NewSize) {
  return detail::Entry([this] { NoMemoryToResize(this); }, [&] {
    if (NewSize == FNColors) return true;
    if (NewSize < 1) return false;
    std::vector<TColor> colors = FColArray, backup = FColArrayBak;
    colors.resize(static_cast<size_t>(NewSize), 0);
    backup.resize(static_cast<size_t>(NewSize), 0);
    FColArray.swap(colors);
    FColArrayBak.swap(backup);
    FNColors = NewSize;
    Changed();
    return true;
  });
}

void TColorArray::SetColorElem(int32_t ix, TColor Value) {
  // Indices are 1-based: ix 1 is vector slot 0. An index outside the array is ignored without a
  // call to Changed.
  if (ix < 1 || ix > FNColors) return;
  FColArray[static_cast<size_t>(ix) - 1] = Value;
  Changed();
}

void TColorArray::Fill(TColor Color) {
  detail::Entry(this, [&] {
    std::fill(FColArray.begin(), FColArray.end(), Color);
    Changed();
  });
}

void TColorArray::FillByInterpolation(int32_t DiscreteLevels, std::span<const TColor> Colors) {
  detail::Entry(this, [&] {
    if (Colors.empty()) return;
    const int64_t N = FNColors;
    const int64_t H = static_cast<int64_t>(Colors.size()) - 1;
    for (int64_t k = 1; k <= N; ++k) {
      int64_t b = k;
      // With levels, k snaps to one of DiscreteLevels + 1 positions. For N = 10 and 2 levels, k 1
      // and 2 give b = 0, k 3 to 7 give 5, and k 8 to 10 give 10.
      if (DiscreteLevels > 0) {
        const double level = Round(static_cast<double>(k) / static_cast<double>(N) * DiscreteLevels);
        b = Round(level * static_cast<double>(N) / DiscreteLevels);
      }
      TColor c = Colors[0];
      if (H > 0) {
        // 64-bit products, and j kept on a pair of base colours however b falls.
        const int64_t j = std::clamp<int64_t>(H * (b - 1) / N, 0, H - 1);
        // j picks the lower colour of a pair and f is the distance past it. With three colours (H
        // = 2) and N = 10, b = 5 gives j = 0 and f = 1, b = 6 gives j = 1 and f = 0.2, and b = 10
        // gives j = 1 and f = 1, the last colour.
        const double f = static_cast<double>(H * b) / static_cast<double>(N) - static_cast<double>(j);
        c = InterpolateColor(Colors[static_cast<size_t>(j)], Colors[static_cast<size_t>(j) + 1], f);
      }
      FColArray[static_cast<size_t>(k) - 1] = c;
    }
    Changed();
  });
}

// Blends the existing order (Gamma 0) with a logarithmic one (Gamma 1). With N = 1000 and Gamma 1,
// k = 99 gives b = 667, so element 100 takes the old colour of element 668. For the last k, b
// reaches N, and the clamp keeps b + 1 inside the array.
void TColorArray::LogTransform(double Gamma) {
  detail::Entry(this, [&] {
    const int32_t N = FNColors;
    // For a single element ln N is 0 and could not serve as the divisor below.
    if (N > 1) {
      // std::clamp would let a NaN through to Round, so it is replaced before clamping.
      const double g = std::isnan(Gamma) ? 1.0 : std::clamp(Gamma, 0.0, 1.0);
      const double lnN = std::log(static_cast<double>(N));
      const std::vector<TColor> old = FColArray;
      for (int32_t k = 0; k < N; ++k) {
        const int64_t b = Round(g * std::log(k + 1.0) * N / lnN + (1 - g) * k);
        FColArray[static_cast<size_t>(k)] = old[static_cast<size_t>(std::clamp<int64_t>(b + 1, 1, N) - 1)];
      }
    }
    Changed();
  });
}

void TColorArray::MirrorColors() {
  detail::Entry(this, [&] {
    std::reverse(FColArray.begin(), FColArray.end());
    Changed();
  });
}

void TColorArray::InvertColors() {
  detail::Entry(this, [&] {
    for (TColor& c : FColArray) c = InvertColor(c);
    Changed();
  });
}

void TColorArray::ReverseRGB() {
  detail::Entry(this, [&] {
    for (TColor& c : FColArray) c = ReverseRGBColor(c);
    Changed();
  });
}

// There is one level of backup, which the next call overwrites. Restore leaves it in place and can
// be repeated.
void TColorArray::Backup() {
  detail::Entry(this, [&] { FColArrayBak = FColArray; });
}

void TColorArray::Restore() {
  detail::Entry(this, [&] {
    FColArray = FColArrayBak;
    Changed();
  });
}

bool TColorArray::IsEqual(const TColorArray* OtherColorArray) const {
  return detail::Entry(this, [&]() -> bool { return OtherColorArray && OtherColorArray->FColArray == FColArray; });
}

// Returns the 1-based index of the nearest colour; on a tie the lowest index wins. When no element
// is nearer than 1.0, the result is 1 and distance stays 1.0.
int32_t TColorArray::ColorToIndex(TColor cl, double& distance) const {
  return detail::Entry(this, [&]() -> int32_t {
    distance = 1.0;
    int32_t result = 1;
    for (int32_t k = 1; k <= FNColors; ++k) {
      const double d = RGBColorDistance(cl, FColArray[static_cast<size_t>(k) - 1]);
      if (d < distance) {
        distance = d;
        result = k;
      }
    }
    return result;
  });
}

void TColorArray::CopyFrom(const TColorArray* ColArraySource, int32_t SourceElemLo, int32_t SourceElemHi,
                           int32_t DestElem) {
  detail::Entry(this, [&] {
    if (!ColArraySource) return;
    const int32_t n = ColArraySource->FNColors;
    // Bounds outside the source are pulled to its nearest end instead of giving an empty range: 50
    // to 60 from a source of 10 elements copies element 10.
    int32_t lo = std::min(std::max(SourceElemLo, 1), n);
    int32_t hi = std::clamp(SourceElemHi, 1, std::max(n, 1));
    if (hi < lo) std::swap(lo, hi);
    if (n >= 1) {
      // A snapshot of the range, so that copying within one array never reads
      // what it has just written.
      const std::vector<TColor> src(ColArraySource->FColArray.begin() + (lo - 1),
                                    ColArraySource->FColArray.begin() + hi);
      for (int64_t k = lo; k <= hi; ++k) {
        // Targets outside this array are skipped one by one: copying 1 to 4 to DestElem -1 stores
        // only source elements 3 and 4, at 1 and 2. The 64-bit sum cannot overflow near the ends
        // of int32_t.
        const int64_t dest = static_cast<int64_t>(DestElem) + (k - lo);
        if (dest >= 1 && dest <= FNColors) FColArray[static_cast<size_t>(dest) - 1] = src[static_cast<size_t>(k - lo)];
      }
    }
    Changed();
  });
}

void TColorArray::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    if (const auto* src = dynamic_cast<const TColorArray*>(Source)) {
      if (src == this) return;
      // Both copies are made before either swap, so a failed allocation leaves this array
      // unchanged. The backup is taken over as well as the colours.
      std::vector<TColor> colors = src->FColArray, backup = src->FColArrayBak;
      FColArray.swap(colors);
      FColArrayBak.swap(backup);
      FNColors = src->FNColors;
      return;
    }
    TComponent::Assign(Source);
  });
}

void TColorArray::AssignTo(TPersistent* Dest) const {
  detail::Entry(this, [&] {
    if (auto* dest = dynamic_cast<TColorArray*>(Dest)) dest->Assign(this);
    else TComponent::AssignTo(Dest);
  });
}

// ---- text file --------------------------------------------------------------------

bool TColorArray::ReadFromOpenTextFile(TTextFile& f, bool AdjustSize) {
  return detail::Entry(this, [&]() -> bool {
    try {
      if (f.SeekEof()) return false;
      const int32_t first = f.ReadInteger();
      if (f.SeekEof()) return false;
      const int32_t last = f.ReadInteger();
      f.ReadLn();
      // Without AdjustSize, a file whose last index exceeds the current size is refused below.
      const int32_t newSize = AdjustSize && last >= 1 ? last : FNColors;
      if (last > newSize) {
        Changed();
        return false;
      }
      // Everything is read before anything changes: a file that ends early
      // leaves the array as it was.
      std::vector<std::pair<int32_t, TColor>> colors;
      // The 64-bit counter lets the loop end even when last is the largest int32_t. A line without
      // a hex number stores nothing but still uses up its index.
      for (int64_t k = first; k <= last; ++k) {
        if (f.Eof()) return false;
        const std::string line = f.ReadLn();
        int32_t pos = 1;
        const int32_t value = ScanHex(line, pos);
        const bool isNumber = pos > 1 && IsHexChar(line[static_cast<size_t>(pos) - 2]);
        if (isNumber && k >= 1) colors.emplace_back(static_cast<int32_t>(k), static_cast<TColor>(value));
      }
      // Resize must come first, because SetColorElem ignores indices past FNColors. For a header
      // "3 5" with AdjustSize, the array gets 5 elements and the first two keep their old colours.
      // OnChange runs for each colour stored and once more at the end.
      Resize(newSize);
      for (const auto& [ix, value] : colors) SetColorElem(ix, value);
      Changed();
      return true;
    } catch (const EQELColArrayError&) {
      // Caught ahead of Exception so that the component's own error, such as the one from
      // NoMemoryToResize, reaches the caller and is not turned into false.
      throw;
    } catch (const Exception&) {
      return false;
    }
  });
}

bool TColorArray::LoadFromFile(const std::string& FileName, bool AdjustSize) {
  return detail::Entry(this, [&]() -> bool {
    try {
      TTextFile f(FileName);
      f.Reset();
      const bool ok = ReadFromOpenTextFile(f, AdjustSize);
      f.Close();
      return ok;
    } catch (const EQELColArrayError&) {
      throw;
    } catch (const Exception&) {
      return false;
    }
  });
}

bool TColorArray::WriteToOpenTextFile(TTextFile& f, int32_t FirstElem, int32_t LastElem) const {
  return detail::Entry(this, [&]() -> bool {
    // Reversed bounds are swapped before clipping to the array. A range wholly past the end, such
    // as 20 to 30 of 10 elements, writes the header "20 10" and no colours.
    if (LastElem < FirstElem) std::swap(FirstElem, LastElem);
    FirstElem = std::max(FirstElem, 1);
    LastElem = std::min(LastElem, FNColors);
    try {
      f.WriteLn(IntToStr(FirstElem) + " " + IntToStr(LastElem));
      for (int32_t k = FirstElem; k <= LastElem; ++k) f.WriteLn(ColorToHexStr(GetColorElem(k)));
      // Buffered output fails only when it reaches the file.
      f.Flush();
      return true;
    } catch (const EQELColArrayError&) {
      throw;
    } catch (const Exception&) {
      return false;
    }
  });
}

bool TColorArray::StoreOnFile(int32_t FirstElem, int32_t LastElem, const std::string& FileName) const {
  return detail::Entry(this, [&]() -> bool {
    try {
      TTextFile f(FileName);
      f.Rewrite();
      const bool ok = WriteToOpenTextFile(f, FirstElem, LastElem);
      f.Close();
      return ok;
    } catch (const EQELColArrayError&) {
      throw;
    } catch (const Exception&) {
      return false;
    }
  });
}

}  // namespace qel
