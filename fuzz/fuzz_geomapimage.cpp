// The map's image loader.  Any bytes under a .jpg, .jpeg, .bmp or .png name
// (in either case): the load either raises the image's or the map's error
// and leaves the map as it was, or shows an image of at most 3000000 pixels
// whose size the map reports; a .png name loads nothing.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Graphics.h"

using namespace qel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  static const char* const Names[] = {"map.jpg", "map.JPEG", "map.bmp", "map.BMP", "map.png"};
  const std::string name = Names[in.Small(0, 4)];
  const std::string_view bytes = in.Rest();

  static TGeoMap map(nullptr);
  static const bool prepared = [] {
    map.SetSuppressPaint(true);
    return true;
  }();
  (void)prepared;
  map.SetMapBitMap(TBitmap(7, 5));
  map.SetTopLeft({2, 3});
  const std::string file = qelfuzz::ScratchFile(name, bytes);
  try {
    map.SetMapImgName(file);
  } catch (const EInvalidGraphic&) {
  } catch (const EQELGeoMapError&) {
  }
  if (map.MapImgFile().empty()) {
    FUZZ_CHECK(map.MapImgWidth() == 0 && map.MapBitmap().Width() == 7);
  } else if (map.MapImgFile() == "$unknown$") {  // refused: as it was
    FUZZ_CHECK(map.MapImgWidth() == 7 && map.MapImgHeight() == 5 && map.MapBitmap().Width() == 7);
    FUZZ_CHECK(map.TopLeft().X == 2 && map.TopLeft().Y == 3);
  } else {
    FUZZ_CHECK(name != "map.png");
    FUZZ_CHECK(map.MapImgWidth() == map.MapBitmap().Width() && map.MapImgHeight() == map.MapBitmap().Height());
    FUZZ_CHECK(uint64_t(map.MapImgWidth()) * uint64_t(map.MapImgHeight()) <= 3000000);
    FUZZ_CHECK(map.TopLeft().X == 0 && map.TopLeft().Y == 0);
  }
  return 0;
}
