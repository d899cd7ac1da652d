// The standard controls of the platform in one look: every control in its
// states (normal, focused, under the mouse, pressed or open, disabled) as a
// table, and a settings form that uses them together, with a grid editing
// through its pick list and the colour dialog.  Every state comes from real
// input (posted messages on the virtual clock), not from flags set by hand.
// On a desktop and without a folder it opens the settings form as a window
// to use (Alt and an underlined letter reaches its control, each letter once
// per form; the colour button opens the colour dialog, OK or Cancel close
// it); otherwise it writes the three pictures:  controls_gallery [folder]
#include <charconv>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Buttons.h"
#include "qel/platform/ComCtrls.h"
#include "qel/platform/Dialogs.h"
#include "qel/platform/ExtCtrls.h"
#include "qel/platform/Forms.h"
#include "qel/platform/Grids.h"
#include "qel/platform/StdCtrls.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"
#include "accelerators.h"
#include "picture_output.h"

using namespace qel;

namespace {

enum TState { stNormal, stFocused, stHot, stPressed, stDisabled, stCount };
const char* const kStateNames[stCount] = {"normal", "focused", "under the mouse", "pressed or open", "disabled"};

constexpr int32_t kCellW = 244, kHeadW = 118, kMargin = 8;

struct TRow {
  const char* name;
  int32_t height;  // of the cell, room for an open list included
  int32_t controlHeight;
  // Makes the control on the form; the form is shown before the state is applied.
  std::function<TControl*(TForm& Form)> make;
  // Brings the shown control into the "pressed or open" state.
  std::function<void(TControl& C)> press;
};

void Run() { Application().ProcessMessages(); }

std::string Fixed1(double V) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

void PressAt(TControl& C, int32_t X, int32_t Y) {
  Application().Post(TMessage::MouseMove(&C, {}, X, Y));
  Application().Post(TMessage::MouseDown(&C, mbLeft, {}, X, Y));
  Run();
}

void Hover(TControl& C) {
  Application().Post(TMessage::MouseMove(&C, {}, C.Width() / 2, C.Height() / 2));
  Run();
}

template <typename T>
T* Place(TForm& F, int32_t W, int32_t H) {
  auto* c = new T(&F);
  c->SetParent(&F);
  c->SetBounds(kMargin, kMargin, W, H);
  return c;
}

// One cell of the table: a form holding one control in one state.
void DrawCell(TCanvas& Sheet, int32_t X, int32_t Y, const TRow& Row, TState State) {
  TForm form(nullptr);
  form.SetBounds(0, 0, kCellW, Row.height);
  TControl* c = Row.make(form);
  // A second control takes the focus away from the first where needed.
  auto* other = new TEdit(&form);
  other->SetParent(&form);
  other->SetBounds(-100, -100, 20, 20);
  form.Show();
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->CanFocus()) {
    if (State == stFocused || State == stPressed) w->SetFocus();
    else other->SetFocus();
  } else {
    other->SetFocus();
  }
  switch (State) {
    case stNormal:
    case stFocused: break;
    case stHot: Hover(*c); break;
    case stPressed: Row.press(*c); break;
    case stDisabled: c->SetEnabled(false); break;
    case stCount: break;
  }
  Run();
  TBitmap bmp;
  form.PaintTo(bmp);
  Sheet.Draw(X, Y, bmp);
  // Let go of a held button before the form goes.
  Application().ClearMessages();
}

