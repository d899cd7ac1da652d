// The XML matrix element of the four matrix classes: the tag processing,
// the readers that walk an element and the writers; the number texts of the
// text forms.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>

#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/MatrixText.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace detail {

std::string ValueText(double x) {
  if (x != x) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  // The longest result has a sign, 17 digits, a point and an exponent such as e-308, 24 characters
  // in all, so the conversion cannot run out of room.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17);
  // to_chars writes no terminating zero; the end pointer gives the length.
  return std::string(buf, r.ptr);
}

// Accepts a token only when the whole of it is a number. On false, x may still have been written,
// as with "1.5abc", so a caller must not use it then.
bool ReadValue(std::string_view Token, double& x) {
  if (Token == "NAN") {
    x = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (Token == "INF" || Token == "-INF") {
    x = Token[0] == '-' ? -INFINITY : INFINITY;
    return true;
  }
  // from_chars would also take a bare "inf" or "nan" in any letter case; this test leaves such
  // words, and the empty token, to the caller.
  if (Token.empty() || !(Token[0] == '-' || Token[0] == '.' || (Token[0] >= '0' && Token[0] <= '9'))) return false;
  const auto r = std::from_chars(Token.data(), Token.data() + Token.size(), x, std::chars_format::general);
  // Both conditions are needed: the error code catches a value out of range such as 1e999, the end
  // pointer catches trailing text.
  return r.ec == std::errc() && r.ptr == Token.data() + Token.size();
}

// Both functions hold S by reference, so the stream must outlive the returned input, and lines and
// tags are taken from the same advancing position. The last member is the number of bytes still
// ahead; the ReadXml routines use it as the limit for the declared number of elements.
TXmlInput XmlInputOf(TStream& S, std::span<const std::string_view> TagNames) {
  return {[&S](std::string& line) {
            if (S.Position() >= S.Size()) return false;
            bool eos;
            line = ReadLnStream(S, eos, 0);
            return true;
          },
          [&S, TagNames](std::string& attr, std::string& content, bool& complete) {
            return ReadNextTagInStream(S, TagNames, attr, content, complete);
          },
          S.Size() - S.Position()};
}

TXmlInput XmlInputOf(TTextFile& F, std::span<const std::string_view> TagNames) {
  std::error_code ec;
  // This is the size of the whole file, even if part of it has been read already, so the limit is
  // at least as wide as what remains. The error code form does not throw for a failing size query;
  // the limit then becomes the largest int64_t, which in effect is none.
  const auto size = std::filesystem::file_size(NativePath(F.FileName()), ec);
  return {[&F](std::string& line) {
            if (F.Eof()) return false;
            line = F.ReadLn();
            return true;
          },
          [&F, TagNames](std::string& attr, std::string& content, bool& complete) {
            return ReadNextTagInTextFile(F, TagNames, attr, content, complete);
          },
          ec ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(size)};
}

// Both texts must be in lower case already, as the comparison is exact. The first id attribute at
// or after From decides. Entities are decoded before the blanks are stripped, so the id is
// compared in the form it had before WriteStart encoded it.
bool XmlIdIs(std::string_view LowerLine, size_t From, std::string_view LowerID) {
  const size_t open = LowerLine.find("id=\"", From);
  if (open == std::string_view::npos) return false;
  const size_t close = LowerLine.find('"', open + 4);
  if (close == std::string_view::npos) return false;
  // The 4 is the length of id=" with its quote. With open at 20 and close at 26 the id starts at
  // 24 and has 26 - 20 - 4 = 2 characters.
  return StripLTBlanks(DecodeXMLEntities(LowerLine.substr(open + 4, close - open - 4))) == LowerID;
}

}  // namespace detail

