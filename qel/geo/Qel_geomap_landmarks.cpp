// TGeoMap landmarks: the storage, adding, removing and finding, the veto
// event, class visibility, the highlight landmark and the landmark file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/numerics/Qel_math1.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

// A class argument outside 0..255 stands for all classes (-1).
int32_t ClassArg(int32_t ClassFlag) { return ClassFlag >= 0 && ClassFlag <= 255 ? ClassFlag : -1; }
bool ClassMatches(int32_t Arg, uint8_t Class) { return Arg < 0 || Arg == Class; }

double Dist2(const TLandMark& L, double Lat, double Long) {
  const double a = L.Latitude - Lat, b = L.Longitude - Long;
  return a * a + b * b;
}

}  // namespace

// ---- properties --------------------------------------------------------------------------------

void TGeoMap::SetLandMarkDefault(const TLandMark& Value) { FDefaultLM = geomap::CutLandMark(Value); }

TLandMark TGeoMap::LandMarkData(int32_t i) const {
  if (i < 1 || i > FNumLandMarks) return {};
  return FLandMarks[static_cast<size_t>(i - 1)];
}

void TGeoMap::SetLandMarkData(int32_t i, const TLandMark& Value) {
  if (i < 1 || i > FNumLandMarks || FLMLocks > 0) return;
  FLandMarks[static_cast<size_t>(i - 1)] = geomap::CutLandMark(Value);
  Paint();
}

void TGeoMap::SetLMClassVisible(int32_t LMClass, bool Value) {
  if (LMClass < 0 || LMClass > 255) return;
  FLMClassVisible[static_cast<size_t>(LMClass)] = Value;
  Paint();
}

void TGeoMap::SetHighLightLandMark(int32_t Value) {
  if (Value < 0 || Value > FNumLandMarks) Value = 0;
  if (Value == FHighLM) return;
  FHighLM = Value;
  Paint();
}

void TGeoMap::SetHighLightProperties(TColor ColorFG, TColor ColorBG, bool Transparent) {
  FHighLMColFG = ColorFG;
  FHighLMColBG = ColorBG;
  FHighLMTrans = Transparent;
  Paint();
}

// ---- adding ------------------------------------------------------------------------------------

bool TGeoMap::AskLandMark(TLandMarkAction Action, const TLandMark& LM) {
  bool allowed = true;
  if (!OnLandMarkAction) return allowed;
  // The landmarks stay as they are while the handler runs (LM may be one of them).
  const geomap::TLandMarkLock lock(FLMLocks);
  detail::CallApplication(OnLandMarkAction, this, allowed, Action, LM);
  return allowed;
}

void TGeoMap::AppendLandMark(const TLandMark& LM) {
  if (FLMLocks > 0 || !AskLandMark(lmaAdd, LM)) return;
  const size_t need = geomap::StorageFor(FNumLandMarks + 1);
  if (FNumLandMarks == INT32_MAX) throw EQELGeoMapError(ComponentMessage(this, "insufficient memory"));
  if (need > FLandMarks.size()) geomap::ResizeStorage(this, FLandMarks, need);
  FLandMarks[static_cast<size_t>(FNumLandMarks)] = geomap::CutLandMark(LM);
  ++FNumLandMarks;
  Paint();
}

void TGeoMap::AddLandMark(double Lat, double Long, double Altitude) {
  detail::Entry(this, [&] {
    TLandMark l = FDefaultLM;
    l.Latitude = Lat;
    l.Longitude = Long;
    l.Altitude = Altitude;
    AppendLandMark(l);
  });
}

void TGeoMap::AddLandMark(double Lat, double Long, double Altitude, std::string_view Identifier, TDateTime Time) {
  detail::Entry(this, [&] {
    TLandMark l = FDefaultLM;
    l.Latitude = Lat;
    l.Longitude = Long;
    l.Altitude = Altitude;
    l.Identifier = Identifier;
    l.Time = Time;
    AppendLandMark(l);
  });
}