std::vector<TRow> Rows() {
  std::vector<TRow> rows;
  rows.push_back({"TButton", 44, 26,
                  [](TForm& f) -> TControl* {
                    auto* b = Place<TButton>(f, 96, 26);
                    b->SetCaption("&Apply");
                    return b;
                  },
                  [](TControl& c) { PressAt(c, 30, 12); }});
  rows.push_back({"TButton (default)", 44, 26,
                  [](TForm& f) -> TControl* {
                    auto* b = Place<TButton>(f, 96, 26);
                    b->SetCaption("OK");
                    b->SetDefault(true);
                    return b;
                  },
                  [](TControl& c) { PressAt(c, 30, 12); }});
  rows.push_back({"TCheckBox", 36, 20,
                  [](TForm& f) -> TControl* {
                    auto* b = Place<TCheckBox>(f, 150, 20);
                    b->SetCaption("Show &grid");
                    b->SetChecked(true);
                    return b;
                  },
                  [](TControl& c) { PressAt(c, 6, 10); }});
  rows.push_back({"TCheckBox (grey)", 36, 20,
                  [](TForm& f) -> TControl* {
                    auto* b = Place<TCheckBox>(f, 150, 20);
                    b->SetCaption("Some columns");
                    b->SetAllowGrayed(true);
                    b->SetState(cbGrayed);
                    return b;
                  },
                  [](TControl& c) { PressAt(c, 6, 10); }});
  rows.push_back({"TRadioButton", 36, 20,
                  [](TForm& f) -> TControl* {
                    auto* b = Place<TRadioButton>(f, 150, 20);
                    b->SetCaption("&Linear scale");
                    b->SetChecked(true);
                    return b;
                  },
                  [](TControl& c) { PressAt(c, 6, 10); }});
  rows.push_back({"TSpeedButton (flat)", 40, 26,
                  [](TForm& f) -> TControl* {
                    auto* b = Place<TSpeedButton>(f, 72, 26);
                    b->SetCaption("Zoom");
                    b->SetFlat(true);
                    return b;
                  },
                  [](TControl& c) { PressAt(c, 20, 12); }});
  rows.push_back({"TEdit", 40, 23,
                  [](TForm& f) -> TControl* {
                    auto* e = Place<TEdit>(f, 150, 23);
                    e->SetText("Voltage 2.5 V");
                    return e;
                  },
                  [](TControl& c) {
                    // A drag selects.
                    PressAt(c, 60, 11);
                    Application().Post(TMessage::MouseMove(&c, {ssLeft}, 140, 11));
                    Run();
                  }});
  rows.push_back({"TComboBox", 150, 23,
                  [](TForm& f) -> TControl* {
                    auto* cb = Place<TComboBox>(f, 150, 23);
                    cb->SetStyle(csDropDownList);
                    for (const char* s : {"Linear", "Logarithmic", "Date and time", "Square root", "Reciprocal"})
                      cb->Items().Add(s);
                    cb->SetItemIndex(1);
                    return cb;
                  },
                  [](TControl& c) {
                    PressAt(c, c.Width() - 8, 11);
                    Application().Post(TMessage::MouseUp(&c, mbLeft, {}, c.Width() - 8, 11));
                    Run();
                  }});
  rows.push_back({"TScrollBar", 36, 17,
                  [](TForm& f) -> TControl* {
                    auto* s = Place<TScrollBar>(f, 150, 17);
                    s->SetKind(sbHorizontal);
                    s->SetParams(30, 0, 100);
                    s->SetPageSize(20);
                    return s;
                  },
                  [](TControl& c) {
                    // Press on the thumb.
                    auto& s = static_cast<TScrollBar&>(c);
                    (void)s;
                    PressAt(c, 17 + (150 - 34) * 30 / 100 + 6, 8);
                  }});
  rows.push_back({"TDateTimePicker", 230, 23,
                  [](TForm& f) -> TControl* {
                    auto* p = Place<TDateTimePicker>(f, 150, 23);
                    p->SetDateTime(EncodeDate(2026, 12, 15));
                    return p;
                  },
                  [](TControl& c) {
                    PressAt(c, c.Width() - 8, 11);
                    Application().Post(TMessage::MouseUp(&c, mbLeft, {}, c.Width() - 8, 11));
                    Run();
                  }});
  return rows;
}

