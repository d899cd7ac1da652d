/*
 * Reads and writes text files over stdio, one stream and one mode per object. Open sets the mode,
 * and NeedInput and NeedOutput test it before bytes move. Input passes through a 64 KiB block
 * where FPos marks the next unread byte and FLen the end of the valid ones; Refill loads it and
 * the readers advance FPos. Output goes to the stream's own buffer, so a write error may surface
 * only at Flush or Close.
 */
#include "qel/platform/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace {
// Closes F; whether all of its output reached the file.  The output goes
// first, where a cancellation may act (the file then stays open as it was);
// the close itself never acts on one.
bool CloseStream(std::FILE* F, bool Output) {
  const bool flushed = !Output || std::fflush(F) == 0;
  const detail::TCancelHeld held;
  // The close stands first in the test so that it runs even after a failed flush; otherwise the
  // stream would leak.
  return std::fclose(F) == 0 && flushed;
}
}  // namespace

TTextFile::~TTextFile() {
  const detail::TCancelHeld held;
  if (FFile) std::fclose(FFile);
}

void TTextFile::Fail(int code) const { throw EInOutError(InOutErrorMessage(code), code); }

void TTextFile::Assign(std::string FileName) {
  if (FFile) {
    CloseStream(FFile, FMode == tmOutput);
    FFile = nullptr;
  }
  FMode = tmClosed;
  FFileName = std::move(FileName);
}

// A file still open is closed first and the mode set to closed, so a failure further down leaves
// the object closed. The new mode is set only once fopen has succeeded.
void TTextFile::Open(const char* mode, TMode newMode, bool create) {
  if (FFileName.empty()) Fail(102);
  if (FFile) {
    CloseStream(FFile, FMode == tmOutput);
    FFile = nullptr;
    FMode = tmClosed;
  }
  const std::string path = NativePath(FFileName);
  struct stat st;
  // On Linux fopen can open a directory for reading and only the reads fail, so directories are
  // refused here.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(5);
  if (!create && ::stat(path.c_str(), &st) != 0) Fail(InOutErrorCodeOfErrno(errno));
  FFile = std::fopen(path.c_str(), mode);
  if (!FFile) Fail(InOutErrorCodeOfErrno(errno));
  // input goes through the object's own buffer: no second one in the stream
  if (newMode == tmInput) std::setvbuf(FFile, nullptr, _IONBF, 0);
  ResetBuffer();
  FMode = newMode;
}

void TTextFile::Rewrite() { Open("wb", tmOutput, true); }
void TTextFile::Append() { Open("ab", tmOutput, true); }
void TTextFile::Reset() { Open("rb", tmInput, false); }

void TTextFile::Close() {
  if (!FFile) Fail(103);
  // A failed close counts only for output. The members are cleared before code 101 is raised, so
  // the object ends up closed either way.
  const bool failed = !CloseStream(FFile, FMode == tmOutput) && FMode == tmOutput;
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

namespace {
constexpr size_t kBlock = size_t{1} << 16;
}  // namespace

// Works for k up to kBlock. With FPos 65530, FLen 65536 and k 7, the 6 unread bytes move to the
// front and up to 65530 more are read behind them. Pointers taken into the buffer earlier then no
// longer match their text.
bool TTextFile::Refill(size_t k) {
  if (!FBuffer) FBuffer.reset(new char[kBlock]);
  const size_t left = FLen - FPos;
  if (left >= k) return true;
  if (left > 0 && FPos > 0) std::memmove(FBuffer.get(), FBuffer.get() + FPos, left);
  FPos = 0;
  FLen = left;
  while (FLen < k) {
    const size_t n = std::fread(FBuffer.get() + FLen, 1, kBlock - FLen, FFile);
    if (n == 0) break;
    FLen += n;
  }
  return FLen >= k;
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
  for (int c; (c = Peek()) != EOF; ++FPos)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

void TTextFile::AppendLine(std::string& S) {
  while (Fill()) {
    const char* start = FBuffer.get() + FPos;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', FLen - FPos));
    if (nl) {
      S.append(start, nl);
      FPos += static_cast<size_t>(nl - start) + 1;
      // The CR is looked for in S, not in the buffer, because it may have been the last byte of
      // the previous block.
      if (!S.empty() && S.back() == '\r') S.pop_back();
      return;
    }
    S.append(start, FLen - FPos);
    FPos = FLen;
  }
  if (std::ferror(FFile)) Fail(100);
}

void TTextFile::ReadLn(std::string& S) {
  NeedInput();
  S.clear();
  AppendLine(S);
}

std::string_view TTextFile::ReadLnView() {
  NeedInput();
  size_t scanned = 0;  // bytes after FPos that hold no LF
  for (;;) {
    if (FPos + scanned < FLen) {
      const char* start = FBuffer.get() + FPos;
      const auto* nl = static_cast<const char*>(std::memchr(start + scanned, '\n', FLen - FPos - scanned));
      if (nl) {
        size_t len = static_cast<size_t>(nl - start);
        FPos += len + 1;
        if (len > 0 && start[len - 1] == '\r') --len;
        return std::string_view(start, len);
      }
      // Counted from FPos, so it stays right when Refill moves the bytes, and the next search
      // covers only new ones.
      scanned = FLen - FPos;
    }
    // FPos is 0 and the block is full here, so Refill has no room; the returned view refers to
    // FLongLine instead.
    if (scanned == kBlock) {  // longer than the buffer
      FLongLine.assign(FBuffer.get() + FPos, scanned);
      FPos = FLen;
      AppendLine(FLongLine);
      return FLongLine;
    }
    // keep the start of the line and read on; at the end of the file the rest
    // is the last line
    if (!Refill(scanned + 1)) {
      if (std::ferror(FFile)) Fail(100);
      const std::string_view rest(FBuffer.get() + FPos, FLen - FPos);
      FPos = FLen;
      return rest;
    }
  }
}

std::string TTextFile::ReadLn() {
  std::string s;
  ReadLn(s);
  return s;
}

std::string TTextFile::ReadString() {
  NeedInput();
  std::string s;
  for (int c; (c = Peek()) != EOF && c != '\n'; ++FPos) {
    // a CR ends the text only as the first half of CR LF
    if (c == '\r' && Refill(2) && FBuffer[FPos + 1] == '\n') break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

char TTextFile::ReadChar() {
  NeedInput();
  const int c = Get();
  return c == EOF ? '\x1A' : static_cast<char>(c);
}

// The delimiter after the token stays unread, so Eoln after a number still sees a line end that
// follows directly.
std::string TTextFile::ReadToken() {
  NeedInput();
  int c;
  while ((c = Peek()) == ' ' || c == '\t' || c == '\r' || c == '\n') ++FPos;
  std::string tok;
  for (; c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n'; ++FPos, c = Peek())
    tok.push_back(static_cast<char>(c));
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
  // An empty view may hold a null pointer, so it is kept from fwrite.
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
