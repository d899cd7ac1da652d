// The colour selectors, colour buttons, gradient fills, the folder tree and
// the thumbnail slides on one form: colours_folders [folder]
//   colours_folders.png
// The folder tree browses a small tree made in the temporary folder, which
// its root node stands for (the root folder of drive C is set to it).  On a
// desktop and without a folder the form opens as a window to use (the
// wheel scrolls the slides; the selected folder is printed when it closes).
// The form is laid out for its first size, its least.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "qel/controls/Qel_colbut.h"
#include "qel/controls/Qel_colsel.h"
#include "qel/controls/Qel_foldertree.h"
#include "qel/controls/Qel_gradfl.h"
#include "qel/controls/Qel_thumbnails.h"
#include "qel/core/Qel_filesys.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "least_size.h"
#include "picture_output.h"
#include "temp_folder.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

void Run() { Application().ProcessMessages(); }

void Fonts(TControl& c) {
  c.Font().SetName("DejaVu Sans");
  c.Font().SetSize(8);
  c.Font().SetColor(clBlack);
}

template <typename T>
T* Place(TForm& F, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto* c = new T(&F);
  c->SetParent(&F);
  Fonts(*c);
  c->SetBounds(X, Y, W, H);
  return c;
}

void Caption(TForm& F, int32_t X, int32_t Y, const std::string& Text) {
  auto* l = Place<TLabel>(F, X, Y, 200, 14);
  l->SetCaption(Text);
}

// A small tree of folders; names with spaces and UTF-8, a hidden folder.
void MakeTree(const std::string& Root) {
  const fs::path root = Root;
  for (const char* d : {"archive/2024", "data/2025", "data/2026/january", "data/2026/february", "data/2026/march/raw",
                        "notes", "pictures with spaces/holiday", "Überblick", ".cache/thumbs", "spectra/IR",
                        "spectra/UV-VIS"})
    fs::create_directories(root / d);
  std::ofstream(root / "notes" / "readme.txt") << "notes\n";
}

// Slide pictures: band gradients in the slide's own colours with a disc.
void DrawSlide(TBitmap& B, int32_t Id, TGradFill& Painter) {
  B.SetSize(Id % 4 == 1 ? 90 : 160, 120);
  Painter.SetFillType(static_cast<TGradType>(Id % 4));
  Painter.SetNrColors(8 + Id % 9);
  Painter.SetColorFirst(RGBToColor(static_cast<uint8_t>(40 + 23 * Id % 200), 60, 140));
  Painter.SetColorLast(RGBToColor(250, static_cast<uint8_t>(180 + 7 * Id % 70), 90));
  Painter.DrawGradient(B);
  TCanvas& c = B.Canvas();
  c.Pen().SetColor(0x303030);
  c.Brush().SetColor(Id % 2 ? 0x2060C0 : 0x40A040);
  const int32_t r = 18 + Id % 5 * 4, x = B.Width() / 2, y = B.Height() / 2;
  c.Ellipse(x - r, y - r, x + r, y + r);
}

}  // namespace

