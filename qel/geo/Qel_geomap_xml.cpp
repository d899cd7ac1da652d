// The calibration XML file: its writers (open text file, named file,
// stream) and its readers (the control's and ParseCalibData).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace geomap {

std::string EncodeAttrText(std::string_view S) {
  const std::string e = EncodeXMLEntities(S);
  std::string out;
  out.reserve(e.size());
  for (size_t i = 0; i < e.size(); ++i) {
    const auto c = static_cast<unsigned char>(e[i]);
    if (c < 32 || (c == ' ' && (i == 0 || i + 1 == e.size())))
      out += "&#" + std::to_string(c) + ';';
    else
      out.push_back(e[i]);
  }
  return out;
}

}  // namespace geomap

namespace {

// Where the value of Key (e.g. "type=\"") lies in an element's attribute text
// (the graticule lines' attributes hold no free text): after the quote up to
// the next double quote (or the end), blanks trimmed.  False without the key.
bool ValueSpan(std::string_view Line, std::string_view Key, size_t& From, size_t& To) {
  const size_t k = Line.find(Key);
  if (k == std::string_view::npos) return false;
  From = k + Key.size();
  To = Line.find('"', From);
  if (To == std::string_view::npos) To = Line.size();
  while (From < To && Line[From] == ' ') ++From;
  while (To > From && Line[To - 1] == ' ') --To;
  return true;
}

// One attribute of a root start tag: its name and where its value lies.
struct TAttrSpan {
  std::string_view Name;
  size_t From = 0, To = 0;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The attributes of the start tag that begins at Start in Line, pair by
// pair, up to the '>' that closes the tag: each name="value" (or 'value'),
// the value running to its closing quote (or the end of the line), blanks
// at both ends trimmed.  A value's text is never taken for a name; names
// without a quoted value are passed over.
std::vector<TAttrSpan> TagAttributes(std::string_view Line, size_t Start) {
  std::vector<TAttrSpan> out;
  const size_t n = Line.size();
  size_t i = Start;
  const auto skipSpace = [&](size_t k) {
    while (k < n && IsSpace(Line[k])) ++k;
    return k;
  };
  while (i < n && Line[i] != '>') {
    if (IsSpace(Line[i]) || Line[i] == '/') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && !IsSpace(Line[j]) && Line[j] != '=' && Line[j] != '>' && Line[j] != '/' && Line[j] != '"' &&
           Line[j] != '\'')
      ++j;
    const std::string_view name = Line.substr(i, j - i);
    size_t k = skipSpace(j);
    if (k >= n || Line[k] != '=') {
      i = std::max(k, i + 1);
      continue;
    }
    k = skipSpace(k + 1);
    if (k < n && (Line[k] == '"' || Line[k] == '\'')) {
      TAttrSpan a{name, k + 1, Line.find(Line[k], k + 1)};
      if (a.To == std::string_view::npos) a.To = n;
      i = a.To + 1;
      while (a.From < a.To && Line[a.From] == ' ') ++a.From;
      while (a.To > a.From && Line[a.To - 1] == ' ') --a.To;
      if (!name.empty()) out.push_back(a);
    } else {
      // An unquoted value: passed over to the next blank.
      while (k < n && !IsSpace(Line[k]) && Line[k] != '>') ++k;
      i = k;
    }
  }
  return out;
}

// The first attribute of that name.
const TAttrSpan* FindAttr(const std::vector<TAttrSpan>& Attrs, std::string_view Name) {
  for (const TAttrSpan& a : Attrs)
    if (a.Name == Name) return &a;
  return nullptr;
}

std::string AttrValue(std::string_view Line, const std::vector<TAttrSpan>& Attrs, std::string_view Name) {
  const TAttrSpan* a = FindAttr(Attrs, Name);
  return a ? DecodeXMLText(Line.substr(a->From, a->To - a->From)) : std::string();
}

// ---- numbers ----

// The 1-based position just after Key in S, or 0 (no number is read there).
int32_t After(std::string_view S, std::string_view Key, size_t From = 0) {
  const size_t k = S.find(Key, From);
  return k == std::string_view::npos ? 0 : static_cast<int32_t>(k + Key.size() + 1);
}

double FPNum(std::string_view S, int32_t Pos, bool AllowExp, int32_t DecPMode) {
  return Pos >= 1 ? ScanFPNum(S, AllowExp, DecPMode, Pos) : 0.0;
}
int32_t Decimal(std::string_view S, int32_t Pos) { return Pos >= 1 ? ScanDecimal(S, Pos) : 0; }

// Calls Item with the text between each "[" and the "]" that follows it and
// its 0-based number; returns how many there were.
template <class Fn>
int32_t ForEachBracket(std::string_view S, const Fn& Item) {
  int32_t count = 0;
  for (size_t i = 0;;) {
    const size_t a = S.find('[', i);
    if (a == std::string_view::npos) break;
    const size_t b = S.find(']', a + 1);
    if (b == std::string_view::npos) break;
    Item(S.substr(a + 1, b - a - 1), count++);
    i = b + 1;
  }
  return count;
}

// ---- inputs ----

// Both inputs give a line without the CR and LF characters at its end.
void TrimLineEnd(std::string& S) {
  while (!S.empty() && (S.back() == '\r' || S.back() == '\n')) S.pop_back();
}
// Lines until the root element, then the body as a stream: a text file hands
// over the rest of its lines (each with its line end, so that a tag cut off by
// the end of the file stays incomplete).

struct TFileInput {
  explicit TFileInput(TTextFile& AF) : F(AF) {}
  TTextFile& F;
  TStringStream Rest;
  bool NextLine(std::string& S) {
    if (F.Eof()) return false;
    F.ReadLn(S);
    TrimLineEnd(S);
    return true;
  }
  TStream& Body() {
    std::string text, line;
    while (!F.Eof()) {
      F.ReadLn(line);
      text += line;
      text += "\r\n";
    }
    Rest.WriteString(text);
    Rest.Seek(0, soBeginning);
    return Rest;
  }
};

struct TStreamInput {
  TStream& S;
  bool NextLine(std::string& Line) {
    if (S.Position() >= S.Size()) return false;
    bool eos = false;
    Line = ReadLnStream(S, eos, 0);
    TrimLineEnd(Line);
    return true;
  }
  TStream& Body() { return S; }
};

// Whether nothing but blanks, tabs and line ends is left; the position stays.
bool AtEnd(TStream& S) {
  const int64_t at = S.Position();
  char c = 0;
  bool end = true;
  while (S.Read(&c, 1) == 1)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      end = false;
      break;
    }
  S.Seek(at, soBeginning);
  return end;
}

