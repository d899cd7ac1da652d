// Text-file helpers: the ASC header reader and the word reader.
#include <string_view>

#include "core/Qel_filesys.h"
#include "core/Qel_streams.h"
#include "core/Qel_stringl.h"
#include "platform/SysUtils.h"
#include "platform/TextFile.h"

namespace qel {

namespace {

// The flag line, upper-cased and without outer blanks: the first three flags
// must each be TRUE or FALSE; the fourth is true only when TRUE.
uint8_t ReadFlags(std::string Line, bool& RowAttribs, bool& ColNames, bool& RowNames, bool& NominalVars) {
  RowAttribs = ColNames = RowNames = NominalVars = false;
  std::string s = StripLTBlanks(UpperCase(Line));
  bool* first3[3] = {&RowAttribs, &ColNames, &RowNames};
  for (bool* flag : first3) {
    const std::string_view v(s);
    if (v.starts_with("TRUE")) {
      *flag = true;
      s = StripLTBlanks(v.substr(4));
    } else if (v.starts_with("FALSE")) {
      s = StripLTBlanks(v.substr(5));
    } else {
      return 253;
    }
  }
  NominalVars = std::string_view(s).starts_with("TRUE");
  return 0;
}

}  // namespace

uint8_t ReadHeaderOfASC(const std::string& FileName, std::string& Comment, int32_t& NrColumns, int32_t& NrRows,
                        bool& RowAttribs, bool& ColNames, bool& RowNames, bool& NominalVars) {
  TTextFile f(FileName);
  f.Reset();
  Comment = f.ReadLn();
  const bool lfInComment = Comment.find('\n') != std::string::npos;
  const auto readCount = [&f](int32_t& count) {
    try {
      count = f.ReadInteger();
    } catch (const EInOutError&) {
      return false;
    }
    f.ReadLn();
    return count >= 1;
  };
  uint8_t code = 0;
  if (!readCount(NrColumns)) code = 255;
  else if (lfInComment) code = 252;
  else if (!readCount(NrRows)) code = 254;
  else {
    std::string line = f.ReadLn();
    for (char& c : line)
      if (c == '\t') c = ' ';
    code = ReadFlags(line, RowAttribs, ColNames, RowNames, NominalVars);
  }
  f.Close();
  return code;
}

uint8_t ReadHeaderOfASC(TStream& Stream, std::string& Comment, int32_t& NrColumns, int32_t& NrRows,
                        bool& RowAttribs, bool& ColNames, bool& RowNames, bool& NominalVars) {
  bool eos = false;
  Comment = ReadLnStream(Stream, eos, 0);
  const auto readCount = [&Stream, &eos](int32_t& count) {
    count = ScanStreamDecimal(Stream);
    // The scanner consumes the byte after the number; when that byte ended the
    // line, the rest of the line is already gone.
    uint8_t last = 0;
    const bool lineDone = Stream.Seek(-1, soCurrent) >= 0 && Stream.Read(&last, 1) == 1 && last == '\n';
    if (!lineDone) ReadLnStream(Stream, eos, 0);
    return count >= 1;
  };
  if (!readCount(NrColumns)) return 255;
  if (!readCount(NrRows)) return 254;
  return ReadFlags(ReadLnStream(Stream, eos, 0), RowAttribs, ColNames, RowNames, NominalVars);
}

std::string ReadNextWordInTextFile(TTextFile& F) {
  std::string word;
  while (!F.Eof()) {
    const char c = F.ReadChar();
    if (static_cast<uint8_t>(c) > 32) {
      word.push_back(c);
      break;
    }
  }
  while (!word.empty() && !F.Eof()) {
    const char c = F.ReadChar();
    if (static_cast<uint8_t>(c) <= 32) break;
    word.push_back(c);
  }
  return word;
}

}  // namespace qel
