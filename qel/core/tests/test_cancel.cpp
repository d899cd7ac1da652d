// A thread's deferred cancellation in the core's file routines, swept over
// every file call they make: wherever it comes, the thread ends
// (PTHREAD_CANCELED), no descriptor stays open, the files are as they were
// or as the completed call leaves them (no part copy, no scratch file, no
// trash entry without its file), the objects as they were, and the same call
// then works on another thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_htmlsupport.h"
#include "qel/core/Qel_qelcolors.h"
#include "qel/platform/StringList.h"
#include "qel/platform/tests/FileCallCancel.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

using TFiles = std::map<std::string, std::string>;

// Every file below the folder with its bytes.
TFiles Snapshot(const TTempDir& Dir) {
  TFiles files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Dir.Dir(), ec); !ec && it != fs::end(it); it.increment(ec))
    if (it->is_regular_file()) {
      const std::string rel = fs::relative(it->path(), Dir.Dir()).string();
      files[rel] = Dir.Read(rel);
    }
  return files;
}

std::string Show(const TFiles& F) {
  std::string s;
  for (const auto& [name, bytes] : F) s += name + "(" + std::to_string(bytes.size()) + ") ";
  return s;
}

// The snapshot without the trash's information files, each of which must
// describe a file in the trash.
TFiles Visible(const TTempDir& Dir) {
  TFiles files = Snapshot(Dir);
  for (auto it = files.begin(); it != files.end();) {
    if (!it->first.starts_with("Trash/info/")) {
      ++it;
      continue;
    }
    const std::string name = it->first.substr(11, it->first.size() - 11 - 10);  // without ".trashinfo"
    EXPECT_TRUE(files.count("Trash/files/" + name)) << it->first << " describes no file";
    it = files.erase(it);
  }
  return files;
}

struct TCase {
  const char* Name;
  std::function<void(const TTempDir&)> Setup;
  std::function<void(const TTempDir&)> Call;
  // The files a completed call leaves (from those before it).
  std::function<TFiles(TFiles)> Completed;
  // A file rewritten in place may be cut short, as a failed write leaves it.
  bool MayCutShort = false;
};

// Whether Now holds After's files with each one complete or cut short.
bool CutShort(const TFiles& Now, const TFiles& After) {
  if (Now.size() != After.size()) return false;
  for (const auto& [name, bytes] : After) {
    const auto it = Now.find(name);
    if (it == Now.end() || !bytes.starts_with(it->second)) return false;
  }
  return true;
}

std::string Lines(int n, const char* end) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + end;
  return s;
}

}  // namespace

