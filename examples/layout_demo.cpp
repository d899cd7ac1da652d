// What every control shares: a form laid out with aligned panels, a folder
// tree and anchored controls, its hint window, a drag from the report list
// onto the folder tree, and a sample panel that docks in the folder column
// or floats in a tool window of its own: layout_demo [folder]
//   layout_demo_1.png  the form at 640 x 400, the pointer resting on the
//                      text field: its hint shows
//   layout_demo_2.png  the same form at 860 x 520 (the list stretched, the
//                      buttons kept at their edges, the centred gauge centred),
//                      a row of the list dragged onto a folder
//   layout_demo_3.png  the sample panel dragged out of the folder column,
//                      floating in its tool window over the form
// On a desktop and without a folder the form opens as a window: resize it,
// rest the pointer on a control, drag a row onto a folder (Escape cancels),
// drag the sample panel out to float it and back onto the folder column to
// dock it; "Show sample panel" brings it back after its window was closed.
// Alt and an underlined letter reaches its control.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "accelerators.h"
#include "qel/controls/Qel_foldertree.h"
#include "qel/controls/Qel_gradfl.h"
#include "qel/controls/Qel_replist.h"
#include "qel/core/Qel_filesys.h"
#include "qel/platform/Buttons.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/SysUtils.h"
#include "picture_output.h"
#include "temp_folder.h"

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

// A small tree of folders under Root.
void MakeTree(const std::string& Root) {
  for (const char* d : {"archive/2024", "archive/2025", "samples/lake", "samples/river", "samples/wells", "reports"})
    fs::create_directories(fs::path(Root) / d);
}

const char* const kSites[] = {"Lake, north shore", "River at the weir", "Well 1 (shallow)", "Well 2 (deep)",
                              "Spring below the hut", "Cooling pond", "Drain below the road"};
const char* const kPH[] = {"7.82", "7.41", "6.95", "7.10", "6.62", "9.15", "8.03"};

// Where two shown controls of one parent overlap or one reaches out of its
// parent, a line each ("" when none).
std::string Overlaps(const TWinControl& Parent) {
  auto name = [](const TControl& C) {
    const TRect r = C.BoundsRect();
    return C.ClassName() + " \"" + C.Caption() + "\" at " + std::to_string(r.Left) + "," + std::to_string(r.Top) +
           " " + std::to_string(r.Width()) + " x " + std::to_string(r.Height());
  };
  std::string out;
  for (int32_t i = 0; i < Parent.ControlCount(); ++i) {
    const TControl& c = *Parent.Controls(i);
    if (!c.Visible()) continue;
    const TRect r = c.BoundsRect();
    if (r.Left < 0 || r.Top < 0 || r.Right > Parent.ClientWidth() || r.Bottom > Parent.ClientHeight())
      out += name(c) + " leaves " + name(Parent) + "\n";
    for (int32_t j = i + 1; j < Parent.ControlCount(); ++j) {
      const TControl& d = *Parent.Controls(j);
      const TRect q = d.BoundsRect();
      if (d.Visible() && r.Left < q.Right && q.Left < r.Right && r.Top < q.Bottom && q.Top < r.Bottom)
        out += name(c) + " overlaps " + name(d) + "\n";
    }
    if (const auto* w = dynamic_cast<const TWinControl*>(&c)) out += Overlaps(*w);
  }
  return out;
}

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

// The desktop as a picture shows it: the form, and over it the floating
// tool window with a frame and a title strip (the window manager draws them
// on a desktop; a form paints its client area only).
void DrawFloating(TBitmap& Shot, const TCustomForm& Form, TCustomForm& Floating) {
  TBitmap tool;
  Floating.PaintTo(tool);
  const TPoint origin = Form.ClientToScreen({0, 0});
  const TRect r = Floating.BoundsRect();
  const int32_t x = r.Left - origin.X, y = r.Top - origin.Y, title = 18;
  TCanvas& c = Shot.Canvas();
  c.Pen().SetColor(clGray);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(0xA06020);
  c.Rectangle(x - 1, y - title - 1, x + tool.Width() + 1, y + tool.Height() + 1);
  c.Font().SetName("DejaVu Sans");
  c.Font().SetSize(8);
  c.Font().SetColor(clWhite);
  c.Brush().SetStyle(bsClear);
  c.TextOut(x + 4, y - title + 2, Floating.Caption());
  c.Draw(x, y, tool);
}

}  // namespace