enum class TReadOutcome { NotFound, Read, Failed };

using TMessageFn = std::string (*)(const void* Ctx, std::string_view Reason);

// The reading shared by the control and ParseCalibData.  Root attributes of
// root lines go into Rec and Model as they are met; the body is read into a
// copy and goes into Rec only when it is read to its end (Read).  Failed:
// input ended early or holds more than a calibration can; Rec and Model are
// then as on entry.  The two format errors raise EQELGeoMapError with the
// text Message builds.
template <class Input>
TReadOutcome ReadCalibration(Input& In, std::string_view DataID, bool ControlReader, TMessageFn Message,
                             const void* Ctx, TCalibData& Rec, TCalibModel& Model) {
  const std::string id = LowerCase(StripLTBlanks(DataID));
  const TCalibData entryRec = Rec;
  const TCalibModel entryModel = Model;
  std::string line;
  bool found = false;
  while (!found && In.NextLine(line)) {
    const std::string lower = LowerCase(line);
    const size_t root = lower.find("<geomap");
    if (root == std::string::npos || lower.find("qelvantor") == std::string::npos) continue;
    // Lower-casing keeps every byte in its place: the caption's case comes
    // from the line as it is.
    const std::vector<TAttrSpan> attrs = TagAttributes(lower, root + 7);
    found = id.empty() || StripLTBlanks(AttrValue(lower, attrs, "id")) == id;
    Rec.MapFName.clear();
    Rec.Caption.clear();
    const bool hasModel = FindAttr(attrs, "model") != nullptr;
    const std::string model = AttrValue(lower, attrs, "model");
    Model = ControlReader || hasModel ? cmUndefined : cmBiquadraticPn;
    for (size_t m = 0; m < CalibModelNames.size(); ++m)
      if (hasModel && model == CalibModelNames[m]) Model = static_cast<TCalibModel>(m);
    Rec.MapFName = AttrValue(lower, attrs, "map");
    Rec.Caption = AttrValue(line, attrs, "caption");
  }
  if (!found) return TReadOutcome::NotFound;

  TCalibData t;
  if (ControlReader) {
    t.UTMZone = -1;  // as ClearCalibData leaves it
  } else {
    t = Rec;
    t.NumCalLines = 0;
  }
  t.MapFName = Rec.MapFName;
  t.Caption = Rec.Caption;
  const auto fail = [&] {
    Rec = entryRec;
    Model = entryModel;
    return TReadOutcome::Failed;
  };
  const auto mismatch = [&] {
    return EQELGeoMapError(Message(Ctx, "specified number of calibration points and actual number does not match"));
  };
  TStream& body = In.Body();
  std::string attr, content;
  bool complete;
  // A format error leaves Rec and Model as they were, as a failure does.
  try {
    for (;;) {
      if (AtEnd(body)) return fail();
      const int32_t tag = ReadNextTagInStream(body, GeoMapXMLTags, attr, content, complete);
      // The end of the input before "</geomap>" (or inside it, or inside any
      // element, before its text is judged) is a cut file; an element outside
      // the table ends the reading.
      if (!complete) return fail();
      if (tag == 1) break;
      if (tag == 15) {
        if (AtEnd(body)) return fail();
        break;
      }
      switch (tag) {
        case 2: {
          if (t.NumCalLines >= MaxCalLines) return fail();
          TCalibLine& l = t.CalLines[static_cast<size_t>(t.NumCalLines++)];
          size_t a, b;
          const std::string type = ValueSpan(attr, "type=\"", a, b) ? attr.substr(a, b - a) : std::string();
          const std::string ltype = LowerCase(type);
          if (ltype != "parallel" && ltype != "meridian")
            throw EQELGeoMapError(Message(Ctx, "invalid type of graticule line: type=\"" + type + "\""));
          l = TCalibLine{};
          l.LineType = ltype == "parallel" ? gtlParallel : gtlMeridian;
          l.LineValue = FPNum(attr, After(attr, "value=\""), true, 3);
          const int32_t npoints = Decimal(attr, After(attr, "npoints=\""));
          const int32_t count = ForEachBracket(content, [&](std::string_view p, int32_t k) {
            if (k < MaxCalLinePoints) l.CalPoints[static_cast<size_t>(k)] = {Decimal(p, 1), Decimal(p, After(p, ","))};
          });
          if (count != npoints) throw mismatch();
          if (count > MaxCalLinePoints) return fail();
          l.NumPoints = count;
          if (ControlReader && count < 3) --t.NumCalLines;
          break;
        }
        case 3: {
          ForEachBracket(content, [&](std::string_view p, int32_t k) {
            if (k >= 4) return;
            const size_t comma = p.find(',');
            const std::string_view lat = p.substr(0, comma);
            t.Corners[static_cast<size_t>(k)] = {FPNum(lat, 1, true, 3),
                                                 comma == std::string_view::npos
                                                     ? 0.0
                                                     : FPNum(p, static_cast<int32_t>(comma + 2), true, 3)};
          });
          break;
        }
        case 4: t.Resolution = FPNum(content, 1, true, 3); break;
        case 8: {
          const int32_t npoints = Decimal(attr, After(attr, "npoints=\""));
          const int32_t count = ForEachBracket(content, [&](std::string_view p, int32_t k) {
            if (k >= MaxCalQuads) return;
            TCalQuad& q = t.CalQuads[static_cast<size_t>(k)];
            // Each number is read after the comma that ends the one before.
            const auto comma = [p](int32_t pos) { return pos >= 1 ? After(p, ",", static_cast<size_t>(pos - 1)) : 0; };
            int32_t pos = 1;
            q.Latitude = ScanFPNum(p, false, 1, pos);
            pos = comma(pos);
            q.Longitude = pos >= 1 ? ScanFPNum(p, false, 1, pos) : 0.0;
            pos = comma(pos);
            q.MapX = pos >= 1 ? ScanDecimal(p, pos) : 0;
            pos = comma(pos);
            q.MapY = pos >= 1 ? ScanDecimal(p, pos) : 0;
          });
          if (count != npoints) throw mismatch();
          if (count > MaxCalQuads) return fail();
          t.NumCalQuads = count;
          break;
        }
        case 12: t.UTMZone = Decimal(content, 1); break;
        case 13: t.UTMSouth = LowerCase(StripLTBlanks(content)) == "true"; break;
        case 14: {
          const int32_t ix = StringIx(content, true, GeoEllipsoidId);
          t.Ellipsoid = ix >= 1 ? static_cast<TGeoEllipsoid>(ix - 1) : gelWGS84;
          break;
        }
        default: break;  // other elements of the map's files
      }
    }
  } catch (const EQELGeoMapError&) {
    fail();
    throw;
  }
  Rec = std::move(t);
  return TReadOutcome::Read;
}

