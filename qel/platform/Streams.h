// Byte streams: the abstract TStream, memory, file and string streams.
// Read and Write move as many bytes as they can and return the count; ReadBuffer
// and WriteBuffer insist on the whole count and raise EReadError "Stream read
// error" / EWriteError "Stream write error" otherwise.  After a failed transfer
// Position and Size describe exactly the bytes that were moved.
//
// Threads: one owner at a time.  A file stream's open, reads and writes are
// where a thread's deferred cancellation may act (the stream's position then
// as it was); its destructor's close holds it off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Classes.h"

namespace qel {

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position; a position before the start is refused (the
  // position stays and the result is -1).
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size() const = 0;
  virtual void SetSize(int64_t NewSize) = 0;
  virtual int64_t Position() const = 0;
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position on; Count 0 copies all of Source
  // from its start.  Returns the count copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;
  int64_t Position() const override { return FPosition; }
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  void Clear();
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

 protected:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// Open modes (low nibble) and share modes.  Share modes are accepted for
// compatibility; the file system does not enforce them.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// A file opened by name.  Failures raise EFOpenError "Cannot open file "<name>".
// <reason>" or, with fmCreate, EFCreateError "Cannot create file "<name>".
// <reason>".  Both '/' and '\' separate folders in the name.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() const override;
  void SetSize(int64_t NewSize) override;
  int64_t Position() const override;
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(std::string_view Data = {});
  std::string DataString() const { return std::string(FData.begin(), FData.end()); }
  // Reads up to Count bytes from the position on as text.
  std::string ReadString(int64_t Count);
  void WriteString(std::string_view S);
};

}  // namespace qel
