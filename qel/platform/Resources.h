// Resources: pictures, cursors and data compiled into a library (or a program)
// at build time and found by name.
//
// The resources of one library form a module, and the library's instance
// handle (HINST) names that module: a lookup searches only the module it is
// given, so two libraries may use the same resource names without meeting.
// The build's qel_add_resources (cmake/QelTargets.cmake) turns committed files
// into a module: .png and .bmp files become bitmaps, .cur files cursors (a
// picture and its hot spot), any other file raw data; a resource is named
// after its file, without the extension, in upper case.  The module registers
// itself when its library loads (a generated static object) and leaves the
// registry when the library unloads; FindResourceModule finds it by the
// library's name ("qelwidget"), and the library's own code reaches it through
// the accessor the build generates (`<namespace>::HInstance()`).
//
// Names compare without regard to ASCII case.  The bytes of a resource stay
// where the build put them, valid while its library is loaded.
// Failures: EResNotFound "Resource <Name> not found" for a name the module
// does not hold as the kind asked for (and for every name of a null
// instance); a damaged picture raises EInvalidGraphic naming the resource.
// Threads: the registry is locked; any thread may look resources up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Exceptions.h"
#include "qel/platform/Types.h"

namespace qel {

QEL_DECLARE_EXCEPTION(EResNotFound, Exception);

class TBitmap;

enum class TResourceType : uint8_t { Bitmap, Cursor, Data };

// One resource as the build lays it down: the file's bytes as they are.
struct TResourceEntry {
  const char* Name;
  TResourceType Type;
  const uint8_t* Data;
  size_t Size;
};

// The resources of one library; the build makes one static object per library.
struct TResourceModule {
  const char* Name;
  std::span<const TResourceEntry> Entries;
};

// A module's handle: its address; nullptr is no module.
using HINST = const TResourceModule*;

// Keeps a module in the registry for its own lifetime (the generated code
// holds one as a static object of the library).
class TResourceRegistration {
 public:
  explicit TResourceRegistration(const TResourceModule& Module);
  ~TResourceRegistration();
  TResourceRegistration(const TResourceRegistration&) = delete;
  TResourceRegistration& operator=(const TResourceRegistration&) = delete;

 private:
  const TResourceModule* FModule;
};

// The registered module of that name (ASCII case ignored); nullptr when none is loaded.
HINST FindResourceModule(std::string_view ModuleName);
// The names of the module's resources of one kind, in the module's order.
std::vector<std::string> ResourceNames(HINST Instance, TResourceType Type);
bool ResourceExists(HINST Instance, std::string_view Name, TResourceType Type);
// The stored bytes of a resource (for a bitmap or cursor: its file).
std::span<const uint8_t> LoadResourceData(HINST Instance, std::string_view Name,
                                          TResourceType Type = TResourceType::Data);
// A cursor resource: its picture (32-bit pixels 0xAARRGGBB with straight
// alpha: 255 opaque, 0 transparent) goes into Picture, and the result is its
// hot spot, the pixel of the picture that points.
TPoint LoadCursorPicture(HINST Instance, std::string_view Name, TBitmap& Picture);

}  // namespace qel