namespace {

// ---- reading tags ----

int32_t CountOf(std::string_view Content) {
  // Scan positions count from 1, so this is the first character of the content.
  int32_t pos = 1;
  return ScanDecimal(Content, pos);
}

// The index in the attribute Name="..." (its first occurrence); 0 without it.
int32_t IndexOf(std::string_view Attr, std::string_view Name) {
  // The key includes the equals sign and the opening quote, so the scan can start directly at the
  // first digit.
  const std::string key = std::string(Name) + "=\"";
  const size_t at = Attr.find(key);
  // Cell indices start at 1, so 0 cannot be mistaken for a real one.
  if (at == std::string_view::npos) return 0;
  // find counts from 0 and the scan from 1, hence the extra 1. In an attribute text of one blank
  // followed by ix="12", the key is found at 1 and is 4 long, so pos is 6, the place of the digit
  // 1.
  int32_t pos = static_cast<int32_t>(at + key.size()) + 1;
  return ScanDecimal(Attr, pos);
}

// A cell value of the double classes: exact for the texts the writers make,
// otherwise as ScanFPNum reads it (dot only, exponent allowed).
double CellValue(std::string_view Content) {
  double x;
  const std::string token = StripLTBlanks(Content);
  // x has no value until ReadValue succeeds, and it is read only in that case. The fallback below
  // scans the unstripped content from its first character.
  if (detail::ReadValue(token, x)) return x;
  int32_t pos = 1;
  return ScanFPNum(Content, true, 1, pos);
}

// The number of elements the counts declare (negative counts as 0), or -1
// beyond Limit.
int64_t Declared(std::initializer_list<int32_t> Counts, int64_t Limit) {
  // n stays at least 1 inside the loop, so the division by it is valid.
  int64_t n = 1;
  for (int32_t c : Counts) {
    if (c <= 0) return 0;
    // Dividing the limit rather than multiplying first keeps n from overflowing. With limit 100
    // and counts 10 and 20, the first passes and makes n 10; then 20 exceeds 100 / 10 and the
    // answer is -1. The counts are taken in order, so one beyond the limit answers -1 even if a
    // zero follows.
    if (c > Limit / n) return -1;
    n *= c;
  }
  return n <= Limit ? n : -1;
}

// The tag processing the matrix classes share.  The counts of Dims
// dimensions are recorded (2 columns and rows, 3 also layers, 4 also time
// slots); the first cell, or the end tag when no cell came, applies them
// first through Apply, unless they declare more than Limit elements; every
// cell goes to Store.
template <class ApplyFn, class StoreFn>
int32_t ProcessMatrixTag(TMatXmlTag Tag, std::string_view Attr, std::string_view Cont, int Dims, bool& FirstCell,
                         TMatXmlCounts& Counts, int64_t Limit, ApplyFn Apply, StoreFn Store) {
  // Answers 0 to go on, 1 at the end of the element and -1 to give up, which is what WalkElement
  // expects from its Process. A count that a class has no dimension for is skipped without an
  // error.
  switch (Tag) {
    case xmlMatNumCols: Counts.Cols = CountOf(Cont); return 0;
    case xmlMatNumRows: Counts.Rows = CountOf(Cont); return 0;
    case xmlMatNumLayers:
      if (Dims >= 3) Counts.Layers = CountOf(Cont);
      return 0;
    case xmlMatNumTimeSlots:
      if (Dims >= 4) Counts.TimeSlots = CountOf(Cont);
      return 0;
    case xmlMatCell:
    case xmlMatEnd:
      // The size is applied once, so the counts have to come before the first cell; a later one is
      // recorded but resizes nothing. An element without cells still gets its size here, from the
      // end tag.
      if (FirstCell) {
        FirstCell = false;
        // Dimensions the class lacks enter the product as 1, so they do not alter it. The check
        // comes before Apply, so that counts larger than the input could fill do not lead to an
        // allocation.
        if (Declared({Counts.Cols, Counts.Rows, Dims >= 3 ? Counts.Layers : 1, Dims >= 4 ? Counts.TimeSlots : 1},
                     Limit) < 0)
          return -1;
        Apply();
      }
      if (Tag == xmlMatEnd) return 1;
      Store(Attr, Cont);
      return 0;
    case xmlInvalid: return -1;
    // Any other known tag is passed over and the walk continues.
    default: return 0;
  }
}

// ---- walking an element ----

// Whether a line starts the matrix element under the library's signature
// rule: "<matrix" and the signature word, and the requested id when one is
// asked for (outer blanks and letter case do not count).
bool IsStartLine(std::string_view Line, const std::string& LowerID) {
  // Everything is looked for in one line, so the tag, the signature and the id must stand together
  // on it, as WriteStart puts them. LowerID must come in lower case and without outer blanks.
  const std::string line = LowerCase(Line);
  if (line.find("<matrix") == std::string::npos || line.find("qelvantor") == std::string::npos) return false;
  return LowerID.empty() || detail::XmlIdIs(line, 0, LowerID);
}

// Finds the element, then hands its tags to Process until it answers 1
// (true) or -1 (false).
bool WalkElement(detail::TXmlInput In, std::string_view DataID,
                 const std::function<int32_t(TMatXmlTag, std::string_view, std::string_view)>& Process) {
  // The id goes through the same BlankedID as in WriteStart, so a requested id and a written one
  // are compared in the same form. If the result is empty, the first matrix element matches.
  const std::string id = LowerCase(StripLTBlanks(detail::BlankedID(DataID)));
  std::string line;
  bool found = false;
  while (!found && In.NextLine(line)) found = IsStartLine(line, id);
  // The search reads forward only: lines before the element are used up, and without a match the
  // input has been read to its end.
  if (!found) return false;
  std::string attr, content;
  bool complete;
  for (;;) {
    const int32_t tag = In.NextTag(attr, content, complete);
    if (!complete) return false;  // the input ended inside the element
    // The tag number is the index into the name table given to XmlInputOf, and the cast relies on
    // TMatXmlTag having the same order as that table.
    const int32_t r = Process(static_cast<TMatXmlTag>(tag), attr, content);
    if (r != 0) return r == 1;
  }
}

// ---- writing ----

using TLineSink = std::function<void(const std::string&)>;

// The counts are written ahead of any cell because ProcessMatrixTag sizes the matrix at the first
// cell. CreateHeader is for the first element of a document; further elements in the same output
// go without it.
void WriteStart(const TLineSink& Line, bool CreateHeader, std::string_view DataID,
                std::initializer_list<std::pair<TMatXmlTag, int32_t>> Counts) {
  if (CreateHeader) Line("<?xml version=\"1.0\"?>");
  Line("<matrix sig=\"Qelvantor\" vers=\"1.0\" id=\"" + EncodeXMLEntities(detail::BlankedID(DataID)) + "\">");
  for (const auto& [tag, n] : Counts) {
    // The names come from the table the readers search with, so written and recognised tags cannot
    // drift apart.
    const std::string name(MatXmlTagText[tag]);
    Line("  <" + name + ">" + IntToStr(n) + "</" + name + ">");
  }
}

// The index names must be those the class's ProcessXmlTag looks up. Value goes out without entity
// encoding, which suits the number texts passed here but would not suit free text.
std::string Cell(std::initializer_list<std::pair<const char*, int32_t>> Index, const std::string& Value) {
  std::string s = "  <cell";
  for (const auto& [name, ix] : Index) s += std::string(" ") + name + "=\"" + IntToStr(ix) + "\"";
  return s + ">" + Value + "</cell>";
}

// The sink refers to F and does not own it, so it must not be kept longer than the file. The same
// holds for ToStream and its stream.
TLineSink ToTextFile(TTextFile& F) {
  return [&F](const std::string& s) { F.WriteLn(s); };
}

TLineSink ToStream(TStream& S) {
  return [&S](const std::string& s) { WriteLnStream(S, s); };
}

// Runs Write on a new file; open and write errors go to the caller.
void WriteFile(const std::string& FName, const std::function<void(TTextFile&)>& Write) {
  TTextFile f(FName);
  f.Rewrite();
  Write(f);
  f.Close();
}

// Runs Read on an existing file; false when it cannot be opened.
bool ReadFile(const std::string& FName, const std::function<bool(TTextFile&)>& Read) {
  TTextFile f(FName);
  // Only the opening is guarded. An EInOutError raised later, while Read is running, goes on to
  // the caller and is not turned into false.
  try {
    f.Reset();
  } catch (const EInOutError&) {
    return false;
  }
  return Read(f);
}

}  // namespace

