// Text files and the mixed file stream: reading any file line by line, byte
// by byte, word by word or number by number accounts for every byte, the
// mixed stream's lines are the string reader's lines, and what the writers
// put into a file reads back the same.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

using namespace qel;

namespace {

void CheckTextFile(const std::string& Name, std::string_view Text) {
  TTextFile f(Name);
  f.Reset();
  size_t at = 0;
  while (!f.Eof()) {
    const std::string line = f.ReadLn();
    size_t end = Text.find('\n', at);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view expect = Text.substr(at, end - at);
    if (end < Text.size() && !expect.empty() && expect.back() == '\r') expect.remove_suffix(1);
    FUZZ_CHECK(line == expect);
    at = end + 1;
  }
  FUZZ_CHECK(at >= Text.size() && f.ReadLn().empty() && f.ReadChar() == '\x1A');

  f.Reset();
  for (char c : Text) FUZZ_CHECK(!f.Eof() && f.ReadChar() == c);
  FUZZ_CHECK(f.Eof() && f.Eoln());

  f.Reset();
  std::vector<std::string> words;
  for (std::string w = ReadNextWordInTextFile(f); !w.empty(); w = ReadNextWordInTextFile(f)) words.push_back(w);
  std::vector<std::string> expect;
  for (size_t i = 0; i < Text.size();) {
    while (i < Text.size() && static_cast<uint8_t>(Text[i]) <= 32) ++i;
    const size_t b = i;
    while (i < Text.size() && static_cast<uint8_t>(Text[i]) > 32) ++i;
    if (i > b) expect.emplace_back(Text.substr(b, i - b));
  }
  FUZZ_CHECK(words == expect && f.Eof());

  // numbers token by token (between blanks, tabs and line ends): a token that
  // is no number raises code 106
  std::vector<std::string> tokens;
  for (size_t i = 0; i < Text.size();) {
    const size_t b = Text.find_first_not_of(" \t\r\n", i);
    if (b == std::string_view::npos) break;
    i = std::min(Text.find_first_of(" \t\r\n", b), Text.size());
    tokens.emplace_back(Text.substr(b, i - b));
  }
  f.Reset();
  for (size_t k = 0; k < tokens.size(); ++k) {
    const bool asInt = k % 2 == 0;
    int32_t i;
    double d;
    const bool valid = asInt ? TryStrToInt(tokens[k], i) : TryStrToFloat(tokens[k], d, '.');
    try {
      if (asInt) FUZZ_CHECK(f.ReadInteger() == i && valid);
      else FUZZ_CHECK(f.ReadFloat() == d && valid);
    } catch (const EInOutError& e) {
      FUZZ_CHECK(!valid && e.ErrorCode() == 106);
    }
  }
  FUZZ_CHECK(f.SeekEof());
  f.Close();
}

// The three line readers mixed as Pattern says (a view, a reused string, a
// fresh string), the text behind a filler that puts it across the boundary
// of the reader's 64 KiB blocks: every line is the same whichever reader
// takes it.
void CheckLineReaders(std::string_view Text, uint8_t Pattern, int32_t Shift) {
  const std::string content = std::string((size_t{1} << 16) - Shift, 'p') + std::string(Text);
  const std::string name = qelfuzz::ScratchFile("lines.txt", content);
  TTextFile f(name);
  f.Reset();
  std::string reused;
  size_t at = 0;
  for (int n = 0; !f.Eof(); ++n) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string_view expect = std::string_view(content).substr(at, end - at);
    if (end < content.size() && !expect.empty() && expect.back() == '\r') expect.remove_suffix(1);
    switch (Pattern >> (2 * (n % 4)) & 3) {
      case 0: FUZZ_CHECK(f.ReadLnView() == expect); break;
      case 1: f.ReadLn(reused); FUZZ_CHECK(reused == expect); break;
      default: FUZZ_CHECK(f.ReadLn() == expect);
    }
    at = end + 1;
  }
  FUZZ_CHECK(at >= content.size() && f.ReadLnView().empty());
  f.Close();
}