void TGeoMap::AddLandMark(double Lat, double Long, double Altitude, std::string_view CaptionText,
                          int32_t CaptionSize, TColor CaptionColor) {
  detail::Entry(this, [&] {
    TLandMark l = FDefaultLM;
    l.Latitude = Lat;
    l.Longitude = Long;
    l.Altitude = Altitude;
    l.Caption.Text = CaptionText;
    l.Caption.Size = CaptionSize;
    l.Caption.FGColor = CaptionColor;
    AppendLandMark(l);
  });
}

void TGeoMap::AddLandMark(double Lat, double Long, double Altitude, std::string_view Identifier, TDateTime Time,
                          std::string_view CaptionText, int32_t CaptionSize, TColor CaptionColor) {
  detail::Entry(this, [&] {
    TLandMark l = FDefaultLM;
    l.Latitude = Lat;
    l.Longitude = Long;
    l.Altitude = Altitude;
    l.Identifier = Identifier;
    l.Time = Time;
    l.Caption.Text = CaptionText;
    l.Caption.Size = CaptionSize;
    l.Caption.FGColor = CaptionColor;
    AppendLandMark(l);
  });
}

void TGeoMap::AddLandMark(double Lat, double Long, double Altitude, TLandMarkElement Element, uint8_t ClassFlag,
                          std::string_view Identifier, TDateTime Time, int32_t Tag, TColor ColorFG, TColor ColorBG,
                          int32_t Size, bool Transparent, int32_t Direction, int32_t Length) {
  detail::Entry(this, [&] {
    TLandMark l = FDefaultLM;
    l.Latitude = Lat;
    l.Longitude = Long;
    l.Altitude = Altitude;
    l.ClassFlag = ClassFlag;
    l.Identifier = Identifier;
    l.Time = Time;
    l.Tag = Tag;
    l.SymbolProps = {Element, Size, ColorFG, ColorBG, Transparent, Direction, Length};
    AppendLandMark(l);
  });
}

// ---- removing and finding ------------------------------------------------------------------------

void TGeoMap::FinishRemoval() {
  if (FNumLandMarks == 0) {
    std::vector<TLandMark> fresh;
    geomap::ResizeStorage(this, fresh, 1000);
    FLandMarks.swap(fresh);
  }
  Paint();
}

int32_t TGeoMap::CompactLandMarks(std::vector<bool>& Marked) {
  const int32_t n = FNumLandMarks;
  const auto marked = [&](int32_t k) { return static_cast<bool>(Marked[static_cast<size_t>(k)]); };
  int32_t count = 0;
  for (int32_t k = 0; k < n; ++k) count += marked(k);
  // The lowest hole takes the highest survivor, until they meet.
  int32_t i = 0, j = n - 1;
  while (i < n && !marked(i)) ++i;
  while (j >= 0 && marked(j)) --j;
  while (i < j) {
    FLandMarks[static_cast<size_t>(i)] = std::move(FLandMarks[static_cast<size_t>(j)]);
    Marked[static_cast<size_t>(j)] = true;
    Marked[static_cast<size_t>(i)] = false;
    while (i < n && !marked(i)) ++i;
    while (j >= 0 && marked(j)) --j;
  }
  FNumLandMarks = j + 1;
  return count;
}

int32_t TGeoMap::RemoveLandMark(double Lat, double Long, int32_t ClassFlag, double Radius) {
  return detail::Entry(this, [&]() -> int32_t {
    if (FNumLandMarks == 0 || FLMLocks > 0) return 0;
    FHighLM = 0;
    const int32_t cls = ClassArg(ClassFlag);
    const double r2 = Radius * Radius;
    std::vector<bool> marked(static_cast<size_t>(FNumLandMarks));
    for (int32_t k = 0; k < FNumLandMarks; ++k) {
      const TLandMark& l = FLandMarks[static_cast<size_t>(k)];
      if (ClassMatches(cls, l.ClassFlag) && Dist2(l, Lat, Long) < r2 && AskLandMark(lmaRemove, l))
        marked[static_cast<size_t>(k)] = true;
    }
    const int32_t removed = CompactLandMarks(marked);
    FinishRemoval();
    return removed;
  });
}