// ---- TMatrix -------------------------------------------------------------------------------

int32_t TMatrix::ProcessXmlTag(TMatXmlTag xmlTag, std::string_view attr, std::string_view cont) {
  return detail::Entry(this, [&] {
    // FirstCell, FXmlCounts and FXmlLimit are members because the tags of one element arrive in
    // separate calls and the state has to last between them.
    return ProcessMatrixTag(
        xmlTag, attr, cont, 2, FirstCell, FXmlCounts, FXmlLimit, [this] { Resize(FXmlCounts.Cols, FXmlCounts.Rows); },
        [this](std::string_view a, std::string_view c) { SetVal(IndexOf(a, "ix"), IndexOf(a, "iy"), CellValue(c)); });
  });
}

// Reads into a separate matrix and takes over its storage only after the end tag was reached, so a
// missing, cut off or refused element leaves this matrix as it was.
template <class Input>
bool TMatrix::ReadXml(const Input& In, std::string_view DataID) {
  TMatrix tmp(nullptr);
  // Without this flag the first cell would be stored before the counts had given the matrix a
  // size.
  tmp.FirstCell = true;
  tmp.FXmlLimit = In.Bytes;
  if (!WalkElement(In, DataID, [&](TMatXmlTag t, std::string_view a, std::string_view c) {
        return tmp.ProcessXmlTag(t, a, c);
      }))
    return false;
  // The allocated size goes along with the storage, since it can differ from the used size and the
  // element offsets depend on it. Changed follows once the new contents are complete, one call for
  // the whole reading.
  Adopt(std::move(tmp.FData), tmp.FNCol, tmp.FNRow, tmp.FAllocCols, tmp.FAllocRows);
  Changed();
  return true;
}

