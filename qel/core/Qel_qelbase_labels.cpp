// Crosshair, date/time label format and text label settings, and the text
// label's XML element.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

// ---- crosshair -----------------------------------------------------------------------

void TCrossHair::Changed() {
  // The setters store the new value before they come here, so a handler that reads the crosshair
  // sees the new state. An empty OnChange is skipped.
  if (OnChange) OnChange(this);
}

// Notifies even when the value is unchanged, unlike SetPos. Moving both coordinates through
// SetPosX and SetPosY raises two events, the first with only x moved.
void TCrossHair::SetPosX(double Value) {
  FPosX = Value;
  Changed();
}

void TCrossHair::SetPosY(double Value) {
  FPosY = Value;
  Changed();
}

void TCrossHair::SetPos(double xpos, double ypos) {
  // A repeated position raises no event. Otherwise both coordinates are stored before the single
  // notification, so a handler never sees a half-moved point. A NaN coordinate compares unequal
  // even to itself and therefore always notifies.
  if (xpos == FPosX && ypos == FPosY) return;
  FPosX = xpos;
  FPosY = ypos;
  Changed();
}

void TCrossHair::SetColor(TColor Value) {
  FColor = Value;
  Changed();
}

void TCrossHair::SetLayer(int32_t Value) {
  // Out-of-range layers are pulled to the nearest end and still notify: 0 becomes 1 and 5 becomes
  // 2.
  FLayer = std::clamp(Value, 1, 2);
  Changed();
}

void TCrossHair::SetMode(TCrossHMode Value) {
  FMode = Value;
  Changed();
}

void TCrossHair::SetLineType(TPenStyle Value) {
  FLineType = Value;
  Changed();
}

void TCrossHair::SetLineWid(int32_t Value) {
  FLineWid = Value;
  Changed();
}

// Copies the fields directly and does not call Changed, so a caller that needs a redraw must
// trigger it. The handler is copied too: afterwards both objects report to the same OnChange. A
// null or foreign source fails the cast and goes to the base class.
void TCrossHair::Assign(const TPersistent* Source) {
  if (const auto* src = dynamic_cast<const TCrossHair*>(Source)) {
    FPosX = src->FPosX;
    FPosY = src->FPosY;
    FColor = src->FColor;
    FLayer = src->FLayer;
    FMode = src->FMode;
    FLineType = src->FLineType;
    FLineWid = src->FLineWid;
    OnChange = src->OnChange;
    return;
  }
  TPersistent::Assign(Source);
}

// The reverse direction reuses Assign on the destination, so the list of copied fields is kept in
// one place.
void TCrossHair::AssignTo(TPersistent* Dest) const {
  if (auto* dest = dynamic_cast<TCrossHair*>(Dest)) dest->Assign(this);
  else TPersistent::AssignTo(Dest);
}

// ---- date/time label format ----------------------------------------------------------

void TDTLabel::Changed() {
  if (OnChange) OnChange(this);
}

// The time format and the date order notify on every call; the setters below notify only when
// SetField returns true.
void TDTLabel::SetTimeFormat(TTimeFormat Value) {
  FTimeFormat = Value;
  Changed();
}

void TDTLabel::SetDateOrder(TDateOrder Value) {
  FDateOrder = Value;
  Changed();
}

void TDTLabel::SetDateSeparator(char Value) {
  if (SetField(FDateSeparator, Value)) Changed();
}

void TDTLabel::SetTimeSeparator(char Value) {
  if (SetField(FTimeSeparator, Value)) Changed();
}

void TDTLabel::SetYearLength(TYearLength Value) {
  if (SetField(FYearLength, Value)) Changed();
}

void TDTLabel::SetMonthName(bool Value) {
  if (SetField(FMonthName, Value)) Changed();
}

void TDTLabel::SetDateForTime(TDateForTime Value) {
  if (SetField(FDateForTime, Value)) Changed();
}