void CheckMixedLines(const std::string& Name, std::string_view Text, int32_t Mode) {
  TMixedFStream m(Name, fmOpenRead);
  int32_t pos = 1;
  bool atEnd = false;
  for (int n = 0; !m.Eos(); ++n) {
    FUZZ_CHECK(n <= static_cast<int>(Text.size()));
    const std::string line = m.ReadLn(Mode);
    const std::string expect = ReadLnString(Text, pos, atEnd, Mode);
    FUZZ_CHECK(RemoveCharInString(line, '\t') == expect);
    FUZZ_CHECK(m.Position() == std::min<int64_t>(pos - 1, Text.size()));
  }
  m.SetPosition(0);
  TStringStream s(Text);
  FUZZ_CHECK(m.ReadDecimal() == ScanStreamDecimal(s) && m.Position() == s.Position());
  const double a = m.ReadFPNum(true, Mode), b = ScanStreamFPNum(s, true, Mode);
  FUZZ_CHECK(std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) && m.Position() == s.Position());
}

// A sequence of writes chosen by the input, then the same reads.
void CheckMixedWriter(const std::string& Name, qelfuzz::TInput& In) {
  struct TItem {
    int Kind;
    std::string Text;
    double D;
    int32_t I;
  };
  std::vector<TItem> items;
  {
    TMixedFStream w(Name, fmCreate);
    while (In.Left() > 0 && items.size() < 32) {
      TItem it{In.Small(0, 3), {}, 0, 0};
      switch (it.Kind) {
        case 0:
          it.Text = RemoveControlChars(In.Field());
          w.WriteLn(it.Text);
          break;
        case 1:
          it.D = In.Double();
          w.WriteDouble(it.D);
          break;
        case 2:
          it.I = In.Int32();
          w.WriteInteger(it.I);
          break;
        default:
          it.I = In.Byte();
          w.WriteByte(static_cast<uint8_t>(it.I));
      }
      items.push_back(it);
    }
  }
  TMixedFStream r(Name, fmOpenRead);
  for (const TItem& it : items) {
    bool error = true;
    switch (it.Kind) {
      case 0: FUZZ_CHECK(r.ReadLn(4) == it.Text); error = false; break;
      case 1: FUZZ_CHECK(std::bit_cast<uint64_t>(r.ReadDouble(error)) == std::bit_cast<uint64_t>(it.D)); break;
      case 2: FUZZ_CHECK(r.ReadInteger(error) == it.I); break;
      default: FUZZ_CHECK(r.ReadByte(error) == it.I);
    }
    FUZZ_CHECK(!error);
  }
  bool error = false;
  FUZZ_CHECK(r.Eos() && r.ReadByte(error) == 0 && error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  const int32_t mode = in.Small(0, 5);
  if (in.Bool()) {
    CheckMixedWriter(qelfuzz::ScratchFile("mixed.bin", ""), in);
    return 0;
  }
  const std::string_view text = in.Rest();
  const std::string name = qelfuzz::ScratchFile("text.txt", text);
  CheckTextFile(name, text);
  CheckLineReaders(text, static_cast<uint8_t>(mode * 37 + text.size()), static_cast<int32_t>(text.size() % 7));
  CheckMixedLines(name, text, mode);

  // lines written as text come back; a lone CR stays in its line
  std::vector<std::string> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t lf = std::min(rest.find('\n'), rest.size());
    lines.emplace_back(rest.substr(0, lf));
    rest.remove_prefix(std::min(lf + 1, rest.size()));
  }
  TTextFile w(name);
  w.Rewrite();
  for (const std::string& l : lines) w.WriteLn(l);
  w.Close();
  w.Reset();
  for (const std::string& l : lines) FUZZ_CHECK(w.ReadLn() == l);
  FUZZ_CHECK(w.Eof());
  return 0;
}
