// An atlas of three maps drawn from the world data set: Europe, the Alps and
// Switzerland, each an image with its calibration file, registered with the
// atlas by their calibration files.  The Europe map shows the outlines of the
// other two; in zoom mode a click switches to the next finer map containing
// the clicked place (a right click to the next coarser one).
// On a desktop and without a folder it shows the atlas in a window, the map
// fitted to the window and centred in it at every size down to the least one
// that shows the selector whole.
// Else (or with QEL_HOST=headless) it writes two pictures:
//   geo_atlas [folder]    geo_atlas_1.png (Europe with the outlines) and
//                         geo_atlas_2.png (the Alps after a click on Bern
//                         in zoom mode)
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "qel/geo/Qel_geoatlas.h"
#include "qel/platform/Forms.h"
#include "least_size.h"
#include "picture_output.h"
#include "temp_folder.h"
#include "world_data.h"

using namespace qel;

namespace {

// An image of the area drawn from the data set, and its calibration file
// (equirectangular, three calibration points at the image's corners).
std::string MakeMap(const std::vector<TItem>& items, const std::string& dir, const std::string& name,
                    const std::string& caption, double latLo, double lonLo, double latHi, double lonHi, int32_t w,
                    int32_t h) {
  TBitmap img(w, h);
  DrawWorld(items, img.Canvas(), latLo, lonLo, latHi, lonHi, w, h);
  img.SaveToFile(dir + "/" + name + ".bmp");
  const auto num = [](double v) {
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 5);
    return std::string(b, r.ptr);
  };
  const std::string tl = num(latHi) + "," + num(lonLo), bl = num(latLo) + "," + num(lonLo);
  const std::string br = num(latLo) + "," + num(lonHi), tr = num(latHi) + "," + num(lonHi);
  const double metresPerPixel = (latHi - latLo) / h * 111320;
  const std::string file = dir + "/" + name + ".xml";
  std::ofstream(file, std::ios::binary)
      << "<?xml version=\"1.0\"?>\r\n\r\n<geomap sig=\"Qelvantor\" vers=\"1.0\" id=\"atlas\" model=\"equirect\" map=\""
      << name << ".bmp\" caption=\"" << caption << "\">\r\n<corners>\r\n[" << tl << "] [" << bl << "] [" << br
      << "] [" << tr << "]\r\n</corners>\r\n<resolution>" << num(metresPerPixel) << "</resolution>\r\n"
      << "<calquads npoints=\"3\">\r\n[" << tl << ",0,0] [" << bl << ",0," << h << "] [" << tr << "," << w
      << ",0]\r\n</calquads>\r\n</geomap>\r\n";
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    const std::vector<TItem> items = ReadWorld(QEL_WORLD_DATA);
    // the maps' files, removed however the program ends
    const TTempFolder dir("qel_geo_atlas");
    const std::string& d = dir.Path();

    TForm form(nullptr);
    form.SetBounds(0, 0, 750, 470);
    form.SetCaption("Atlas");
    auto* atlas = new TGeoAtlas(&form);
    atlas->SetParent(&form);
    atlas->SetName("Atlas");
    atlas->SetAlign(alClient);
    // 960 x 560 pixels each, at 0.05, 0.0125 and 0.005 degrees a pixel
    atlas->RegisterMap(MakeMap(items, d, "europe", "Europe", 34, -12, 62, 36, 960, 560));
    atlas->RegisterMap(MakeMap(items, d, "alps", "Alps", 43, 4, 50, 16, 960, 560));
    atlas->RegisterMap(MakeMap(items, d, "swiss", "Switzerland", 45.4, 5.6, 48.2, 10.4, 960, 560));
    TGeoMap& map = *atlas->CurrentMap();
    // the capitals on every map
    TLandMark lm = map.LandMarkDefault();
    lm.SymbolProps = {lmCircle, 3, 0x1010A0, 0x4040FF, false, 0, 0};
    map.SetLandMarkDefault(lm);
    for (const TItem& it : items)
      if (it.Kind == "Town") map.AddLandMark(it.Points.at(0).Y, it.Points.at(0).X, 0, it.Name, 0);
    map.SetFrameStyle(fsLowered);
    map.SetColorBackGnd(0x606060);
    atlas->SetMapOutlineColor(0x0000E0);
    atlas->SelectMap(1);
    // The map follows the window, fitted whole into it (the map centres
    // itself where the window's shape differs from the map's).
    map.OnResize = [&map](TObject*) { map.ZoomFitPage(); };
    map.ZoomFitPage();
    // At its least size the window shows the selector and a whole map.
    const int32_t least = atlas->MapSelector()->BoundsRect().Right + 16;
    form.SetMinSize(least, form.Height() - map.Height() + 560 * least / 960);

