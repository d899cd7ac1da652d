// A map of the world: an empty map made in memory, with the coastlines, lake
// shores and rivers of the world data set drawn on it, the map's graticule
// every 15 degrees, and the capitals as landmarks.
// On a desktop and without a folder it shows the map in a window: drag to
// pan, the wheel zooms about the pointer, the capital under the pointer is
// highlighted and named, B marks a box with the map's MouseBox and names its
// corners in the title (Escape or a right click cancels it, and a pan too).
// The map fills the window at every size, centred where it is smaller than
// the window.
// Else (or with QEL_HOST=headless) it writes two pictures:
//   world_map [folder]    world_map_1.png (the whole world) and
//                         world_map_2.png (Europe after a scripted zoom and
//                         pan, the capital under the mouse highlighted)
// and then checks that the map fills a larger window and the least one after
// wheel zooms and a pan to its east edge (else it names the fault and ends
// with status 1).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "qel/core/Qel_stringl.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "picture_output.h"
#include "world_data.h"

using namespace qel;

namespace {

constexpr int32_t MapW = 2340, MapH = 1170;  // 6.5 pixels a degree

class TWorldForm : public TForm {
 public:
  explicit TWorldForm(const std::vector<TItem>& items) : TForm(nullptr) {
    SetBounds(0, 0, 930, 491);
    SetMinSize(320, 200);
    SetCaption("World map");
    // The status line at the bottom, the map above it: both follow the window.
    Status = new TPanel(this);
    Status->SetParent(this);
    Status->SetBounds(0, 465, 930, 26);
    Status->SetAlign(alBottom);
    Status->SetAlignment(taLeftJustify);
    Map = new TGeoMap(this);
    Map->SetParent(this);
    Map->SetName("World");
    Map->SetAlign(alClient);

    Map->SetSuppressPaint(true);
    Map->CreateEmptyMapInMemory(-90, -180, 90, 180, 30, 30, MapW, MapH, false,
                                [&items](TObject*, TCanvas& c, double a, double b, double d, double e, int32_t w,
                                         int32_t h) { DrawWorld(items, c, a, b, d, e, w, h); });
    Map->SetEmptyMsg("");
    // the capitals: small circles, named in a small font
    TLandMark lm = Map->LandMarkDefault();
    lm.SymbolProps = {lmCircle, 3, 0x1010A0, 0x4040FF, false, 0, 0};
    lm.Caption.FontName = "DejaVu Sans";
    lm.Caption.Size = 7;
    lm.Caption.dy = 4;
    Map->SetLandMarkDefault(lm);
    for (const TItem& it : items)
      if (it.Kind == "Town") {
        Map->AddLandMark(it.Points.at(0).Y, it.Points.at(0).X, 0, it.Name, 0);
        Names.push_back(it.Name);  // the identifier keeps 15 characters
      }
    Map->SetHighLightProperties(clRed, clYellow, false);
    // the map's own graticule every 15 degrees, over the image
    Map->SetColorGraticule(0xC8A890);
    Map->SetGratLineDist(15);
    Map->SetShowGraticule(sgLines);
    Map->SetFrameStyle(fsLowered);
    Map->SetColorBackGnd(0x606060);
    Map->SetMagnification(930.0 / MapW);
    Map->SetTopLeft({0, 0});
    // Dots first, names after them: a name is drawn where it covers no dot
    // and no name drawn before and fits onto the map (the canvas's clip
    // rectangle while the map draws); the others are left out.
    Map->OnBeforeRenderData = [this](TObject*, TCanvas&) {
      Dots.clear();
      Captions.clear();
      Declutter = true;
    };
    Map->OnDrawLandmark = [this](TObject*, bool& handled, TCanvas& c, TPoint p, const TLandMark& l) {
      if (!Declutter) return;  // the highlight, drawn by the map
      handled = true;
      const TRect area = c.ClipRect();
      if (p.X <= area.Left || p.Y <= area.Top || p.X >= area.Right || p.Y >= area.Bottom) return;
      const TSymbolProperties& s = l.SymbolProps;
      c.Brush().SetStyle(bsSolid);
      DrawLandMarkSymbolOnCanvas(c, p.X, p.Y, s.Kind, s.FGColor, s.BGColor, s.Size, s.Direction, s.Length,
                                 s.Transparent);
      Dots.emplace_back(p.X - s.Size, p.Y - s.Size, p.X + s.Size + 1, p.Y + s.Size + 1);
      if (!l.Caption.Text.empty()) Captions.emplace_back(p, l.Caption);
    };
    Map->OnDataRendered = [this](TObject*, TCanvas& c) {
      Declutter = false;
      const TRect area = c.ClipRect();
      const auto overlap = [](const TRect& a, const TRect& b) {
        return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
      };
      std::vector<TRect> taken;
      for (const auto& [p, cap] : Captions) {
        c.Font().SetName(cap.FontName);
        c.Font().SetSize(cap.Size);
        c.Font().SetStyle(cap.FontStyles);
        c.Font().SetColor(cap.FGColor);
        // centred below the dot, as the captions are set up
        const int32_t w = c.TextWidth(cap.Text), h = c.TextHeight(cap.Text);
        const TRect r(p.X + cap.dx - w / 2, p.Y + cap.dy, p.X + cap.dx + w - w / 2, p.Y + cap.dy + h);
        bool free = r.Left >= area.Left + 1 && r.Top >= area.Top + 1 && r.Right < area.Right && r.Bottom < area.Bottom;
        for (const TRect& t : taken) free = free && !overlap(r, t);
        for (const TRect& d : Dots) free = free && !overlap(r, d);
        if (!free) continue;
        c.Brush().SetColor(cap.BGColor);
        c.Brush().SetStyle(cap.Transparent ? bsClear : bsSolid);
        c.TextOut(r.Left, r.Top, cap.Text);
        taken.push_back(r);
      }
    };
    // While a box is open nothing repaints the map, which would wipe the box.
    Map->OnMouseMove = [this](TObject*, TShiftState, int32_t, int32_t) {
      if (!BoxOpen) ShowNearest();
    };
    SetKeyPreview(true);
    OnKeyDown = [this](TObject*, uint16_t& Key, TShiftState) {
      if (Key == 'B') MarkBox();
      if (Key == VK_ESCAPE) Map->MouseBoxAbort();
    };
    Map->OnMouseWheel = [this](TObject*, TShiftState, int32_t delta, TPoint mouse, bool& handled) {
      Zoom(delta > 0 ? 1.25 : 0.8, Map->ScreenToClient(mouse));
      if (!BoxOpen) ShowNearest();  // nearer or farther on the new scale
      handled = true;
    };
    // A window made larger shows more of the map at once, as a pan would
    // (the view kept within the image, centred where the image is smaller).
    Map->OnResize = [this](TObject*) {
      Map->PanMapToFillWindow();
      Map->Paint();
    };
    Map->SetSuppressPaint(false);
  }

