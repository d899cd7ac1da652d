// The symbol repository: entries and their defaults, backup, copies, and the
// symbol file written and read.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

TSymbol Sym(TLandMarkElement Kind, const std::string& Name, int32_t Category, TColor FG, TColor BG, int32_t Size,
            bool Transparent, int32_t Direction, int32_t Length) {
  TSymbol s;
  s.Properties = {Kind, Size, FG, BG, Transparent, Direction, Length};
  s.Name = Name;
  s.Category = Category;
  return s;
}

std::unique_ptr<TSymbolRepository> Filled() {
  auto r = std::make_unique<TSymbolRepository>(nullptr);
  r->SetNumEntries(3);
  r->SetSymbols(1, Sym(lmTriangle, "summit", 2, 0x00123456, 0xFEDCBA98, 7, true, 45, 20));
  r->SetSymbols(2, Sym(lmPlus, "", -5, 0, 0xFFFFFF, 0, false, -90, 0));
  r->SetSymbols(3, Sym(lmUserDef, "well", 0, 0x80, 0x8000, 12, false, 0, 300));
  return r;
}

std::string SymbolFile(const TTempDir& Dir, const std::string& Body,
                       const std::string& Root = "<lmsymbols sig=\"Qelvantor\" vers=\"1.0\" id=\"Marks\">") {
  const std::string name = Dir.Path("sym.xml");
  std::ofstream(name, std::ios::binary) << "<?xml version=\"1.0\"?>\r\n\r\n" << Root << "\r\n" << Body;
  return name;
}

}  // namespace

TEST(SymbolRepository, EntriesDefaultsAndBackup) {
  TSymbolRepository r(nullptr);
  EXPECT_EQ(r.NumEntries(), 0);
  const TSymbol def = DefaultSymbolRecord();
  EXPECT_EQ(def.Properties.Kind, lmCross);
  EXPECT_EQ(def.Properties.Size, 8);
  EXPECT_EQ(def.Properties.FGColor, 0u);
  EXPECT_EQ(def.Properties.BGColor, 255u);
  EXPECT_FALSE(def.Properties.Transparent);
  EXPECT_EQ(def.Properties.Direction, 90);
  EXPECT_EQ(def.Properties.Length, 40);
  EXPECT_TRUE(def.Name.empty());
  EXPECT_EQ(def.Category, 0);
  EXPECT_EQ(r.Symbols(1), def);
  // New entries are zero-filled, not default symbols; Clear makes them so.
  r.SetNumEntries(3);
  EXPECT_EQ(r.Symbols(3), TSymbol{});
  EXPECT_EQ(r.Symbols(3).Properties.Kind, lmPlus);
  r.Clear();
  EXPECT_EQ(r.NumEntries(), 3);
  EXPECT_EQ(r.Symbols(2), def);
  // Out of range: the default on reading, nothing on writing.
  r.SetSymbols(4, Sym(lmSpade, "x", 1, 1, 1, 1, true, 1, 1));
  r.SetSymbols(0, Sym(lmSpade, "x", 1, 1, 1, 1, true, 1, 1));
  EXPECT_EQ(r.NumEntries(), 3);
  EXPECT_EQ(r.Symbols(0), def);
  EXPECT_EQ(r.Symbols(-1), def);
  r.SetNumEntries(-1);
  EXPECT_EQ(r.NumEntries(), 3);
  // Names keep 40 bytes, never half a character.
  r.SetSymbols(1, Sym(lmSpade, std::string(50, 'n'), 1, 1, 1, 1, true, 1, 1));
  EXPECT_EQ(r.Symbols(1).Name, std::string(40, 'n'));
  r.SetSymbols(1, Sym(lmSpade, std::string(39, 'n') + "\xC3\xA9", 1, 1, 1, 1, true, 1, 1));
  EXPECT_EQ(r.Symbols(1).Name, std::string(39, 'n'));

  auto f = Filled();
  const TSymbol first = f->Symbols(1);
  f->Backup();
  f->Clear();
  f->SetNumEntries(1);
  EXPECT_EQ(f->Symbols(1), def);
  f->Restore();
  ASSERT_EQ(f->NumEntries(), 3);
  EXPECT_EQ(f->Symbols(1), first);
  EXPECT_EQ(f->Symbols(3).Name, "well");
}