TEST(DeferredCancel, CoreFileRoutinesAtEveryFileCall) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  TRestore keep(FileSysServices);
  const std::string big(3 * 8192 + 100, 'x');
  const std::vector<TCase> cases = {
      {"CalcCRC32ofFile", [&](const TTempDir& d) { d.Make("a", big); },
       [](const TTempDir& d) { EXPECT_NE(CalcCRC32ofFile(d.Path("a")), 0u); }, [](TFiles f) { return f; }},
      {"SHA1FromFile", [&](const TTempDir& d) { d.Make("a", big); },
       [](const TTempDir& d) { SHA1FromFile(d.Path("a")); }, [](TFiles f) { return f; }},
      {"FileCopyFeedBk", [&](const TTempDir& d) { d.Make("a", big); },
       [](const TTempDir& d) { EXPECT_EQ(FileCopyFeedBk(d.Path("a"), d.Path("b"), true, nullptr), fcOk); },
       [](TFiles f) {
         f["b"] = f["a"];
         return f;
       }},
      {"EnsureCRLFInFile in place", [](const TTempDir& d) { d.Make("c", Lines(5000, "\r")); },
       [](const TTempDir& d) { EnsureCRLFInFile(d.Path("c"), d.Path("c")); },
       [](TFiles f) {
         f["c"] = Lines(5000, "\r\n");
         return f;
       }},
      {"AppendToTextFile", [](const TTempDir& d) { d.Make("t", "first\r\n"); },
       [](const TTempDir& d) { AppendToTextFile(d.Path("t"), "second"); },
       [](TFiles f) {
         f["t"] += "second\r\n";
         return f;
       }},
      {"MoveToRecycleBin",
       [](const TTempDir& d) {
         d.Make("r1.txt", "one");
         d.Make("r2.txt", "two");
         FileSysServices.TrashDir = [&d] { return d.Path("Trash"); };
       },
       [](const TTempDir& d) { EXPECT_EQ(MoveToRecycleBin(d.Path("r1.txt")), 1); },
       [](TFiles f) {
         f["Trash/files/r1.txt"] = f["r1.txt"];
         f.erase("r1.txt");
         return f;
       }},
      {"THtmlProducer::WriteConvertedHTMLToFile", [](const TTempDir& d) { d.Make("h", "old"); },
       [](const TTempDir& d) {
         THtmlProducer p(nullptr);
         p.SetTemplate(Lines(3000, "\r\n"));
         p.Convert();
         p.WriteConvertedHTMLToFile(d.Path("h"));
       },
       [](TFiles f) {
         f["h"] = Lines(3000, "\r\n");
         return f;
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    c.Setup(dir);
    const TFiles before = Visible(dir);
    const TFiles after = c.Completed(before);
    const int fds = OpenDescriptors();
    const int places = SweepFileCalls([&] { c.Call(dir); }, [&](const TSweepStep& s) {
      SCOPED_TRACE("cancelled at file call " + std::to_string(s.K));
      EXPECT_TRUE(s.End.Cancelled);
      EXPECT_FALSE(s.End.Raised);
      EXPECT_EQ(OpenDescriptors(), fds);
      const TFiles now = Visible(dir);
      EXPECT_TRUE(now == before || now == after || (c.MayCutShort && CutShort(now, after)))
          << Show(now) << "instead of " << Show(before) << "or " << Show(after);
      // the same call on this thread completes what was left
      if (now != after) c.Call(dir);
      EXPECT_EQ(Visible(dir), after);
      fs::remove_all(dir.Dir());
      fs::create_directory(dir.Dir());
      c.Setup(dir);
    });
    EXPECT_GE(places, 2);
  }
}

// The objects that read files keep their contents when a cancellation cuts
// a read short, and read the file on the next call.
TEST(DeferredCancel, CoreReadersKeepTheirObjects) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  TTempDir dir;
  {
    TColorArray source(nullptr);
    source.Resize(40);
    for (int32_t i = 1; i <= 40; ++i) source.SetColorElem(i, static_cast<TColor>(i * 0x010203));
    ASSERT_TRUE(source.StoreOnFile(1, 40, dir.Path("colors")));
    TColorArray a(nullptr);
    a.Resize(3);
    a.SetColorElem(2, clRed);
    SweepFileCalls([&] { a.LoadFromFile(dir.Path("colors"), true); },
                   [&](const TSweepStep& s) {
                     EXPECT_TRUE(s.End.Cancelled);
                     const bool kept = a.Size() == 3 && a.GetColorElem(2) == clRed;
                     const bool read = a.Size() == 40 && a.GetColorElem(40) == source.GetColorElem(40);
                     EXPECT_TRUE(kept || read) << "file call " << s.K;
                     a.Resize(3);
                     a.SetColorElem(2, clRed);
                   });
  }
  {
    TFeatureMatrix source(nullptr);
    source.SetNFeatures(3);
    source.SetNObjects(200);
    source.FeatProps(2)->SetFeatKind(fkInteger);
    for (int32_t o = 1; o <= 200; ++o) source.SetFeatValAsInt(2, o, o);
    source.Save(dir.Path("feat"));
    TFeatureMatrix m(nullptr);
    m.SetNFeatures(1);
    m.SetNObjects(2);
    m.FeatProps(1)->SetFeatKind(fkString);
    m.SetFeatVal(1, 2, "kept");
    SweepFileCalls([&] { m.Load(dir.Path("feat")); },
                   [&](const TSweepStep& s) {
                     EXPECT_TRUE(s.End.Cancelled);
                     const bool kept = m.NFeatures() == 1 && m.FeatVal(1, 2) == "kept";
                     const bool read = m.NFeatures() == 3 && m.FeatValAsInt(2, 200) == 200;
                     EXPECT_TRUE(kept || read) << "file call " << s.K;
                     m.Clear();
                     m.SetNFeatures(1);
                     m.SetNObjects(2);
                     m.FeatProps(1)->SetFeatKind(fkString);
                     m.SetFeatVal(1, 2, "kept");
                   });
  }
  {
    TStringArray source(nullptr);
    source.Resize(3, 300);
    for (int32_t r = 1; r <= 300; ++r) source.SetElem(2, r, "cell " + std::to_string(r));
    source.SaveAsXMLFile(dir.Path("sa.xml"), "id");
    TStringArray a(nullptr);
    a.Resize(1, 1);
    a.SetElem(1, 1, "kept");
    SweepFileCalls([&] { a.LoadFromXMLFile(dir.Path("sa.xml"), "id"); },
                   [&](const TSweepStep& s) {
                     EXPECT_TRUE(s.End.Cancelled);
                     const bool kept = a.NrOfRows() == 1 && a.Elem(1, 1) == "kept";
                     const bool read = a.NrOfRows() == 300 && a.Elem(2, 300) == "cell 300";
                     EXPECT_TRUE(kept || read) << "file call " << s.K;
                     a.Resize(1, 1);
                     a.SetElem(1, 1, "kept");
                   });
    EXPECT_TRUE(a.LoadFromXMLFile(dir.Path("sa.xml"), "id"));
    EXPECT_EQ(a.Elem(2, 300), "cell 300");
  }
}
