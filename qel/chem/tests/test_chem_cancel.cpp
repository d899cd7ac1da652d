// A thread's deferred cancellation in the structure files' readers and
// writers and the substructure trace, swept over every file call: the thread
// ends (PTHREAD_CANCELED), no descriptor stays open, the table is as it was
// or as the completed read leaves it, a file written is whole or cut short
// (as a failed write leaves it), and the same call then works.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/chem/Qel_cstruct.h"
#include "qel/chem/tests/ChemMolBuilder.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/FileCallCancel.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

std::string SdfText() {
  std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/rdkit_nci.sdf", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a table shows.
std::string State(const TCTab& T) {
  return T.StrucName() + "|" + std::to_string(T.NAtoms()) + "|" + T.CASNr() + "|" + std::to_string(T.RingsInMolecule());
}

struct TChemCase {
  const char* Name;
  std::function<void(TCTab&, const TTempDir&)> Call;
  const char* Output = nullptr;  // the file a writer writes
};

}  // namespace

TEST(ChemCancel, StructureFilesAtEveryFileCall) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  TTempDir dir;
  const std::string sdf = dir.Make("in.sdf", SdfText());
  auto benzene = test::Mol("C C C C C C Cl", test::RingBonds(6) + " 1-7");
  benzene->SetStrucName("chlorobenzene");
  {
    TTextFile f(dir.Path("in.mol"));
    f.Rewrite();
    benzene->WriteToMDLMolFile(f, "user", "prog", 1, "");
    f.Close();
  }
  const std::vector<TChemCase> cases = {
      {"molfile read from a text file",
       [](TCTab& t, const TTempDir& d) {
         TTextFile f(d.Path("in.mol"));
         f.Reset();
         EXPECT_TRUE(t.ReadFromMDLMolFile(f));
       }},
      {"molfile read from a file stream",
       [](TCTab& t, const TTempDir& d) {
         TFileStream s(d.Path("in.mol"), fmOpenRead);
         EXPECT_TRUE(t.ReadFromMDLMolStream(s));
       }},
      {"SD record read from a text file",
       [](TCTab& t, const TTempDir& d) {
         TTextFile f(d.Path("in.sdf"));
         f.Reset();
         TProps props;
         EXPECT_TRUE(t.ReadFromMDLSDFile(f, props));
       }},
      {"SD records read by the reader",
       [](TCTab& t, const TTempDir& d) {
         TFileStream s(d.Path("in.sdf"), fmOpenRead);
         TSDReader reader(s);
         TProps props;
         // the third record, read by one reader from the start
         for (int k = 0; k < 3; ++k) {
           TCTab scratch(nullptr);
           EXPECT_TRUE(reader.ReadRecord(k < 2 ? scratch : t, props));
         }
       }},
      {"molfile written",
       [&](TCTab&, const TTempDir& d) {
         TTextFile f(d.Path("out.mol"));
         f.Rewrite();
         benzene->WriteToMDLMolFile(f, "user", "prog", 7, "comment");
         f.Close();
       },
       "out.mol"},
      {"molfile written to a file stream",
       [&](TCTab&, const TTempDir& d) {
         TFileStream s(d.Path("out.mol"), fmCreate);
         benzene->WriteToMDLMolStream(s, "user", "prog", 7, "comment");
       },
       "out.mol"},
  };
  for (const TChemCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string before, after, output;
    {
      TCTab t(nullptr);
      before = State(t);
      c.Call(t, dir);
      after = State(t);
      if (c.Output) output = dir.Read(c.Output);
    }
    int swept = 0;
    for (int k = 1;; ++k) {
      if (c.Output) std::remove(dir.Path(c.Output).c_str());
      const int fds = OpenDescriptors();
      TCTab t(nullptr);
      int made = 0;
      const TThreadEnd end = RunCancelledAtFileCall(k, [&] { c.Call(t, dir); }, made);
      if (made < k && end.Returned && !end.Cancelled) break;
      SCOPED_TRACE("cancelled at file call " + std::to_string(k));
      ++swept;
      EXPECT_TRUE(end.Cancelled);
      EXPECT_FALSE(end.Raised);
      EXPECT_EQ(OpenDescriptors(), fds) << "a descriptor left open";
      const std::string now = State(t);
      EXPECT_TRUE(now == before || now == after) << now;
      if (c.Output) {
        EXPECT_TRUE(output.starts_with(dir.Read(c.Output))) << "the file holds what was not written";
      }
      c.Call(t, dir);
      EXPECT_EQ(State(t), after);
      if (c.Output) {
        EXPECT_EQ(dir.Read(c.Output), output);
      }
      if (HasFailure()) return;
    }
    EXPECT_GE(swept, 2);
  }
}

// The substructure search appends its trace to a file: a cancellation at
// the file's open or write leaves no descriptor open and the trace whole or
// not there, and the search then runs again.
TEST(ChemCancel, SubstructureTraceAtEveryFileCall) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  TTempDir dir;
  const std::string was = SubstructTraceFile();
  SetSubstructTraceFile(dir.Path("trace.txt"));
  auto clbenz = test::Mol("C C C C C C Cl", test::RingBonds(6) + " 1-7");
  auto pattern = test::Mol("C Cl", "1-2");
  AtFlagType m{};
  ASSERT_TRUE(clbenz->SearchSubStruc(*pattern, m, true));
  const std::string trace = dir.Read("trace.txt");
  ASSERT_FALSE(trace.empty());
  std::remove(dir.Path("trace.txt").c_str());
  const int fds = OpenDescriptors();
  const int swept = SweepFileCalls(
      [&] {
        AtFlagType found{};
        EXPECT_TRUE(clbenz->SearchSubStruc(*pattern, found, true));
      },
      [&](const TSweepStep& s) {
        EXPECT_TRUE(s.End.Cancelled) << s.K;
        const std::string now = dir.Read("trace.txt");
        EXPECT_TRUE(now.empty() || now == trace) << s.K;
        EXPECT_EQ(OpenDescriptors(), fds) << s.K;
        std::remove(dir.Path("trace.txt").c_str());
        EXPECT_TRUE(clbenz->SearchSubStruc(*pattern, m, true));
        EXPECT_EQ(dir.Read("trace.txt"), trace);
        std::remove(dir.Path("trace.txt").c_str());
      });
  EXPECT_GE(swept, 2);
  SetSubstructTraceFile(was);
}