template <class Sink>
void TMatrix::WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const {
  WriteStart(Line, CreateHeader, DataID, {{xmlMatNumCols, FNCol}, {xmlMatNumRows, FNRow}});
  // Each cell carries its own indices, so a reader does not depend on this order.
  for (int32_t c = 1; c <= FNCol; ++c)
    for (int32_t r = 1; r <= FNRow; ++r) Line(Cell({{"ix", c}, {"iy", r}}, detail::ValueText(GetVal(c, r))));
  Line("</matrix>");
}

// ---- TIntMatrix ----------------------------------------------------------------------------

int32_t TIntMatrix::ProcessXmlTag(TMatXmlTag xmlTag, std::string_view attr, std::string_view cont) {
  return detail::Entry(this, [&] {
    // Differs from TMatrix only in the value: CountOf scans a whole number, so the NAN and INF
    // words have no meaning here.
    return ProcessMatrixTag(
        xmlTag, attr, cont, 2, FirstCell, FXmlCounts, FXmlLimit, [this] { Resize(FXmlCounts.Cols, FXmlCounts.Rows); },
        [this](std::string_view a, std::string_view c) { SetVal(IndexOf(a, "ix"), IndexOf(a, "iy"), CountOf(c)); });
  });
}

template <class Input>
bool TIntMatrix::ReadXml(const Input& In, std::string_view DataID) {
  // Read into a matrix of the same form.
  auto tmp =
      FIsSparse ? std::make_unique<TIntMatrix>(nullptr, TSparse{FAllocBy}) : std::make_unique<TIntMatrix>(nullptr);
  tmp->FirstCell = true;
  tmp->FXmlLimit = In.Bytes;
  if (!WalkElement(In, DataID, [&](TMatXmlTag t, std::string_view a, std::string_view c) {
        return tmp->ProcessXmlTag(t, a, c);
      }))
    return false;
  // The temporary has the same form, sparse or dense, and for a sparse one the same FAllocBy, so
  // the form of this matrix survives the reading.
  Adopt(*tmp);
  Changed();
  return true;
}