std::string ComponentText(const void* Ctx, std::string_view Reason) {
  return ComponentMessage(static_cast<const TComponent*>(Ctx), Reason);
}

std::string ParseMessage(const void*, std::string_view Reason) { return "ParseCalibData: " + std::string(Reason); }

template <class Input>
bool Parse(Input& In, std::string_view DataID, TCalibData& CalData, TCalibModel& CalibModel) {
  return ReadCalibration(In, DataID, false, ParseMessage, nullptr, CalData, CalibModel) == TReadOutcome::Read;
}

// ---- writing ----

std::string CornerText(double Lat, double Long) { return "[" + strff(Lat, 1, 5) + "," + strff(Long, 1, 5) + "] "; }

// Stream: the stream form (always resolution and calquads; no zone, no ellipsoid).
template <class Sink>
void WriteCalib(const Sink& Line, bool CreateHeader, std::string_view DataID, const TCalibData& d,
                TCalibModel Model, bool Stream) {
  if (CreateHeader) Line("<?xml version=\"1.0\"?>");
  Line("");
  Line("<!-- TGeoMap Calibration / Qel Component Suite -->");
  const std::string_view model = CalibModelNames[Model <= cmUndefined ? Model : cmUndefined];
  Line("<geomap sig=\"Qelvantor\" vers=\"1.0\" id=\"" + geomap::EncodeAttrText(DataID) + "\" model=\"" +
       std::string(model) + "\" map=\"" + geomap::EncodeAttrText(d.MapFName) + "\" caption=\"" +
       geomap::EncodeAttrText(d.Caption) + "\">");
  Line("<corners>");
  std::string s;
  for (const TCoords& c : d.Corners) s += CornerText(c.Latit, c.Longit);
  Line(s);
  Line("</corners>");
  if (Stream || d.Resolution > 0) Line("<resolution>" + strff(d.Resolution, 1, 3) + "</resolution>");
  if (!Stream) {
    if (d.UTMZone >= 1 && d.UTMZone <= 60) {
      Line("<utmzone>" + std::to_string(d.UTMZone) + "</utmzone>");
      Line(std::string("<utmsouth>") + (d.UTMSouth ? "TRUE" : "FALSE") + "</utmsouth>");
    }
    const size_t e = d.Ellipsoid < GeoEllipsoidCount ? d.Ellipsoid : gelWGS84;
    Line("<ellipsoid>" + std::string(GeoEllipsoidId[e]) + "</ellipsoid>");
  }
  const int32_t nl = std::clamp(d.NumCalLines, 0, MaxCalLines);
  for (int32_t i = 0; i < nl; ++i) {
    const TCalibLine& l = d.CalLines[static_cast<size_t>(i)];
    const int32_t np = std::clamp(l.NumPoints, 0, MaxCalLinePoints);
    Line(std::string("<calline type=\"") + (l.LineType == gtlParallel ? "parallel" : "meridian") + "\" value=\"" +
         FloatToStr(l.LineValue) + "\" npoints=\"" + std::to_string(np) + "\">");
    s.clear();
    for (int32_t k = 0; k < np; ++k) {
      const TPoint p = l.CalPoints[static_cast<size_t>(k)];
      s += "[" + std::to_string(p.X) + "," + std::to_string(p.Y) + "] ";
    }
    Line(s);
    Line("</calline>");
  }
  const int32_t nq = std::clamp(d.NumCalQuads, 0, MaxCalQuads);
  if (Stream || nq > 0) {
    Line("<calquads npoints=\"" + std::to_string(nq) + "\">");
    s.clear();
    for (int32_t k = 0; k < nq; ++k) {
      const TCalQuad& q = d.CalQuads[static_cast<size_t>(k)];
      s += "[" + strff(q.Latitude, 1, 5) + "," + strff(q.Longitude, 1, 5) + "," + std::to_string(q.MapX) + "," +
           std::to_string(q.MapY) + "] ";
    }
    Line(s);
    Line("</calquads>");
  }
  Line("</geomap>");
}

}  // namespace