void Caption(TCanvas& C, int32_t X, int32_t Y, const std::string& Text, bool Bold) {
  C.Font().SetName("Tahoma");
  C.Font().SetSize(8);
  C.Font().SetColor(clBlack);
  C.Font().SetStyle(Bold ? TFontStyles{fsBold} : TFontStyles{});
  C.Brush().SetStyle(bsClear);
  C.TextOut(X, Y, Text);
}

void StatesSheet(const std::string& File) {
  const std::vector<TRow> rows = Rows();
  int32_t height = 30;
  for (const TRow& r : rows) height += r.height;
  TBitmap sheet(kHeadW + kCellW * stCount, height);
  TCanvas& c = sheet.Canvas();
  c.Brush().SetColor(clBtnFace);
  c.FillRect(Rect(0, 0, sheet.Width(), sheet.Height()));
  for (int s = 0; s < stCount; ++s) Caption(c, kHeadW + s * kCellW + kMargin, 8, kStateNames[s], true);
  int32_t y = 30;
  for (const TRow& r : rows) {
    Caption(c, 8, y + kMargin + (r.controlHeight - c.TextHeight("Ag")) / 2, r.name, false);
    for (int s = 0; s < stCount; ++s) DrawCell(c, kHeadW + s * kCellW, y, r, static_cast<TState>(s));
    c.Pen().SetColor(0xDDDDDD);
    c.MoveTo(0, y + r.height - 1);
    c.LineTo(sheet.Width(), y + r.height - 1);
    y += r.height;
  }
  TPNGImage png;
  png.Assign(&sheet);
  png.SaveToFile(File);
  TPictureOutput::Wrote(File);
}

// The parts of the settings form the programs below reach for.
struct TSettings {
  TStringGrid* Grid;
  TButton* Ok;
  TButton* Cancel;
  TButton* Colour;
  TPanel* Buttons;
};