template <class Sink>
void TIntMatrix::WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const {
  WriteStart(Line, CreateHeader, DataID, {{xmlMatNumCols, FNCol}, {xmlMatNumRows, FNRow}});
  // A sparse matrix writes just its stored entries, in storage order, while the counts above still
  // give the full size. A 1000 by 1000 matrix with 3 stored entries yields 3 cells.
  if (FIsSparse) {
    for (int32_t k = 0; k < FSparseNumElem; ++k)
      Line(Cell({{"ix", SpMat[k].colidx}, {"iy", SpMat[k].rowidx}}, IntToStr(SpMat[k].value)));
  } else {
    for (int32_t c = 1; c <= FNCol; ++c)
      for (int32_t r = 1; r <= FNRow; ++r) Line(Cell({{"ix", c}, {"iy", r}}, IntToStr(GetVal(c, r))));
  }
  Line("</matrix>");
}

// ---- TMat3D --------------------------------------------------------------------------------

int32_t TMat3D::ProcessXmlTag(TMatXmlTag xmlTag, std::string_view attr, std::string_view cont) {
  return detail::Entry(this, [&] {
    return ProcessMatrixTag(
        xmlTag, attr, cont, 3, FirstCell, FXmlCounts, FXmlLimit,
        [this] { Resize(FXmlCounts.Cols, FXmlCounts.Rows, FXmlCounts.Layers); },
        [this](std::string_view a, std::string_view c) {
          // The layer index is called iz here but il in TMat4D, so cells of one class do not carry
          // the layer name the other looks for. WriteXml below must keep the same name.
          SetVal(IndexOf(a, "ix"), IndexOf(a, "iy"), IndexOf(a, "iz"), CellValue(c));
        });
  });
}

template <class Input>
bool TMat3D::ReadXml(const Input& In, std::string_view DataID) {
  TMat3D tmp(nullptr);
  tmp.FirstCell = true;
  tmp.FXmlLimit = In.Bytes;
  if (!WalkElement(In, DataID, [&](TMatXmlTag t, std::string_view a, std::string_view c) {
        return tmp.ProcessXmlTag(t, a, c);
      }))
    return false;
  // As in TMatrix, nothing of this object changes before this point.
  Adopt(tmp);
  Changed();
  return true;
}

template <class Sink>
void TMat3D::WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const {
  WriteStart(Line, CreateHeader, DataID, {{xmlMatNumCols, FNumX}, {xmlMatNumRows, FNumY}, {xmlMatNumLayers, FNumZ}});
  // The layer runs fastest here, whereas TMat4D lets the column run fastest. Reading is
  // unaffected, but the order of the lines in the output is.
  for (int32_t x = 1; x <= FNumX; ++x)
    for (int32_t y = 1; y <= FNumY; ++y)
      for (int32_t z = 1; z <= FNumZ; ++z)
        Line(Cell({{"ix", x}, {"iy", y}, {"iz", z}}, detail::ValueText(FData[Ix(x, y, z)])));
  Line("</matrix>");
}

// ---- TMat4D --------------------------------------------------------------------------------

int32_t TMat4D::ProcessXmlTag(TMatXmlTag xmlTag, std::string_view attr, std::string_view cont) {
  return detail::Entry(this, [&] {
    return ProcessMatrixTag(
        xmlTag, attr, cont, 4, FirstCell, FXmlCounts, FXmlLimit,
        [this] { Resize(FXmlCounts.Cols, FXmlCounts.Rows, FXmlCounts.Layers, FXmlCounts.TimeSlots); },
        [this](std::string_view a, std::string_view c) {
          // All four indices are needed; an attribute that is absent gives index 0.
          SetVal(IndexOf(a, "ix"), IndexOf(a, "iy"), IndexOf(a, "il"), IndexOf(a, "it"), CellValue(c));
        });
  });
}

template <class Input>
bool TMat4D::ReadXml(const Input& In, std::string_view DataID) {
  TMat4D tmp(nullptr);
  tmp.FirstCell = true;
  tmp.FXmlLimit = In.Bytes;
  if (!WalkElement(In, DataID, [&](TMatXmlTag t, std::string_view a, std::string_view c) {
        return tmp.ProcessXmlTag(t, a, c);
      }))
    return false;
  // The four dimensions must be those of the storage moved in, because Ix computes positions from
  // them.
  Adopt(std::move(tmp.FData), tmp.FNumX, tmp.FNumY, tmp.FNumZ, tmp.FNumT);
  Changed();
  return true;
}

