// The symbol repository: a numbered list of symbol styles, its backup and its
// XML file.
#include <climits>
#include <new>
#include <stdexcept>
#include <utility>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/geo/Qel_geomap.h"
#include "qel/core/detail/Entry.h"
#include "qel/geo/detail/GeoMap.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

// Keeps a list of symbol styles that callers number from 1, copies it between repositories and
// moves it to and from XML. Writing turns each entry into one symbol element inside an lmsymbols
// root, in list order; an entry's number is not written, so its place in the file decides it on
// reading. Loading goes from the named file to the open-file reader, which builds a new list
// through ReadSymbol and swaps it in on success. Out-of-range numbers raise no error here.
TSymbol DefaultSymbolRecord() {
  TSymbol s;
  s.Properties = {lmCross, 8, 0, 255, false, 90, 40};
  return s;
}

TSymbolRepository::TSymbolRepository(TComponent* AOwner) : TComponent(AOwner) {}

void TSymbolRepository::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TSymbolRepository*>(Dest))
    d->Assign(this);
  else
    TComponent::AssignTo(Dest);
}

// A null Source fails the cast too and goes to the base class. Both the list and its backup are
// copied, so the target's own backup is lost.
void TSymbolRepository::Assign(const TPersistent* Source) {
  const auto* s = dynamic_cast<const TSymbolRepository*>(Source);
  if (!s) {
    TComponent::Assign(Source);
    return;
  }
  if (s == this) return;
  FSymbols = s->FSymbols;
  FSymbolsBak = s->FSymbolsBak;
}

// A negative count is ignored. Shrinking drops the highest-numbered entries; when memory runs out
// or the count exceeds what a vector can hold, both cases raise the same EQELGeoMapError and the
// list stays as it was.
void TSymbolRepository::SetNumEntries(int32_t Value) {
  detail::Entry(this, [&] {
    if (Value < 0) return;
    try {
      FSymbols.resize(static_cast<size_t>(Value));
    } catch (const std::bad_alloc&) {
      throw EQELGeoMapError(ComponentMessage(this, "insufficient memory"));
    } catch (const std::length_error&) {
      throw EQELGeoMapError(ComponentMessage(this, "insufficient memory"));
    }
  });
}

// Returns a copy, so changes to it reach the list only through SetSymbols. With 3 entries, ix 3
// reads element 2, while 0 and 4 give the default symbol.
TSymbol TSymbolRepository::Symbols(int32_t ix) const {
  if (ix < 1 || ix > NumEntries()) return DefaultSymbolRecord();
  return FSymbols[static_cast<size_t>(ix - 1)];
}

void TSymbolRepository::SetSymbols(int32_t ix, const TSymbol& Value) {
  if (ix < 1 || ix > NumEntries()) return;
  TSymbol& s = FSymbols[static_cast<size_t>(ix - 1)];
  s = Value;
  // Cut after the copy so that Value stays untouched; ReadSymbol applies the same limit because
  // loading bypasses this setter.
  s.Name = geomap::CutText(s.Name, SymbolNameLength);
}

// Resets the entries but keeps their number; the backup is not touched.
void TSymbolRepository::Clear() {
  for (TSymbol& s : FSymbols) s = DefaultSymbolRecord();
}

namespace {

using geomap::DecimalValue;
using geomap::HexColorValue;
using geomap::XMLAttr;

std::string SymbolLine(const TSymbol& S) {
  const TSymbolProperties& p = S.Properties;
  // A kind beyond lmUserDef has no entry in LMTypeNames, so it is written as "Cross" instead of
  // indexing past the names.
  const std::string_view kind = p.Kind <= lmUserDef ? LMTypeNames[p.Kind] : "Cross";
  const auto hex = [](TColor v) { return Hex(static_cast<int32_t>(v), 8); };
  const auto dec = [](int32_t v) { return std::to_string(v); };
  return "<symbol" + XMLAttr("element", kind) + XMLAttr("name", S.Name) + XMLAttr("category", dec(S.Category)) +
         XMLAttr("colorfg", hex(p.FGColor)) + XMLAttr("colorbg", hex(p.BGColor)) + XMLAttr("size", dec(p.Size)) +
         XMLAttr("transp", p.Transparent ? "TRUE" : "FALSE") + XMLAttr("dir", dec(p.Direction)) +
         XMLAttr("leng", dec(p.Length)) + " />";
}

// The attribute names must match those SymbolLine writes, or a stored value is not found again.
TSymbol ReadSymbol(const std::string& Attribs) {
  const auto a = [&Attribs](std::string_view Name) { return ScanForXMLAttrib(Attribs, Name); };
  TSymbol s = DefaultSymbolRecord();
  TSymbolProperties& p = s.Properties;
  s.Category = DecimalValue(a("category"));
  p.Size = DecimalValue(a("size"));
  p.Direction = DecimalValue(a("dir"));
  p.Length = DecimalValue(a("leng"));
  s.Name = geomap::CutText(a("name"), SymbolNameLength);
  p.FGColor = HexColorValue(a("colorfg"));
  p.BGColor = HexColorValue(a("colorbg"));
  // Case is folded first, so the "TRUE" that SymbolLine writes matches; text without "true" in it
  // reads as false.
  p.Transparent = LowerCase(a("transp")).find("true") != std::string::npos;
  p.Kind = geomap::ElementOf(a("element"));
  return s;
}

}  // namespace

void TSymbolRepository::StoreOnFile(const std::string& FName, std::string_view DataID) const {
  TTextFile f(FName);
  f.Rewrite();
  f.WriteLn("<?xml version=\"1.0\"?>");
  f.WriteLn();
  f.WriteLn("<!-- TGeoMap Landmark Repository / Qel Component Suite -->");
  f.WriteLn("<lmsymbols sig=\"Qelvantor\" vers=\"1.0\"" + geomap::RootIdAttr(DataID) + ">");
  for (const TSymbol& s : FSymbols) f.WriteLn(SymbolLine(s));
  f.WriteLn("</lmsymbols>");
  f.Close();
}

bool TSymbolRepository::ReadFromOpenXMLFile(TTextFile& F, std::string_view DataID) {
  // Read into a copy: the entries change only when the file was read to its end.
  std::vector<TSymbol> read;
  if (!geomap::ReadXMLSection(F, "lmsymbols", DataID, "symbol",
                              [&read](const std::string& Attr) { read.push_back(ReadSymbol(Attr)); }))
    return false;
  // The file also sets the number of entries: 10 entries become 3 after reading 3 symbol elements.
  FSymbols = std::move(read);
  return true;
}

bool TSymbolRepository::LoadFromFile(const std::string& FName, std::string_view DataID) {
  TTextFile f(FName);
  try {
    f.Reset();
  } catch (const EInOutError&) {
    // Only a failure to open becomes false here; an exception raised while reading passes to the
    // caller.
    return false;
  }
  const bool result = ReadFromOpenXMLFile(f, DataID);
  f.Close();
  return result;
}

}  // namespace qel