int32_t TGeoMap::RemoveLandMark(const TRectDouble& Rect, int32_t ClassFlag) {
  return detail::Entry(this, [&]() -> int32_t {
    if (FNumLandMarks == 0 || FLMLocks > 0) return 0;
    FHighLM = 0;
    const int32_t cls = ClassArg(ClassFlag);
    std::vector<bool> marked(static_cast<size_t>(FNumLandMarks));
    for (int32_t k = 0; k < FNumLandMarks; ++k) {
      const TLandMark& l = FLandMarks[static_cast<size_t>(k)];
      // Top is the northern edge.
      if (ClassMatches(cls, l.ClassFlag) && Rect.Left < l.Longitude && l.Longitude < Rect.Right &&
          Rect.Bottom < l.Latitude && l.Latitude < Rect.Top && AskLandMark(lmaRemove, l))
        marked[static_cast<size_t>(k)] = true;
    }
    const int32_t removed = CompactLandMarks(marked);
    FinishRemoval();
    return removed;
  });
}

void TGeoMap::RemoveAllLandMarks(uint8_t ClassFlag) {
  detail::Entry(this, [&] {
    if (FNumLandMarks == 0 || FLMLocks > 0) return;
    FHighLM = 0;
    std::vector<bool> marked(static_cast<size_t>(FNumLandMarks));
    for (int32_t k = 0; k < FNumLandMarks; ++k) {
      const TLandMark& l = FLandMarks[static_cast<size_t>(k)];
      if (l.ClassFlag == ClassFlag && AskLandMark(lmaRemove, l)) marked[static_cast<size_t>(k)] = true;
    }
    CompactLandMarks(marked);
    FinishRemoval();
  });
}

void TGeoMap::RemoveAllLandMarks() {
  detail::Entry(this, [&] {
    if (FLMLocks > 0) return;
    FNumLandMarks = 0;
    FinishRemoval();
  });
}

int32_t TGeoMap::NearestLandMark(double Lat, double Long, int32_t ClassFlag) const {
  const int32_t cls = ClassArg(ClassFlag);
  double best = 1e10;
  int32_t found = 0;
  for (int32_t k = 0; k < FNumLandMarks; ++k) {
    const TLandMark& l = FLandMarks[static_cast<size_t>(k)];
    if (!ClassMatches(cls, l.ClassFlag)) continue;
    const double d = Dist2(l, Lat, Long);
    if (d < best) {
      best = d;
      found = k + 1;
    }
  }
  return found;
}

int32_t TGeoMap::FindLandMark(double Lat, double Long, int32_t ClassFlag) const {
  return FNumLandMarks == 0 ? 0 : NearestLandMark(Lat, Long, ClassFlag);
}

int32_t TGeoMap::RemoveLandMark(double Lat, double Long, int32_t ClassFlag) {
  return detail::Entry(this, [&]() -> int32_t {
    if (FNumLandMarks == 0 || FLMLocks > 0) return 0;
    FHighLM = 0;
    const int32_t k = NearestLandMark(Lat, Long, ClassFlag);
    int32_t removed = 0;
    if (k > 0 && AskLandMark(lmaRemove, FLandMarks[static_cast<size_t>(k - 1)])) {
      if (k < FNumLandMarks) FLandMarks[static_cast<size_t>(k - 1)] = FLandMarks[static_cast<size_t>(FNumLandMarks - 1)];
      --FNumLandMarks;
      removed = k;
    }
    FinishRemoval();
    return removed;
  });
}

int32_t TGeoMap::RemoveLandMark(int32_t LmIndex) {
  return detail::Entry(this, [&]() -> int32_t {
    if (FNumLandMarks == 0 || FLMLocks > 0) return 0;
    FHighLM = 0;
    int32_t removed = 0;
    if (LmIndex >= 1 && LmIndex <= FNumLandMarks && AskLandMark(lmaRemove, FLandMarks[static_cast<size_t>(LmIndex - 1)])) {
      if (LmIndex < FNumLandMarks)
        FLandMarks[static_cast<size_t>(LmIndex - 1)] = FLandMarks[static_cast<size_t>(FNumLandMarks - 1)];
      --FNumLandMarks;
      removed = LmIndex;
    }
    FinishRemoval();
    return removed;
  });
}

