// The binary matrix file of 4096-byte records shared by the matrix classes
// (internal to qelnum): record 0 is the header, the elements follow from
// record 1 on without gaps (512 doubles or 1024 integers to a record), the
// last record padded with zeros.  Offsets are 64-bit; all numbers are
// little-endian.
#pragma once

#include <cstdint>
#include <string>

namespace qel::detail {

inline constexpr int64_t RecordBytes = 4096;

struct TMatFileHeader {
  int32_t NrColumns = 0, NrRows = 0, NrLayers = 0, NrTimeSlots = 0;
  std::string DataID;  // at most 255 bytes
  int32_t Format = 1;  // 1 doubles, 2 integers
};

// The header record (RecordBytes bytes): the four counts from byte 0, the
// DataID's length at byte 16 and its bytes from 17, the format at 272.
// EncodeHeader cuts the DataID to 255 bytes and leaves the other bytes alone.
TMatFileHeader DecodeHeader(const uint8_t* Record);
void EncodeHeader(const TMatFileHeader& Header, uint8_t* Record);

// A binary matrix file opened by name.  Every failure raises EInOutError with
// the classic run-time code: 2, 3, 5 when the file cannot be opened, 100
// when a read finds fewer bytes than it needs, 101 when a write fails.
class TMatrixFile {
 public:
  enum TMode : uint8_t { mRead, mCreate, mUpdate };
  TMatrixFile(const std::string& FName, TMode Mode);
  ~TMatrixFile();
  TMatrixFile(const TMatrixFile&) = delete;
  TMatrixFile& operator=(const TMatrixFile&) = delete;

  int64_t Size() const;
  TMatFileHeader ReadHeader();
  void WriteHeader(const TMatFileHeader& Header);
  // Whether whole records hold the elements First..First+Count-1 of
  // ElemBytes each (an element count of 0 needs nothing).
  bool HoldsElements(int64_t First, int64_t Count, int32_t ElemBytes) const;
  // The elements First..First+Count-1 into or from memory, with the bytes as
  // the file has them.
  void ReadElements(int64_t First, int64_t Count, int32_t ElemBytes, void* Dest);
  void WriteElements(int64_t First, int64_t Count, int32_t ElemBytes, const void* Src);
  // Zeros from the end of element End-1 to the end of its record.
  void PadRecord(int64_t End, int32_t ElemBytes);
  // Closes the file; a failure raises (101).
  void Close();

 private:
  void ReadAt(int64_t Offset, void* Buf, int64_t Bytes);
  void WriteAt(int64_t Offset, const void* Buf, int64_t Bytes);
  int FHandle = -1;
};

// The number of elements nx ny nz nt when every count is at least 0 and the
// elements of ElemBytes each could be held in memory; -1 otherwise.
int64_t ElementCount(int64_t nx, int64_t ny, int64_t nz, int64_t nt, int32_t ElemBytes);

// Writes elements one by one from element First on, buffered; Finish pads
// the last record.
class TElementWriter {
 public:
  TElementWriter(TMatrixFile& File, int64_t First, int32_t ElemBytes);
  void Add(uint64_t Bits);
  void Finish();

 private:
  void Flush();
  TMatrixFile& FFile;
  int64_t FNext;
  int32_t FElemBytes;
  std::string FBuf;
};

}  // namespace qel::detail