// A settings form: labelled edits, a memo, a list, a tree, a grid editing
// through a pick list, a panel of buttons.
TSettings BuildSettings(TForm& form) {
  form.SetBounds(0, 0, 640, 430);
  form.SetCaption("Channel settings");

  auto label = [&](int32_t x, int32_t y, const char* text, TWinControl* focus) {
    auto* l = new TLabel(&form);
    l->SetParent(&form);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(text);
    l->SetFocusControl(focus);
  };
  auto* name = new TEdit(&form);
  name->SetParent(&form);
  name->SetBounds(90, 12, 170, 23);
  name->SetText("Thermocouple 3");
  label(12, 16, "&Name:", name);
  auto* unit = new TComboBox(&form);
  unit->SetParent(&form);
  unit->SetBounds(90, 42, 170, 23);
  for (const char* s : {"\xC2\xB0""C", "K", "\xC2\xB0""F"}) unit->Items().Add(s);
  unit->SetItemIndex(0);
  label(12, 46, "&Unit:", unit);
  auto* pwd = new TEdit(&form);
  pwd->SetParent(&form);
  pwd->SetBounds(90, 72, 170, 23);
  pwd->SetPasswordChar('*');
  pwd->SetText("secret");
  label(12, 76, "&Password:", pwd);
  auto* notes = new TMemo(&form);
  notes->SetParent(&form);
  notes->SetBounds(12, 128, 248, 86);
  notes->SetScrollBars(ssVertical);
  notes->SetWordWrap(true);
  notes->Lines().SetText(
      "Mounted on the north wall of the furnace, 40 cm above the floor.\r\n"
      "Calibrated against the reference probe on 15 December.\r\nReplace after 2000 hours.\r\nSpare in drawer 4.");
  label(12, 110, "No&tes:", notes);
  auto* list = new TListBox(&form);
  list->SetParent(&form);
  list->SetBounds(280, 28, 150, 120);
  for (const char* s : {"Channel 1", "Channel 2", "Channel 3", "Channel 4", "Channel 5", "Channel 6", "Channel 7",
                        "Channel 8", "Channel 9", "Channel 10"})
    list->Items().Add(s);
  list->SetItemIndex(2);
  label(280, 10, "&Channels:", list);
  auto* tree = new TTreeView(&form);
  tree->SetParent(&form);
  tree->SetBounds(450, 28, 176, 186);
  TTreeNode* plant = tree->Items().Add(nullptr, "Plant");
  TTreeNode* hall = tree->Items().AddChild(plant, "Hall A");
  tree->Items().AddChild(hall, "Furnace 1");
  TTreeNode* f2 = tree->Items().AddChild(hall, "Furnace 2");
  tree->Items().AddChild(f2, "Thermocouple 3");
  tree->Items().AddChild(f2, "Thermocouple 4");
  TTreeNode* hb = tree->Items().AddChild(plant, "Hall B");
  tree->Items().AddChild(hb, "Dryer");
  tree->Items().AddChild(plant, "Store");
  plant->Expand(true);
  hb->Collapse(false);
  tree->SetSelected(f2);
  label(450, 10, "&Location:", tree);
  auto* check = new TCheckBox(&form);
  check->SetParent(&form);
  check->SetBounds(280, 160, 150, 20);
  check->SetCaption("&Write to file");
  check->SetChecked(true);
  auto* radio1 = new TRadioButton(&form);
  radio1->SetParent(&form);
  radio1->SetBounds(280, 184, 80, 20);
  radio1->SetCaption("&Fast");
  auto* radio2 = new TRadioButton(&form);
  radio2->SetParent(&form);
  radio2->SetBounds(360, 184, 80, 20);
  radio2->SetCaption("&Slow");
  radio2->SetChecked(true);

  auto* grid = new TStringGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(12, 228, 614, 148);
  grid->SetColCount(5);
  grid->SetRowCount(8);
  grid->SetDefaultColWidth(118);
  grid->SetOptions(grid->Options() + TGridOptions{goEditing, goColSizing});
  const char* heads[] = {"Point", "Reading", "Reference", "Error", "Status"};
  for (int32_t col = 0; col < 5; ++col) grid->SetCells(col, 0, heads[col]);
  const double readings[] = {20.1, 100.4, 199.6, 300.9, 401.2, 499.7, 600.3};
  for (int32_t r = 1; r < 8; ++r) {
    const double ref = r == 1 ? 20 : (r - 1) * 100;
    grid->SetCells(0, r, std::to_string(r));
    grid->SetCells(1, r, Fixed1(readings[r - 1]));
    grid->SetCells(2, r, Fixed1(ref));
    grid->SetCells(3, r, Fixed1(readings[r - 1] - ref));
    grid->SetCells(4, r, r == 2 ? "check" : "ok");
  }
  grid->OnGetEditStyle = [](TObject*, int32_t ACol, int32_t, TEditStyle& Style) {
    if (ACol == 4) Style = esPickList;
  };
  grid->OnGetPickListItems = [](TObject*, int32_t, int32_t, TStringList& Items) {
    for (const char* s : {"ok", "check", "replace", "ignore"}) Items.Add(s);
  };

  // A larger window gives the grid the room; the buttons keep to the corner.
  form.Constraints().SetMinWidth(form.Width());
  form.Constraints().SetMinHeight(form.Height());
  grid->SetAnchors({akLeft, akTop, akRight, akBottom});
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  panel->SetAlign(alBottom);
  panel->SetHeight(44);
  panel->SetBevelOuter(bvNone);
  auto* ok = new TButton(panel);
  ok->SetParent(panel);
  ok->SetBounds(452, 9, 84, 26);
  ok->SetCaption("OK");
  ok->SetDefault(true);
  auto* cancel = new TButton(panel);
  cancel->SetParent(panel);
  cancel->SetBounds(542, 9, 84, 26);
  cancel->SetCaption("Cancel");
  cancel->SetCancel(true);
  for (TButton* b : {ok, cancel}) b->SetAnchors({akTop, akRight});
  auto* colour = new TButton(panel);
  colour->SetParent(panel);
  colour->SetBounds(12, 9, 110, 26);
  colour->SetCaption("C&olour...");
  return TSettings{grid, ok, cancel, colour, panel};
}