// ---- free routines -----------------------------------------------------------------------

void WriteRawCalDataToOpenXMLFile(TTextFile& F, bool CreateHeader, std::string_view DataID,
                                  const TCalibData& CalData, TCalibModel CalibModel) {
  WriteCalib([&F](const std::string& s) { F.WriteLn(s); }, CreateHeader, DataID, CalData, CalibModel, false);
}

bool ParseCalibData(const std::string& FName, std::string_view DataID, TCalibData& CalData,
                    TCalibModel& CalibModel) {
  TTextFile f(FName);
  try {
    f.Reset();
  } catch (const EInOutError&) {
    return false;
  }
  TFileInput in(f);
  return Parse(in, DataID, CalData, CalibModel);
}

bool ParseCalibData(TStream* InStream, std::string_view DataID, TCalibData& CalData, TCalibModel& CalibModel) {
  if (!InStream) return false;
  TStreamInput in{*InStream};
  return Parse(in, DataID, CalData, CalibModel);
}

// ---- the control ---------------------------------------------------------------------------

void TGeoMap::WriteCalDataToOpenXMLFile(TTextFile& F, bool CreateHeader, std::string_view DataID) {
  CalcExtentsAndResolution();
  FCalibData.MapFName = FMapImgName;
  WriteRawCalDataToOpenXMLFile(F, CreateHeader, DataID, FCalibData, FCalibModel);
}

