// Small value types shared by the framework layer and the library: pixel points
// and rectangles, colours, alignment and font-style enumerations, and a set type
// for enumerations.
//
// Threads: plain values; safe to share once built.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace qel {

using Extended = long double;
static_assert(sizeof(long double) >= 10, "Extended needs the x87 80-bit format");

// 0x00BBGGRR: red in the low byte.  Values with the top byte set are system
// colours (resolved by the graphics layer); clNone and clDefault are markers.
using TColor = uint32_t;

// A point: a trivial aggregate, so TPointT<T>{} is (0, 0) and TPointT<T>{x, y}
// works.  TPoint holds pixels, the foundation's TPointDouble data coordinates.
template <typename T>
struct TPointT {
  T X;
  T Y;
  friend constexpr bool operator==(const TPointT&, const TPointT&) = default;
};
using TPoint = TPointT<int32_t>;

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

// A rectangle: TRect of pixels, where Right and Bottom lie just outside it, and
// the foundation's TRectDouble in data coordinates.  TopLeft and BottomRight
// are properties over the four edges.
template <typename T>
struct TRectT {
  T Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr TRectT() = default;
  constexpr TRectT(T l, T t, T r, T b) : Left(l), Top(t), Right(r), Bottom(b) {}
  constexpr TRectT(TPointT<T> tl, TPointT<T> br) : Left(tl.X), Top(tl.Y), Right(br.X), Bottom(br.Y) {}
  constexpr TPointT<T> TopLeft() const { return {Left, Top}; }
  constexpr TPointT<T> BottomRight() const { return {Right, Bottom}; }
  constexpr void SetTopLeft(TPointT<T> p) { Left = p.X, Top = p.Y; }
  constexpr void SetBottomRight(TPointT<T> p) { Right = p.X, Bottom = p.Y; }
  constexpr T Width() const { return Right - Left; }
  constexpr T Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  // Whether p lies inside, the right and bottom edges excluded.
  constexpr bool Contains(TPointT<T> p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
  friend constexpr bool operator==(const TRectT&, const TRectT&) = default;
};
using TRect = TRectT<int32_t>;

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