// As with the crosshair, the handler is copied along with the settings and no change event is
// raised. A new field must be added here or copies will lack it.
void TDTLabel::Assign(const TPersistent* Source) {
  if (const auto* src = dynamic_cast<const TDTLabel*>(Source)) {
    FTimeFormat = src->FTimeFormat;
    FDateSeparator = src->FDateSeparator;
    FTimeSeparator = src->FTimeSeparator;
    FYearLength = src->FYearLength;
    FMonthName = src->FMonthName;
    FDateOrder = src->FDateOrder;
    FDateForTime = src->FDateForTime;
    OnChange = src->OnChange;
    return;
  }
  TPersistent::Assign(Source);
}

void TDTLabel::AssignTo(TPersistent* Dest) const {
  if (auto* dest = dynamic_cast<TDTLabel*>(Dest)) dest->Assign(this);
  else TPersistent::AssignTo(Dest);
}

// ---- text label ------------------------------------------------------------------------

namespace {

// Control characters become blanks (the line feed too unless KeepLineFeed).
std::string BlankControlChars(std::string_view S, bool KeepLineFeed) {
  std::string out(S);
  // The cast to unsigned char keeps bytes from 128 up, and with them UTF-8 text; as a negative
  // signed char they would count as below 32 and be blanked. Replacement is one for one, so the
  // length stays the same: tab, CR, LF becomes blank, blank, LF when the line feed is kept.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 && !(KeepLineFeed && c == '\n')) c = ' ';
  return out;
}

}  // namespace

// The label owns one font from construction on. SetFont and Assign copy into it and do not replace
// the object.
TCustomTextLabel::TCustomTextLabel() : FFont(std::make_unique<TFont>()) {}

// Defined here, where TFont is a complete type, because unique_ptr needs that to delete the font.
TCustomTextLabel::~TCustomTextLabel() = default;

void TCustomTextLabel::Changed() {
  if (OnChange) OnChange(this);
}

void TCustomTextLabel::SetPosX(double Value) {
  FPosX = Value;
  Changed();
}

void TCustomTextLabel::SetPosY(double Value) {
  FPosY = Value;
  Changed();
}

void TCustomTextLabel::SetLayer(int32_t Value) {
  // A layer outside 1 to 16 is ignored without an event, where the crosshair would clamp it: 0 or
  // 17 leaves the old layer in place. ReadFromOpenXMLFile repeats this range because it writes the
  // field directly.
  if (Value < 1 || Value > 16) return;
  FLayer = Value;
  Changed();
}

void TCustomTextLabel::SetShadowDx(int32_t Value) {
  FXShadow = Value;
  Changed();
}

void TCustomTextLabel::SetShadowDy(int32_t Value) {
  FYShadow = Value;
  Changed();
}

void TCustomTextLabel::SetColorShadow(TColor Value) {
  FColorShadow = Value;
  Changed();
}

void TCustomTextLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Changed();
}

void TCustomTextLabel::SetVerticalAlignment(TVerticalAlignment Value) {
  FVertAlign = Value;
  Changed();
}

void TCustomTextLabel::SetAttachToData(TTxtLblAttachMode Value) {
  FAttachDat = Value;
  Changed();
}

void TCustomTextLabel::SetColorBkg(TColor Value) {
  FColorBkg = Value;
  Changed();
}

void TCustomTextLabel::SetColorBorder(TColor Value) {
  FColorBrd = Value;
  Changed();
}

void TCustomTextLabel::SetTransparent(bool Value) {
  FTransPar = Value;
  Changed();
}

void TCustomTextLabel::SetFont(const TFont* Value) {
  // Null leaves the font as it is and raises no event. Otherwise the settings are copied, so the
  // caller keeps ownership of its own font object.
  if (!Value) return;
  FFont->Assign(Value);
  Changed();
}

void TCustomTextLabel::SetCaption(std::string_view Value) {
  // Line feeds survive so that a caption can have several lines; a carriage return before one
  // turns into a trailing blank.
  FCaption = BlankControlChars(Value, true);
  Changed();
}

void TCustomTextLabel::SetMode(TTxtLblMode Value) {
  FMode = Value;
  Changed();
}