  // Zooms about a control pixel, keeping the map pixel under it in place.
  void Zoom(double factor, TPoint at) {
    const TPoint p = Map->ControlToMapImage(at);
    const double m = std::clamp(Map->Magnification() * factor, 0.25, 8.0);
    Map->SetSuppressPaint(true);
    Map->SetMagnification(m);
    Map->SetTopLeft({p.X - static_cast<int32_t>(std::lround(at.X / m)), p.Y - static_cast<int32_t>(std::lround(at.Y / m))});
    Map->PanMapToFillWindow();
    Map->SetSuppressPaint(false);
  }

  // The capital nearest the mouse, when it lies within 12 pixels.
  void ShowNearest() {
    bool v1, v2;
    const TPoint p{Map->LastMousePosX(), Map->LastMousePosY()};
    const double lat = Map->CalcLatitude(p, v1), lon = Map->CalcLongitude(p, v2);
    int32_t k = v1 && v2 ? Map->FindLandMark(lat, lon, -1) : 0;
    if (k > 0) {
      const TLandMark l = Map->LandMarkData(k);
      int32_t x, y;
      Map->CalcPixelCoords(l.Latitude, l.Longitude, x, y);
      const TPoint c = Map->MapImageToControl({x, y}), m = Map->MapImageToControl(p);
      if (std::hypot(c.X - m.X, c.Y - m.Y) > 12) k = 0;
    }
    Map->SetHighLightLandMark(k);
    Status->SetCaption(k > 0 ? "  " + Names[static_cast<size_t>(k - 1)] : "");
  }

  // A box the user marks on the map, its corners named in degrees.
  void MarkBox() {
    if (BoxOpen) return;
    BoxOpen = true;
    Map->SetHighLightLandMark(0);
    SetCaption("World map: marking a box");
    Status->SetCaption("  Mark the box: press, drag, release (Escape cancels).");
    int32_t xLo = 0, yLo = 0, xHi = 0, yHi = 0;
    const bool marked = Map->MouseBox(xLo, yLo, xHi, yHi);
    BoxOpen = false;
    Status->SetCaption("");
    if (!marked) {
      SetCaption("World map: the box was cancelled");
      return;
    }
    if (xHi == xLo || yHi == yLo) {
      SetCaption("World map: the box was empty");
      return;
    }
    // A corner released outside the map has no position.
    const auto degrees = [this](int32_t X, int32_t Y) {
      bool v1, v2;
      const TPoint p = Map->ControlToMapImage({X, Y});
      const double lat = Map->CalcLatitude(p, v1), lon = Map->CalcLongitude(p, v2);
      if (!v1 || !v2 || p.X < 0 || p.Y < 0 || p.X >= MapW || p.Y >= MapH) return std::string("?");
      return strff(std::fabs(lat), 0, 1) + (lat < 0 ? " S " : " N ") + strff(std::fabs(lon), 0, 1) +
             (lon < 0 ? " W" : " E");
    };
    SetCaption("World map: box from " + degrees(xLo, yLo) + " to " + degrees(xHi, yHi));
  }