TEST(SymbolRepository, Assign) {
  auto f = Filled();
  f->Backup();
  f->SetNumEntries(1);
  TSymbolRepository copy(nullptr);
  copy.Assign(f.get());
  EXPECT_EQ(copy.NumEntries(), 1);
  EXPECT_EQ(copy.Symbols(1), f->Symbols(1));
  copy.Restore();  // the backup came along
  EXPECT_EQ(copy.NumEntries(), 3);
  TSymbolRepository other(nullptr);
  f->AssignTo(&other);
  EXPECT_EQ(other.NumEntries(), 1);
  TComponent plain(nullptr);
  EXPECT_THROW(copy.Assign(&plain), EConvertError);
}

TEST(SymbolRepository, FileAsWritten) {
  TTempDir dir;
  auto f = Filled();
  f->StoreOnFile(dir.Path("s.xml"), "Marks");
  EXPECT_EQ(dir.Read("s.xml"),
            "<?xml version=\"1.0\"?>\r\n"
            "\r\n"
            "<!-- TGeoMap Landmark Repository / Qel Component Suite -->\r\n"
            "<lmsymbols sig=\"Qelvantor\" vers=\"1.0\" id=\"Marks\">\r\n"
            "<symbol element=\"Triangle\" name=\"summit\" category=\"2\" colorfg=\"00123456\" colorbg=\"FEDCBA98\" "
            "size=\"7\" transp=\"TRUE\" dir=\"45\" leng=\"20\" />\r\n"
            "<symbol element=\"Plus\" name=\"\" category=\"-5\" colorfg=\"00000000\" colorbg=\"00FFFFFF\" "
            "size=\"0\" transp=\"FALSE\" dir=\"-90\" leng=\"0\" />\r\n"
            "<symbol element=\"User-Defined\" name=\"well\" category=\"0\" colorfg=\"00000080\" "
            "colorbg=\"00008000\" size=\"12\" transp=\"FALSE\" dir=\"0\" leng=\"300\" />\r\n"
            "</lmsymbols>\r\n");
  EXPECT_THROW(f->StoreOnFile(dir.Path("none/s.xml"), "Marks"), EInOutError);
}

TEST(SymbolRepository, RoundTrip) {
  TTempDir dir;
  auto f = Filled();
  // Quotes, ampersands, angle brackets and line breaks in names and the id
  // come back as they were.
  f->SetSymbols(2, Sym(lmSquare, "a \"b\" & <c>\r\nd", 1, 1, 2, 3, false, 4, 5));
  f->StoreOnFile(dir.Path("s.xml"), "My \"id\"");
  TSymbolRepository r(nullptr);
  ASSERT_TRUE(r.LoadFromFile(dir.Path("s.xml"), "MY \"ID\""));
  ASSERT_EQ(r.NumEntries(), 3);
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(r.Symbols(k), f->Symbols(k)) << k;
  // Plus and user-defined symbols keep their kinds.
  EXPECT_EQ(r.Symbols(3).Properties.Kind, lmUserDef);
  ASSERT_TRUE(r.LoadFromFile(dir.Path("s.xml"), ""));  // any id
  EXPECT_EQ(r.NumEntries(), 3);
  // Another id, a missing file: false, the entries kept.
  r.SetNumEntries(1);
  EXPECT_FALSE(r.LoadFromFile(dir.Path("s.xml"), "other"));
  EXPECT_FALSE(r.LoadFromFile(dir.Path("missing.xml"), ""));
  EXPECT_EQ(r.NumEntries(), 1);
  EXPECT_EQ(r.Symbols(1), f->Symbols(1));
  // An empty repository writes a file that reads as empty.
  TSymbolRepository empty(nullptr);
  empty.StoreOnFile(dir.Path("e.xml"), "");
  ASSERT_TRUE(r.LoadFromFile(dir.Path("e.xml"), ""));
  EXPECT_EQ(r.NumEntries(), 0);
}