// The settings form with the grid's pick list open; false, with a message,
// when a letter leads to two of its controls.
bool FormSheet(const std::string& File) {
  TForm form(nullptr);
  TStringGrid* grid = BuildSettings(form).Grid;
  if (const std::string twice = RepeatedAccelerators(form); !twice.empty()) {
    std::fprintf(stderr, "controls_gallery: letters used twice on the settings form:\n%s", twice.c_str());
    return false;
  }
  form.Show();
  // Edit the status of point 2 through its pick list.
  grid->SetFocus();
  grid->SetCol(4);
  grid->SetRow(2);
  Application().PostKey(grid, VK_F2);
  Run();
  if (auto* ed = dynamic_cast<TInplaceEditList*>(grid->InplaceEditor())) ed->DropDown();
  Run();
  TBitmap bmp;
  form.PaintTo(bmp);
  TPNGImage png;
  png.Assign(&bmp);
  png.SaveToFile(File);
  TPictureOutput::Wrote(File);
  return true;
}

// The colour dialog, as a user sees it after picking a colour; false, with a
// message, when a letter leads to two of its controls.
bool DialogSheet(const std::string& File) {
  TColorDialog dialog(nullptr);
  dialog.SetColor(0x2080E0);
  std::unique_ptr<TBitmap> shot;
  std::string twice;
  Application().QueueModalScript([&](TCustomForm& Form) {
    Run();
    twice = RepeatedAccelerators(Form);
    shot = std::make_unique<TBitmap>();
    Form.PaintTo(*shot);
    Form.SetModalResult(mrCancel);
  });
  dialog.Execute();
  if (!twice.empty()) {
    std::fprintf(stderr, "controls_gallery: letters used twice on the colour dialog:\n%s", twice.c_str());
    return false;
  }
  if (!shot) return true;
  TPNGImage png;
  png.Assign(shot.get());
  png.SaveToFile(File);
  TPictureOutput::Wrote(File);
  return true;
}

}  // namespace

// The settings form as a window: the colour button picks the panel's colour
// through the colour dialog; OK and Cancel close the form.
int Window() {
  TForm form(nullptr);
  const TSettings s = BuildSettings(form);
  TColorDialog dialog(nullptr);
  s.Colour->OnClick = [&](TObject*) {
    dialog.SetColor(s.Buttons->Color());
    if (dialog.Execute()) s.Buttons->SetColor(dialog.Color());
  };
  s.Ok->OnClick = [&](TObject*) { form.Close(); };
  s.Cancel->OnClick = [&](TObject*) { form.Close(); };
  TApplication& app = Application();
  app.SetMainForm(&form);
  app.Run();
  for (int32_t r = 1; r < s.Grid->RowCount(); ++r)
    std::printf("point %s: %s\n", s.Grid->Cells(0, r).c_str(), s.Grid->Cells(4, r).c_str());
  return 0;
}

int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  if (out.Window()) return Window();
  Application().SetVirtualClock(true);  // the carets stand still, the same on every run
  // The calendar marks today: noon of 15 December 2026 on every run.
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 11;
  noon.tm_mday = 15;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const auto today = std::chrono::system_clock::from_time_t(std::mktime(&noon));
  SetClockSource([today] { return today; });
  StatesSheet(out.Path("controls_gallery.png"));
  if (!FormSheet(out.Path("controls_gallery_form.png"))) return 1;
  if (!DialogSheet(out.Path("controls_gallery_dialog.png"))) return 1;
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "controls_gallery: %s\n", e.what());
  return 1;
}