  // Captions for the capitals (shown when zoomed in).
  void NameCapitals() {
    for (int32_t k = 1; k <= Map->NumLandMarks(); ++k) {
      TLandMark l = Map->LandMarkData(k);
      l.Caption.Text = Names[static_cast<size_t>(k - 1)];
      Map->SetLandMarkData(k, l);
    }
  }

  TGeoMap* Map;
  TPanel* Status;
  std::vector<std::string> Names;
  std::vector<TRect> Dots;                                  // of the paint under way
  std::vector<std::pair<TPoint, TLMTextProperties>> Captions;  // waiting for the dots
  bool Declutter = false;
  bool BoxOpen = false;
};

}  // namespace

int main(int argc, char** argv) {
  const TPictureOutput out(argc, argv);
  try {
    const std::vector<TItem> items = ReadWorld(QEL_WORLD_DATA);
    TWorldForm form(items);
    if (out.Window()) {
      form.NameCapitals();
      Application().SetMainForm(&form);
      Application().Run();
      return 0;
    }
    form.Show();
    Application().ProcessMessages();
    int n = 0;
    const auto save = [&] {
      Application().ProcessMessages();
      TBitmap b;
      form.PaintTo(b);
      out.Save(b, "world_map_" + std::to_string(++n) + ".png");
    };
    save();
    // Europe: zoom in about central Europe (12 E, 50 N), name the capitals,
    // pan a little to the west and north, and move the mouse onto Berlin.
    TGeoMap& map = *form.Map;
    form.NameCapitals();
    map.SetSuppressPaint(true);
    map.SetMagnification(2);
    map.BringMapPixelToCenter({1248, 260});
    map.SetSuppressPaint(false);
    Application().Post(TMessage::MouseDown(&map, mbLeft, {}, 400, 250));
    Application().Post(TMessage::MouseMove(&map, {ssLeft}, 400, 250));
    Application().Post(TMessage::MouseMove(&map, {ssLeft}, 440, 280));
    Application().Post(TMessage::MouseUp(&map, mbLeft, {}, 440, 280));
    Application().ProcessMessages();
    int32_t x, y;
    map.CalcPixelCoords(52.52, 13.40, x, y);
    const TPoint berlin = map.MapImageToControl({x + 1, y + 1});
    Application().Post(TMessage::MouseMove(&map, {}, berlin.X, berlin.Y));
    save();

    // The map fills the window at every size where it is larger than the
    // window, and is centred where it is smaller: after four wheel turns at
    // (900, 240) and a pan to the map's east edge, the window made larger and
    // as small as it goes.
    map.SetMagnification(930.0 / MapW);
    map.SetTopLeft({0, 0});
    for (int i = 0; i < 4; ++i) Application().Post(TMessage::MouseWheel(&map, {}, 120, 900, 240));
    Application().Post(TMessage::MouseDown(&map, mbLeft, {}, 800, 240));
    Application().Post(TMessage::MouseMove(&map, {ssLeft}, 550, 240));
    Application().Post(TMessage::MouseMove(&map, {ssLeft}, 300, 240));
    Application().Post(TMessage::MouseUp(&map, mbLeft, {}, 300, 240));
    Application().ProcessMessages();
    std::string faults;
    for (const TPoint size : {TPoint{1400, 900}, TPoint{0, 0}}) {
      form.SetBounds(0, 0, size.X, size.Y);
      Application().ProcessMessages();
      const TPoint a = map.MapImageToControl({0, 0}), b = map.MapImageToControl({MapW, MapH});
      const auto fills = [](int32_t lo, int32_t hi, int32_t w) {
        return hi - lo >= w ? lo <= 0 && hi >= w : std::abs(lo - (w - hi)) <= 1;
      };
      if (!fills(a.X, b.X, map.Width()) || !fills(a.Y, b.Y, map.Height()))
        faults += "\n  in a window of " + std::to_string(form.Width()) + " x " + std::to_string(form.Height()) +
                  " the map (" + std::to_string(b.X - a.X) + " x " + std::to_string(b.Y - a.Y) +
                  ") lies from " + std::to_string(a.X) + ", " + std::to_string(a.Y) + " to " +
                  std::to_string(b.X) + ", " + std::to_string(b.Y) + " on " + std::to_string(map.Width()) +
                  " x " + std::to_string(map.Height());
    }
    if (!faults.empty()) {
      std::fprintf(stderr, "world_map:%s\n", faults.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "world_map: %s\n", e.what());
    return 1;
  }
  return 0;
}