    if (out.Window()) {
      Application().SetMainForm(&form);
      Application().Run();
      return 0;
    }
    form.Show();
    int n = 0;
    const auto save = [&] {
      Application().ProcessMessages();
      TBitmap b;
      form.PaintTo(b);
      out.Save(b, "geo_atlas_" + std::to_string(++n) + ".png");
    };
    save();
    // the capitals named, zoom mode, a click on Bern
    map.SetSuppressPaint(true);
    for (int32_t k = 1, t = 0; k <= map.NumLandMarks(); ++k, ++t) {
      while (items[static_cast<size_t>(t)].Kind != "Town") ++t;
      TLandMark l = map.LandMarkData(k);
      l.Caption.Text = items[static_cast<size_t>(t)].Name;
      l.Caption.FontName = "DejaVu Sans";
      l.Caption.Size = 8;
      l.Caption.dy = 5;
      l.Caption.HAlignment = taCenter;
      map.SetLandMarkData(k, l);
    }
    // captions that would leave the map are left out
    map.OnDrawLandmark = [](TObject*, bool& handled, TCanvas& c, TPoint p, const TLandMark& l) {
      if (l.Caption.Text.empty()) return;
      c.Font().SetName(l.Caption.FontName);
      c.Font().SetSize(l.Caption.Size);
      const int32_t w = c.TextWidth(l.Caption.Text), h = c.TextHeight(l.Caption.Text);
      // The map's area on the control is the canvas's clip rectangle.
      const TRect area = c.ClipRect();
      if (p.X - w / 2 >= area.Left + 2 && p.X + w - w / 2 < area.Right - 2 && p.Y + l.Caption.dy + h < area.Bottom - 2)
        return;
      const TSymbolProperties& s = l.SymbolProps;
      c.Brush().SetStyle(bsSolid);
      DrawLandMarkSymbolOnCanvas(c, p.X, p.Y, s.Kind, s.FGColor, s.BGColor, s.Size, s.Direction, s.Length,
                                 s.Transparent);
      handled = true;
    };
    map.SetSuppressPaint(false);
    atlas->ZoomButton()->SetDown(true);
    atlas->ZoomButton()->Click();
    int32_t x = 0, y = 0;
    map.CalcPixelCoords(46.95, 7.45, x, y);
    const TPoint bern = map.MapImageToControl({x, y});
    Application().Post(TMessage::MouseDown(&map, mbLeft, {}, bern.X, bern.Y));
    Application().Post(TMessage::MouseUp(&map, mbLeft, {}, bern.X, bern.Y));
    save();
    std::printf("%s\n", LeastSize(form).c_str());
    const double mag = map.Magnification();
    form.SetBounds(0, 0, 2 * form.Width(), 2 * form.Height());
    Application().ProcessMessages();
    std::printf("at twice the size the drawing is %.1f times as large\n", map.Magnification() / mag);
    // Taller than the map, the window shows it in the middle, also after
    // zooming out (a right click) and in again (on Bern).
    form.SetBounds(0, 0, 1100, 800);
    Application().ProcessMessages();
    const auto click = [&map](TMouseButton b, double lat, double lon) {
      int32_t x = 0, y = 0;
      map.CalcPixelCoords(lat, lon, x, y);
      const TPoint p = map.MapImageToControl({x, y});
      Application().Post(TMessage::MouseDown(&map, b, {}, p.X, p.Y));
      Application().Post(TMessage::MouseUp(&map, b, {}, p.X, p.Y));
      Application().ProcessMessages();
    };
    const struct {
      const char* What;
      bool Click;
      TMouseButton Button;
    } steps[] = {{"fitted", false, mbLeft}, {"zoomed out", true, mbRight}, {"zoomed in", true, mbLeft}};
    for (const auto& step : steps) {
      if (step.Click) click(step.Button, 46.95, 7.45);
      const TPoint a = map.MapImageToControl({0, 0}),
                   b = map.MapImageToControl({map.MapImgWidth(), map.MapImgHeight()});
      const int32_t above = a.Y, below = map.Height() - b.Y, left = a.X, right = map.Width() - b.X;
      if (std::abs(above - below) > 1 || std::abs(left - right) > 1) {
        std::fprintf(stderr,
                     "geo_atlas: at 1100 x 800, %s, the map leaves %d, %d pixels above and below, %d, %d beside\n",
                     step.What, above, below, left, right);
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "geo_atlas: %s\n", e.what());
    return 1;
  }
  return 0;
}
