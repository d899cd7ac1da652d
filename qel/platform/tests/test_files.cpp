/*
 * Exercises the byte streams and the text file class against memory and real files. The stream
 * tests follow the position through reads, writes and seeks, including those that fail. The text
 * tests write bytes and read them back as lines, numbers and characters, with extra care at the
 * edges of the reader's buffer. The file tests take their paths from a fixture that holds the
 * folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {
// The file tests share one fresh folder per test.
class TempDir : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return Tmp.Path(name); }
  // Binary mode keeps CR LF as written, so tests can compare exact bytes.
  static std::string Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  TTempDir Tmp;
  // Bound to a member of Tmp, so it has to be declared after it.
  const std::string& Dir = Tmp.Dir();
};
}  // namespace

TEST(MemoryStream, ReadWriteSeekAndShortReads) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  EXPECT_EQ(m.Size(), 6);
  EXPECT_EQ(m.Position(), 6);
  m.SetPosition(4);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  m.SetPosition(5);
  // One byte is left and two are asked for. The call throws, but the byte has been consumed: the
  // position is 6 afterwards.
  EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
  EXPECT_EQ(m.Position(), 6);
  // A seek before the start returns -1 and leaves the position alone.
  EXPECT_EQ(m.Seek(-1, soBeginning), -1);
  EXPECT_EQ(m.Position(), 6);
  m.Seek(10, soBeginning);  // writing past the end fills with zeros
  m.WriteBuffer("z", 1);
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Memory()[8], 0);
  // Shrinking pulls the position back from 11 to the new end.
  m.SetSize(3);
  EXPECT_EQ(m.Position(), 3);
  TStringStream s("hello");
  EXPECT_EQ(s.ReadString(3), "hel");
  s.WriteString("P!");
  EXPECT_EQ(s.DataString(), "helP!");
}

TEST_F(TempDir, FileStreamOpenCreateAndErrors) {
  const std::string f = Path("a.bin");
  {
    TFileStream w(f, fmCreate);
    w.WriteBuffer("0123456789", 10);
    EXPECT_EQ(w.Size(), 10);
  }
  {
    // The writer's scope has ended, so its file is closed before this one opens it.
    TFileStream r(f, fmOpenRead | fmShareDenyWrite);
    r.Seek(-3, soEnd);
    char b[3];
    r.ReadBuffer(b, 3);
    EXPECT_EQ(std::string(b, 3), "789");
    // a read-only stream refuses writes and stays as it was
    EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);
    EXPECT_EQ(r.Size(), 10);
    EXPECT_EQ(r.Position(), 10);
  }
  try {
    TFileStream missing(Path("none.bin"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    // Compares only the beginning of the message; the text after it is left open.
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + Path("none.bin") + "\". ", 0), 0u);
  }
  EXPECT_THROW(TFileStream(Path("no/such/dir.bin"), fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(Dir, fmOpenRead), EFOpenError);
  TMemoryStream m;
  m.LoadFromFile(f);
  EXPECT_EQ(m.Size(), 10);
  m.SaveToFile(Path("b.bin"));
  EXPECT_EQ(Slurp(Path("b.bin")), "0123456789");
}

TEST_F(TempDir, TextFileLinesAndBytes) {
  const std::string f = Path("t.txt");
  TTextFile t(f);
  t.Rewrite();
  t.WriteLn("first");
  t.Write("J\xC3\xA4nner");
  t.WriteLn();
  t.Write("lone\rcr");
  t.Close();
  EXPECT_EQ(Slurp(f), "first\r\nJ\xC3\xA4nner\r\nlone\rcr");
  // The file ended without a line end, so appending goes on in the same line. The empty WriteLn
  // merely finishes "lone\rcr", which is why that reads back as the third line.
  t.Append();
  t.WriteLn("");
  t.WriteLn("12 -7\t x");
  t.Close();
  t.Reset();
  EXPECT_EQ(t.ReadLn(), "first");
  EXPECT_EQ(t.ReadLn(), "J\xC3\xA4nner");
  EXPECT_EQ(t.ReadLn(), "lone\rcr");
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.ReadInteger(), 12);
  EXPECT_EQ(t.ReadInteger(), -7);
  try {
    t.ReadInteger();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 106);
  }
  // The failed read has used up the "x": only the line end remains, and SeekEof skips it.
  EXPECT_TRUE(t.SeekEof());
  EXPECT_EQ(t.ReadLn(), "");
  // Reading past the end does not raise: a line comes back empty and a character as 0x1A.
  EXPECT_EQ(t.ReadChar(), '\x1A');
  t.Close();
}

// The reader works on blocks of 64 KiB: line ends, CR LF pairs and numbers
// that straddle a block boundary, and lines longer than a block, read as
// they do anywhere else.
TEST_F(TempDir, TextFileLinesAcrossBlocks) {
  constexpr size_t kBlock = size_t{1} << 16;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR LF split by the boundary", std::string(kBlock - 1, 'a') + "\r\nnext\r\n"},
      {"LF first in a block", std::string(kBlock, 'b') + "\nc"},
      {"lone CR at the boundary", std::string(kBlock - 1, 'd') + "\rx\n"},
      {"CR as the last byte", "one\r\ntwo\r"},
      {"line over three blocks", "x\n" + std::string(3 * kBlock + 5, 'e') + "\r\n\n\nend"},
      {"a block without a line end", std::string(kBlock, 'f') + "\r\ng\n"},
      {"a line across the boundary", "h\n" + std::string(kBlock, 'i') + "\n"},
      {"empty lines only", "\n\r\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = Path("b.txt");
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is read.
    std::ofstream(f, std::ios::binary) << c.text;
    std::vector<std::string> expect;
    // A plain model of the reader: split at LF and drop one CR right before it. "one\r\ntwo\r"
    // gives "one" and "two\r", and a final line end adds no empty line.
    for (size_t at = 0; at < c.text.size();) {
      const size_t nl = std::min(c.text.find('\n', at), c.text.size());
      std::string line = c.text.substr(at, nl - at);
      if (nl < c.text.size() && !line.empty() && line.back() == '\r') line.pop_back();
      expect.push_back(line);
      at = nl + 1;
    }
    TTextFile t(f);
    t.Reset();
    std::vector<std::string> got;
    // Starts with old content to show that ReadLn replaces the string; at the end of the file it
    // empties it.
    std::string line = "old";
    while (!t.Eof()) {
      t.ReadLn(line);
      got.push_back(line);
    }
    EXPECT_EQ(got, expect);
    t.ReadLn(line);
    EXPECT_EQ(line, "");
    // the same lines as views into the buffer
    t.Reset();
    got.clear();
    while (!t.Eof()) got.emplace_back(t.ReadLnView());
    EXPECT_EQ(got, expect);
    EXPECT_EQ(t.ReadLnView(), "");
    // byte by byte the same file gives every byte back
    t.Reset();
    std::string bytes;
    while (!t.Eof()) bytes.push_back(t.ReadChar());
    EXPECT_EQ(bytes, c.text);
    // Read(F, S) stops before CR LF and LF only
    t.Reset();
    const std::string first = t.ReadString();
    // A search that finds nothing returns the largest size_t, so the text's size wins when there
    // is no line end.
    const size_t end = std::min({c.text.find("\r\n"), c.text.find('\n'), c.text.size()});
    EXPECT_EQ(first, c.text.substr(0, end));
    t.Close();
  }
  // numbers and words across the boundary
  std::string text(kBlock - 3, ' ');
  // The blanks leave three bytes in the first block: "123" goes there and "45" into the next.
  text += "12345 -6\r\n7.5";
  std::ofstream(Path("n.txt"), std::ios::binary) << text;
  TTextFile t(Path("n.txt"));
  t.Reset();
  EXPECT_EQ(t.ReadInteger(), 12345);
  EXPECT_EQ(t.ReadInteger(), -6);
  EXPECT_TRUE(t.Eoln());
  // ReadInteger stops before the line end, so this reads the empty rest of the line and moves on
  // to the 7.5.
  EXPECT_EQ(t.ReadLn(), "");
  EXPECT_EQ(t.ReadFloat(), 7.5);
  EXPECT_TRUE(t.SeekEof());
}

TEST_F(TempDir, TextFileErrorCodes) {
  // The order of the cases matters: the one expecting 104 creates c.txt with Rewrite, and the next
  // needs that file for its Reset to succeed before the write raises 105.
  struct Case {
    std::function<void(TTextFile&)> op;
    int code;
  } cases[] = {
      {[&](TTextFile& t) { t.Assign(Path("missing.txt")); t.Reset(); }, 2},
      {[&](TTextFile& t) { t.Assign(Path("x/y.txt")); t.Rewrite(); }, 2},
      {[&](TTextFile& t) { t.Assign(Path("c.txt")); t.Close(); }, 103},
      {[&](TTextFile& t) { t.Assign(Path("c.txt")); t.ReadLn(); }, 103},
      {[&](TTextFile& t) { t.Assign(Path("c.txt")); t.Rewrite(); t.ReadLn(); }, 104},
      {[&](TTextFile& t) { t.Assign(Path("c.txt")); t.Reset(); t.WriteLn("x"); }, 105},
      {[&](TTextFile& t) { t.Assign(""); t.Reset(); }, 102},
      {[&](TTextFile& t) { t.Assign(Dir); t.Rewrite(); }, 5},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    TTextFile t;
    try {
      cases[i].op(t);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "case " << i << " did not raise";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), cases[i].code) << "case " << i;
    }
  }
}