// An error leaves main through the handler, so that the scratch folder goes.
int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  const bool window = out.Window();
  const TTempFolder scratch("qel_colours_folders");
  const std::string& treeRoot = scratch.Path();
  MakeTree(treeRoot);
  FileSysServices.DriveRoot = [treeRoot](int32_t Drive) { return Drive == 2 ? treeRoot : std::string(); };
  {
    TForm form(nullptr);
    form.SetCaption("Colours and folders");
    form.SetColor(0xF0F0F0);
    form.SetBounds(0, 0, 830, 520);
    form.SetMinSize(830, 520);  // laid out for its first size, its least
    Fonts(form);

    // Colour selectors: the standard palette dropped down, with editable
    // entries marked on their bars; the basic one disabled.
    Caption(form, 10, 8, "TColSel: standard palette");
    auto* sel = Place<TColSel>(form, 10, 26, 190, 22);
    sel->LoadStandardPalette();
    for (int32_t i = 17; i <= 20; ++i) sel->SetColorEditAllowed(i, true);
    sel->SetSelColor(clSkyBlue);
    sel->SetDropDownCount(12);
    Caption(form, 220, 8, "TColSel: basic palette, disabled");
    auto* basic = Place<TColSel>(form, 220, 26, 190, 22);
    basic->LoadBasicVGAPalette();
    basic->SetSelColor(clTeal);
    basic->SetEnabled(false);

    // Colour buttons; the last one under the mouse, lightened.
    Caption(form, 220, 64, window ? "TColorButton" : "TColorButton: Brown hovered");
    const TColor buttons[4] = {clNavy, 0x2080E0, clMoneyGreen, 0x3C64A0};
    const char* names[4] = {"Navy", "Amber", "Money", "Brown"};
    TColorButton* last = nullptr;
    for (int i = 0; i < 4; ++i) {
      last = Place<TColorButton>(form, 220 + 48 * i, 82, 44, 36);
      last->SetColor(buttons[i]);
      last->SetCaption(names[i]);
      last->Font().SetColor(i == 0 || i == 3 ? clWhite : clBlack);
    }

    // Gradient fills, one of each type.
    const char* kinds[4] = {"gtHoriz", "gtVert", "gtMidBandHoriz", "gtMidBandVert"};
    TGradFill* fills[4];
    for (int i = 0; i < 4; ++i) {
      Caption(form, 430 + 98 * i, 8, kinds[i]);
      fills[i] = Place<TGradFill>(form, 430 + 98 * i, 26, 90, 110);
      fills[i]->SetFillType(static_cast<TGradType>(i));
      fills[i]->SetFrameStyle(i % 2 ? fsLowered : fsRaised);
    }
    TGradFill* g = fills[0];
    g->SetNrColors(6);
    g->SetColorFirst(clNavy);
    g->SetColorLast(clWhite);
    g = fills[1];
    g->SetNrColors(40);
    g->SetColorFirst(clBlack);
    g->SetColorLast(clLime);
    g = fills[2];
    g->SetNrColors(9);
    g->SetGridMode(gmHoriz);
    g->SetGridColor(0x404040);
    g = fills[3];
    g->SetNrColors(21);
    g->SetColorFirst(0x602000);
    g->SetColorLast(0x40E0FF);
    g->SetColorFlipped(true);

    // The folder tree, opened down to a folder.
    Caption(form, 10, 252, "TFolderTree");
    auto* tree = Place<TFolderTree>(form, 10, 270, 240, 240);
    tree->SetHotTrack(window);  // to try; the picture shows the tree as it starts
    form.Show();
    tree->SelectPath(treeRoot + "/data/2026/march");
    tree->Items().GetFirstNode()->GetFirstChild()->Expand(false);  // archive

    // The slides: pictures drawn at each request, slide 7 selected, the grid
    // scrolled by half a row, marks on two slides.
    Caption(form, 262, 252,
            window ? "TThumbnails: slides 1 to 40"
                   : "TThumbnails: slides 1 to 40, scrolled, slide 9 selected, 12 under the mouse");
    auto* thumbs = Place<TThumbnails>(form, 262, 270, 558, 240);
    thumbs->SetMax(40);
    thumbs->SetSlideSize(96);
    thumbs->SetSlideMargin(5);
    thumbs->SetSlideDistance(4);
    TGradFill painter(nullptr);
    thumbs->OnImageRequest = [&](TObject*, int32_t id, TImageRequestProcessing& how, int32_t& mark, TBitmap*& buf) {
      if (id % 7 == 0) return;  // shown empty, with its number
      how = id == 13 ? irpShowFrameOnly : irpShowSlide;
      if (id == 10 || id == 15) mark = id == 10 ? 4 : 1;
      DrawSlide(*buf, id, painter);
    };
    thumbs->SetSlideSelected(9, true);
    Run();
    thumbs->SetFirstThumbIdx(6.5);
    Run();
    if (window) {
      // The slides have no wheel of their own: half a row a notch.
      thumbs->OnMouseWheel = [thumbs](TObject*, TShiftState, int32_t WheelDelta, TPoint, bool& Handled) {
        const int32_t n = thumbs->NumSlidesHoriz();
        const double v = thumbs->FirstThumbIdx(), first = std::floor(v);
        const double x = first + (v - first) * n - WheelDelta / 120.0 * n / 2;
        // Down to where the last row shows whole (the last of the rows in view is cut).
        const int32_t last = std::max(thumbs->Min(), thumbs->Max() - n * std::max(thumbs->NumSlidesVert() - 1, 1) + 1);
        thumbs->SetFirstThumbIdx(std::clamp(x, double(thumbs->Min()), double(last)));
        Handled = true;
      };
      TApplication& app = Application();
      app.SetMainForm(&form);
      app.Run();
      std::printf("selected folder: %s\n", tree->Directory().c_str());
      return 0;
    }

    // The pointer over slide 12 (its focus rectangle stays until the slides
    // paint again), then over the last colour button.
    int32_t x, y;
    thumbs->CalcSlidePos(12, x, y);
    Application().Post(TMessage::MouseMove(thumbs, {}, x + 30, y + 40));
    Run();
    Application().Post(TMessage::MouseMove(last, {}, 20, 18));
    Run();
    // The list of the first selector open last (it takes the mouse).
    sel->SetDroppedDown(true);
    Run();

    TBitmap shot;
    form.PaintTo(shot);
    out.Save(shot, "colours_folders.png");
    sel->SetDroppedDown(false);
    Application().ClearMessages();
    std::printf("%s\n", LeastSize(form).c_str());
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "colours_folders: %s\n", e.what());
  return 1;
}