TEST(SymbolRepository, ReaderRules) {
  TTempDir dir;
  TSymbolRepository r(nullptr);
  const std::string name = SymbolFile(
      dir,
      "<symbol />\r\n"                                                         // every attribute missing
      "<symbol element=\"SQUARE\" transp=\"True\" size=\"12px\" dir=\"x\" colorfg=\"ff\" />\r\n"
      "<symbol element=\"hexagon\" name=\"" + std::string(50, 'z') + "\" />\r\n"
      "<symbol element=\"plus\" /><symbol element=\"userdef\" /><symbol element=\"user-defined\" />\r\n"
      "<landmark element=\"square\" />\r\n"                                    // skipped
      "</lmsymbols>\r\n"
      "<symbol element=\"spade\" />\r\n"                                       // still read
      "</geomap>\r\n"
      "<symbol element=\"circle\" />\r\n");                                    // not read
  ASSERT_TRUE(r.LoadFromFile(name, "marks"));
  ASSERT_EQ(r.NumEntries(), 7);
  TSymbol zero = DefaultSymbolRecord();
  zero.Properties = {lmCross, 0, 0, 0, false, 0, 0};
  EXPECT_EQ(r.Symbols(1), zero);
  const TSymbolProperties p = r.Symbols(2).Properties;
  EXPECT_EQ(p.Kind, lmSquare);
  EXPECT_TRUE(p.Transparent);
  EXPECT_EQ(p.Size, 12);
  EXPECT_EQ(p.Direction, 0);
  EXPECT_EQ(p.FGColor, 0xFFu);
  EXPECT_EQ(r.Symbols(3).Properties.Kind, lmCross);
  EXPECT_EQ(r.Symbols(3).Name, std::string(40, 'z'));
  EXPECT_EQ(r.Symbols(4).Properties.Kind, lmPlus);
  EXPECT_EQ(r.Symbols(5).Properties.Kind, lmUserDef);
  EXPECT_EQ(r.Symbols(6).Properties.Kind, lmUserDef);
  EXPECT_EQ(r.Symbols(7).Properties.Kind, lmSpade);
  // No root: false and unchanged; a root of another signature does not count.
  EXPECT_FALSE(r.LoadFromFile(SymbolFile(dir, "<symbol />\r\n", "<lmsymbols sig=\"Other\" id=\"marks\">"), ""));
  EXPECT_EQ(r.NumEntries(), 7);
  // 1001 symbols are all kept.
  std::string many;
  for (int32_t k = 0; k < 1001; ++k) many += "<symbol category=\"" + std::to_string(k) + "\" />\r\n";
  ASSERT_TRUE(r.LoadFromFile(SymbolFile(dir, many), ""));
  ASSERT_EQ(r.NumEntries(), 1001);
  EXPECT_EQ(r.Symbols(1001).Category, 1000);
  // From an open file, after other text.
  TTextFile t(SymbolFile(dir, "<symbol element=\"circle\" />\r\n", "<LMSYMBOLS SIG=\"QELVANTOR\" ID=\" Marks \">"));
  t.Reset();
  EXPECT_TRUE(r.ReadFromOpenXMLFile(t, "Marks"));
  t.Close();
  ASSERT_EQ(r.NumEntries(), 1);
  EXPECT_EQ(r.Symbols(1).Properties.Kind, lmCircle);
}

// The id is compared as the landmark reader compares it: blanks at either
// end of both sides do not count, case is ignored; any id written finds its
// file again, also one that holds quotes, line breaks or attribute names.
TEST(SymbolRepository, IdsFindTheirFileAgain) {
  TTempDir dir;
  auto f = Filled();
  const std::string ids[] = {
      " World ", "World ", "  World", " ", "a id=", "x\" id=\"y", "line\r\nbreak", "&#10; &amp;", "tab\there"};
  for (const std::string& id : ids) {
    f->StoreOnFile(dir.Path("s.xml"), id);
    TSymbolRepository r(nullptr);
    EXPECT_TRUE(r.LoadFromFile(dir.Path("s.xml"), id)) << id;
    EXPECT_EQ(r.NumEntries(), 3) << id;
    EXPECT_FALSE(r.LoadFromFile(dir.Path("s.xml"), id + "x")) << id;
  }
  f->StoreOnFile(dir.Path("s.xml"), " World ");
  TSymbolRepository r(nullptr);
  EXPECT_TRUE(r.LoadFromFile(dir.Path("s.xml"), "WORLD"));
  EXPECT_TRUE(r.LoadFromFile(dir.Path("s.xml"), "world   "));
}
