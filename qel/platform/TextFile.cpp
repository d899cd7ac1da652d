#include "qel/platform/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "qel/platform/SysUtils.h"

namespace qel {

TTextFile::~TTextFile() {
  if (FFile) std::fclose(FFile);
}

void TTextFile::Fail(int code) const { throw EInOutError(InOutErrorMessage(code), code); }

void TTextFile::Assign(std::string FileName) {
  if (FFile) {
    std::fclose(FFile);
    FFile = nullptr;
  }
  FMode = tmClosed;
  FFileName = std::move(FileName);
}

void TTextFile::Open(const char* mode, TMode newMode, bool create) {
  if (FFileName.empty()) Fail(102);
  if (FFile) {
    std::fclose(FFile);
    FFile = nullptr;
    FMode = tmClosed;
  }
  const std::string path = NativePath(FFileName);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(5);
  if (!create && ::stat(path.c_str(), &st) != 0) Fail(InOutErrorCodeOfErrno(errno));
  FFile = std::fopen(path.c_str(), mode);
  if (!FFile) Fail(InOutErrorCodeOfErrno(errno));
  FMode = newMode;
}

void TTextFile::Rewrite() { Open("wb", tmOutput, true); }
void TTextFile::Append() { Open("ab", tmOutput, true); }
void TTextFile::Reset() { Open("rb", tmInput, false); }

void TTextFile::Close() {
  if (!FFile) Fail(103);
  const bool failed = std::fclose(FFile) != 0 && FMode == tmOutput;
  FFile = nullptr;
  FMode = tmClosed;
  if (failed) Fail(101);
}

void TTextFile::NeedInput() {
  if (FMode == tmClosed) Fail(103);
  if (FMode != tmInput) Fail(104);
}

void TTextFile::NeedOutput() {
  if (FMode == tmClosed) Fail(103);
  if (FMode != tmOutput) Fail(105);
}

int TTextFile::Peek() {
  const int c = std::getc(FFile);
  if (c != EOF) std::ungetc(c, FFile);
  return c;
}

bool TTextFile::Eof() {
  if (FMode == tmClosed) Fail(103);
  if (FMode == tmOutput) return true;
  return Peek() == EOF;
}

bool TTextFile::Eoln() {
  NeedInput();
  const int c = Peek();
  return c == EOF || c == '\r' || c == '\n';
}

bool TTextFile::SeekEof() {
  NeedInput();
  for (;;) {
    const int c = std::getc(FFile);
    if (c == EOF) return true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      std::ungetc(c, FFile);
      return false;
    }
  }
}

std::string TTextFile::ReadLn() {
  NeedInput();
  // One locked pass over the stream's buffer: the readers of every text
  // format go through here line by line.
  std::string s;
  flockfile(FFile);
  for (;;) {
    const int c = getc_unlocked(FFile);
    if (c == EOF) break;
    if (c == '\n') {
      if (!s.empty() && s.back() == '\r') s.pop_back();
      break;
    }
    s.push_back(static_cast<char>(c));
  }
  const bool failed = std::ferror(FFile) != 0;
  funlockfile(FFile);
  if (failed) Fail(100);
  return s;
}

std::string TTextFile::ReadString() {
  NeedInput();
  std::string s;
  for (;;) {
    const int c = Peek();
    if (c == EOF || c == '\n') break;
    if (c == '\r') {
      std::getc(FFile);
      if (Peek() == '\n') {
        std::ungetc('\r', FFile);
        break;
      }
      s.push_back('\r');
      continue;
    }
    s.push_back(static_cast<char>(std::getc(FFile)));
  }
  return s;
}

char TTextFile::ReadChar() {
  NeedInput();
  const int c = std::getc(FFile);
  return c == EOF ? '\x1A' : static_cast<char>(c);
}

std::string TTextFile::ReadToken() {
  NeedInput();
  int c;
  do {
    c = std::getc(FFile);
  } while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  std::string tok;
  while (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
    tok.push_back(static_cast<char>(c));
    c = std::getc(FFile);
  }
  if (c != EOF) std::ungetc(c, FFile);
  return tok;
}

int32_t TTextFile::ReadInteger() {
  const std::string tok = ReadToken();
  if (tok.empty()) return 0;
  int32_t v;
  if (!TryStrToInt(tok, v)) Fail(106);
  return v;
}

double TTextFile::ReadFloat() {
  const std::string tok = ReadToken();
  if (tok.empty()) return 0;
  double v;
  if (!TryStrToFloat(tok, v, '.')) Fail(106);
  return v;
}

void TTextFile::Write(std::string_view S) {
  NeedOutput();
  if (!S.empty() && std::fwrite(S.data(), 1, S.size(), FFile) != S.size()) Fail(101);
}

void TTextFile::WriteLn(std::string_view S) {
  Write(S);
  Write("\r\n");
}

void TTextFile::Flush() {
  NeedOutput();
  if (std::fflush(FFile) != 0) Fail(101);
}

}  // namespace qel