void TCustomTextLabel::SetVisible(bool Value) {
  FVisible = Value;
  Changed();
}

void TCustomTextLabel::Assign(const TPersistent* Source) {
  if (const auto* src = dynamic_cast<const TCustomTextLabel*>(Source)) {
    // Self-assignment ends here, before the font would be assigned to itself.
    if (src == this) return;
    FPosX = src->FPosX;
    FPosY = src->FPosY;
    FLayer = src->FLayer;
    FXShadow = src->FXShadow;
    FYShadow = src->FYShadow;
    FColorShadow = src->FColorShadow;
    FAlignment = src->FAlignment;
    FVertAlign = src->FVertAlign;
    FAttachDat = src->FAttachDat;
    FColorBkg = src->FColorBkg;
    FColorBrd = src->FColorBrd;
    FTransPar = src->FTransPar;
    // Copies the contents, not the pointer, so each label keeps a font of its own.
    FFont->Assign(src->FFont.get());
    FCaption = src->FCaption;
    FMode = src->FMode;
    FVisible = src->FVisible;
    OnChange = src->OnChange;
    return;
  }
  TPersistent::Assign(Source);
}

void TCustomTextLabel::AssignTo(TPersistent* Dest) const {
  if (auto* dest = dynamic_cast<TCustomTextLabel*>(Dest)) dest->Assign(this);
  else TPersistent::AssignTo(Dest);
}

// ---- the XML element -----------------------------------------------------------------

namespace {

// Must stay lower case, because IsStartLine searches a lower-cased line for it. The end tag in
// kLabelTags spells the same name again and has to change with it.
constexpr std::string_view kElement = "custtextlbl";

// The child elements the reader knows; the empty last entry stands for every
// other name.
enum TLabelTag : int32_t {
  // The order must match kLabelTags, since the reader switches on the index found there: "posxy"
  // is 0, "caption" 10, the end tag 11 and the empty entry 12.
  ltPosXY, ltColors, ltShadowOfs, ltLayer, ltTransparent, ltVisible, ltAlignment, ltAttachMode, ltFont, ltStyle,
  ltCaption, ltEnd, ltUnknown
};
constexpr std::array<std::string_view, 13> kLabelTags{
    "posxy", "colors", "shadowofs", "layer",   "transparent",  "visible", "alignment",
    "attachmode", "font", "style", "caption", "/custtextlbl", ""};

// A value outside the table gives an empty name instead of a read past its end. A negative value,
// converted to unsigned, is far above N and ends the same way.
template <size_t N>
std::string_view NameOf(const std::array<std::string_view, N>& Table, unsigned Value) {
  return Value < N ? Table[Value] : std::string_view();
}

std::string HexColor(TColor Color) { return Hex(static_cast<int32_t>(Color), 6); }

// The long scientific form of width 12 when its four digits read back as the
// same value, else the 17 digits that always do: a label on a date axis must
// not move by days.
std::string PositionText(double X) {
  std::string s = strff(X, 12, -1);
  int32_t pos = 1;
  // The check scans with the same arguments as AttrFloat, so it tests what the reader will get.
  // 1500 survives four digits and stays short; 45123 would come back as 45120 and takes the long
  // form. NaN and the infinities skip the check and keep the short text.
  if (std::isfinite(X) && ScanFPNum(s, true, 3, pos) != X) s = strff(X, 25, -1);
  return s;
}

// Whether the line starts the element under the library's signature rule: it
// holds "<" + the element name and the signature word, and, when an id is
// asked for (AnyID false), id="..." whose text (outer blanks removed) equals it.
bool IsStartLine(std::string_view Line, bool AnyID, std::string_view LowerID) {
  // Only the line is lower-cased here, so LowerID must arrive in lower case and without outer
  // blanks, as ReadFromOpenXMLFile prepares it.
  const std::string line = LowerCase(Line);
  if (line.find("<" + std::string(kElement)) == std::string::npos || line.find("qelvantor") == std::string::npos)
    return false;
  if (AnyID) return true;
  const size_t open = line.find("id=\"");
  if (open == std::string::npos) return false;
  // Skips the four characters of id=" to reach the first character of the value.
  const size_t from = open + 4;
  const size_t close = line.find('"', from);
  if (close == std::string::npos) return false;
  // The value is cut at the raw quote first and decoded afterwards, so a quote that comes from an
  // entity does not end the id early.
  return StripLTBlanks(DecodeXMLEntities(std::string_view(line).substr(from, close - from))) == LowerID;
}

double AttrFloat(std::string_view Attribs, std::string_view Name) {
  int32_t pos = 1;
  return ScanFPNum(ScanForXMLAttrib(Attribs, Name), true, 3, pos);
}

int32_t AttrInt(std::string_view Attribs, std::string_view Name) {
  int32_t pos = 1;
  return ScanDecimal(ScanForXMLAttrib(Attribs, Name), pos);
}

TColor AttrColor(std::string_view Attribs, std::string_view Name) {
  int32_t pos = 1;
  return static_cast<TColor>(ScanHex(ScanForXMLAttrib(Attribs, Name), pos));
}

// Index of the attribute's value in a name table, or -1.
template <size_t N>
int32_t AttrName(std::string_view Attribs, std::string_view Name, const std::array<std::string_view, N>& Table) {
  return XmlNameIndex(Table, ScanForXMLAttrib(Attribs, Name));
}

}  // namespace

