// A thread's deferred cancellation in the controls' file routines (the
// report list's files, the folder tree's listings), swept over every file
// call: the thread ends (PTHREAD_CANCELED), no descriptor stays open, the
// list is as it was or as the completed call leaves it, a file written is
// whole or cut short (as a failed write leaves it), and the same call then
// works.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qel/controls/Qel_foldertree.h"
#include "qel/controls/Qel_replist.h"
#include "qel/platform/StringList.h"
#include "qel/platform/tests/FileCallCancel.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

std::string ListState(const TRLData& L) {
  std::string s = std::to_string(L.NrOfColumns()) + "x" + std::to_string(L.NrOfRows());
  for (int32_t r = 1; r <= L.NrOfRows(); ++r)
    for (int32_t c = 0; c <= L.NrOfColumns(); ++c) s += "|" + L.Elem(c, r);
  return s;
}

void Fill(TRLData& L, int32_t Rows, const std::string& Tag) {
  L.SetNrOfRows(Rows);
  for (int32_t r = 1; r <= Rows; ++r) L.SetElem(1, r, Tag + std::to_string(r));
}

struct TListCase {
  const char* Name;
  std::function<void(TRLData&, const TTempDir&)> Call;
  const char* Output = nullptr;
};

}  // namespace

TEST(ControlsCancel, ReportListFilesAtEveryFileCall) {
  TTempDir dir;
  {
    TRLData src(nullptr);
    Fill(src, 3000, "row ");
    src.SaveAsXMLFile(dir.Path("in.xml"), "list");
    ASSERT_GT(src.ExportCSV(dir.Path("in.csv"), csvComma, true, false, 1, 1, 1, 3000), 0);
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + "\r\n";
    dir.Make("in.txt", lines);
  }
  const std::vector<TListCase> cases = {
      {"XML read", [](TRLData& l, const TTempDir& d) { EXPECT_TRUE(l.LoadFromXMLFile(d.Path("in.xml"), "list")); }},
      {"CSV read", [](TRLData& l, const TTempDir& d) { EXPECT_GT(l.ImportCSV(d.Path("in.csv"), csvComma, true), 0); }},
      {"lines read", [](TRLData& l, const TTempDir& d) { EXPECT_GT(l.LoadLinesFromFile(1, 1, d.Path("in.txt")), 0); }},
      {"XML written", [](TRLData& l, const TTempDir& d) { l.SaveAsXMLFile(d.Path("out"), "list"); }, "out"},
      {"CSV written",
       [](TRLData& l, const TTempDir& d) {
         EXPECT_GT(l.ExportCSV(d.Path("out"), csvSemicolon, true, true, 1, 1, 1, l.NrOfRows()), 0);
       },
       "out"},
      {"HTML written",
       [](TRLData& l, const TTempDir& d) {
         EXPECT_TRUE(l.ExportHTMLTable(d.Path("out"), 1, 1, 1, l.NrOfRows(), {}, 1, 0, 0, true, "", "", ""));
       },
       "out"},
  };
  for (const TListCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string before, after, output;
    {
      TRLData l(nullptr);
      Fill(l, 5, "old ");
      before = ListState(l);
      c.Call(l, dir);
      after = ListState(l);
      if (c.Output) output = dir.Read(c.Output);
    }
    int swept = 0;
    for (int k = 1;; ++k) {
      if (c.Output) fs::remove(dir.Path(c.Output));
      const int fds = OpenDescriptors();
      TRLData l(nullptr);
      Fill(l, 5, "old ");
      int made = 0;
      const TThreadEnd end = RunCancelledAtFileCall(k, [&] { c.Call(l, dir); }, made);
      if (made < k && end.Returned && !end.Cancelled) break;
      SCOPED_TRACE("cancelled at file call " + std::to_string(k));
      ++swept;
      EXPECT_TRUE(end.Cancelled);
      EXPECT_FALSE(end.Raised);
      EXPECT_EQ(OpenDescriptors(), fds) << "a descriptor left open";
      const std::string now = ListState(l);
      EXPECT_TRUE(now == before || now == after) << "the list half changed";
      if (c.Output) {
        EXPECT_TRUE(output.starts_with(dir.Read(c.Output))) << "the file holds what was not written";
      }
      c.Call(l, dir);
      EXPECT_EQ(ListState(l), after);
      if (c.Output) {
        EXPECT_EQ(dir.Read(c.Output), output);
      }
      if (HasFailure()) return;
    }
    EXPECT_GE(swept, 2);
  }
}

// The folder tree lists a folder and opens each folder in it to see whether
// it holds more: a cancellation at any of these opens leaves no listing open.
TEST(ControlsCancel, FolderListingsAtEveryFileCall) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  TTempDir dir;
  for (const char* p : {"a/x", "b", "c/y/z", "d"}) fs::create_directories(dir.Path(p));
  const int fds = OpenDescriptors();
  const int swept = SweepFileCalls(
      [&] {
        TStringList list;
        std::vector<bool> sub;
        EXPECT_TRUE(TFolderTree::GetSubDirs(dir.Dir(), list, &sub));
      },
      [&](const TSweepStep& s) {
        EXPECT_TRUE(s.End.Cancelled) << s.K;
        EXPECT_EQ(OpenDescriptors(), fds) << "a listing left open at file call " << s.K;
      });
  EXPECT_GE(swept, 5);
  TStringList list;
  std::vector<bool> sub;
  ASSERT_TRUE(TFolderTree::GetSubDirs(dir.Dir(), list, &sub));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(sub, (std::vector<bool>{true, false, true, false}));
}
