// TKohonen: the XML form of a map, its writers and its readers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qel/analysis/Qel_kohonen.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/numerics/detail/MatrixText.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

using KTag = TKohonenXMLTag;

// Content and Attr go in unchanged, so the caller escapes markup beforehand and Attr brings its
// own leading blank: xmlSizeX with "3" gives "  <sizex>3</sizex>". The name is looked up by the
// enum's value, so TKohonenXMLTag and KohonenXMLTagNames must keep the same order.
std::string Element(KTag t, const std::string& Content, const std::string& Attr = {}) {
  const std::string name(KohonenXMLTagNames[static_cast<size_t>(t)]);
  return "  <" + name + Attr + ">" + Content + "</" + name + ">";
}

// The blank-separated numbers of Text; false unless there are exactly Count
// and each is a number as the writers write them.
bool Numbers(std::string_view Text, size_t Count, std::vector<double>& Out) {
  // Out doubles as scratch space: after a false result it holds the numbers read up to that point,
  // so callers use it only on true.
  Out.clear();
  size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && (Text[i] == ' ' || Text[i] == '\t')) ++i;
    // Trailing blanks end here, before an empty token could be taken for a bad number.
    if (i == Text.size()) break;
    const size_t j = Text.find_first_of(" \t", i);
    const std::string_view tok = Text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    double x;
    // The count is tested before the token is parsed, so a surplus number stops the scan at once:
    // with Count 2, "1 2 3" fails at "3" and Out never grows beyond Count.
    if (Out.size() == Count || !detail::ReadValue(tok, x)) return false;
    Out.push_back(x);
    i = j == std::string_view::npos ? Text.size() : j;
  }
  return Out.size() == Count;
}

// A whole decimal integer (blanks around it allowed).
bool Integer(std::string_view Text, int32_t& Value) { return TryStrToInt(StripLTBlanks(Text), Value); }

// The 1-based index in the attribute Name="..."; 0 when it is missing or no
// integer.
int32_t Index(std::string_view Attr, std::string_view Name) {
  int32_t v = 0;
  // 0 lies below every 1-based range, so the callers' range tests also reject an attribute that is
  // missing or malformed.
  return Integer(ScanForXMLAttrib(Attr, Name), v) ? v : 0;
}

// LowerID must already be in lower case, since only the line is converted here; ReadXml prepares
// it once before its search.
bool IsStartLine(std::string_view Line, const std::string& LowerID) {
  const std::string line = LowerCase(Line);
  const size_t at = line.find("<kohonen");
  if (at == std::string::npos) return false;
  return LowerID.empty() || detail::XmlIdIs(line, at, LowerID);
}

using TLineSink = std::function<void(const std::string&)>;

// The unit's answer to storage that cannot be had.
void NoMemory() { throw EOutOfMemory("Out of memory"); }

}  // namespace

// Line receives one complete line at a time, without a line end. The three sizes must be written
// before the means and cells, because ReadXml allocates its arrays at the first of those and
// refuses a size after that.
template <class Sink>
void TKohonen::WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const {
  if (CreateHeader) Line("<?xml version=\"1.0\"?>");
  // ReadXml passes the id it looks for through the same BlankedID, so an id with control
  // characters is still found.
  Line("<kohonen sig=\"Qelvantor\" vers=\"1.0\" id=\"" + EncodeXMLEntities(detail::BlankedID(DataID)) + "\">");
  Line(Element(KTag::xmlSizeX, IntToStr(FSizeX)));
  Line(Element(KTag::xmlSizeY, IntToStr(FSizeY)));
  Line(Element(KTag::xmlNrInsens, IntToStr(FNrInSens)));
  Line(Element(KTag::xmlComment, EncodeXMLEntities(detail::BlankedID(FComment))));
  Line(Element(KTag::xmlMaxNeighb, IntToStr(FMaxNeighb)));
  Line(Element(KTag::xmlMaxSteps, IntToStr(FMaxSteps)));
  Line(Element(KTag::xmlMaxAlpha, detail::ValueText(FMaxAlpha)));
  Line(Element(KTag::xmlCurStep, IntToStr(FCurStep)));
  Line(Element(KTag::xmlCyclic, FCyclic ? "true" : "false"));
  for (int32_t i = 1; i <= FNrInSens; ++i)
    Line(Element(KTag::xmlMeanStdDev, detail::ValueText(FMeanVec[i - 1]) + " " + detail::ValueText(FStdDevVec[i - 1]),
                 " ix=\"" + IntToStr(i) + "\""));
  for (int32_t ix = 1; ix <= FSizeX; ++ix)
    for (int32_t iy = 1; iy <= FSizeY; ++iy) {
      std::string w;
      for (int32_t k = 0; k < FNrInSens; ++k) {
        if (k) w += ' ';
        // The weight is written as stored, in standardised units, and not through GetWeight;
        // together with the means and deviations above it restores the same map.
        w += detail::ValueText(FKohMat[At(ix, iy) + static_cast<size_t>(k)]);
      }
      Line(Element(KTag::xmlCell, w, " ix=\"" + IntToStr(ix) + "\" iy=\"" + IntToStr(iy) + "\""));
    }
  Line("</kohonen>");
}