void TCustomTextLabel::WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID,
                                          int32_t Indent) const {
  const std::string indent = MultiChar(' ', Indent);
  auto line = [&](const std::string& text) { OutFile.WriteLn(indent + text); };
  // The reader takes exactly 1 as true, so these two texts must stay numeric.
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };

  std::string styles;
  // The names follow the order of this list and are separated by single blanks; a font without
  // styles gives an empty attribute.
  for (const TFontStyle s : {fsBold, fsItalic, fsUnderline, fsStrikeOut}) {
    if (!FFont->Style().Contains(s)) continue;
    if (!styles.empty()) styles += ' ';
    styles += xmlFontStyle[s];
  }

  // An XML document may hold only one declaration, so a caller writing several labels to one file
  // must ask for it at most once.
  if (CreateHeader) line("<?xml version=\"1.0\"?>");
  OutFile.WriteLn();
  line("<!-- TCustomTextLabel / Qel Component Suite -->");
  // The id must stay on the start line for the reader to find it.
  line("<" + std::string(kElement) + " sig=\"Qelvantor\" vers=\"1.0\" id=\"" +
       EncodeXMLEntities(BlankControlChars(DataID, false)) + "\">");
  line("  <posxy x=" + PositionText(FPosX) + " y=" + PositionText(FPosY) + " />");
  line("  <caption>" + EncodeXMLEntities(FCaption) + "</caption>");
  // The attribute names here and in the lines below are the ones the reader looks up; renaming one
  // means changing both methods.
  line("  <colors brd=$" + HexColor(FColorBrd) + " bg=$" + HexColor(FColorBkg) + " shdw=$" + HexColor(FColorShadow) +
       " />");
  line("  <shadowofs dx=" + IntToStr(FXShadow) + " dy=" + IntToStr(FYShadow) + " />");
  line("  <layer val=" + IntToStr(FLayer) + " />");
  line("  <transparent val=" + flag(FTransPar) + " />");
  line("  <visible val=" + flag(FVisible) + " />");
  line("  <alignment horiz=" + std::string(NameOf(xmlAlignment, FAlignment)) +
       " vert=" + std::string(NameOf(xmlVerticalAlignment, FVertAlign)) + " />");
  line("  <attachmode val=" + std::string(NameOf(xmlTxtLblAttachMode, FAttachDat)) + " />");
  // Line feeds in the font name are blanked because the reader rejects the whole element when a
  // tag's attributes contain one.
  line("  <font name=\"" + EncodeXMLEntities(BlankControlChars(FFont->Name(), false)) +
       "\" size=" + IntToStr(FFont->Size()) + " color=$" + HexColor(FFont->Color()) + " style=\"" + styles +
       "\" />");
  line("  <style val=" + std::string(NameOf(xmlTxtLblMode, FMode)) + " />");
  line("</" + std::string(kElement) + ">");
  // Buffered output fails only when it reaches the file.
  OutFile.Flush();
}

