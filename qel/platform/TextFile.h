// 8-bit text files with CR LF line ends.  Bytes are stored as they are, so UTF-8
// text round-trips.  Reading ends a line at LF and drops a CR just before it; a
// lone CR stays in the line, and the last line needs no line end.  Every
// failure raises EInOutError with the classic run-time code (see
// qel/platform/Exceptions.h).
// Input is read in blocks of 64 KiB into the object's own buffer, and lines
// are found with memchr: reading a file line by line costs about a copy of it.
//
// Threads: one owner at a time.  A thread's deferred cancellation acts at a
// read, a write, an open, or the flush that closing begins with (the file
// then stays open as it was); the close itself, and the destructor (which
// writes what is buffered), hold it off until the thread's next
// cancellation point.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "qel/platform/Exceptions.h"

namespace qel {

class TTextFile {
 public:
  enum TMode : uint8_t { tmClosed, tmInput, tmOutput };

  TTextFile() = default;
  explicit TTextFile(std::string FileName) : FFileName(std::move(FileName)) {}
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // AssignFile: names the file; closes an open one first.
  void Assign(std::string FileName);
  const std::string& FileName() const { return FFileName; }
  void Rewrite();  // create or truncate, for output
  void Append();   // open for output at the end (created when missing)
  void Reset();    // open for input from the start (also rewinds an open file)
  void Close();    // closing a closed file raises code 103
  bool IsOpen() const { return FMode != tmClosed; }
  TMode Mode() const { return FMode; }

  // Input.  At the end of the file ReadLn gives "" and ReadChar gives #26.
  bool Eof();
  bool Eoln();  // at CR, LF or the end of the file
  // Skips blanks, tabs and line ends; true when nothing else remains.
  bool SeekEof();
  std::string ReadLn();
  // The same into S, whose storage is reused from line to line.
  void ReadLn(std::string& S);
  // The same as a view into the file's buffer, valid until the next call
  // that reads (Eof and Eoln included) or closes.
  std::string_view ReadLnView();
  char ReadChar();
  // Reads up to the next line end without consuming it (Read(F, S)).
  std::string ReadString();
  // Skip blanks, tabs and line ends, read up to the next blank, tab, line end
  // or end of file; 0 at the end of the file; code 106 for an invalid number.
  int32_t ReadInteger();
  double ReadFloat();

  // Output.
  void Write(std::string_view S);
  void Write(char C) { Write(std::string_view(&C, 1)); }
  void WriteLn(std::string_view S = {});
  void Flush();

 private:
  void Open(const char* mode, TMode newMode, bool create);
  void NeedInput();
  void NeedOutput();
  // The input buffer: false at the end of the file or on a read error (which
  // ferror then tells).  Refill(k) keeps the unread bytes and reads until k
  // bytes are buffered or the file ends.
  bool Fill() { return FPos < FLen || Refill(1); }
  bool Refill(size_t k);
  int Peek() { return Fill() ? static_cast<unsigned char>(FBuffer[FPos]) : EOF; }
  int Get() { return Fill() ? static_cast<unsigned char>(FBuffer[FPos++]) : EOF; }
  void ResetBuffer() { FPos = FLen = 0; }
  // Appends the rest of the line to S (dropping a CR before the LF).
  void AppendLine(std::string& S);
  std::string ReadToken();
  [[noreturn]] void Fail(int code) const;

  std::string FFileName;
  std::FILE* FFile = nullptr;
  TMode FMode = tmClosed;
  std::unique_ptr<char[]> FBuffer;  // input only
  size_t FPos = 0, FLen = 0;
  std::string FLongLine;  // a line longer than the buffer, for ReadLnView
};

}  // namespace qel