// An error leaves main through the handler, so that the scratch folder goes.
int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  const bool window = out.Window();
  TApplication& app = Application();
  if (!window) app.SetVirtualClock(true);
  const TTempFolder scratch("qel_layout_demo");
  const std::string& treeRoot = scratch.Path();
  MakeTree(treeRoot);
  std::string fault;
  FileSysServices.DriveRoot = [treeRoot](int32_t Drive) { return Drive == 2 ? treeRoot : std::string(); };
  {
    TForm form(nullptr);
    form.SetCaption("Layout demo");
    form.SetBounds(0, 0, 640, 400);
    // narrower than 542 the centred gauge comes within 8 pixels of the Help button
    form.Constraints().SetMinWidth(544);
    form.Constraints().SetMinHeight(300);
    form.Font().SetName("DejaVu Sans");
    form.Font().SetSize(8);

    // Aligned: a bar at the top, a status line at the bottom, the tree left.
    auto* bar = Place<TPanel>(form, form, 0, 0, 100, 36);
    bar->SetAlign(alTop);
    bar->SetBevelOuter(bvNone);
    auto* find = Place<TLabel>(*bar, form, 8, 11, 40, 14);
    find->SetCaption("&Find:");
    auto* text = Place<TEdit>(*bar, form, 48, 7, 352, 22);
    text->SetAnchors({akLeft, akTop, akRight});
    text->SetHint("Text to look for|Any part of a site, a date or a value");
    text->SetShowHint(true);
    find->SetFocusControl(text);
    auto* showSample = Place<TButton>(*bar, form, 408, 6, 128, 24);
    showSample->SetCaption("Show sample &panel");
    showSample->SetAnchors({akTop, akRight});
    showSample->SetHint("Show the sample panel|Again in its own window after that was closed");
    showSample->SetShowHint(true);
    auto* search = Place<TButton>(*bar, form, 544, 6, 88, 24);
    search->SetCaption("&Search");
    search->SetAnchors({akTop, akRight});
    search->SetHint("Search the samples|Looks for the text in every column of the list");
    search->SetShowHint(true);

    auto* status = Place<TPanel>(form, form, 0, 374, 100, 26);
    status->SetAlign(alBottom);
    status->SetBevelOuter(bvLowered);
    status->SetAlignment(taLeftJustify);
    const std::string hello = "  Drag a row onto a folder to file it there, or the sample panel out of its column.";
    status->SetCaption(hello);

    // The folder column: a dock site holding the tree and, docked at its
    // bottom, the sample panel.
    auto* column = Place<TPanel>(form, form, 0, 36, 190, 338);
    column->SetAlign(alLeft);
    column->SetBevelOuter(bvNone);
    column->SetDockSite(true);
    auto* tree = Place<TFolderTree>(*column, form, 0, 0, 190, 262);
    tree->SetAlign(alClient);
    tree->SetHint("Folders|Drop a row of the list on a folder");
    tree->SetShowHint(true);

    // The sample panel: the selected row at a glance.  A press anywhere on
    // it, its texts included, and a move of 5 pixels drag it: dropped off the
    // column it floats, dropped on the column it docks at the top or the
    // bottom, whichever half the pointer is in.
    constexpr int32_t kSampleHeight = 76;
    auto* sample = Place<TPanel>(*column, form, 0, 262, 190, kSampleHeight);
    sample->SetAlign(alBottom);
    sample->SetBevelOuter(bvRaised);
    sample->SetCaption("Sample");
    sample->Font().SetStyle({fsBold});
    sample->SetAlignment(taLeftJustify);
    sample->SetVerticalAlignment(tlTop);
    sample->SetDragKind(dkDock);
    sample->SetDragMode(dmAutomatic);
    sample->SetHint("The selected sample|Drag the panel out to float it, back onto the folder column to dock it");
    sample->SetShowHint(true);
    auto* site = Place<TLabel>(*sample, form, 8, 22, 176, 14);
    auto* ph = Place<TLabel>(*sample, form, 8, 38, 176, 14);
    auto* how = Place<TLabel>(*sample, form, 8, 56, 176, 14);
    how->Font().SetColor(clGray);
    how->SetCaption("Drag to float or dock");
    for (TLabel* l : {site, ph, how}) {
      l->Font().SetStyle({});
      l->OnMouseDown = [sample](TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
        if (Button == mbLeft) sample->BeginDrag(false);
      };
    }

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

    // Tab follows the order the controls are made in: left to right here.
    auto* help = Place<TButton>(form, form, 198, 342, 64, 24);
    help->SetCaption("&Help");
    help->SetAnchors({akLeft, akBottom});
    auto* gauge = Place<TGradFill>(form, form, 330, 342, 120, 24);
    gauge->SetAnchors({akBottom});
    gauge->SetNrColors(12);
    gauge->SetColorFirst(0x602000);
    gauge->SetColorLast(0x40E0FF);
    gauge->SetFrameStyle(fsLowered);
    auto* move = Place<TButton>(form, form, 522, 342, 110, 24);
    move->SetCaption("&Move to folder");
    move->SetAnchors({akRight, akBottom});
    move->SetHint("Move the selected rows|Into the folder selected in the tree");
    move->SetShowHint(true);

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
      if (!Target) status->SetCaption(hello);
    };

    list->OnSelectedChange = [list, site, ph](TObject*) {
      const int32_t row = list->FirstSelectedRow();
      site->SetCaption(row >= 1 ? list->Elem(2, row) : std::string("No row selected"));
      ph->SetCaption(row >= 1 ? "pH " + list->Elem(3, row) : std::string());
    };
    list->OnSelectedChange(list);
    // Docked at an edge the panel keeps its height, across the column.
    column->OnDockDrop = [&, column, sample](TObject*, TDragDockObject*, int32_t, int32_t Y) {
      const TAlign side = Y < column->ClientHeight() / 2 ? alTop : alBottom;
      sample->SetAlign(alNone);
      sample->SetBounds(0, side == alTop ? 0 : column->ClientHeight() - kSampleHeight, column->ClientWidth(),
                        kSampleHeight);
      sample->SetAlign(side);
      status->SetCaption("  The sample panel is docked in the folder column.");
    };
    sample->OnEndDock = [&, sample](TObject*, TObject* Target, int32_t, int32_t) {
      if (!Target && sample->Floating())
        status->SetCaption("  The sample panel floats: close its window, and \"Show sample panel\" brings it back.");
    };
    showSample->OnClick = [&, sample](TObject*) {
      auto* window = dynamic_cast<TCustomForm*>(sample->HostDockSite());
      if (!sample->Floating() || !window) {
        status->SetCaption("  The sample panel is docked in the folder column; drag it out to float it.");
        return;
      }
      window->Show();
      window->BringToFront();
      status->SetCaption("  The sample panel floats in its window again; drag it onto the folder column to dock it.");
    };

    move->OnClick = [&, tree](TObject*) {
      TTreeNode* node = tree->Selected();
      status->SetCaption(node ? "  " + rowText() + " filed in " + node->Text()
                              : std::string("  Select a folder in the tree first."));
    };
    // Capitals or not: "well" finds "Well 1".
    search->OnClick = [&, list, text](TObject*) {
      list->DeselectAllRows();
      int32_t found = 0;
      const std::string wanted = AnsiLowerCase(text->Text());
      for (int32_t r = 1; r <= 7 && !wanted.empty(); ++r)
        for (int32_t c = 1; c <= 3; ++c)
          if (AnsiLowerCase(list->Elem(c, r)).find(wanted) != std::string::npos) {
            list->SetRowSelected(r, true);
            ++found;
            break;
          }
      status->SetCaption("  " + std::to_string(found) + (found == 1 ? " row holds \"" : " rows hold \"") +
                         text->Text() + "\"");
    };
    // Enter in the Find field searches, as the button does.
    text->OnKeyDown = [search](TObject*, uint16_t& Key, TShiftState Shift) {
      if (Key != VK_RETURN || !Shift.Empty()) return;
      Key = 0;
      search->Click();
    };

    form.Show();
    tree->SelectPath(treeRoot + "/samples/lake");
    Run();
    if (window) {
      app.SetMainForm(&form);
      app.Run();
      return 0;
    }

    // Without a desktop the session checks what a user relies on.
    auto expect = [&fault](bool Ok, const std::string& What) {
      if (!Ok && fault.empty()) fault = What;
    };
    const std::string twice = RepeatedAccelerators(form);
    expect(twice.empty(), "letters used twice:\n" + twice);
    // At its smallest the form still shows every control whole, none over another.
    form.SetBounds(0, 0, 0, 0);
    Run();
    const std::string overlaps = Overlaps(form);
    expect(overlaps.empty(),
           "at " + std::to_string(form.Width()) + " x " + std::to_string(form.Height()) + ":\n" + overlaps);
    form.SetBounds(0, 0, 640, 400);
    Run();

    // Picture 1: the pointer rests on the text field until its hint shows.
    app.Post(TMessage::MouseMove(text, {}, 120, 12));
    Run();
    app.AdvanceClock(600);
    TBitmap shot;
    form.PaintTo(shot);
    out.Save(shot, "layout_demo_1.png");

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
    out.Save(shot, "layout_demo_2.png");
    list->EndDrag(false);
    app.ClearMessages();

    // Picture 3: the sample panel grabbed by its title and dragged out over
    // the list, where it floats in its tool window; the tree takes the whole
    // column.
    auto dragSample = [&](TPoint To) {
      const TPoint p = sample->ScreenToClient(To);
      app.Post(TMessage::MouseDown(sample, mbLeft, {}, 60, 8));
      app.Post(TMessage::MouseMove(sample, {ssLeft}, 70, 8));  // past the threshold
      app.Post(TMessage::MouseMove(sample, {ssLeft}, p.X, p.Y));
      app.Post(TMessage::MouseUp(sample, mbLeft, {}, p.X, p.Y));
      Run();
    };
    dragSample(list->ClientToScreen({list->Width() / 2 - 40, 80}));
    auto* floating = dynamic_cast<TCustomForm*>(sample->HostDockSite());
    expect(sample->Floating() && floating && floating->Visible(), "the sample panel dragged out does not float");
    if (floating) {
      form.PaintTo(shot);
      DrawFloating(shot, form, *floating);
      out.Save(shot, "layout_demo_3.png");
      // Its window closed, brought back by the button, and the panel dragged
      // onto the upper half of the folder column: docked at its top.
      floating->Close();
      Run();
      expect(!floating->Visible() && sample->Floating(), "closing the floating window does not hide the panel");
      app.PostClick(showSample, 20, 12);
      Run();
      expect(floating->Visible(), "\"Show sample panel\" does not show the floating window again");
      dragSample(column->ClientToScreen({95, 60}));
      expect(sample->Parent() == column && sample->Align() == alTop && sample->Height() == kSampleHeight &&
                 !floating->Visible(),
             "the sample panel dropped on the folder column does not dock at its top");
    }

    // Enter in the Find field searches; Tab goes through the controls in
    // reading order, left to right and top to bottom.
    text->SetFocus();
    text->SetText("well");
    app.PostKey(text, VK_RETURN);
    Run();
    expect(status->Caption() == "  2 rows hold \"well\"", "Enter in the Find field gives \"" + status->Caption() + "\"");
    std::string order;
    for (int i = 0; i < 8; ++i) {
      TWinControl* c = form.ActiveControl();
      order += c == text ? "Find" : c == tree ? "folders" : c == list ? "list" : c ? c->Caption() : "nothing";
      order += i < 7 ? ", " : "";
      if (c) app.PostKey(c, VK_TAB);
      Run();
    }
    expect(order == "Find, Show sample &panel, &Search, folders, list, &Help, &Move to folder, Find",
           "Tab goes through " + order);
  }
  if (!fault.empty()) {
    std::fprintf(stderr, "layout_demo: %s\n", fault.c_str());
    return 1;
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "layout_demo: %s\n", e.what());
  return 1;
}