// Works in two phases: it first looks for the start line line by line, then takes element after
// element into local variables until the end tag commits them. Every earlier return leaves the
// members untouched.
template <class Input>
bool TKohonen::ReadXml(const Input& In, std::string_view DataID) {
  const std::string id = LowerCase(StripLTBlanks(detail::BlankedID(DataID)));
  std::string line;
  bool found = false;
  while (!found && In.NextLine(line)) found = IsStartLine(line, id);
  if (!found) return false;

  // Everything goes to temporaries; the map changes only at a complete end.
  int32_t sx = 0, sy = 0, nin = 0, maxNeighb = FMaxNeighb, maxSteps = FMaxSteps, curStep = FCurStep;
  // The parameters start from the map's present values, so one whose element is absent from the
  // input stays as it was; the sizes start at 0, which means not yet read.
  double maxAlpha = FMaxAlpha;
  bool cyclic = FCyclic, sized = false;
  std::string comment = FComment;
  std::vector<double> weights, means, devs, values;
  std::vector<bool> cellSeen, inputSeen;
  size_t cellsLeft = 0, inputsLeft = 0;
  std::string attr, content;
  bool complete;
  for (;;) {
    const auto tag = static_cast<KTag>(In.NextTag(attr, content, complete));
    if (!complete) return false;  // the input ended inside the element
    switch (tag) {
      case KTag::xmlSizeX:
      case KTag::xmlSizeY:
      case KTag::xmlNrInsens: {
        int32_t v;
        // Once sized is set the arrays have their final lengths, and a later size would no longer
        // fit them. Before that, a repeated size replaces the earlier one.
        if (sized || !Integer(content, v) || v < 1) return false;
        (tag == KTag::xmlSizeX ? sx : tag == KTag::xmlSizeY ? sy : nin) = v;
        break;
      }
      case KTag::xmlComment: comment = content; break;
      case KTag::xmlMaxNeighb:
        if (!Integer(content, maxNeighb)) return false;
        break;
      case KTag::xmlMaxSteps:
        if (!Integer(content, maxSteps)) return false;
        break;
      case KTag::xmlCurStep:
        if (!Integer(content, curStep)) return false;
        break;
      case KTag::xmlMaxAlpha:
        if (!Numbers(content, 1, values)) return false;
        maxAlpha = values[0];
        break;
      case KTag::xmlCyclic: {
        const std::string v = LowerCase(StripLTBlanks(content));
        if (v != "true" && v != "false") return false;
        cyclic = v == "true";
        break;
      }
      case KTag::xmlCell:
      case KTag::xmlMeanStdDev: {
        // The first cell or mean, whichever comes first, fixes the sizes and allocates everything.
        if (!sized) {
          // The sizes come first; every weight takes at least two bytes.
          if (sx < 1 || sy < 1 || nin < 1) return false;
          const int64_t cells = int64_t{sx} * sy;
          // Keeps a short input with huge sizes from causing a huge allocation. Dividing avoids
          // the overflow that cells * nin could have: with 100 bytes and nin 4 the limit is 100 /
          // 2 / 4 = 12 cells, so 3 x 4 passes and 13 x 1 fails.
          if (cells > In.Bytes / 2 / nin) return false;
          weights.assign(static_cast<size_t>(cells * nin), 0.0);
          cellSeen.assign(static_cast<size_t>(cells), false);
          means.assign(static_cast<size_t>(nin), 0.0);
          devs.assign(static_cast<size_t>(nin), 1.0);
          inputSeen.assign(static_cast<size_t>(nin), false);
          cellsLeft = static_cast<size_t>(cells);
          inputsLeft = static_cast<size_t>(nin);
          sized = true;
        }
        const int32_t ix = Index(attr, "ix");
        if (tag == KTag::xmlMeanStdDev) {
          // The range tests must stand before inputSeen[ix - 1], which would otherwise be read out
          // of bounds.
          if (ix < 1 || ix > nin || inputSeen[ix - 1] || !Numbers(content, 2, values)) return false;
          inputSeen[ix - 1] = true;
          --inputsLeft;
          means[ix - 1] = values[0];
          devs[ix - 1] = values[1];
        } else {
          const int32_t iy = Index(attr, "iy");
          if (ix < 1 || ix > sx || iy < 1 || iy > sy || !Numbers(content, static_cast<size_t>(nin), values))
            return false;
          // The same layout as At, but computed with sy and nin because the members still hold the
          // old sizes. With sy 2 and nin 4, cell (2, 1) has index 2 and its weights start at 8.
          const size_t cell = static_cast<size_t>(ix - 1) * static_cast<size_t>(sy) + static_cast<size_t>(iy - 1);
          if (cellSeen[cell]) return false;
          cellSeen[cell] = true;
          --cellsLeft;
          std::copy(values.begin(), values.end(), weights.begin() + static_cast<std::ptrdiff_t>(cell * nin));
        }
        break;
      }
      case KTag::xmlEndKohonen: {
        // As duplicates were refused, both counters at 0 prove that each cell and each input came
        // exactly once.
        if (!sized || cellsLeft || inputsLeft) return false;
        // The last step that needs storage comes before the first member is changed; what follows
        // only moves or copies plain values, so a lack of memory cannot leave the map half
        // replaced.
        auto data = std::make_unique<TMatrix>(nullptr);
        data->Resize(nin, 1);
        FSizeX = sx, FSizeY = sy, FNrInSens = nin, FNrTrnObj = 1;
        FComment = std::move(comment);
        FMaxNeighb = maxNeighb, FMaxSteps = maxSteps, FMaxAlpha = maxAlpha, FCurStep = curStep;
        FCyclic = cyclic;
        FKohMat = std::move(weights);
        FMeanVec = std::move(means);
        FStdDevVec = std::move(devs);
        // The rests belong to the means just replaced and have no element in the XML form; ApplyIt
        // takes missing ones as 0.
        FMeanRest.clear();
        FDataMat = std::move(data);
        return true;
      }
      default: return false;  // an unknown tag, or the input ended
    }
  }
}