template <class Sink>
void TMat4D::WriteXml(const Sink& Line, bool CreateHeader, std::string_view DataID) const {
  WriteStart(Line, CreateHeader, DataID,
             {{xmlMatNumCols, FNumX}, {xmlMatNumRows, FNumY}, {xmlMatNumLayers, FNumZ}, {xmlMatNumTimeSlots, FNumT}});
  // Nested from the time slot down to the column, so the cells of one layer of one time slot stand
  // together in the output.
  for (int32_t t = 1; t <= FNumT; ++t)
    for (int32_t z = 1; z <= FNumZ; ++z)
      for (int32_t y = 1; y <= FNumY; ++y)
        for (int32_t x = 1; x <= FNumX; ++x)
          Line(Cell({{"ix", x}, {"iy", y}, {"il", z}, {"it", t}}, detail::ValueText(FData[Ix(x, y, z, t)])));
  Line("</matrix>");
}

// The file and stream forms of every class, around its ReadXml and WriteXml,
// each through the entry.
#define QEL_XML_FILE_ROUTINES(Class)                                                                    \
  bool Class::ReadFromOpenXMLFile(TTextFile& InFile, std::string_view DataID) {                         \
    return detail::Entry(this,                                                                          \
                         [&] { return ReadXml(detail::XmlInputOf(InFile, MatXmlTagText), DataID); });   \
  }                                                                                                     \
  bool Class::LoadFromXMLFile(const std::string& FName, std::string_view DataID) {                      \
    return detail::Entry(this, [&] {                                                                               \
      return ReadFile(FName, [&](TTextFile& f) { return ReadXml(detail::XmlInputOf(f, MatXmlTagText), DataID); }); \
    });                                                                                                 \
  }                                                                                                     \
  void Class::WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, std::string_view DataID) const { \
    detail::Entry(this, [&] {                                                                           \
      WriteXml(ToTextFile(OutFile), CreateHeader, DataID);                                              \
      OutFile.Flush();                                                                                  \
    });                                                                                                 \
  }                                                                                                     \
  void Class::SaveAsXMLFile(const std::string& FName, std::string_view DataID) const {                  \
    detail::Entry(this, [&] {                                                                           \
      WriteFile(FName, [&](TTextFile& f) {                                                              \
        WriteXml(ToTextFile(f), true, DataID);                                                          \
        f.Flush();                                                                                      \
      });                                                                                               \
    });                                                                                                 \
  }
// A null stream answers false before anything is read. Writing takes a reference and starts at the
// stream's current position, and neither routine opens or closes the stream, so several elements
// can follow one another in it.
#define QEL_XML_STREAM_ROUTINES(Class)                                                                  \
  bool Class::ReadFromXMLStream(TStream* InStream, std::string_view DataID) {                           \
    return detail::Entry(this, [&] {                                                                    \
      return InStream && ReadXml(detail::XmlInputOf(*InStream, MatXmlTagText), DataID);                 \
    });                                                                                                 \
  }                                                                                                     \
  void Class::WriteToXMLStream(TStream& OutStream, bool CreateHeader, std::string_view DataID) const {  \
    detail::Entry(this, [&] { WriteXml(ToStream(OutStream), CreateHeader, DataID); }); \
  }

// These expansions also instantiate the ReadXml and WriteXml templates, so they have to stay below
// the template definitions. TMat4D is given the file forms here but no stream forms.
QEL_XML_FILE_ROUTINES(TMatrix)
QEL_XML_FILE_ROUTINES(TIntMatrix)
QEL_XML_FILE_ROUTINES(TMat3D)
QEL_XML_FILE_ROUTINES(TMat4D)
QEL_XML_STREAM_ROUTINES(TMatrix)
QEL_XML_STREAM_ROUTINES(TIntMatrix)
QEL_XML_STREAM_ROUTINES(TMat3D)

#undef QEL_XML_FILE_ROUTINES
#undef QEL_XML_STREAM_ROUTINES

}  // namespace qel
