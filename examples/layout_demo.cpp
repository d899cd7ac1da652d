// What every control shares: a form laid out with aligned panels, a folder
// tree and anchored controls, its hint window and a drag from the report
// list onto the folder tree: layout_demo [folder]
//   layout_demo_1.png  the form at 640 x 400, the pointer resting on the
//                      text field: its hint shows
//   layout_demo_2.png  the same form at 860 x 520 (the list stretched, the
//                      buttons kept at their edges, the centred gauge centred),
//                      a row of the list dragged onto a folder
// On a desktop and without a folder the form opens as a window: resize it,
// rest the pointer on a control, drag a row onto a folder (Escape cancels).
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qel/controls/Qel_foldertree.h"
#include "qel/controls/Qel_gradfl.h"
#include "qel/controls/Qel_replist.h"
#include "qel/core/Qel_filesys.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

void Run() { Application().ProcessMessages(); }

template <typename T>
T* Place(TWinControl& Parent, TComponent& Owner, int32_t X, int32_t Y, int32_t W, int32_t H) {
  auto* c = new T(&Owner);
  c->SetParent(&Parent);
  c->Font().SetName("DejaVu Sans");
  c->Font().SetSize(8);
  c->SetBounds(X, Y, W, H);
  return c;
}

std::string MakeTree() {
  std::string name = (fs::temp_directory_path() / "qel_layout_demo_XXXXXX").string();
  if (!mkdtemp(name.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  for (const char* d : {"archive/2024", "archive/2025", "samples/lake", "samples/river", "samples/wells", "reports"})
    fs::create_directories(fs::path(name) / d);
  return name;
}

const char* const kSites[] = {"Lake, north shore", "River at the weir", "Well 1 (shallow)", "Well 2 (deep)",
                              "Spring below the hut", "Cooling pond", "Drain below the road"};
const char* const kPH[] = {"7.82", "7.41", "6.95", "7.10", "6.62", "9.15", "8.03"};

// A drag cursor drawn into the picture at the pointer (a form paints no
// cursor): the arrow with a sheet below it.
void DrawDragCursor(TCanvas& C, int32_t X, int32_t Y) {
  const TPoint arrow[] = {{X, Y},          {X, Y + 16},      {X + 4, Y + 12}, {X + 7, Y + 18},
                          {X + 9, Y + 17}, {X + 6, Y + 11}, {X + 11, Y + 11}};
  C.Pen().SetColor(clBlack);
  C.Brush().SetStyle(bsSolid);
  C.Brush().SetColor(clWhite);
  C.Rectangle(X + 6, Y + 18, X + 20, Y + 28);
  C.Polygon(arrow);
}

}  // namespace

int main(int argc, char** argv) {
  const bool window = argc <= 1 && DesktopHost();
  const std::string folder = argc > 1 ? argv[1] : ".";
  TApplication& app = Application();
  if (!window) app.SetVirtualClock(true);
  const std::string treeRoot = MakeTree();
  FileSysServices.DriveRoot = [treeRoot](int32_t Drive) { return Drive == 2 ? treeRoot : std::string(); };
  {
    TForm form(nullptr);
    form.SetCaption("Layout demo");
    form.SetBounds(0, 0, 640, 400);
    form.Constraints().SetMinWidth(520);
    form.Constraints().SetMinHeight(300);
    form.Font().SetName("DejaVu Sans");
    form.Font().SetSize(8);

    // Aligned: a bar at the top, a status line at the bottom, the tree left.
    auto* bar = Place<TPanel>(form, form, 0, 0, 100, 36);
    bar->SetAlign(alTop);
    bar->SetBevelOuter(bvNone);
    auto* find = Place<TLabel>(*bar, form, 8, 11, 40, 14);
    find->SetCaption("Find:");
    auto* text = Place<TEdit>(*bar, form, 48, 7, 488, 22);
    text->SetAnchors({akLeft, akTop, akRight});
    text->SetHint("Text to look for|Any part of a site, a date or a value");
    text->SetShowHint(true);
    auto* search = Place<TButton>(*bar, form, 544, 6, 88, 24);
    search->SetCaption("Search");
    search->SetAnchors({akTop, akRight});
    search->SetHint("Search the samples|Looks for the text in every column of the list");
    search->SetShowHint(true);

    auto* status = Place<TPanel>(form, form, 0, 374, 100, 26);
    status->SetAlign(alBottom);
    status->SetBevelOuter(bvLowered);
    status->SetAlignment(taLeftJustify);
    status->SetCaption("  Drag a row onto a folder to file it there.");

    auto* tree = Place<TFolderTree>(form, form, 0, 36, 190, 338);
    tree->SetAlign(alLeft);
    tree->SetHint("Folders|Drop a row of the list on a folder");
    tree->SetShowHint(true);

    // Anchored: the list to all four edges, its buttons to the bottom and
    // one side, a gauge to the bottom alone (it stays centred across).
    auto* list = Place<TReportListView>(form, form, 198, 44, 434, 288);
    list->SetAnchors({akLeft, akTop, akRight, akBottom});
    list->SetNrCols(3);
    list->SetNrRows(7);
    const char* heads[] = {"No.", "Site", "pH"};
    const int32_t widths[] = {40, 220, 60};
    for (int32_t c = 1; c <= 3; ++c) {
      list->SetHeader(c, heads[c - 1]);
      list->SetColWidths(c, widths[c - 1]);
    }
    list->SetColumnAlignment(1, taRightJustify);
    list->SetColumnAlignment(3, taRightJustify);
    for (int32_t r = 1; r <= 7; ++r) {
      list->SetElem(1, r, std::to_string(r));
      list->SetElem(2, r, kSites[r - 1]);
      list->SetElem(3, r, kPH[r - 1]);
    }
    list->SetRowColPattern(2);

    auto* gauge = Place<TGradFill>(form, form, 330, 342, 120, 24);
    gauge->SetAnchors({akBottom});
    gauge->SetNrColors(12);
    gauge->SetColorFirst(0x602000);
    gauge->SetColorLast(0x40E0FF);
    gauge->SetFrameStyle(fsLowered);
    auto* move = Place<TButton>(form, form, 522, 342, 110, 24);
    move->SetCaption("Move to folder");
    move->SetAnchors({akRight, akBottom});
    move->SetHint("Move the selected rows|Into the folder selected in the tree");
    move->SetShowHint(true);
    auto* help = Place<TButton>(form, form, 198, 342, 64, 24);
    help->SetCaption("Help");
    help->SetAnchors({akLeft, akBottom});

    // Help: F1 on a control asks for its keyword, the button for the form's;
    // with no viewer here the topic is shown in the status line.
    text->SetHelpKeyword("finding samples");
    list->SetHelpKeyword("the sample list");
    tree->SetHelpKeyword("folders");
    app.OnHelp = [status](uint16_t Command, int64_t Data, bool& CallHelp) {
      CallHelp = false;
      if (Command != HELP_COMMAND) return false;
      status->SetCaption("  Help on " + std::string(reinterpret_cast<const char*>(Data)) +
                         " (F1 on a control for its own topic)");
      return true;
    };
    help->OnClick = [&app](TObject*) { app.HelpKeyword("the layout demo"); };

    // The drag: a press on a row begins it (a release before 5 pixels is a
    // plain click); the tree marks the folder under the pointer.
    list->OnMouseDown = [list](TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
      if (Button == mbLeft) list->BeginDrag(false);
    };
    auto rowText = [list] {
      const int32_t row = list->FirstSelectedRow();
      return row >= 1 ? "\"" + list->Elem(2, row) + "\"" : std::string("the row");
    };
    tree->OnDragOver = [&, list, tree](TObject*, TObject* Source, int32_t X, int32_t Y, TDragState State,
                                       bool& Accept) {
      TTreeNode* node = State == dsDragLeave ? nullptr : tree->GetNodeAt(X, Y);
      Accept = Source == list && tree->GetNodeAt(X, Y) != nullptr;
      tree->SetDropTarget(node);
      if (node) status->SetCaption("  Drop " + rowText() + " into " + node->Text());
    };
    tree->OnDragDrop = [&, tree](TObject*, TObject*, int32_t X, int32_t Y) {
      if (TTreeNode* node = tree->GetNodeAt(X, Y)) status->SetCaption("  " + rowText() + " filed in " + node->Text());
    };
    list->OnEndDrag = [&, tree](TObject*, TObject* Target, int32_t, int32_t) {
      tree->SetDropTarget(nullptr);
      if (!Target) status->SetCaption("  Drag a row onto a folder to file it there.");
    };

    move->OnClick = [&, tree](TObject*) {
      TTreeNode* node = tree->Selected();
      status->SetCaption(node ? "  " + rowText() + " filed in " + node->Text()
                              : std::string("  Select a folder in the tree first."));
    };
    search->OnClick = [&, list, text](TObject*) {
      list->DeselectAllRows();
      int32_t found = 0;
      for (int32_t r = 1; r <= 7 && !text->Text().empty(); ++r)
        for (int32_t c = 1; c <= 3; ++c)
          if (list->Elem(c, r).find(text->Text()) != std::string::npos) {
            list->SetRowSelected(r, true);
            ++found;
            break;
          }
      status->SetCaption("  " + std::to_string(found) + (found == 1 ? " row holds \"" : " rows hold \"") +
                         text->Text() + "\"");
    };

    form.Show();
    tree->SelectPath(treeRoot + "/samples/lake");
    Run();
    if (window) {
      app.SetMainForm(&form);
      app.Run();
      fs::remove_all(treeRoot);
      return 0;
    }

    // Picture 1: the pointer rests on the text field until its hint shows.
    app.Post(TMessage::MouseMove(text, {}, 120, 12));
    Run();
    app.AdvanceClock(600);
    TBitmap shot;
    form.PaintTo(shot);
    shot.SaveToFile(folder + "/layout_demo_1.png");

    // Picture 2: larger; row 3 pressed and dragged onto "samples".
    app.Post(TMessage::MouseMove(list, {}, 200, 200));
    Run();
    form.SetBounds(0, 0, 860, 520);
    Run();
    const TRect cell = list->CellRect(2, list->FixedRows() + 2);
    app.Post(TMessage::MouseDown(list, mbLeft, {}, cell.Left + 30, cell.Top + 8));
    Run();
    TTreeNode* target = nullptr;
    for (TTreeNode* n = tree->Items().GetFirstNode(); n; n = n->GetNext())
      if (n->Text() == "samples") target = n;
    const TRect r = target ? target->DisplayRect(true) : TRect(20, 60, 60, 70);
    const TPoint to = tree->ClientToScreen({r.Left + 12, (r.Top + r.Bottom) / 2});
    const TPoint from = list->ClientToScreen({cell.Left + 30, cell.Top + 8});
    for (int i = 1; i <= 8; ++i) {
      const TPoint p = list->ScreenToClient(
          {from.X + (to.X - from.X) * i / 8, from.Y + (to.Y - from.Y) * i / 8});
      app.Post(TMessage::MouseMove(list, {ssLeft}, p.X, p.Y));
      Run();
    }
    form.PaintTo(shot);
    const TPoint origin = form.ClientToScreen({0, 0});
    DrawDragCursor(shot.Canvas(), to.X - origin.X, to.Y - origin.Y);
    shot.SaveToFile(folder + "/layout_demo_2.png");
    list->EndDrag(false);
    app.ClearMessages();
  }
  fs::remove_all(treeRoot);
  std::printf("layout demo drawn into %s\n", folder.c_str());
  return 0;
}
