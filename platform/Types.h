// Small value types shared by the framework layer and the library: pixel points
// and rectangles, colours, alignment and font-style enumerations, and a set type
// for enumerations.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace qel {

using Extended = long double;
static_assert(sizeof(long double) >= 10, "Extended needs the x87 80-bit format");

// 0x00BBGGRR: red in the low byte.  Values with the top byte set are system
// colours (resolved by the graphics layer); clNone and clDefault are markers.
using TColor = uint32_t;

// A trivial aggregate, so that TRect can overlay it: TPoint{} is (0, 0) and
// TPoint(x, y) works as aggregate initialisation.
struct TPoint {
  int32_t X;
  int32_t Y;
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

// A pixel rectangle; Right and Bottom lie just outside it.  TopLeft and
// BottomRight are views of the same storage.
struct TRect {
  union {
    struct {
      int32_t Left, Top, Right, Bottom;
    };
    struct {
      TPoint TopLeft, BottomRight;
    };
  };
  constexpr TRect() : Left(0), Top(0), Right(0), Bottom(0) {}
  constexpr TRect(int32_t l, int32_t t, int32_t r, int32_t b) : Left(l), Top(t), Right(r), Bottom(b) {}
  constexpr TRect(TPoint tl, TPoint br) : Left(tl.X), Top(tl.Y), Right(br.X), Bottom(br.Y) {}
  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  friend constexpr bool operator==(const TRect& a, const TRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
  }
};

constexpr TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }
constexpr TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect(l, t, r, b); }

// Horizontal alignment of text.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of the values of an enumeration with at most 64 values.
template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  constexpr bool Contains(E e) const { return (FBits >> static_cast<unsigned>(e)) & 1u; }
  constexpr TSet& Include(E e) {
    FBits |= uint64_t{1} << static_cast<unsigned>(e);
    return *this;
  }
  constexpr TSet& Exclude(E e) {
    FBits &= ~(uint64_t{1} << static_cast<unsigned>(e));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint64_t Bits() const { return FBits; }
  static constexpr TSet FromBits(uint64_t bits) {
    TSet s;
    s.FBits = bits;
    return s;
  }
  constexpr TSet operator+(TSet o) const { return FromBits(FBits | o.FBits); }
  constexpr TSet operator-(TSet o) const { return FromBits(FBits & ~o.FBits); }
  constexpr TSet operator*(TSet o) const { return FromBits(FBits & o.FBits); }
  friend constexpr bool operator==(TSet, TSet) = default;

 private:
  uint64_t FBits = 0;
};

using TFontStyles = TSet<TFontStyle>;

}  // namespace qel
