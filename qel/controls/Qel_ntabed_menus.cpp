// TNTabEd: the data and header popup menus with their masks and captions,
// every action behind them, the private copy and paste, and the numbers read
// from clipboard text.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "qel/controls/Qel_ntabed.h"
#include "qel/controls/detail/NTabEd.h"
#include "qel/controls/detail/Resources.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Clipbrd.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

using namespace detail;

namespace {
// Captions are cut to this length both when set and when read back, so a setter and its getter
// agree.
constexpr size_t kCaptionLength = 50;
// Entry k becomes the item "DIt" + (k + 1) and answers to bit k of FPopupDMask. The first four
// carry submenus; from entry 4 on, the order must match kDataActions in BuildMenus.
const char* const kDataCaptions[12] = {"Mark as type A", "Mark as type B", "Unmark type A", "Unmark type B",
                                       "Unmark All",     "Clear",          "Copy",          "Paste",
                                       "Data Read-Only", "Extract from Clipboard", "Select All", "Toggle Empty State"};
// Prefix k belongs to the submenu under data caption k. The suffix 1 to 4 follows kSubCaptions, so
// "M2It3" is the Row item under "Mark as type B".
const char* const kSubPrefixes[4] = {"M1It", "M2It", "U1It", "U2It"};
const char* const kSubCaptions[4] = {"Range", "Column", "Row", "All"};
const char* const kHeadCaptions[5] = {"Edit Heading", "Change Precision", "Select..", "Insert..", "Delete.."};

// Tells ScanClipText where a number can begin. A lone sign or point counts as a start, while 'e'
// does not, so an exponent is taken just as the tail of digits already found.
bool NumStart(char c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// Limits the value before it is narrowed, so a 64-bit count cannot wrap. Both bounds must
// themselves fit 32 bits, and lo must not exceed hi, as std::clamp demands.
int32_t Clamp32(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

// The matrix's change note held back while many cells are written one by
// one: it would only tell the table that its size stayed, a million times
// over.  The editor tells its own listeners once afterwards.
class TMuteMatrix {
 public:
  // The exchange takes the handler away and keeps it in one step; the destructor puts it back, on
  // an exception too. The matrix must outlive this object, and a handler assigned in the meantime
  // is overwritten.
  explicit TMuteMatrix(TMatrix& M) : FM(M), FSaved(std::exchange(M.OnChange, nullptr)) {}
  ~TMuteMatrix() { FM.OnChange = std::move(FSaved); }
  TMuteMatrix(const TMuteMatrix&) = delete;
  TMuteMatrix& operator=(const TMuteMatrix&) = delete;

 private:
  TMatrix& FM;
  TNotifyEvent FSaved;
};

// The first line of the full form: the cells after it are numbers as the
// table holds them, categories as codes whatever the labels.
constexpr std::string_view kExactMark = "#qel-ntabed exact 2";

// Limits the list of unread fields in the paste report; the counter beside it goes on, so a huge
// foreign text costs no more memory for details.
constexpr size_t kUnreadKept = 1000;
}  // namespace

// ---- reading numbers out of text ----------------------------------------------------------------

namespace detail {

// Without a precision, to_chars writes the shortest text that reads back as the very same double,
// and 32 characters are enough for that. 0.1 gives "0.1" and 1e300 gives "1E+300".
std::string ExactNumberText(double X) {
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X < 0 ? "-INF" : "INF";
  char buf[32];
  std::string text(buf, std::to_chars(buf, buf + sizeof buf, X).ptr);
  std::replace(text.begin(), text.end(), 'e', 'E');
  return text;
}

// Accepts the words ExactNumberText writes for values that are not finite, in capitals only, and
// otherwise a number with point or comma as decimal sign: "3,5" is 3.5 and "1,234" is 1.234, not a
// thousand.
bool ReadNumberText(std::string_view Text, double& X) {
  if (Text == "NAN" || Text == "INF" || Text == "-INF" || Text == "+INF") {
    X = Text == "NAN" ? std::numeric_limits<double>::quiet_NaN()
                      : std::copysign(std::numeric_limits<double>::infinity(), Text[0] == '-' ? -1.0 : 1.0);
    return true;
  }
  std::string u(Text);
  std::replace(u.begin(), u.end(), ',', '.');
  return TryStrToFloat(u, X, '.');
}

// Hands each number to Store with its 0-based place in its line and its line. Places count
// numbers, not TABs, so a field holding a word takes no column. "1 TAB 2 LF 3" is stored as
// (0,0,1), (1,0,2), (0,1,3) and returns Numbers 3, MaxPerLine 2, LineFeeds 1. A null Store just
// counts.
TClipScan ScanClipText(std::string_view Text, const std::function<void(int64_t, int64_t, double)>& Store) {
  // The text is read as if every TAB, CR and ',' were a blank and a blank
  // were appended, without copying it: ScanFPNum gets each number as the
  // most its machine can take (sign, digits, point, digits, exponent).
  const auto n = static_cast<int64_t>(Text.size());
  const int64_t len = n + 1;  // with the appended blank
  // The bounds test is needed because the loop below looks at position len, one past the text,
  // after a number that ends the text.
  auto at = [&](int64_t pos) { return pos <= n ? Text[static_cast<size_t>(pos - 1)] : ' '; };  // 1-based
  auto digits = [&](int64_t k) {
    while (k < n && Text[static_cast<size_t>(k)] >= '0' && Text[static_cast<size_t>(k)] <= '9') ++k;
    return k;
  };
  std::string token;
  TClipScan res;
  // Text before the first number is passed over without counting its line feeds, so a heading line
  // with no digit, sign or point does not push the numbers down a row.
  int64_t pos = 1;
  while (pos < len && !NumStart(at(pos))) ++pos;
  int64_t i = 0, j = 0;
  while (pos < len) {
    // From here k runs over the longest stretch that can belong to the number and stops at n at
    // the latest. An 'e' is taken even if no digits follow, as in "12e"; the test on the last
    // character below then adds what comes after it.
    int64_t k = pos - 1;  // 0-based
    if (Text[static_cast<size_t>(k)] == '+' || Text[static_cast<size_t>(k)] == '-') ++k;
    k = digits(k);
    if (k < n && Text[static_cast<size_t>(k)] == '.') k = digits(k + 1);
    if (k < n && (Text[static_cast<size_t>(k)] == 'e' || Text[static_cast<size_t>(k)] == 'E')) {
      ++k;
      if (k < n && (Text[static_cast<size_t>(k)] == '+' || Text[static_cast<size_t>(k)] == '-')) ++k;
      k = digits(k);
    }
    // A number that ends in a digit ends there whatever follows but a point
    // (a second one fails it); the others see the character after them,
    // translated.
    std::string_view number = Text.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(k - pos + 1));
    const char next = k < n ? Text[static_cast<size_t>(k)] : ' ';
    // For "1.2.3" the stretch is "1.2" and the next character a point, so the scanner gets "1.2."
    // and meets the second point itself. A plain "12" is passed on without a copy.
    if (next == '.' || number.back() < '0' || number.back() > '9') {
      token.assign(number);
      token.push_back(next == '\t' || next == '\r' || next == ',' ? ' ' : next);
      number = token;
    }
    // ScanFPNum counts in 32 bits (the clipboard holds far less).
    if (number.size() > INT32_MAX - 1) number = number.substr(0, INT32_MAX - 1);
    // p goes in as the 1-based start and comes back as the place the scanner reached, so p - 1
    // characters are used up. Should that be none, the loop below still moves on by one, which
    // keeps the outer loop from standing still.
    int32_t p = 1;
    const double x = ScanFPNum(number, true, 3, p);
    pos += p - 1;
    if (Store) Store(i, j, x);
    ++res.Numbers;
    ++i;
    res.MaxPerLine = std::max(res.MaxPerLine, i);
    // On to the next number; every line feed on the way, the character that
    // ended the number included, starts a line.
    for (;;) {
      // Tested before the step forward, so a line feed directly behind the number is counted. A CR
      // alone starts no line here, unlike in PasteText.
      if (at(pos) == '\n') {
        i = 0;
        ++j;
        ++res.LineFeeds;
      }
      if (pos >= len) break;
      ++pos;
      if (pos >= len || NumStart(at(pos))) break;
    }
  }
  return res;
}

}  // namespace detail

// ---- building the menus ---------------------------------------------------------------------------

void TNTabEd::BuildMenus() {
  // Submenu items too are created with the menu rather than with their parent item, because
  // MenuItem looks names up on the menu and must find both levels there.
  auto add = [](TPopupMenu* Menu, TMenuItem& Parent, const std::string& Name, const char* Caption,
                std::function<void(TObject*)> Click) {
    auto* item = new TMenuItem(Menu);
    item->SetName(Name);
    item->SetCaption(Caption);
    item->OnClick = std::move(Click);
    Parent.Add(item);
    return item;
  };
  using TAction = void (TNTabEd::*)(TObject*);
  // The first index follows kSubPrefixes and the second kSubCaptions; a change in the order of one
  // table has to be made in the others.
  static constexpr TAction kSubActions[4][4] = {
      {&TNTabEd::PopupMenuClickMarkARange, &TNTabEd::PopupMenuClickMarkAColumn, &TNTabEd::PopupMenuClickMarkARow,
       &TNTabEd::PopupMenuClickMarkAAll},
      {&TNTabEd::PopupMenuClickMarkBRange, &TNTabEd::PopupMenuClickMarkBColumn, &TNTabEd::PopupMenuClickMarkBRow,
       &TNTabEd::PopupMenuClickMarkBAll},
      {&TNTabEd::PopupMenuClickUnMarkARange, &TNTabEd::PopupMenuClickUnMarkAColumn,
       &TNTabEd::PopupMenuClickUnMarkARow, &TNTabEd::PopupMenuClickUnMarkAAll},
      {&TNTabEd::PopupMenuClickUnMarkBRange, &TNTabEd::PopupMenuClickUnMarkBColumn,
       &TNTabEd::PopupMenuClickUnMarkBRow, &TNTabEd::PopupMenuClickUnMarkBAll}};
  // Actions for the captions from entry 4 on, hence the index k - 4: "Copy" is entry 6 and takes
  // kDataActions[2].
  static constexpr TAction kDataActions[8] = {
      &TNTabEd::PopupMenuClickUnMarkAll, &TNTabEd::PopupMenuClickClear,  &TNTabEd::PopupMenuClickCopy,
      &TNTabEd::PopupMenuClickPaste,     &TNTabEd::PopupMenuClickEdit,   &TNTabEd::PopupMenuClickExtClip,
      &TNTabEd::PopupMenuClickSelAll,    &TNTabEd::PopupMenuClickEmptyCells};
  // Turns a member function into a click handler that holds the editor's address, so the handler
  // must not be called after the editor is gone.
  auto bind = [this](TAction A) { return [this, A](TObject* Sender) { (this->*A)(Sender); }; };

  FPopupD = new TPopupMenu(this);
  FPopupD->SetName("PopupDTAction");
  for (int k = 0; k < 12; ++k) {
    TMenuItem* item = add(FPopupD, FPopupD->Items(), "DIt" + std::to_string(k + 1), kDataCaptions[k],
                          k < 4 ? std::function<void(TObject*)>() : bind(kDataActions[k - 4]));
    // The marking entries have an empty handler of their own and serve as parents for the four
    // shapes.
    if (k < 4)
      for (int e = 0; e < 4; ++e)
        add(FPopupD, *item, kSubPrefixes[k] + std::to_string(e + 1), kSubCaptions[e], bind(kSubActions[k][e]));
  }
  ApplyMask(FPopupD, FPopupDMask, 12, "DIt");
  // Must come after ApplyMask, which may just have enabled Paste: there is no private copy yet.
  // PopupMenuDLoadPopup enables the item once PopupMenuClickCopy has made one.
  MenuItem(FPopupD, "DIt8")->SetEnabled(false);
  FPopupD->OnPopup = [this](TObject* Sender) { PopupMenuDLoadPopup(Sender); };

  FPopupH = new TPopupMenu(this);
  FPopupH->SetName("PopupHTAction");
  static constexpr TAction kHeadActions[5] = {&TNTabEd::PopupMenuClickChangeID, &TNTabEd::PopupMenuClickPrecision,
                                              &TNTabEd::PopupMenuClickSelectCol, &TNTabEd::PopupMenuClickInsertCol,
                                              &TNTabEd::PopupMenuClickDeleteCol};
  // The last three start with their column actions; OpenHeaderMenu gives them the row or column
  // action to suit the cell each time it opens.
  for (int k = 0; k < 5; ++k)
    add(FPopupH, FPopupH->Items(), "HIt" + std::to_string(k + 1), kHeadCaptions[k], bind(kHeadActions[k]));
  ApplyMask(FPopupH, FPopupHMask, 5, "HIt");
}

// Gives null if no component has the name or it is not a menu item. ApplyMask and the menu openers
// use the result unchecked, so the names built in BuildMenus must stay as they are; the caption
// functions accept null.
TMenuItem* TNTabEd::MenuItem(TPopupMenu* Menu, const std::string& Name) const {
  return dynamic_cast<TMenuItem*>(Menu->FindComponent(Name));
}

void TNTabEd::ApplyMask(TPopupMenu* Menu, int32_t Mask, int32_t Count, const char* Prefix) {
  // Bit i - 1 decides item i: a mask of 5, binary 101, enables items 1 and 3 and disables the
  // rest. The unsigned cast keeps a negative mask from being shifted with its sign.
  for (int32_t i = 1; i <= Count; ++i)
    MenuItem(Menu, Prefix + std::to_string(i))->SetEnabled(((static_cast<uint32_t>(Mask) >> (i - 1)) & 1u) != 0);
}

// The mask is kept as well as applied, because PopupMenuDLoadPopup looks at it again whenever the
// menu opens.
void TNTabEd::SetPopupDMask(int32_t Value) {
  FPopupDMask = Value;
  ApplyMask(FPopupD, Value, 12, "DIt");
  ChangedSetup();
}

void TNTabEd::SetPopupHMask(int32_t Value) {
  FPopupHMask = Value;
  ApplyMask(FPopupH, Value, 5, "HIt");
  ChangedSetup();
}

// ---- captions ----------------------------------------------------------------------------------------

namespace {
TDTNameStr CaptionOf(const TMenuItem* Item) {
  return Item ? std::string(Utf8Head(Item->Caption(), kCaptionLength)) : std::string();
}
void SetCaptionOf(TMenuItem* Item, std::string_view Value) {
  if (Item) Item->SetCaption(std::string(Utf8Head(Value, kCaptionLength)));
}
}  // namespace

// Indexes are 1-based like the item names; one out of range reads as an empty caption and is
// ignored by the setter.
TDTNameStr TNTabEd::PopupDCaptions(int32_t ix) const {
  return ix >= 1 && ix <= 12 ? CaptionOf(MenuItem(FPopupD, "DIt" + std::to_string(ix))) : std::string();
}

void TNTabEd::SetPopupDCaptions(int32_t ix, std::string_view Value) {
  if (ix >= 1 && ix <= 12) SetCaptionOf(MenuItem(FPopupD, "DIt" + std::to_string(ix)), Value);
}

TDTNameStr TNTabEd::PopupHCaptions(int32_t ix) const {
  return ix >= 1 && ix <= 5 ? CaptionOf(MenuItem(FPopupH, "HIt" + std::to_string(ix))) : std::string();
}

void TNTabEd::SetPopupHCaptions(int32_t ix, std::string_view Value) {
  if (ix >= 1 && ix <= 5) SetCaptionOf(MenuItem(FPopupH, "HIt" + std::to_string(ix)), Value);
}

TDTNameStr TNTabEd::PopupMCaptions(int32_t ix) const {
  return ix >= 1 && ix <= 4 ? CaptionOf(MenuItem(FPopupD, "M1It" + std::to_string(ix))) : std::string();
}

void TNTabEd::SetPopupMCaptions(int32_t ix, std::string_view Value) {
  if (ix < 1 || ix > 4) return;
  // The submenus for type A and type B share one set of captions. Both must be written, since
  // PopupMCaptions reads the type A item alone and relies on the other being equal.
  SetCaptionOf(MenuItem(FPopupD, "M1It" + std::to_string(ix)), Value);
  SetCaptionOf(MenuItem(FPopupD, "M2It" + std::to_string(ix)), Value);
}

TDTNameStr TNTabEd::PopupUCaptions(int32_t ix) const {
  return ix >= 1 && ix <= 4 ? CaptionOf(MenuItem(FPopupD, "U1It" + std::to_string(ix))) : std::string();
}

void TNTabEd::SetPopupUCaptions(int32_t ix, std::string_view Value) {
  if (ix < 1 || ix > 4) return;
  // Written to both unmark submenus for the same reason: PopupUCaptions reads back just the first.
  SetCaptionOf(MenuItem(FPopupD, "U1It" + std::to_string(ix)), Value);
  SetCaptionOf(MenuItem(FPopupD, "U2It" + std::to_string(ix)), Value);
}

// ---- opening the menus ---------------------------------------------------------------------------------

void TNTabEd::OpenDataMenu(int32_t X, int32_t Y) {
  // The box is loaded anew at each opening, so it shows the present read-only state however that
  // was changed.
  MenuItem(FPopupD, "DIt9")->Bitmap().LoadFromResourceName(widget::HInstance(), FReadOnly ? "CHECKEDBOX" : "EMPTYBOX");
  // A handler of OnBeforePopup may delete the editor; the token tells so without touching a
  // member, and nothing of the editor may be used once it is false.
  TAliveToken alive(this);
  if (OnBeforePopup) OnBeforePopup(this, FPopupD);
  if (!alive) return;
  const TPoint p = ClientToScreen(TPoint{X + 10, Y - 20});
  FPopupD->SetPopupComponent(this);
  FPopupD->Popup(p.X, p.Y);
}

void TNTabEd::PopupMenuDLoadPopup(TObject*) {
  // 128 is the bit of item 8, Paste, and 2048 below that of item 12. Until a private copy exists,
  // this step leaves the Paste item as it is.
  if (FDataCopyAvail && (FPopupDMask & 128)) MenuItem(FPopupD, "DIt8")->SetEnabled(!FReadOnly);
  MenuItem(FPopupD, "DIt6")->SetEnabled(!FReadOnly);
  MenuItem(FPopupD, "DIt10")->SetEnabled(!FReadOnly);
  MenuItem(FPopupD, "DIt12")->SetEnabled((FPopupDMask & 2048) && !FReadOnly);
}

// Pen mode pmNot inverts the pixels under the frame, so drawing the same frame a second time
// removes it. PopupMenuClickPrecision relies on this and calls it in pairs; a repaint between the
// two would leave a frame behind.
void TNTabEd::InvertCellFrame(TGridCoord Cell) {
  const TRect r = CellRect(Cell.X, Cell.Y);
  // A cell scrolled out of view has an empty rectangle and gets no frame.
  if (r.IsEmpty()) return;
  TCanvas& cv = Canvas();
  cv.Pen().SetMode(pmNot);
  cv.Pen().SetStyle(psSolid);
  cv.Pen().SetWidth(1);
  cv.Brush().SetStyle(bsClear);
  // Rectangle leaves out its right and bottom edge, so the added 1 puts the lines on r.Right and
  // r.Bottom.
  cv.Rectangle(r.Left, r.Top, r.Right + 1, r.Bottom + 1);
  // Pen and brush go back to the usual copy mode and solid fill, as later drawing on this shared
  // canvas would otherwise invert.
  cv.Pen().SetMode(pmCopy);
  cv.Brush().SetStyle(bsSolid);
}

void TNTabEd::OpenHeaderMenu() {
  // Copied, because events handled while the menu opens may move FLastMouseCell; frame and
  // position must refer to the same cell.
  const TGridCoord cell = FLastMouseCell;
  // A cell right of the fixed columns is treated as a column heading, any other as a row heading.
  // This one flag picks captions, actions and whether precision can be changed.
  const bool column = cell.X > FColOffset;
  const uint32_t mask = static_cast<uint32_t>(FPopupHMask);
  // Names and attributes are the table's: read-only keeps them.
  MenuItem(FPopupH, "HIt1")->SetEnabled((mask & 1) != 0 && !FReadOnly);
  // Precision belongs to columns, so a row heading disables the item. With the mask bit clear, the
  // item keeps the disabled state ApplyMask gave it.
  if (mask & 2) MenuItem(FPopupH, "HIt2")->SetEnabled(column);
  MenuItem(FPopupH, "HIt3")->SetEnabled((mask & 4) != 0);
  MenuItem(FPopupH, "HIt4")->SetEnabled((mask & 8) != 0 && !FReadOnly);
  MenuItem(FPopupH, "HIt5")->SetEnabled((mask & 16) != 0 && !FReadOnly);
  struct TRelabel {
    const char* Name;
    const char* Col;
    const char* Row;
    void (TNTabEd::*ColAction)(TObject*);
    void (TNTabEd::*RowAction)(TObject*);
  };
  static constexpr TRelabel kRelabel[3] = {
      {"HIt3", "Select Column", "Select Row", &TNTabEd::PopupMenuClickSelectCol, &TNTabEd::PopupMenuClickSelectRow},
      {"HIt4", "Insert Column", "Insert Row", &TNTabEd::PopupMenuClickInsertCol, &TNTabEd::PopupMenuClickInsertRow},
      {"HIt5", "Delete Column", "Delete Row", &TNTabEd::PopupMenuClickDeleteCol, &TNTabEd::PopupMenuClickDeleteRow}};
  // One menu serves rows and columns, so captions and handlers are set at every opening; the
  // choice of an earlier opening must not remain.
  for (const TRelabel& r : kRelabel) {
    TMenuItem* item = MenuItem(FPopupH, r.Name);
    item->SetCaption(column ? r.Col : r.Row);
    const auto action = column ? r.ColAction : r.RowAction;
    item->OnClick = [this, action](TObject* Sender) { (this->*action)(Sender); };
  }
  // A paint still due (the press invalidated the control) would cover the
  // frame while the menu is open.
  Update();
  InvertCellFrame(cell);
  TAliveToken alive(this);
  if (OnBeforePopup) OnBeforePopup(this, FPopupH);
  if (!alive) return;
  const TRect r = CellRect(cell.X, cell.Y);
  const TPoint p = ClientToScreen(TPoint{r.Left + 20, r.Top + 20});
  FPopupH->SetPopupComponent(this);
  FPopupH->Popup(p.X, p.Y);
}

// ---- marks ----------------------------------------------------------------------------------------------

void TNTabEd::MarkCells(uint8_t Bit, bool Set, int Shape) {
  // Shape 0 takes the selection itself, 1 its whole columns, 2 its whole rows and 3 the whole
  // table. With columns 2 to 3 and rows 4 to 5 selected, shape 1 covers columns 2 to 3 from row 1
  // to the last.
  const TGridRect sel = DataSelection();
  // A selection past the last column or row marks no column or row either.
  if (Shape != 3 && (sel.Left > NrOfColumns() || sel.Top > NrOfRows())) return;
  int32_t c0 = sel.Left, c1 = sel.Right, r0 = sel.Top, r1 = sel.Bottom;
  if (Shape == 1 || Shape == 3) {
    r0 = 1;
    r1 = NrOfRows();
  }
  if (Shape == 2 || Shape == 3) {
    c0 = 1;
    c1 = NrOfColumns();
  }
  {
    // Lives just for the loop, so that its suppression has ended when PaintNow and the single
    // ChangedCellStates below run.
    TInternalSuppress quiet(*this);
    for (int32_t c = c0; c <= c1; ++c)
      for (int32_t r = r0; r <= r1; ++r) {
        const uint8_t s = FData->CellState(c, r);
        // Changes the one mark bit and keeps the others, so a cell can carry both marks. Locked
        // cells are marked too: a mark changes no value.
        const auto t = static_cast<uint8_t>(Set ? s | Bit : s & ~Bit);
        // Writes a state only where it differs, which spares work on large tables that are already
        // marked.
        if (t != s) FData->SetCellState(c, r, t);
      }
  }
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
}

// The sixteen handlers differ just in the bit, in setting or clearing, and in the shape number,
// which is the submenu index: 0 range, 1 column, 2 row, 3 all.
void TNTabEd::PopupMenuClickMarkARange(TObject*) { MarkCells(tsMarkA, true, 0); }
void TNTabEd::PopupMenuClickMarkAColumn(TObject*) { MarkCells(tsMarkA, true, 1); }
void TNTabEd::PopupMenuClickMarkARow(TObject*) { MarkCells(tsMarkA, true, 2); }
void TNTabEd::PopupMenuClickMarkAAll(TObject*) { MarkCells(tsMarkA, true, 3); }
void TNTabEd::PopupMenuClickMarkBRange(TObject*) { MarkCells(tsMarkB, true, 0); }
void TNTabEd::PopupMenuClickMarkBColumn(TObject*) { MarkCells(tsMarkB, true, 1); }
void TNTabEd::PopupMenuClickMarkBRow(TObject*) { MarkCells(tsMarkB, true, 2); }
void TNTabEd::PopupMenuClickMarkBAll(TObject*) { MarkCells(tsMarkB, true, 3); }
void TNTabEd::PopupMenuClickUnMarkARange(TObject*) { MarkCells(tsMarkA, false, 0); }
void TNTabEd::PopupMenuClickUnMarkAColumn(TObject*) { MarkCells(tsMarkA, false, 1); }
void TNTabEd::PopupMenuClickUnMarkARow(TObject*) { MarkCells(tsMarkA, false, 2); }
void TNTabEd::PopupMenuClickUnMarkAAll(TObject*) { MarkCells(tsMarkA, false, 3); }
void TNTabEd::PopupMenuClickUnMarkBRange(TObject*) { MarkCells(tsMarkB, false, 0); }
void TNTabEd::PopupMenuClickUnMarkBColumn(TObject*) { MarkCells(tsMarkB, false, 1); }
void TNTabEd::PopupMenuClickUnMarkBRow(TObject*) { MarkCells(tsMarkB, false, 2); }
void TNTabEd::PopupMenuClickUnMarkBAll(TObject*) { MarkCells(tsMarkB, false, 3); }

void TNTabEd::PopupMenuClickUnMarkAll(TObject*) {
  FData->UnmarkAllCells();
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
}

// ---- the other data actions --------------------------------------------------------------------------------

void TNTabEd::PopupMenuClickClear(TObject* Sender) {
  if (FReadOnly) return;
  // By hand rather than by guards: OnClear may delete the editor.
  TAliveToken alive(this), dataAlive(FData);
  // The former value is kept rather than assumed false, so a clear inside another suppressed step
  // does not switch painting on too early.
  const bool old = FInternSuppPaint;
  FInternSuppPaint = true;
  FData->OnChange = nullptr;
  // Runs on the normal path and on an exception. The editor is asked first, since FInternSuppPaint
  // and FData are its members; the table is asked separately, as OnClear may delete it alone.
  auto restore = [&] {
    if (!alive) return;
    FInternSuppPaint = old;
    if (dataAlive) FData->OnChange = [this](TObject* S) { DataHasChanged(S); };
  };
  try {
    // An OnClear handler replaces the built-in clearing altogether, so the locked-cell rule below
    // holds just for the branch without a handler.
    if (OnClear) {
      OnClear(Sender);
    } else {
      // Locked cells keep value and state.
      const TGridRect sel = DataSelection();
      TMatrix& m = *FData->NumericData();
      for (int32_t c = sel.Left; c <= sel.Right; ++c)
        for (int32_t r = sel.Top; r <= sel.Bottom; ++r) {
          if (FData->CellState(c, r) & tsLocked) continue;
          m.SetElem(c, r, 0.0);
          // State 0 takes away marks and the empty and invalid flags as well; the cell is then a
          // plain zero.
          FData->SetCellState(c, r, 0);
        }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  if (!alive) return;
  PaintNow();
  if (alive) ChangedData();
  if (alive) ChangedCellStates();
}

// Makes two copies: values with their states in FDataCopy, which PopupMenuClickPaste uses, and
// plain text for the clipboard. The paste here does not read the clipboard, so a later change of
// the clipboard does not affect it.
void TNTabEd::PopupMenuClickCopy(TObject*) {
  const TGridRect sel = DataSelection();
  int32_t w = std::max(0, sel.Right - sel.Left + 1), h = std::max(0, sel.Bottom - sel.Top + 1);
  // A selection without width or without height becomes 0 by 0, so FDataCopy does not get rows
  // without columns or the reverse.
  if (w == 0 || h == 0) w = h = 0;  // no cell selected: an empty block
  FDataCopy->Resize(w, h);
  std::string text;
  const TMatrix& m = *FData->NumericData();
  for (int32_t j = 0; j < h; ++j) {
    const int32_t r = sel.Top + j;
    for (int32_t i = 0; i < w; ++i) {
      const int32_t c = sel.Left + i;
      const double v = m.Elem(c, r);
      const uint8_t s = FData->CellState(c, r);
      FDataCopy->NumericData()->SetElem(i + 1, j + 1, v);
      FDataCopy->SetCellState(i + 1, j + 1, s);
      // Each row starts with a blank and has TABs between its cells: two cells a and b give " a
      // TAB b" and then CR LF.
      text += i == 0 ? ' ' : '\t';
      // An empty or invalid cell has no number to show, so a filler holds its column; its real
      // value and state are in FDataCopy.
      if (s & (tsInvalid | tsEmpty))
        text += "####";
      else
        text += FClipUseFullPrec ? strff(v, 22, -1) : strff(v, 1, Precision(c));
    }
    text += "\r\n";
  }
  Clipboard().SetAsText(text);
  FDataCopyAvail = true;
}

TGridRect TNTabEd::BlockFrom(const TGridRect& Sel, int64_t DCol, int64_t DRow) const {
  // Bounds kept in order: a corner past the grid keeps its place.
  auto end = [](int32_t From, int64_t By, int32_t Last) {
    // From 3 with a distance of 4 and a last index of 5 ends at 5. From 6 with the same last index
    // stays at 6, because the upper bound is raised to From; without that std::clamp would get
    // bounds in the wrong order. The sum is made in 64 bits so it cannot overflow, and a negative
    // distance counts as 0.
    return Clamp32(int64_t{From} + std::max<int64_t>(By, 0), From, std::max(From, Last));
  };
  return TGridRect{Sel.Left, Sel.Top, end(Sel.Left, DCol, ColCount() - 1), end(Sel.Top, DRow, RowCount() - 1)};
}

void TNTabEd::PopupMenuClickPaste(TObject*) {
  // Reset before any early return, so the report describes this attempt and not an earlier one.
  FLastPaste = TPasteReport{};
  FLastPaste.ReadOnly = FReadOnly;
  if (!FDataCopyAvail || FReadOnly) return;
  const TGridRect gsel = Selection();
  // The selection counts grid cells, the table counts from 1 behind the fixed ones. A selection
  // that starts in the headings is moved to the first data cell.
  const int32_t left = std::max(gsel.Left - FColOffset, 1), top = std::max(gsel.Top - FRowOffset, 1);
  const int32_t w = FDataCopy->NrOfColumns(), h = FDataCopy->NrOfRows();
  {
    TInternalSuppress quiet(*this);
    TDetachChange detach(*this);
    const TMatrix& src = *FDataCopy->NumericData();
    TMatrix& m = *FData->NumericData();
    // Cells beyond the table are dropped, locked ones left alone.
    const int32_t wi = static_cast<int32_t>(std::clamp<int64_t>(int64_t{NrOfColumns()} - left + 1, 0, w));
    const int32_t hi = static_cast<int32_t>(std::clamp<int64_t>(int64_t{NrOfRows()} - top + 1, 0, h));
    FLastPaste.Cells = int64_t{w} * h;
    // Counted by area: a block of 5 by 3 with 2 by 3 inside leaves 15 - 6 = 9 cells outside.
    FLastPaste.Outside = FLastPaste.Cells - int64_t{wi} * hi;
    for (int32_t i = 1; i <= wi; ++i)
      for (int32_t j = 1; j <= hi; ++j) {
        const int32_t c = left - 1 + i, r = top - 1 + j;
        if (FData->CellState(c, r) & tsLocked) {
          ++FLastPaste.Locked;
          continue;
        }
        m.SetElem(c, r, src.Elem(i, j));
        // The whole state goes along, so marks, the empty and invalid flags and a lock of the
        // copied cell arrive with the value.
        FData->SetCellState(c, r, FDataCopy->CellState(i, j));
      }
  }
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedData();
  if (alive) ChangedCellStates();
  if (alive && OnPaste) OnPaste(this);
  if (!alive) return;
  // The whole block, as far as the grid reaches.
  SetSelection(BlockFrom(gsel, int64_t{w} - 1, int64_t{h} - 1));
}

void TNTabEd::PopupMenuClickEdit(TObject*) {
  SetDataReadOnly(!FReadOnly);
  ChangedSetup();
}

void TNTabEd::PopupMenuClickExtClip(TObject*) {
  FLastPaste = TPasteReport{};
  FLastPaste.ReadOnly = FReadOnly;
  if (FReadOnly) return;
  const std::string text = Clipboard().HasFormat(cfText) ? Clipboard().AsText() : std::string();
  // The clipboard check comes first in the condition, so it is made for an empty text too, which
  // may be the result of a clipboard that did not answer.
  if (TellClipboardNoAnswer() || text.empty()) return;
  const TGridRect gsel = Selection();
  // Kept in 64 bits, because left + i is formed before it is known to lie in the table, and the
  // text may hold any number of fields.
  const int64_t left = std::max(gsel.Left - FColOffset, 1), top = std::max(gsel.Top - FRowOffset, 1);
  int64_t hi = 0, hj = 0;
  {
    TInternalSuppress quiet(*this);
    TDetachChange detach(*this);
    const int64_t nc = NrOfColumns(), nr = NrOfRows();
    TMatrix& m = *FData->NumericData();
    // Declared last, so it ends first: the matrix has its own handler back before the table's and
    // the editor's are restored.
    TMuteMatrix mute(m);
    const TClipScan scan = ScanClipText(WithoutByteOrderMark(text), [&](int64_t i, int64_t j, double x) {
      // The extent is taken before the bounds test, so it covers dropped numbers too; BlockFrom
      // cuts it to the grid when the block is selected.
      hi = std::max(hi, i);
      hj = std::max(hj, j);
      if (left + i > nc || top + j > nr) {
        ++FLastPaste.Outside;
        return;
      }
      const auto c = static_cast<int32_t>(left + i), r = static_cast<int32_t>(top + j);
      if (FData->CellState(c, r) & tsLocked)
        ++FLastPaste.Locked;
      else
        m.SetVal(c, r, x);
    });
    FLastPaste.Cells = scan.Numbers;
  }
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedData();
  if (alive && OnPaste) OnPaste(this);
  if (!alive) return;
  SetSelection(BlockFrom(gsel, hi, hj));
}

// Both sizes are 1 when the result is false for lack of text, so callers have usable numbers. Rows
// are line feeds after the first number plus one: "1 TAB 2 LF 3" gives 2 columns and 2 rows, and a
// line feed at the end adds a further row.
bool TNTabEd::GetClipMatrixSize(int32_t& NCols, int32_t& NRows) const {
  NCols = 1;
  NRows = 1;
  if (!Clipboard().HasFormat(cfText)) return false;
  const TClipScan scan = ScanClipText(WithoutByteOrderMark(Clipboard().AsText()), nullptr);
  NCols = Clamp32(scan.MaxPerLine, 1, INT32_MAX);
  NRows = Clamp32(scan.LineFeeds + 1, 1, INT32_MAX);
  return scan.Numbers > 0;
}

// ---- the cells as they show, as text --------------------------------------------------------------

std::string TNTabEd::ShownText() const { return SelectionText(false); }

std::string TNTabEd::ExactText() const { return SelectionText(true); }

// Builds both clipboard forms over the same selection: rows end with LF and cells are parted by
// TAB, which is what PasteText takes apart again. Without a data cell selected it returns nothing
// at all, not even the mark line.
std::string TNTabEd::SelectionText(bool Exact) const {
  const TGridRect sel = DataSelection();
  std::string text;
  if (sel.Left > sel.Right || sel.Top > sel.Bottom) return text;  // names and attributes are no data
  // The exact form: every value as the table holds it, a category as its
  // code; PasteText knows it by its first line and reads numbers only.
  auto exact = [this](int32_t c, int32_t r) -> std::string {
    const uint8_t s = FData->CellState(c, r);
    // Empty is tested before invalid, so a cell with both flags goes out as an empty field, which
    // PasteText turns into an empty cell.
    if (s & tsEmpty) return std::string();
    // PasteText knows this word: it makes the cell invalid again without counting it as unread.
    if (s & tsInvalid) return "-nan-";
    const double v = FData->NumericData()->Elem(c, r);
    const TMScaleType scale = FData->MScaleType(c);
    if (scale != stNominal && scale != stOrdinal) return ExactNumberText(v);
    // "-0.0": "-0" would read as the whole number 0.
    const std::string number = v == 0 && std::signbit(v) ? "-0.0" : ExactNumberText(v);
    return std::string(MScaleTypeNames[scale]) + ":" + number;
  };
  // A cell as it shows, if PasteText reads that back as the cell: NumWidth
  // pads numbers with blanks (the number alone goes), a number too wide for
  // its column shows as '*' (it goes in full), and a label or code text that
  // would not find its own code again (blanks around it, a TAB or line end
  // in it, a label before it that differs only in case, a code text that is
  // some label's, '*' only) goes as a code text that does.
  auto shown = [this](int32_t c, int32_t r) {
    std::string cell = StripLTBlanks(CellText(c, r));
    if (cell.empty() || !IsNumber(c, r)) return cell;
    const double v = Elem(c, r);
    const TMScaleType scale = FData->MScaleType(c);
    const bool codes = scale == stNominal || scale == stOrdinal;
    const bool stars = cell.find_first_not_of('*') == std::string::npos;
    if (!codes) return stars ? ExactNumberText(v) : cell;
    // Round needs a value that fits 64 bits. Written with the negation so that NaN, for which
    // every comparison is false, also takes this way out.
    if (!(std::fabs(v) < 0x1p63)) return cell;
    const int64_t code = Round(v);
    // Asks the paste reader itself whether the text gives the code back. Texts of stars only, or
    // with a TAB or line end, are refused first, because PasteText skips the former and would
    // split the latter before ReadField sees them.
    auto readsBack = [&](const std::string& t) {
      double x = 0;
      return t.find_first_not_of('*') != std::string::npos && t.find_first_of("\t\r\n") == std::string::npos &&
             ReadField(c, t, false, x) && x == static_cast<double>(code);
    };
    if (readsBack(cell)) return cell;
    // Code 4 without a usable label goes as "Nominal:4". If that text is itself the label of
    // another code, ".0" is added: "Nominal:4.0" then finds no label and is read as the number 4.
    const std::string named = std::string(MScaleTypeNames[scale]) + ":" + IntToStr(code);
    if (readsBack(named)) return named;
    // Longer than any label: read as the number it is.
    const std::string longer = named + ".0";
    return readsBack(longer) ? longer : named;
  };
  if (Exact) {
    text.assign(kExactMark);
    text += '\n';
  }
  for (int32_t r = sel.Top; r <= sel.Bottom; ++r) {
    for (int32_t c = sel.Left; c <= sel.Right; ++c) {
      if (c > sel.Left) text += '\t';
      text += Exact ? exact(c, r) : shown(c, r);
    }
    text += '\n';
  }
  return text;
}

namespace {
// The editor's full-precision form of its cells, beside their shown text.
const std::string kExactClipType = "application/x-qel-ntabed";
}  // namespace

// Both forms are handed over in one call, so they belong to the same selection: other programs
// take the shown text, PasteFromClipboard prefers the exact one.
void TNTabEd::CopyToClipboard() { Clipboard().SetAsText(ShownText(), kExactClipType, ExactText()); }

bool TNTabEd::CanPasteFromClipboard() const {
  const TClipboard& clip = Clipboard();
  return !FReadOnly && (clip.HasFormat(kExactClipType) || clip.HasFormat(cfText));
}

void TNTabEd::PasteFromClipboard() {
  std::string text;
  TClipboard& clip = Clipboard();
  // If the exact form is announced but cannot be fetched, the condition fails and the plain text
  // is tried next.
  if (clip.HasFormat(kExactClipType) && clip.GetFormat(kExactClipType, text)) {
    PasteText(text);
  } else if (clip.HasFormat(cfText)) {
    PasteText(clip.AsText());
  } else {
    // PasteText resets the report on the other two paths; here it does not run, so the reset is
    // done by hand.
    FLastPaste = TPasteReport{};
    FLastPaste.ReadOnly = FReadOnly;
  }
  TellClipboardNoAnswer();
}

bool TNTabEd::ReadField(int32_t c, std::string_view t, bool Exact, double& X) const {
  const TMScaleType scale = FData->MScaleType(c);
  // In the exact form a category is a code whatever the labels say, so labels are not looked up.
  // The prefix is dropped for a column of any scale, which lets categories be pasted into a
  // numeric column.
  if (Exact) {
    // "Nominal:" or "Ordinal:" before a number of a category: the number.
    for (const TMScaleType s : {stNominal, stOrdinal}) {
      const std::string_view named = MScaleTypeNames[s];
      if (t.size() > named.size() && t.starts_with(named) && t[named.size()] == ':') {
        t.remove_prefix(named.size() + 1);
        break;
      }
    }
    return ReadNumberText(t, X);
  }
  if (scale != stNominal && scale != stOrdinal) return ReadNumberText(t, X);
  // Labels come before codes: if the text "7" is the label of code 2, the cell gets 2 and not 7.
  if (const int32_t n = FData->OrdinalOfNominalID(c, t, true); n > 0) {
    X = n;
    return true;
  }
  // "Nominal:4", as a code without a label shows; "Nominal:1E+300" and
  // "Nominal:NAN" as a cell shows a number that is no code.
  const std::string_view named = MScaleTypeNames[scale];
  const bool prefixed = t.starts_with(named) && t.size() > named.size() && t[named.size()] == ':';
  if (prefixed) t.remove_prefix(named.size() + 1);
  // A bare whole number is taken as a code. Anything else needs the prefix: in a category column
  // "Nominal:3.5" is read, while "3.5" alone is refused unless it is a label.
  int64_t whole = 0;
  if (IsValidDecInt(t) && TryStrToInt64(t, whole)) {
    X = static_cast<double>(whole);
    return true;
  }
  return prefixed && ReadNumberText(t, X);
}

void TNTabEd::PasteText(std::string_view Text) {
  FLastPaste = TPasteReport{};
  FLastPaste.ReadOnly = FReadOnly;
  if (FReadOnly) return;
  Text = WithoutByteOrderMark(Text);
  bool exact = false;
  if (Text.starts_with(kExactMark)) {
    const std::string_view rest = Text.substr(kExactMark.size());
    // The mark must fill its line: after "#qel-ntabed exact 25" the rest starts with '5', so the
    // text is read as ordinary fields.
    if (rest.empty() || rest[0] == '\n' || rest[0] == '\r') {
      exact = true;
      Text = rest;
      // Takes off one line end, CR LF, CR or LF, and no more, because an empty line after it is
      // already a first row with an empty cell.
      if (Text.starts_with('\r')) Text.remove_prefix(1);
      if (Text.starts_with('\n')) Text.remove_prefix(1);
    }
  }
  if (Text.empty()) return;
  const TGridRect gsel = Selection();
  const int64_t left = std::max(gsel.Left - FColOffset, 1), top = std::max(gsel.Top - FRowOffset, 1);
  TPasteReport& report = FLastPaste;
  // A cell as typing would take its text; an empty text empties it.  Marks
  // stay; locked cells and cells beyond the table are left alone.
  auto put = [&](int64_t Col, int64_t Row, std::string_view Field) {
    ++report.Cells;
    if (Col > NrOfColumns() || Row > NrOfRows()) {
      ++report.Outside;
      return;
    }
    const auto c = static_cast<int32_t>(Col), r = static_cast<int32_t>(Row);
    const uint8_t s = FData->CellState(c, r);
    if (s & tsLocked) {
      ++report.Locked;
      return;
    }
    const std::string t = StripLTBlanks(Field);
    if (t.empty()) {
      // Sets the empty flag and clears the invalid one; the value in the matrix is not touched,
      // and marks stay.
      FData->SetCellState(c, r, static_cast<uint8_t>((s & ~tsInvalid) | tsEmpty));
      return;
    }
    // The mark of a number too wide for its column, copied from a screen:
    // no number, and no reason to make the cell invalid.
    if (t.find_first_not_of('*') == std::string::npos) return;
    double x = 0;
    const bool ok = ReadField(c, t, exact, x);
    // "-nan-" is what the exact form writes for an invalid cell, so it makes the cell invalid
    // without being reported.
    if (!ok && t != "-nan-") {
      ++report.Unread;
      if (report.UnreadCells.size() < kUnreadKept) report.UnreadCells.push_back(TUnreadField{c, r, t});
    }
    // A field that was read clears both flags; one that was not makes the cell invalid and no
    // longer empty, while its old value stays in the matrix. Marks are kept either way.
    const auto state = static_cast<uint8_t>(ok ? s & ~(tsInvalid | tsEmpty) : (s & ~tsEmpty) | tsInvalid);
    FData->SetCellState(c, r, state);
    if (ok) FData->NumericData()->SetElem(c, r, x);
  };
  int64_t w = 0, h = 0;
  {
    TInternalSuppress quiet(*this);
    TDetachChange detach(*this);
    // Rows end with LF, CR LF or CR; the last one needs no end.
    for (size_t pos = 0; pos < Text.size(); ++h) {
      // With no further line end, find_first_of returns npos, and the minimum turns that into the
      // end of the text.
      const size_t end = std::min(Text.find_first_of("\r\n", pos), Text.size());
      const std::string_view line = Text.substr(pos, end - pos);
      int64_t i = 0;
      // The loop has no condition because a line has one field more than it has TABs; an empty
      // line still gives one empty field and so empties one cell.
      for (size_t f = 0;; ++i) {
        const size_t tab = line.find('\t', f);
        put(left + i, top + h, line.substr(f, tab == std::string_view::npos ? std::string_view::npos : tab - f));
        if (tab == std::string_view::npos) break;
        f = tab + 1;
      }
      w = std::max(w, i + 1);
      pos = end;
      // CR is tested before LF, so CR LF passes as one line end, while two LFs stay two and leave
      // an empty row between them.
      if (pos < Text.size() && Text[pos] == '\r') ++pos;
      if (pos < Text.size() && Text[pos] == '\n') ++pos;
    }
  }
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedData();
  if (alive) ChangedCellStates();
  if (alive && OnPaste) OnPaste(this);
  if (!alive) return;
  // The text was not empty, so w and h are at least 1 and the distances are not negative.
  SetSelection(BlockFrom(gsel, w - 1, h - 1));
  ChangedSelection();
}

void TNTabEd::PopupMenuClickSelAll(TObject*) {
  // Starts behind the fixed columns and rows, so headings are not part of the selection.
  SetSelection(TGridRect{FColOffset + 1, FRowOffset + 1, ColCount() - 1, RowCount() - 1});
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedSelection();
}

void TNTabEd::PopupMenuClickEmptyCells(TObject*) {
  if (FReadOnly) return;
  const TGridRect sel = DataSelection();
  {
    TInternalSuppress quiet(*this);
    TDetachChange detach(*this);
    for (int32_t c = sel.Left; c <= sel.Right; ++c)
      for (int32_t r = sel.Top; r <= sel.Bottom; ++r) {
        const uint8_t st = FData->CellState(c, r);
        // The flag is flipped cell by cell, so in a mixed selection empty and filled cells change
        // places. The value stays in the matrix, and a second call brings the first state back.
        if (!(st & tsLocked)) FData->SetCellState(c, r, st ^ tsEmpty);
      }
  }
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedCellStates();
}

// ---- header actions --------------------------------------------------------------------------------------------

void TNTabEd::PopupMenuClickChangeID(TObject*) {
  if (!FReadOnly) OpenHeadingEditor();
}

void TNTabEd::PopupMenuClickPrecision(TObject*) {
  const TGridCoord cell = FLastMouseCell;
  const int32_t c = cell.X - FColOffset;
  if (c < 1 || c > NrOfColumns()) return;
  // Each click goes one step down and wraps round: 2, 1, 0, -1, then 10. From -1 the step gives
  // -2, which the next line turns into 10.
  int32_t p = Precision(c) - 1;
  if (p < -1) p = 10;
  // One token covers the whole action, since both SetPrecision and the time the menu is open can
  // end the editor's life.
  TAliveToken alive(this);
  SetPrecision(c, p);
  if (!alive) return;
  // The header stays framed while the menu is up again for the next step.
  Update();
  InvertCellFrame(cell);
  const TRect r = CellRect(cell.X, cell.Y);
  const TPoint at = ClientToScreen(TPoint{r.Left + 20, r.Top + 20});
  FPopupH->Popup(at.X, at.Y);
  if (!alive) return;
  // Drawing the frame again takes it away, after the menu has closed and before the layout change
  // is reported.
  InvertCellFrame(cell);
  ChangedLayout();
}

void TNTabEd::PopupMenuClickSelectCol(TObject*) {
  const int32_t col = FLastMouseCell.X;
  // The last mouse cell may lie in the fixed columns or beyond the grid, and neither is a column
  // to select.
  if (col <= FColOffset || col >= ColCount()) return;
  SetSelection(TGridRect{col, FRowOffset + 1, col, RowCount() - 1});
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedSelection();
}

void TNTabEd::PopupMenuClickSelectRow(TObject*) {
  const int32_t row = FLastMouseCell.Y;
  if (row <= FRowOffset || row >= RowCount()) return;
  SetSelection(TGridRect{FColOffset + 1, row, ColCount() - 1, row});
  TAliveToken alive(this);
  PaintNow();
  if (alive) ChangedSelection();
}

void TNTabEd::PopupMenuClickInsertCol(TObject*) {
  if (FReadOnly) return;
  const int32_t c = FLastMouseCell.X - FColOffset, before = NrOfColumns();
  {
    TDetachChange detach(*this);
    InsertColumn(c);
    // The name is set only if the table has really grown. Had InsertColumn added nothing, the name
    // would go to a column that was already there.
    if (NrOfColumns() > before) FData->SetColName(c, "(...)");
  }
  PaintNow();
}

void TNTabEd::PopupMenuClickInsertRow(TObject*) {
  if (FReadOnly) return;
  const int32_t r = FLastMouseCell.Y - FRowOffset, before = NrOfRows();
  {
    TDetachChange detach(*this);
    InsertRow(r);
    // The same test as for columns: no growth means that row r, if there is one, is an old row
    // whose name must stay.
    if (NrOfRows() > before) FData->SetRowName(r, "(...)");
  }
  PaintNow();
}

void TNTabEd::PopupMenuClickDeleteCol(TObject*) {
  if (FReadOnly) return;
  // The grid column less the fixed ones is the table's own column number, as RemoveColumn counts
  // in the table.
  RemoveColumn(FLastMouseCell.X - FColOffset);
  ChangedSetup();
}

void TNTabEd::PopupMenuClickDeleteRow(TObject*) {
  if (FReadOnly) return;
  RemoveRow(FLastMouseCell.Y - FRowOffset);
  ChangedSetup();
}

}  // namespace qel
