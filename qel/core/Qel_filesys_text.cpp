// Plain text files and the header of the ASC data file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/FileSys.h"
#include "qel/platform/StringList.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

using detail::TFd;

// ---- ASC header -------------------------------------------------------------------------------

namespace {

// The flag line, upper-cased and without outer blanks: the first three flags
// must each be TRUE or FALSE; the fourth is true only when TRUE.
uint8_t ReadFlags(std::string Line, bool& RowAttribs, bool& ColNames, bool& RowNames, bool& NominalVars) {
  // All four outputs are cleared first, so a line that fails partway keeps the flags read before
  // the bad one: "TRUE FALSE 1" returns 253 with RowAttribs true and the others false.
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

// The result is 0 or the first problem found: 255 for the column count, 252 for a line feed inside
// the comment, 254 for the row count, 253 for the flags. Only ReadFlags assigns the flags, so with
// 252, 254 and 255 they keep the caller's values.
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

// Uses the codes of the file overload except 252, as the comment is not checked for a line feed.
// The stream is neither rewound nor closed here.
uint8_t ReadHeaderOfASC(TStream& Stream, std::string& Comment, int32_t& NrColumns, int32_t& NrRows,
                        bool& RowAttribs, bool& ColNames, bool& RowNames, bool& NominalVars) {
  bool eos = false;
  Comment = ReadLnStream(Stream, eos, 0);
  const auto readCount = [&Stream, &eos](int32_t& count) {
    count = ScanStreamDecimal(Stream);
    // The scanner consumes the byte after the number; when that byte ended the
    // line, the rest of the line is already gone.
    uint8_t last = 0;
    // Stepping back one byte and reading it again restores the position. For "12\n5\n" that byte
    // is the line feed, and another ReadLnStream would swallow the line with the 5; for "12 x\n"
    // it is the blank, and the rest of the line must still be skipped.
    const bool lineDone = Stream.Seek(-1, soCurrent) >= 0 && Stream.Read(&last, 1) == 1 && last == '\n';
    if (!lineDone) ReadLnStream(Stream, eos, 0);
    return count >= 1;
  };
  if (!readCount(NrColumns)) return 255;
  if (!readCount(NrRows)) return 254;
  return ReadFlags(ReadLnStream(Stream, eos, 0), RowAttribs, ColNames, RowNames, NominalVars);
}

// ---- byte-level helpers ----------------------------------------------------------------------

TTextfileType CheckTextFileType(std::string_view FileName) {
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
  TFd f(::open(NativePath(FileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!f.Valid()) detail::RaiseInOutError(errno);
  unsigned char b[4] = {0, 0, 0, 0};
  size_t got = 0;
  while (got < 4) {
    const ssize_t n = ::read(f.Get(), b + got, 4 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) detail::RaiseInOutError(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return tftUTF8;
  // Must come before the UTF-16 test: FF FE 00 00 begins with the UTF-16 little-endian mark FF FE
  // and would otherwise be reported as tftUnicode_le.
  if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return tftUnicode4_le;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return tftUnicode4_be;
  if (b[0] == 0xFF && b[1] == 0xFE) return tftUnicode_le;
  if (b[0] == 0xFE && b[1] == 0xFF) return tftUnicode_be;
  if (b[0] == '{' && b[1] == '\\' && b[2] == 'r') return tftRTF;
  return tftUnknown;
}

// Puts a line feed after each carriage return that lacks one and copies everything else, lone line
// feeds included: "a\rb\r\nc\n" becomes "a\r\nb\r\nc\n".
void EnsureCRLFInFile(std::string_view InFile, std::string_view OutFile) {
  const std::string inPath = NativePath(InFile);
  const std::string outPath = NativePath(OutFile);
  TFd in(::open(inPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat si, so;
  if (!in.Valid() || ::fstat(in.Get(), &si) != 0) detail::RaiseInOutError(errno);
  if (S_ISDIR(si.st_mode)) detail::RaiseInOutError(EISDIR);
  ::fcntl(in.Get(), F_SETFL, 0);
  // Writing over the input itself goes through a fresh file that replaces it.
  const bool same = ::stat(outPath.c_str(), &so) == 0 && so.st_dev == si.st_dev && so.st_ino == si.st_ino;
  std::string tmpPath;
  TFd out;
  // Device and inode are compared instead of names, so links and other spellings of the same path
  // are caught. Opening such a path with O_TRUNC would empty the input before it is read.
  if (same) {
    // The scratch file sits beside the target so that the later rename stays within one directory.
    // mkostemp writes the actual name into tmpPath.
    tmpPath = outPath + ".XXXXXX";
    out.Reset(::mkostemp(tmpPath.data(), O_CLOEXEC));
  } else {
    out.Reset(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  }
  if (!out.Valid()) detail::RaiseInOutError(errno);

  constexpr size_t kBuf = 1 << 16;
  auto inBuf = std::make_unique<char[]>(kBuf);
  auto outBuf = std::make_unique<char[]>(2 * kBuf + 1);
  int err = 0;
  bool readErr = false;
  // write may take only part of the data, so w advances until n bytes are out. Failures are stored
  // in err instead of thrown, which lets the cleanup at the end run.
  auto flush = [&](size_t n) {
    for (size_t w = 0; w < n && !err;) {
      const ssize_t k = ::write(out.Get(), outBuf.get() + w, n - w);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) err = k < 0 ? errno : EIO;
      else w += static_cast<size_t>(k);
    }
  };
  // Lives outside the read loop so that a pair split between two blocks, '\r' ending one and '\n'
  // starting the next, does not get a second line feed.
  bool afterCR = false;
  // A cancellation (at a read or write) leaves no scratch file behind.
  try {
    for (;;) {
      const ssize_t n = ::read(in.Get(), inBuf.get(), kBuf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        readErr = true;
      }
      if (n <= 0) break;
      size_t o = 0;
      for (ssize_t i = 0; i < n; ++i) {
        const char c = inBuf[static_cast<size_t>(i)];
        if (afterCR && c != '\n') outBuf[o++] = '\n';
        outBuf[o++] = c;
        afterCR = c == '\r';
      }
      flush(o);
      if (err) break;
    }
    if (afterCR && !err) {
      outBuf[0] = '\n';
      flush(1);
    }
  } catch (...) {
    out.Reset();
    if (same) ::unlink(tmpPath.c_str());
    throw;
  }
  if (same && !err) {
    ::fchmod(out.Get(), si.st_mode & 07777);
    // Closing comes before renaming, so an error that is reported only at close still leaves the
    // original file in place.
    if (detail::CloseFd(out.Release()) != 0 || ::rename(tmpPath.c_str(), outPath.c_str()) != 0) err = errno ? errno : EIO;
  } else if (detail::CloseFd(out.Release()) != 0 && !err) {
    err = errno;
  }
  if (err) {
    // A failed in-place run loses just the scratch file; a separate output file stays behind with
    // whatever was written. The exception carries 100 for a failed read and 101 otherwise, not the
    // errno.
    if (same) ::unlink(tmpPath.c_str());
    if (readErr) throw EInOutError(InOutErrorMessage(100), 100);
    throw EInOutError(InOutErrorMessage(101), 101);
  }
}

// ---- text-file helpers ------------------------------------------------------------------------

std::string ReadNextWordInTextFile(TTextFile& F) {
  std::string word;
  while (!F.Eof()) {
    const char c = F.ReadChar();
    if (static_cast<uint8_t>(c) > 32) {
      word.push_back(c);
      break;
    }
  }
  // The separator that ends the word is consumed too. An empty result means the file ended before
  // a word began.
  while (!word.empty() && !F.Eof()) {
    const char c = F.ReadChar();
    if (static_cast<uint8_t>(c) <= 32) break;
    word.push_back(c);
  }
  return word;
}

void AppendToTextFile(std::string_view FileName, std::string_view Line) {
  TTextFile f{std::string(FileName)};
  f.Append();
  f.WriteLn(Line);
  f.Close();
}

void AppendToTextFile(std::string_view FileName, const TStringList& Lines) {
  TTextFile f{std::string(FileName)};
  f.Append();
  for (const std::string& l : Lines.Items()) f.WriteLn(l);
  f.Close();
}

// Keeps the last N lines in a ring. With N = 3 and lines A to E the ring ends as D, E, C with next
// = 2, which gives C, D, E. A file of just A and B gives "", A, B: the result has N entries,
// padded at the front. NrLines counts the whole file.
TStrArray ReadLastNLinesOfTextFile(TTextFile& F, int32_t N, int32_t& NrLines) {
  const size_t n = N > 0 ? static_cast<size_t>(N) : 0;
  TStrArray ring(n);
  NrLines = 0;
  F.Reset();
  size_t next = 0;
  while (!F.Eof()) {
    std::string line = F.ReadLn();
    ++NrLines;
    if (n == 0) continue;
    ring[next] = std::move(line);
    next = (next + 1) % n;
  }
  F.Reset();
  // The oldest entry is the one to be overwritten next.
  TStrArray result;
  result.reserve(n);
  for (size_t i = 0; i < n; ++i) result.push_back(std::move(ring[(next + i) % n]));
  return result;
}

TStrArray ReadLastNLinesOfTextFile(std::string_view FileName, int32_t N, int32_t& NrLines) {
  TTextFile f{std::string(FileName)};
  TStrArray r = ReadLastNLinesOfTextFile(f, N, NrLines);
  f.Close();
  return r;
}

int32_t CountLinesInTextFile(TTextFile& F, const TFeedbackProc& FeedBack) {
  F.Reset();
  int32_t n = 0;
  while (!F.Eof()) {
    F.ReadLn();
    ++n;
    if (FeedBack && n % 1000 == 0) FeedBack(nullptr, n, 0);
  }
  F.Reset();
  return n;
}

int32_t CountLinesInTextFile(std::string_view FileName, const TFeedbackProc& FeedBack) {
  TTextFile f{std::string(FileName)};
  const int32_t n = CountLinesInTextFile(f, FeedBack);
  f.Close();
  return n;
}

int32_t DetectStringInFile(std::string_view FileName, std::string_view Sub, bool IgnoreCase, int32_t MaxChars) {
  TTextFile f{std::string(FileName)};
  f.Reset();
  const std::string sub = IgnoreCase ? LowerCase(Sub) : std::string(Sub);
  int64_t count = 0;
  while (!f.Eof() && count < MaxChars) {
    std::string line = f.ReadLn();
    if (IgnoreCase) line = LowerCase(line);
    // Matches lie within one line, and line ends are not counted: with lines "abc" and "xdef",
    // searching "def" adds 3 for the first line and p = 2, giving 5. With MaxChars 4 the result is
    // 0.
    const int32_t p = Pos(sub, line);
    if (p == 0) {
      count += static_cast<int64_t>(line.size());
      continue;
    }
    count += p;
    return count <= MaxChars ? static_cast<int32_t>(count) : 0;
  }
  return 0;
}

int32_t FindFirstMatchInTextFile(std::string_view FileName, std::string_view Sub, bool IgnoreCase,
                                 std::string& Line) {
  Line.clear();
  TTextFile f{std::string(FileName)};
  f.Reset();
  const std::string sub = IgnoreCase ? AnsiLowerCase(Sub) : std::string(Sub);
  while (!f.Eof()) {
    std::string line = f.ReadLn();
    // Lower-casing serves the search alone; Line receives the text as it stands in the file. The
    // position counts from 1 within that line.
    const int32_t p = Pos(sub, IgnoreCase ? AnsiLowerCase(line) : line);
    if (p > 0) {
      Line = std::move(line);
      return p;
    }
  }
  return 0;
}

std::string InsertBeforeFileExt(std::string_view Ins, std::string_view FileName) {
  const size_t sep = FileName.find_last_of("\\/");
  const size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  // The first dot after the last separator counts, so "_1" turns "d.x/a.tar.gz" into
  // "d.x/a_1.tar.gz".
  const size_t dot = FileName.find('.', start);
  std::string r(FileName);
  r.insert(dot == std::string_view::npos ? r.size() : dot, Ins);
  return r;
}

std::string EnsureDefaultFileExt(std::string_view FileName, std::string_view DefExt) {
  if (DefExt.empty() || !ExtractFileExt(FileName).empty()) return std::string(FileName);
  return std::string(FileName) + (DefExt[0] == '.' ? "" : ".") + std::string(DefExt);
}

}  // namespace qel
