// The registry of resource modules, and pictures and cursors loaded from it.
#include "qel/platform/Resources.h"

#include <algorithm>
#include <mutex>

#include "qel/platform/Graphics.h"
#include "qel/platform/SysUtils.h"

namespace qel {

namespace {

struct TRegistry {
  std::mutex Lock;
  std::vector<const TResourceModule*> Modules;
};

// Never destroyed: libraries unregister from their own static destructors,
// which may run after this file's would have.
TRegistry& Registry() {
  static TRegistry* r = new TRegistry;
  return *r;
}

const TResourceEntry* Find(HINST Instance, std::string_view Name, TResourceType Type) {
  if (!Instance) return nullptr;
  for (const TResourceEntry& e : Instance->Entries)
    if (e.Type == Type && SameText(e.Name, Name)) return &e;
  return nullptr;
}

const TResourceEntry& Get(HINST Instance, std::string_view Name, TResourceType Type) {
  const TResourceEntry* e = Find(Instance, Name, Type);
  if (!e) throw EResNotFound("Resource " + std::string(Name) + " not found");
  return *e;
}

std::span<const uint8_t> BytesOf(const TResourceEntry& e) { return {e.Data, e.Size}; }

uint32_t Le(std::span<const uint8_t> d, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + static_cast<size_t>(i)];
  return v;
}

void DecodePicture(const TResourceEntry& e, std::span<const uint8_t> data, TBitmap& b) {
  try {
    DecodeImage(data, SniffImageKind(data), b, b.OnProgress, &b);
  } catch (const EInvalidGraphic& x) {
    throw EInvalidGraphic("Invalid image resource \"" + std::string(e.Name) + "\": " + x.Message());
  }
}

}  // namespace

TResourceRegistration::TResourceRegistration(const TResourceModule& Module) : FModule(&Module) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Modules.push_back(FModule);
}

TResourceRegistration::~TResourceRegistration() {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  std::erase(r.Modules, FModule);
}

HINST FindResourceModule(std::string_view ModuleName) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (const TResourceModule* m : r.Modules)
    if (SameText(m->Name, ModuleName)) return m;
  return nullptr;
}

std::vector<std::string> ResourceNames(HINST Instance, TResourceType Type) {
  std::vector<std::string> names;
  if (Instance)
    for (const TResourceEntry& e : Instance->Entries)
      if (e.Type == Type) names.emplace_back(e.Name);
  return names;
}

bool ResourceExists(HINST Instance, std::string_view Name, TResourceType Type) {
  return Find(Instance, Name, Type) != nullptr;
}

std::span<const uint8_t> LoadResourceData(HINST Instance, std::string_view Name, TResourceType Type) {
  return BytesOf(Get(Instance, Name, Type));
}

void TBitmap::LoadFromResourceName(HINST Instance, std::string_view ResName) {
  const TResourceEntry& e = Get(Instance, ResName, TResourceType::Bitmap);
  DecodePicture(e, BytesOf(e), *this);
}

// A cursor file: a 6-byte header (0, type 2, count), then one 16-byte entry per
// image (width, height, colours, 0, hot spot x and y, byte count, offset).  The
// first image is used; it must be a PNG (the form current cursor files store
// large pictures in).
TPoint LoadCursorPicture(HINST Instance, std::string_view Name, TBitmap& Picture) {
  const TResourceEntry& e = Get(Instance, Name, TResourceType::Cursor);
  const std::span<const uint8_t> d = BytesOf(e);
  const auto bad = [&](const std::string& why) {
    throw EInvalidGraphic("Invalid cursor resource \"" + std::string(e.Name) + "\": " + why);
  };
  if (d.size() < 22 || Le(d, 0, 2) != 0 || Le(d, 2, 2) != 2 || Le(d, 4, 2) == 0) bad("not a cursor file");
  const TPoint hot{static_cast<int32_t>(Le(d, 10, 2)), static_cast<int32_t>(Le(d, 12, 2))};
  const uint64_t size = Le(d, 14, 4), offset = Le(d, 18, 4);
  if (offset > d.size() || size > d.size() - offset) bad("image outside the file");
  const std::span<const uint8_t> image = d.subspan(offset, size);
  if (SniffImageKind(image) != TImageFileKind::Png) bad("the image is not a PNG");
  TBitmap b;
  DecodePicture(e, image, b);
  if (hot.X >= b.Width() || hot.Y >= b.Height()) bad("hot spot outside the picture");
  // a picture without alpha channel is opaque
  if (b.PixelFormat() != pf32bit) {
    b.SetPixelFormat(pf32bit);
    uint32_t* px = b.Bits();
    std::for_each(px, px + static_cast<size_t>(b.Width()) * b.Height(), [](uint32_t& p) { p |= 0xFF000000u; });
  }
  Picture.CopyFrom(b);
  return hot;
}

}  // namespace qel