void TKohonen::WriteToXMLStream(TStream& OutStream, bool CreateHeader, std::string_view DataID) const {
  detail::Entry(NoMemory, [&] {
    WriteXml([&OutStream](const std::string& s) { WriteLnStream(OutStream, s); }, CreateHeader, DataID);
  });
}

void TKohonen::WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID) const {
  detail::Entry(NoMemory, [&] {
    WriteXml([&OutFile](const std::string& s) { OutFile.WriteLn(s); }, CreateHeader, DataID);
    // The file stays open in the caller's hands, so the lines are flushed here and do not wait for
    // a later Close.
    OutFile.Flush();
  });
}

void TKohonen::SaveAsXMLFile(const std::string& FName, std::string_view DataID) const {
  detail::Entry(NoMemory, [&] {
    TTextFile f(FName);
    f.Rewrite();
    WriteToOpenXMLFile(f, true, DataID);
    f.Close();
  });
}

bool TKohonen::ReadFromXMLStream(TStream* InStream, std::string_view DataID) {
  return detail::Entry(NoMemory, [&] {
    // The test for nullptr comes first, so a missing stream gives false without being
    // dereferenced.
    return InStream && ReadXml(detail::XmlInputOf(*InStream, KohonenXMLTagNames), DataID);
  });
}

bool TKohonen::ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID) {
  return detail::Entry(NoMemory, [&] { return ReadXml(detail::XmlInputOf(InFile, KohonenXMLTagNames), DataID); });
}

bool TKohonen::LoadFromXMLFile(const std::string& FName, std::string_view DataID) {
  return detail::Entry(NoMemory, [&] {
    TTextFile f(FName);
    // Only the opening is covered: a file that cannot be opened counts as no map found, while the
    // reading below runs outside this handler.
    try {
      f.Reset();
    } catch (const EInOutError&) {
      return false;
    }
    return ReadFromOpenXMLFile(f, DataID);
  });
}

}  // namespace qel
