// 8-bit text files with CR LF line ends.  Bytes are stored as they are, so UTF-8
// text round-trips.  Reading ends a line at LF and drops a CR just before it; a
// lone CR stays in the line.  Every failure raises EInOutError with the classic
// run-time code (see qel/platform/Exceptions.h).
//
// Threads: one owner at a time.
#pragma once

#include <cstdint>
#include <cstdio>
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
  void ReadLn(std::string& S) { S = ReadLn(); }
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
  int Peek();
  std::string ReadToken();
  [[noreturn]] void Fail(int code) const;

  std::string FFileName;
  std::FILE* FFile = nullptr;
  TMode FMode = tmClosed;
};

}  // namespace qel