void TGeoMap::RemoveLastLandMark() {
  detail::Entry(this, [&] {
    if (FNumLandMarks == 0 || FLMLocks > 0) return;
    FHighLM = 0;
    if (AskLandMark(lmaRemove, FLandMarks[static_cast<size_t>(FNumLandMarks - 1)])) --FNumLandMarks;
    FinishRemoval();
  });
}

namespace geomap {

TLandMarkElement ElementOf(std::string_view Name) {
  const std::string e = LowerCase(Name);
  static constexpr std::pair<std::string_view, TLandMarkElement> Names[] = {
      {"square", lmSquare},     {"triangle", lmTriangle}, {"circle", lmCircle},
      {"arrowfrom", lmArrowFrom}, {"arrowto", lmArrowTo}, {"crossbox", lmCrossBox},
      {"spade", lmSpade},       {"plus", lmPlus},         {"user-defined", lmUserDef},
      {"userdef", lmUserDef}};
  for (const auto& [name, kind] : Names)
    if (e == name) return kind;
  return lmCross;
}

std::string RootId(std::string_view Line) {
  const size_t k = Line.find("id=\"");
  if (k == std::string_view::npos) return {};
  const size_t from = k + 4, to = Line.find('"', from);
  return StripLTBlanks(DecodeXMLText(Line.substr(from, to == std::string_view::npos ? to : to - from)));
}

bool ReadXMLSection(TTextFile& F, std::string_view Root, std::string_view DataID, std::string_view Element,
                    const std::function<void(const std::string& Attributes)>& Each) {
  const std::string root = "<" + std::string(Root), id = LowerCase(StripLTBlanks(DataID));
  std::string line;
  for (;;) {
    if (F.Eof()) return false;
    F.ReadLn(line);
    const std::string lower = LowerCase(line);
    if (lower.find(root) != std::string::npos && lower.find("qelvantor") != std::string::npos &&
        (id.empty() || RootId(lower) == id))
      break;
  }
  const auto element = static_cast<int32_t>(std::find(GeoMapXMLTags.begin(), GeoMapXMLTags.end(), Element) -
                                            GeoMapXMLTags.begin());
  std::string attr, content;
  for (int32_t n = 0; n < INT32_MAX;) {
    const int32_t tag = ReadNextTagInTextFile(F, GeoMapXMLTags, attr, content);
    if (tag == 1 || tag == 15) break;  // "</geomap>", any other name or the end
    if (tag == element) {
      Each(attr);
      ++n;
    }
  }
  return true;
}

std::string RootIdAttr(std::string_view DataID) { return " id=\"" + EncodeAttrText(DataID) + "\""; }

std::string XMLAttr(std::string_view Name, std::string_view Value) {
  return " " + std::string(Name) + "=\"" + EncodeXMLEntities(Value) + "\"";
}

int32_t DecimalValue(const std::string& S) {
  int32_t pos = 1;
  return ScanDecimal(S, pos);
}

TColor HexColorValue(const std::string& S) {
  int32_t pos = 1;
  return static_cast<TColor>(ScanHex(S, pos));
}

}  // namespace geomap

// ---- the landmark file ---------------------------------------------------------------------------