// Searches from the current file position, so with an empty DataID repeated calls read successive
// labels. On false the label is unchanged and no event is raised, but the file has been read
// forward.
bool TCustomTextLabel::ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID) {
  // Blanks control characters as the writer does, then strips and lower-cases, so that an id given
  // with a tab, outer blanks or other case still matches.
  const std::string id = LowerCase(StripLTBlanks(BlankControlChars(DataID, false)));
  bool found = false;
  // an id of blanks asks for the element written with such an id, not for any
  while (!found && !InFile.Eof()) found = IsStartLine(InFile.ReadLn(), DataID.empty(), id);
  if (!found) return false;

  // Read into copies; the label changes only once the element is complete.
  double posX = FPosX, posY = FPosY;
  // The copies start from the current settings, so a child element absent from the file leaves its
  // setting alone.
  TColor colorBrd = FColorBrd, colorBkg = FColorBkg, colorShadow = FColorShadow;
  int32_t shadowDx = FXShadow, shadowDy = FYShadow, layer = FLayer;
  bool transparent = FTransPar, visible = FVisible;
  TAlignment alignment = FAlignment;
  TVerticalAlignment vertAlign = FVertAlign;
  std::string caption = FCaption;

  std::string attribs, content;
  bool complete;
  while (!InFile.Eof()) {
    const int32_t tag = ReadNextTagInTextFile(InFile, kLabelTags, attribs, content, complete);
    // A tag that runs into the next line or tag lost its end, or the file did.
    if (!complete || attribs.find_first_of("<\r\n") != std::string::npos) return false;
    switch (tag) {
      case ltPosXY:
        posX = AttrFloat(attribs, "x");
        posY = AttrFloat(attribs, "y");
        break;
      case ltColors:
        colorBrd = AttrColor(attribs, "brd");
        colorBkg = AttrColor(attribs, "bg");
        colorShadow = AttrColor(attribs, "shdw");
        break;
      case ltShadowOfs:
        shadowDx = AttrInt(attribs, "dx");
        shadowDy = AttrInt(attribs, "dy");
        break;
      case ltLayer: {
        // The setter's range: a layer the chart does not have is not taken.
        const int32_t v = AttrInt(attribs, "val");
        if (v >= 1 && v <= 16) layer = v;
        break;
      }
      // Any number other than 1 counts as false.
      case ltTransparent: transparent = AttrInt(attribs, "val") == 1; break;
      case ltVisible: visible = AttrInt(attribs, "val") == 1; break;
      case ltAlignment: {
        const int32_t h = AttrName(attribs, "horiz", xmlAlignment);
        const int32_t v = AttrName(attribs, "vert", xmlVerticalAlignment);
        // The index is cast straight to the enum, so the name tables must follow the enum order.
        // An unknown name gives -1 and keeps the earlier value, independently for the two
        // directions.
        if (h >= 0) alignment = static_cast<TAlignment>(h);
        if (v >= 0) vertAlign = static_cast<TVerticalAlignment>(v);
        break;
      }
      case ltCaption: caption = content; break;
      case ltEnd:
        // The fields are set directly and not through the setters, so that the handler runs once,
        // after the whole label is consistent.
        FPosX = posX, FPosY = posY;
        FColorBrd = colorBrd, FColorBkg = colorBkg, FColorShadow = colorShadow;
        FXShadow = shadowDx, FYShadow = shadowDy, FLayer = layer;
        FTransPar = transparent, FVisible = visible;
        FAlignment = alignment, FVertAlign = vertAlign;
        FCaption = std::move(caption);
        Changed();
        return true;
      default: break;  // attach mode, font, style and unknown elements
    }
  }
  // The file ended before the end tag, so the values collected so far are dropped.
  return false;
}

}  // namespace qel