void TGeoMap::SaveCalDataAsXML(const std::string& FileName, std::string_view DataID) {
  TTextFile f(FileName);
  f.Rewrite();
  WriteCalDataToOpenXMLFile(f, true, DataID);
  f.Close();
}

void TGeoMap::SaveCalDataAsXML(TStream& OutStream, std::string_view DataID) {
  CalcExtentsAndResolution();
  FCalibData.MapFName = FMapImgName;
  WriteCalib([&OutStream](const std::string& s) { WriteLnStream(OutStream, s); }, true, DataID, FCalibData,
             FCalibModel, true);
}

template <class Input>
bool TGeoMap::ReadCalData(Input& In, std::string_view DataID) {
  TCalibData rec = FCalibData;
  TCalibModel model = FCalibModel;
  switch (ReadCalibration(In, DataID, true, ComponentText, this, rec, model)) {
    case TReadOutcome::NotFound:
      // Root lines of other ids leave their attributes, as they always did.
      FCalibModel = model;
      FCalibData.MapFName = rec.MapFName;
      FCalibData.Caption = rec.Caption;
      return false;
    case TReadOutcome::Failed: return false;
    case TReadOutcome::Read: break;
  }
  // A map image that cannot be loaded, or a fit that raises, leaves the
  // calibration and the image as they were.
  const TCalibData oldData = FCalibData;
  const TCalibModel oldModel = FCalibModel;
  auto oldGrat = std::make_unique<TMatrix>(nullptr);
  oldGrat->Assign(FGratMat.get());
  const auto oldFitted = FGratFitted;
  const auto oldPars = std::tuple(FEquRectSPPL, FEquRectPLSP, FCalParsPLSP, FCalParsSPPL, FMillercylPar, FConicPars);
  const std::string oldImgName = FMapImgName;
  const int32_t oldW = FMapImgWidth, oldH = FMapImgHeight;
  const TPoint oldTopLeft = FTopLeft;
  std::unique_ptr<TBitmap> oldImage;
  bool result;
  try {
    ClearCalibData();
    SetCalibData(rec);
    FCalibModel = model;
    result = RecalcGratMat();
    if (!FCalibData.MapFName.empty()) LoadMapImage(FCalibData.MapFName, oldImage);
    FitModel();
  } catch (...) {
    FCalibData = oldData;
    FCalibModel = oldModel;
    FGratMat = std::move(oldGrat);
    FGratFitted = oldFitted;
    std::tie(FEquRectSPPL, FEquRectPLSP, FCalParsPLSP, FCalParsSPPL, FMillercylPar, FConicPars) = oldPars;
    FMapImgName = oldImgName;
    FMapImgWidth = oldW;
    FMapImgHeight = oldH;
    FTopLeft = oldTopLeft;
    if (oldImage) {
      GrafBmp = std::move(oldImage);
      FCacheMag = 0;
    }
    Paint();
    throw;
  }
  Paint();
  return result;
}

bool TGeoMap::ReadCalDataFromOpenXMLFile(TTextFile& F, std::string_view DataID) {
  TFileInput in(F);
  return ReadCalData(in, DataID);
}

bool TGeoMap::LoadCalDataFromXML(const std::string& FName, std::string_view DataID) {
  TTextFile f(FName);
  try {
    f.Reset();
  } catch (const EInOutError&) {
    return false;
  }
  return ReadCalDataFromOpenXMLFile(f, DataID);
}

bool TGeoMap::LoadCalDataFromXML(TStream* InStream, std::string_view DataID) {
  if (!InStream) return false;
  TStreamInput in{*InStream};
  return ReadCalData(in, DataID);
}

}  // namespace qel