namespace {

using geomap::DecimalValue;
using geomap::HexColorValue;
using geomap::XMLAttr;
double Num(const std::string& S) {
  int32_t pos = 1;
  return ScanFPNum(S, true, 3, pos);
}
bool Truth(const std::string& S) { return LowerCase(S).find("true") != std::string::npos; }

// The writer's stamp is year, month, day, hour, minute and second in 14
// digits; stamps in the reading of the file format's pattern (minutes after
// the year, the month after the hours, a literal "SS") are read too.  A stamp
// that is no possible time reads as 0.
TDateTime StampTime(const std::string& S) {
  if (S.empty()) return 0;
  try {
    int32_t status = 0;
    const TDateTime t = ScanDateTime(S, "yyyymmddHHMMSS", lgUnknown, status);
    if (status == 0) return t;
  } catch (const EConvertError&) {
    return 0;
  }
  if (S.size() != 14 || !std::all_of(S.begin(), S.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const auto part = [&S](size_t at, size_t n) {
    int32_t v = 0;
    for (size_t k = at; k < at + n; ++k) v = v * 10 + (S[k] - '0');
    return v;
  };
  TDateTime date, time;
  if (!TryEncodeDate(part(0, 4), part(4, 2), part(6, 2), date) ||
      !TryEncodeTime(part(8, 2), part(10, 2), part(12, 2), 0, time))
    return 0;
  return ComposeDateTime(date, time);
}

std::string StampText(TDateTime T) {
  if (!std::isfinite(T)) return {};
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(T, y, mo, d, h, mi, s, ms);
  if (y == 0) return {};
  return Decimal(y, 4) + Decimal(mo, 2) + Decimal(d, 2) + Decimal(h, 2) + Decimal(mi, 2) + Decimal(s, 2);
}

// Alignments read as ordinals; anything beyond the three stands for none.
TAlignment HAlignOf(int32_t v) { return v >= 0 && v <= taCenter ? static_cast<TAlignment>(v) : taNoAlignment; }
TVerticalAlignment VAlignOf(int32_t v) {
  return v >= 0 && v <= vaBottom ? static_cast<TVerticalAlignment>(v) : vaNoAlignment;
}

TLandMark ReadLandMark(const std::string& Attr) {
  const auto a = [&Attr](std::string_view Name) { return ScanForXMLAttrib(Attr, Name); };
  TLandMark l;
  l.Latitude = Num(a("lat"));
  l.Longitude = Num(a("long"));
  l.Altitude = Num(a("alti"));
  l.ClassFlag = static_cast<uint8_t>(DecimalValue(a("class")) & 0xFF);
  l.Tag = DecimalValue(a("usertag"));
  TSymbolProperties& s = l.SymbolProps;
  s.FGColor = HexColorValue(a("colorfg"));
  s.BGColor = HexColorValue(a("colorbg"));
  s.Size = DecimalValue(a("size"));
  s.Transparent = Truth(a("transp"));
  s.Direction = DecimalValue(a("dir"));
  s.Length = DecimalValue(a("leng"));
  s.Kind = geomap::ElementOf(a("element"));
  l.Identifier = geomap::CutText(a("id"), LMIdentifierLength);
  l.Time = StampTime(a("date"));
  TLMTextProperties& c = l.Caption;
  c.Text = geomap::CutText(a("captext"), LMTextLength);
  c.Size = DecimalValue(a("capsize"));
  c.FontName = a("capfnm");
  c.FGColor = HexColorValue(a("capfgcol"));
  c.BGColor = HexColorValue(a("capbgcol"));
  c.Transparent = Truth(a("captransp"));
  c.Direction = DecimalValue(a("capdir"));
  c.dx = DecimalValue(a("capdx"));
  c.dy = DecimalValue(a("capdy"));
  c.HAlignment = HAlignOf(DecimalValue(a("caphal")));
  c.VAlignment = VAlignOf(DecimalValue(a("capval")));
  const std::string fst = a("capfst");
  static constexpr TFontStyle Styles[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
  for (size_t k = 0; k < 4 && k < fst.size(); ++k)
    if (fst[k] == '1') c.FontStyles.Include(Styles[k]);
  return l;
}

std::string NumText(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string LandMarkLine(const TLandMark& l) {
  const TSymbolProperties& s = l.SymbolProps;
  const TLMTextProperties& c = l.Caption;
  const auto hex = [](TColor v) { return Hex(static_cast<int32_t>(v), v > 0xFFFFFF ? 8 : 6); };
  const auto dec = [](int32_t v) { return std::to_string(v); };
  const auto truth = [](bool b) { return b ? "true" : "false"; };
  const std::string_view kind = s.Kind <= lmUserDef ? LMTypeNames[s.Kind] : "Cross";
  std::string fst;
  for (TFontStyle st : {fsBold, fsItalic, fsUnderline, fsStrikeOut}) fst += c.FontStyles.Contains(st) ? '1' : '0';
  return "<landmark" + XMLAttr("lat", NumText(l.Latitude)) + XMLAttr("long", NumText(l.Longitude)) +
         XMLAttr("alti", NumText(l.Altitude)) + XMLAttr("class", dec(l.ClassFlag)) + XMLAttr("usertag", dec(l.Tag)) +
         XMLAttr("element", kind) + XMLAttr("colorfg", hex(s.FGColor)) + XMLAttr("colorbg", hex(s.BGColor)) +
         XMLAttr("size", dec(s.Size)) + XMLAttr("transp", truth(s.Transparent)) + XMLAttr("dir", dec(s.Direction)) +
         XMLAttr("leng", dec(s.Length)) + XMLAttr("id", l.Identifier) + XMLAttr("date", StampText(l.Time)) +
         XMLAttr("captext", c.Text) + XMLAttr("capsize", dec(c.Size)) + XMLAttr("capfnm", c.FontName) +
         XMLAttr("capfgcol", hex(c.FGColor)) + XMLAttr("capbgcol", hex(c.BGColor)) +
         XMLAttr("captransp", truth(c.Transparent)) + XMLAttr("capdir", dec(c.Direction)) + XMLAttr("capdx", dec(c.dx)) +
         XMLAttr("capdy", dec(c.dy)) +
         XMLAttr("caphal", dec(c.HAlignment)) + XMLAttr("capval", dec(c.VAlignment)) + XMLAttr("capfst", fst) + " />";
}

}  // namespace

bool TGeoMap::ReadLandMarksFromOpenXMLFile(TTextFile& F, std::string_view DataID) {
  return detail::Entry(this, [&]() -> bool {
    if (FLMLocks > 0) return false;
    // Read into a copy: the landmarks change only when the file was read to its end.
    std::vector<TLandMark> read;
    if (!geomap::ReadXMLSection(F, "gmlandmarks", DataID, "landmark",
                                [&read](const std::string& Attr) { read.push_back(ReadLandMark(Attr)); }))
      return false;
    std::vector<TLandMark> store;
    geomap::ResizeStorage(this, store, geomap::StorageFor(static_cast<int32_t>(read.size())));
    std::move(read.begin(), read.end(), store.begin());
    FLandMarks.swap(store);
    FNumLandMarks = static_cast<int32_t>(read.size());
    return true;
  });
}

bool TGeoMap::LoadLandMarks(const std::string& FName, std::string_view DataID) {
  return detail::Entry(this, [&]() -> bool {
    TTextFile f(FName);
    try {
      f.Reset();
    } catch (const EInOutError&) {
      return false;
    }
    const bool result = ReadLandMarksFromOpenXMLFile(f, DataID);
    f.Close();
    Paint();
    return result;
  });
}

void TGeoMap::WriteLandMarksToOpenXMLFile(TTextFile& F, bool CreateHeader, std::string_view DataID) {
  if (CreateHeader) F.WriteLn("<?xml version=\"1.0\"?>");
  F.WriteLn();
  F.WriteLn("<!-- TGeoMap Landmarks / Qel Component Suite -->");
  F.WriteLn("<gmlandmarks sig=\"Qelvantor\" vers=\"1.0\"" + geomap::RootIdAttr(DataID) + ">");
  for (int32_t k = 0; k < FNumLandMarks; ++k) F.WriteLn(LandMarkLine(FLandMarks[static_cast<size_t>(k)]));
  F.WriteLn("</gmlandmarks>");
}

void TGeoMap::SaveLandmarks(const std::string& FileName, std::string_view DataID) {
  TTextFile f(FileName);
  f.Rewrite();
  WriteLandMarksToOpenXMLFile(f, true, DataID);
  f.Close();
}

}  // namespace qel
