// A bitmap's storage rules for the canvas, the image files and the controls
// (not part of the public interface).
#pragma once

#include <cstdint>
#include <vector>

#include "qel/platform/Graphics.h"

namespace qel {

struct TBitmapAccess {
  // Takes over pixels in the bitmap's layout, already in the format (a palette
  // format stores palette colours only); an empty palette means the format's
  // default one.  Fires OnChange.
  static void TakePixels(TBitmap& B, int32_t Width, int32_t Height, std::vector<uint32_t>&& Pixels,
                         TPixelFormat Format, std::vector<TColor> Palette = {});
  static bool Palette332(const TBitmap& B) { return B.FPalette332; }
};

namespace detail {

// The colours a bitmap's format can hold.  The nearest-colour search of the
// palette formats remembers its last answer, so every user keeps a quantizer
// of its own: bitmaps can then be read from several threads.
class TQuantizer {
 public:
  TQuantizer() = default;
  explicit TQuantizer(const TBitmap& B);
  // Whether the format restricts colours at all.
  bool Active() const { return FActive; }
  // The nearest value the format holds to a stored value (0x00RRGGBB).
  uint32_t operator()(uint32_t Stored) const;
  // The stored value of a colour (system colours resolved).
  uint32_t Stored(TColor Color) const;

 private:
  TPixelFormat FFormat = pf32bit;
  const std::vector<TColor>* FPalette = nullptr;
  bool FActive = false;
  bool F332 = false;
  mutable uint32_t FKey = 0xFFFFFFFF, FValue = 0;
};

}  // namespace detail
}  // namespace qel
