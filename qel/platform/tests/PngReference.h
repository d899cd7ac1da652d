// libpng's simplified writer at its defaults on a bitmap's pixels (the bits
// hold blue in the low byte), as EncodePNG called it before it wrote files
// itself: the bytes our writer must make.  Empty when libpng fails.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qel/platform/Graphics.h"

inline std::vector<uint8_t> LibpngReference(const qel::TBitmap& b) {
  std::vector<uint8_t> rgb(size_t(b.Width()) * b.Height() * 3);
  const uint32_t* s = b.Bits();
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    rgb[3 * i] = uint8_t(s[i]);
    rgb[3 * i + 1] = uint8_t(s[i] >> 8);
    rgb[3 * i + 2] = uint8_t(s[i] >> 16);
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(b.Width());
  img.height = png_uint_32(b.Height());
  img.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&img, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}
