// The binary matrix file: its records, the header readers of the four
// matrix classes, their writers and loaders, and the data readers of the
// four-dimensional matrix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/MatrixFile.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/platform/SysUtils.h"

// Moves matrices between memory and a file made of fixed-size records: record 0 holds the header,
// and the elements follow from record 1 with the column index running fastest, then row, layer and
// time slot. Savers create the file, write the header, then the elements, then zeros up to the end
// of the last record. Loaders check the header's kind and the file's size before they read, and
// replace the object's contents only after a complete read. Elements go between file and memory as
// raw bytes, hence the need for a little-endian machine. File faults travel as EInOutError, which
// some entry points turn into negative results.
static_assert(std::endian::native == std::endian::little, "the file layout is the memory layout of x86");

namespace qel {

namespace detail {

namespace {

[[noreturn]] void Fail(int Code) { throw EInOutError(InOutErrorMessage(Code), Code); }

// Each byte is widened to uint32_t before its shift, since a plain uint8_t would become a signed
// int and a high top byte would shift into its sign. Bytes 2C 01 00 00 give 44 + 256 = 300.
int32_t GetInt(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// The shifts are done on the unsigned value, so negative numbers keep their two's complement
// bytes: -2 is stored as FE FF FF FF, which GetInt turns back into -2.
void PutInt(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The limit of a single pread or pwrite, and also the fill at which TElementWriter flushes. It is
// a multiple of both element sizes in use, 4 and 8, so a flush falls on an element boundary.
constexpr int64_t ChunkBytes = 1 << 20;

}  // namespace

TMatrixFile::TMatrixFile(const std::string& FName, TMode Mode) {
  const std::string path = NativePath(FName);
  struct stat st;
  // A directory has to be refused here because open with O_RDONLY would succeed on one, and the
  // fault would show only at the first read.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(5);
  // mCreate empties an existing file at once, mUpdate keeps its contents and does not create a
  // missing one.
  const int flags = Mode == mRead ? O_RDONLY : Mode == mCreate ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR;
  FHandle = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (FHandle < 0) Fail(InOutErrorCodeOfErrno(errno));
}

// Closes the handle when an exception leaves a function early. A failing close goes unreported
// here, so the writers call Close themselves to learn of it.
TMatrixFile::~TMatrixFile() {
  if (FHandle >= 0) ::close(FHandle);
}

void TMatrixFile::Close() {
  const int h = FHandle;
  // The member is cleared before the close, so that the destructor does not close the same
  // descriptor again, even when Fail throws.
  FHandle = -1;
  if (h >= 0 && ::close(h) != 0) Fail(101);
}

int64_t TMatrixFile::Size() const {
  struct stat st;
  if (::fstat(FHandle, &st) != 0) Fail(100);
  return st.st_size;
}

// Reads exactly Bytes bytes or raises. pread may deliver fewer than asked for, so the loop
// advances by what arrived; a return of 0 means the file ended too early and raises 100 like an
// error does. The offset is explicit, so no file position is shared between calls.
void TMatrixFile::ReadAt(int64_t Offset, void* Buf, int64_t Bytes) {
  auto* p = static_cast<uint8_t*>(Buf);
  while (Bytes > 0) {
    const ssize_t n = ::pread(FHandle, p, static_cast<size_t>(std::min(Bytes, ChunkBytes)), Offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(100);
    p += n;
    Offset += n;
    Bytes -= n;
  }
}

void TMatrixFile::WriteAt(int64_t Offset, const void* Buf, int64_t Bytes) {
  const auto* p = static_cast<const uint8_t*>(Buf);
  while (Bytes > 0) {
    const ssize_t n = ::pwrite(FHandle, p, static_cast<size_t>(std::min(Bytes, ChunkBytes)), Offset);
    // A signal that interrupts the call before any byte was moved is no failure; the same piece is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(101);
    p += n;
    Offset += n;
    Bytes -= n;
  }
}

TMatFileHeader DecodeHeader(const uint8_t* Record) {
  TMatFileHeader h;
  h.NrColumns = GetInt(Record);
  h.NrRows = GetInt(Record + 4);
  h.NrLayers = GetInt(Record + 8);
  h.NrTimeSlots = GetInt(Record + 12);
  // The text is length-prefixed: its byte count sits at 16 and its bytes start at 17. The largest
  // count, 255, ends at byte 271, just before Format at 272, so any count byte stays within the
  // text's own area.
  h.DataID.assign(reinterpret_cast<const char*>(Record + 17), Record[16]);
  h.Format = GetInt(Record + 272);
  return h;
}

void EncodeHeader(const TMatFileHeader& Header, uint8_t* Record) {
  PutInt(Record, Header.NrColumns);
  PutInt(Record + 4, Header.NrRows);
  PutInt(Record + 8, Header.NrLayers);
  PutInt(Record + 12, Header.NrTimeSlots);
  // The size must fit the single count byte and the 255 bytes between it and Format; a longer
  // DataID is cut here, so it does not come back whole from the file.
  const std::string_view id = Utf8Head(Header.DataID, 255);
  Record[16] = static_cast<uint8_t>(id.size());
  std::memcpy(Record + 17, id.data(), id.size());
  PutInt(Record + 272, Header.Format);
}

TMatFileHeader TMatrixFile::ReadHeader() {
  uint8_t rec[RecordBytes];
  ReadAt(0, rec, RecordBytes);
  return DecodeHeader(rec);
}

void TMatrixFile::WriteHeader(const TMatFileHeader& Header) {
  // The record is zeroed first because EncodeHeader leaves the bytes after the text and after
  // Format untouched; stack contents would otherwise reach the file.
  uint8_t rec[RecordBytes] = {};
  EncodeHeader(Header, rec);
  WriteAt(0, rec, RecordBytes);
}

// Tells whether the file is long enough for Count elements from index First, counting whole
// records, the header's included. With p elements to a record, p elements from index 0 need 2
// records and p + 1 need 3. The last record must be complete, which is why every writer pads it.
bool TMatrixFile::HoldsElements(int64_t First, int64_t Count, int32_t ElemBytes) const {
  if (First < 0 || Count < 0) return false;
  if (Count == 0) return true;
  const int64_t perRecord = RecordBytes / ElemBytes;
  // Keeps First + Count, and the byte offsets later formed from them, inside 64 bits when the
  // header's counts are absurdly large.
  if (First > INT64_MAX / 2 / ElemBytes - Count) return false;
  const int64_t lastRecord = 1 + (First + Count - 1) / perRecord;
  return Size() >= (lastRecord + 1) * RecordBytes;
}

void TMatrixFile::ReadElements(int64_t First, int64_t Count, int32_t ElemBytes, void* Dest) {
  ReadAt(RecordBytes + First * ElemBytes, Dest, Count * ElemBytes);
}

void TMatrixFile::WriteElements(int64_t First, int64_t Count, int32_t ElemBytes, const void* Src) {
  WriteAt(RecordBytes + First * ElemBytes, Src, Count * ElemBytes);
}

// Fills the record that element index End falls in with zeros, End being one past the last element
// written. Nothing is written when the data ends exactly on a record boundary or when there are no
// elements.
void TMatrixFile::PadRecord(int64_t End, int32_t ElemBytes) {
  const int64_t used = End * ElemBytes % RecordBytes;
  if (used == 0) return;
  const std::vector<uint8_t> zeros(static_cast<size_t>(RecordBytes - used), 0);
  WriteAt(RecordBytes + End * ElemBytes, zeros.data(), static_cast<int64_t>(zeros.size()));
}

// The product of the dimensions, 0 when one of them is zero, or -1 when one is negative or
// CheckedCount yields 0. Zero dimensions are answered beforehand, so that a 0 from CheckedCount
// can only mean a refused product.
int64_t ElementCount(int64_t nx, int64_t ny, int64_t nz, int64_t nt, int32_t ElemBytes) {
  if (nx < 0 || ny < 0 || nz < 0 || nt < 0) return -1;
  if (nx == 0 || ny == 0 || nz == 0 || nt == 0) return 0;
  const uint64_t n = CheckedCount({nx, ny, nz, nt}, static_cast<uint64_t>(ElemBytes));
  return n == 0 ? -1 : static_cast<int64_t>(n);
}

TElementWriter::TElementWriter(TMatrixFile& File, int64_t First, int32_t ElemBytes)
    : FFile(File), FNext(First), FElemBytes(ElemBytes) {
  FBuf.reserve(ChunkBytes);
}

// Takes the element as a bit pattern and stores its lowest FElemBytes bytes, least significant
// first, so one writer serves doubles and 32-bit integers alike. The buffer goes out after 131072
// doubles or 262144 integers.
void TElementWriter::Add(uint64_t Bits) {
  char b[8];
  for (int i = 0; i < FElemBytes; ++i) b[i] = static_cast<char>(Bits >> (8 * i));
  FBuf.append(b, static_cast<size_t>(FElemBytes));
  if (static_cast<int64_t>(FBuf.size()) >= ChunkBytes) Flush();
}

// Writes the buffered elements at index FNext and moves FNext past them only once the write
// succeeded. An empty buffer writes nothing.
void TElementWriter::Flush() {
  const int64_t n = static_cast<int64_t>(FBuf.size()) / FElemBytes;
  FFile.WriteElements(FNext, n, FElemBytes, FBuf.data());
  FNext += n;
  FBuf.clear();
}

// Must follow the last Add: it writes what is still buffered, and only then is FNext the true end
// from which the padding is reckoned.
void TElementWriter::Finish() {
  Flush();
  FFile.PadRecord(FNext, FElemBytes);
}

}  // namespace detail

using detail::TMatFileHeader;
using detail::TMatrixFile;

namespace {

// The header of a file, handed out through the outputs of the header readers.
TMatFileHeader HeaderOf(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, std::string& DataID,
                        int32_t& Format) {
  // The outputs are assigned after the file was read and closed, so a file fault leaves the
  // caller's variables as they were.
  TMatrixFile f(FName, TMatrixFile::mRead);
  const TMatFileHeader h = f.ReadHeader();
  f.Close();
  NrColumns = h.NrColumns;
  NrRows = h.NrRows;
  DataID = h.DataID;
  Format = h.Format;
  return h;
}

// a b, or -1 when a or b is negative or the product leaves 64 bits.
int64_t OffsetProduct(int64_t a, int64_t b) {
  int64_t p;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &p)) return -1;
  return p;
}

// The kinds of matrix file, by their header.
bool IsMatrixFile(const TMatFileHeader& h) { return h.NrLayers == 0 && h.NrTimeSlots == 0 && h.Format == 1; }
// Format 2 stands for 4-byte integers and Format 1 for 8-byte doubles, as the savers write them. A
// count of 0 layers or 0 time slots marks a dimension the matrix does not have.
bool IsIntMatrixFile(const TMatFileHeader& h) { return h.NrLayers == 0 && h.NrTimeSlots == 0 && h.Format == 2; }
bool Is3DFile(const TMatFileHeader& h) { return h.NrLayers > 0 && h.NrTimeSlots == 0 && h.Format == 1; }
bool Is4DFile(const TMatFileHeader& h) { return h.NrLayers > 0 && h.NrTimeSlots > 0 && h.Format == 1; }

// Reads the header of a loader's file: false when the file cannot be opened
// or read.
bool OpenForLoad(std::unique_ptr<TMatrixFile>& File, const std::string& FName, TMatFileHeader& Header) {
  try {
    File = std::make_unique<TMatrixFile>(FName, TMatrixFile::mRead);
    Header = File->ReadHeader();
    return true;
  } catch (const EInOutError&) {
    // Only file faults become false; other exceptions, a lack of memory among them, pass on to the
    // caller.
    return false;
  }
}

// Every element of a file whose header Accept takes and whose elements
// (Count of the header, -1 for bad counts) its records hold: 0; -1 the file
// cannot be opened or read, -2 not accepted, -3 bad counts or missing
// records.  Elements that cannot be held end as a lack of memory in the
// caller's entry.
template <class T, class AcceptFn, class CountFn>
int32_t ReadAllElements(const std::string& FName, AcceptFn Accept, CountFn Count, TMatFileHeader& H,
                        std::vector<T>& Values) {
  std::unique_ptr<TMatrixFile> f;
  if (!OpenForLoad(f, FName, H)) return -1;
  if (!Accept(H)) return -2;
  const int64_t n = Count(H);
  // The size test comes before the resize below, so a damaged header cannot demand memory for
  // elements the file does not contain.
  if (n < 0 || !f->HoldsElements(0, n, sizeof(T))) return -3;
  // A matrix without cells still keeps storage for its longer side: no more
  // of it than the file's own size justifies (at least a megabyte).
  try {
    // One side is 0 here and counts as 1, so the product cannot overflow. A header of 0 columns
    // and 1000000 rows asks for 8000000 bytes, and a file below that size is refused; 0 by 1000
    // asks for 8000 and passes.
    if (n == 0 && OffsetProduct(OffsetProduct(std::max(H.NrColumns, 1), std::max(H.NrRows, 1)), sizeof(T)) >
                      std::max<int64_t>(f->Size(), 1 << 20))
      return -3;
  } catch (const EInOutError&) {
    return -1;
  }
  Values.resize(static_cast<size_t>(n));
  try {
    f->ReadElements(0, n, sizeof(T), Values.data());
  } catch (const EInOutError&) {
    return -1;
  }
  return 0;
}

// One layer of one time slot of an open 4-D file, read whole.  A damaged
// header or missing records raise (code 100).
std::vector<double> ReadFileLayer(TMatrixFile& F, const TMatFileHeader& H, int32_t Layer, int32_t TSlot) {
  // A layer holds at least one element; its offset is checked for overflow.
  const int64_t nxy = detail::ElementCount(H.NrColumns, H.NrRows, 1, 1, 8);
  const int64_t layers = OffsetProduct(int64_t{TSlot} - 1, H.NrLayers);
  // Skips the complete slots before TSlot, then the layers before Layer. For 10 by 20 cells and 3
  // layers, layer 2 of slot 3 has 2 * 3 + 1 = 7 layers before it and starts at element 1400.
  const int64_t skip = layers < 0 || layers > INT64_MAX - Layer ? -1 : OffsetProduct(nxy, layers + (Layer - 1));
  if (nxy <= 0 || skip < 0 || !F.HoldsElements(skip, nxy, 8)) throw EInOutError(InOutErrorMessage(100), 100);
  std::vector<double> values(static_cast<size_t>(nxy));
  F.ReadElements(skip, nxy, 8, values.data());
  // The file is closed here on behalf of the callers, who must not read from F after this call.
  F.Close();
  return values;
}

}  // namespace

// ---- TMatrix -------------------------------------------------------------------------------

bool TMatrix::ReadBinaryHeader(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, std::string& DataID,
                               int32_t& Format) {
  return detail::Entry(this, [&] {
    // The outputs are filled even when the result is false, so a caller can see what the header of
    // another kind of file says.
    return IsMatrixFile(HeaderOf(FName, NrColumns, NrRows, DataID, Format));
  });
}

void TMatrix::SaveBinary(const std::string& FName) const {
  detail::Entry(this, [&] {
    TMatrixFile f(FName, TMatrixFile::mCreate);
    f.WriteHeader({FNCol, FNRow, 0, 0, FDataID, 1});
    detail::TElementWriter w(f, 0, 8);
    // Rows form the outer loop because the file is stored row by row: with 3 columns, column 2 of
    // row 2 becomes element 4, counted from 0. LoadBinary relies on this order.
    for (int32_t r = 1; r <= FNRow; ++r)
      for (int32_t c = 1; c <= FNCol; ++c) w.Add(std::bit_cast<uint64_t>(FData[Offset(c, r)]));
    w.Finish();
    f.Close();
  });
}

int32_t TMatrix::LoadBinary(const std::string& FName) {
  return detail::Entry(this, [&]() -> int32_t {
    TMatFileHeader h;
    std::vector<double> rows;
    const int32_t result = ReadAllElements(
        FName, IsMatrixFile,
        [](const TMatFileHeader& h) { return detail::ElementCount(h.NrColumns, h.NrRows, 1, 1, 8); }, h, rows);
    if (result != 0) return result;
    // A matrix without cells keeps a zeroed cell of storage, like a resized one.
    const int32_t ac = std::max(h.NrColumns, 1), ar = std::max(h.NrRows, 1);
    TStorage data = Allocate(ac, ar, rows.empty());
    // The file runs along the rows while the storage keeps each column together, ar cells apart,
    // so every element is moved to its transposed place. The 64-bit indices keep the products from
    // overflowing.
    for (int64_t r = 0; r < h.NrRows; ++r)
      for (int64_t c = 0; c < h.NrColumns; ++c) data[c * ar + r] = rows[static_cast<size_t>(r * h.NrColumns + c)];
    Adopt(std::move(data), h.NrColumns, h.NrRows, ac, ar);
    FDataID = h.DataID;
    Changed();
    return 0;
  });
}

// ---- TIntMatrix ----------------------------------------------------------------------------

bool TIntMatrix::ReadBinaryHeader(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, std::string& DataID,
                                  int32_t& Format) {
  return detail::Entry(this, [&] {
    return IsIntMatrixFile(HeaderOf(FName, NrColumns, NrRows, DataID, Format));
  });
}

void TIntMatrix::SaveBinary(const std::string& FName) const {
  detail::Entry(this, [&] {
    TMatrixFile f(FName, TMatrixFile::mCreate);
    f.WriteHeader({FNCol, FNRow, 0, 0, FDataID, 2});
    detail::TElementWriter w(f, 0, 4);
    // GetVal supplies the cells whichever form the matrix has, so a sparse matrix is written out
    // in full, zeros included, and its file looks like that of a dense one.
    for (int32_t r = 1; r <= FNRow; ++r)
      for (int32_t c = 1; c <= FNCol; ++c) w.Add(static_cast<uint32_t>(GetVal(c, r)));
    w.Finish();
    f.Close();
  });
}

int32_t TIntMatrix::LoadBinary(const std::string& FName) {
  return detail::Entry(this, [&]() -> int32_t {
    TMatFileHeader h;
    std::vector<int32_t> rows;
    const int32_t result = ReadAllElements(
        FName, IsIntMatrixFile,
        [](const TMatFileHeader& h) { return detail::ElementCount(h.NrColumns, h.NrRows, 1, 1, 4); }, h, rows);
    if (result != 0) return result;
    // The matrix keeps its form: a sparse one takes the cells that are not 0.
    auto tmp =
        FIsSparse ? std::make_unique<TIntMatrix>(nullptr, TSparse{FAllocBy}) : std::make_unique<TIntMatrix>(nullptr);
    // The new matrix is filled separately, and this object is changed only by Adopt. The loop
    // below skips zeros, so it depends on Resize leaving the new cells at 0.
    tmp->Resize(h.NrColumns, h.NrRows);
    for (int32_t c = 1; c <= h.NrColumns; ++c)
      for (int32_t r = 1; r <= h.NrRows; ++r) {
        const int32_t v = rows[static_cast<size_t>(int64_t{r - 1} * h.NrColumns + (c - 1))];
        if (v != 0) tmp->SetVal(c, r, v);
      }
    Adopt(*tmp);
    FDataID = h.DataID;
    Changed();
    return 0;
  });
}

// ---- TMat3D -------------------------------------------------------------------------------

bool TMat3D::ReadBinaryHeader(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, int32_t& NrLayers,
                              int32_t& NrTimeSlots, std::string& DataID, int32_t& Format) {
  return detail::Entry(this, [&] {
    const TMatFileHeader h = HeaderOf(FName, NrColumns, NrRows, DataID, Format);
    NrLayers = h.NrLayers;
    NrTimeSlots = h.NrTimeSlots;
    return Is3DFile(h);
  });
}

void TMat3D::SaveBinary(const std::string& FName) const {
  detail::Entry(this, [&] {
    TMatrixFile f(FName, TMatrixFile::mCreate);
    // The time slot count of 0 is what tells this file from a 4-D one; Is3DFile tests for it.
    f.WriteHeader({FNumX, FNumY, FNumZ, 0, FDataID, 1});
    detail::TElementWriter w(f, 0, 8);
    for (int32_t z = 1; z <= FNumZ; ++z)
      for (int32_t y = 1; y <= FNumY; ++y)
        for (int32_t x = 1; x <= FNumX; ++x) w.Add(std::bit_cast<uint64_t>(FData[Ix(x, y, z)]));
    w.Finish();
    f.Close();
  });
}

int32_t TMat3D::LoadBinary(const std::string& FName) {
  return detail::Entry(this, [&]() -> int32_t {
    TMatFileHeader h;
    std::vector<double> values;
    const int32_t result = ReadAllElements(
        FName, Is3DFile,
        [](const TMatFileHeader& h) {
          // A 3-D matrix has at least one element in every direction.
          const int64_t n = detail::ElementCount(h.NrColumns, h.NrRows, h.NrLayers, 1, 8);
          // An empty dimension is reported as a bad count, so ReadAllElements returns -3 and
          // Resize is not reached with a 0.
          return n == 0 ? -1 : n;
        },
        h, values);
    if (result != 0) return result;
    TMat3D tmp(nullptr);
    tmp.Resize(h.NrColumns, h.NrRows, h.NrLayers);
    const double* v = values.data();
    // The loops repeat the order of SaveBinary, x fastest and z slowest, so a single pointer
    // running through the values suffices.
    for (int32_t z = 1; z <= h.NrLayers; ++z)
      for (int32_t y = 1; y <= h.NrRows; ++y)
        for (int32_t x = 1; x <= h.NrColumns; ++x) tmp.FData[tmp.Ix(x, y, z)] = *v++;
    Adopt(tmp);
    FDataID = h.DataID;
    Changed();
    return 0;
  });
}

// ---- TMat4D -------------------------------------------------------------------------------

bool TMat4D::ReadBinaryHeader(const std::string& FName, int32_t& NrColumns, int32_t& NrRows, int32_t& NrLayers,
                              int32_t& NrTimeSlots, std::string& DataID, int32_t& Format) {
  return detail::Entry(this, [&] {
    const TMatFileHeader h = HeaderOf(FName, NrColumns, NrRows, DataID, Format);
    NrLayers = h.NrLayers;
    NrTimeSlots = h.NrTimeSlots;
    return Is4DFile(h);
  });
}

// Hands the elements of a range of slots to ReadElement one by one instead of storing them here.
// Slots are numbered from 1 within the range, so t = 1 means slot TSlotStart of the file. File
// faults raise, unlike in the loaders, which return a code.
int32_t TMat4D::ReadBinary(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd) {
  return detail::Entry(this, [&]() -> int32_t {
    TMatrixFile f(FName, TMatrixFile::mRead);
    const TMatFileHeader h = f.ReadHeader();
    if (TSlotStart > h.NrTimeSlots) return -1;
    TSlotEnd = std::min(TSlotEnd, h.NrTimeSlots);
    // A bound below 1 selects all slots. In a file of 10 slots, 0 to 0 becomes 1 to 10 and 3 to 99
    // becomes 3 to 10, while 5 to 4 ends with 0 without an element and a start of 11 gives -1.
    if (TSlotStart < 1 || TSlotEnd < 1) {
      TSlotStart = 1;
      TSlotEnd = h.NrTimeSlots;
    }
    if (TSlotEnd < TSlotStart) return 0;
    const int32_t nx = h.NrColumns, ny = h.NrRows, nz = h.NrLayers, nt = TSlotEnd - TSlotStart + 1;
    const int64_t slot = detail::ElementCount(nx, ny, nz, 1, 8);
    const int64_t total = detail::ElementCount(nx, ny, nz, nt, 8);
    const int64_t skip = OffsetProduct(slot, int64_t{TSlotStart} - 1);
    // A damaged header (an empty dimension among them: a 4-D matrix has at
    // least one element) or missing records fail before the first element.
    if (slot <= 0 || total <= 0 || skip < 0 || !f.HoldsElements(skip, total, 8))
      throw EInOutError(InOutErrorMessage(100), 100);
    detail::TPercentProgress progress(total, [this](int32_t p) { PercDone(p); });
    std::vector<double> buf(static_cast<size_t>(std::min<int64_t>(total, 1 << 17)));
    int64_t next = skip, left = total, have = 0, used = 0;
    for (int32_t t = 1; t <= nt; ++t)
      for (int32_t z = 1; z <= nz; ++z)
        for (int32_t y = 1; y <= ny; ++y)
          for (int32_t x = 1; x <= nx; ++x) {
            progress.Next();
            // Both counters start at 0, so the first element triggers the first read. A total of
            // 300000 elements arrives in blocks of 131072, 131072 and 37856.
            if (used == have) {
              have = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
              f.ReadElements(next, have, 8, buf.data());
              next += have;
              left -= have;
              used = 0;
            }
            ReadElement(this, x, y, z, t, buf[static_cast<size_t>(used++)]);
          }
    f.Close();
    return 0;
  });
}

int32_t TMat4D::ReadLayer(const std::string& FName, int32_t Layer, int32_t TSlot) {
  return detail::Entry(this, [&]() -> int32_t {
    std::vector<double> layer;
    try {
      TMatrixFile f(FName, TMatrixFile::mRead);
      const TMatFileHeader h = f.ReadHeader();
      int32_t result = 0;
      // The slot and layer must exist in the file and in this matrix, because the layer is stored
      // under the same numbers. Later tests overwrite earlier ones: a wrong size (-3) outranks a
      // bad layer (-2), which outranks a bad slot (-1).
      if (TSlot < 1 || TSlot > h.NrTimeSlots || TSlot > FNumT) result = -1;
      if (Layer < 1 || Layer > h.NrLayers || Layer > FNumZ) result = -2;
      if (h.NrColumns != FNumX || h.NrRows != FNumY) result = -3;
      if (result != 0) return result;
      layer = ReadFileLayer(f, h, Layer, TSlot);
    } catch (const EInOutError&) {
      return -4;
    }
    // The layer is stored only once it was read whole.
    detail::TPercentProgress progress(static_cast<int64_t>(layer.size()), [this](int32_t p) { PercDone(p); });
    // A layer is contiguous in FData and has the x-fastest order of the file, so it is copied
    // straight through from its first cell.
    double* dest = &FData[Ix(1, 1, Layer, TSlot)];
    for (const double v : layer) {
      progress.Next();
      *dest++ = v;
    }
    return 0;
  });
}

int32_t TMat4D::SaveBinary(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd) const {
  return detail::Entry(this, [&]() -> int32_t {
    MakeValidTSlotRange(TSlotStart, TSlotEnd);
    try {
      TMatrixFile f(FName, TMatrixFile::mCreate);
      const int32_t nt = TSlotEnd - TSlotStart + 1;
      // The file counts its slots from 1 again: saving slots 3 to 5 gives a file with 3 slots, the
      // first of which is slot 3 here.
      f.WriteHeader({FNumX, FNumY, FNumZ, nt, FDataID, 1});
      const int64_t slot = int64_t{FNumX} * FNumY * FNumZ;
      // FData already has the file's element order, so the whole range goes out as one block
      // without a TElementWriter.
      f.WriteElements(0, slot * nt, 8, &FData[Ix(1, 1, 1, TSlotStart)]);
      f.PadRecord(slot * nt, 8);
      f.Close();
    } catch (const EInOutError&) {
      return -1;
    }
    return 0;
  });
}

int32_t TMat4D::LoadBinaryIntern(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd, bool FmtCheck) {
  std::unique_ptr<TMatrixFile> f;
  TMatFileHeader h;
  if (!OpenForLoad(f, FName, h)) return -1;
  if (FmtCheck && !Is4DFile(h)) return -2;
  if (!FmtCheck) {
    // Without the check, files of fewer dimensions load as well: a 2-D file with 0 layers and 0
    // slots becomes one layer in one slot. Format is not consulted, and the elements are taken as
    // 8-byte doubles.
    h.NrLayers = std::max(h.NrLayers, 1);
    h.NrTimeSlots = std::max(h.NrTimeSlots, 1);
  }
  const int64_t slot = detail::ElementCount(h.NrColumns, h.NrRows, h.NrLayers, 1, 8);
  if (slot <= 0 || h.NrTimeSlots <= 0) return -3;
  // The bounds are treated as in ReadBinary, except that a range with no slot of the file gives
  // -4, also when its end lies before its start.
  if (TSlotStart > h.NrTimeSlots) return -4;
  TSlotEnd = std::min(TSlotEnd, h.NrTimeSlots);
  if (TSlotStart < 1 || TSlotEnd < 1) {
    TSlotStart = 1;
    TSlotEnd = h.NrTimeSlots;
  }
  if (TSlotEnd < TSlotStart) return -4;
  const int32_t nt = TSlotEnd - TSlotStart + 1;
  const int64_t total = detail::ElementCount(h.NrColumns, h.NrRows, h.NrLayers, nt, 8);
  const int64_t skip = OffsetProduct(slot, int64_t{TSlotStart} - 1);
  if (total <= 0 || skip < 0 || !f->HoldsElements(skip, total, 8)) return -3;
  // The read goes into new storage that Adopt takes over afterwards, so a failure leaves the
  // present matrix intact. The read covers every cell.
  TMatrix::TStorage data = NewStorage(h.NrColumns, h.NrRows, h.NrLayers, nt, false);
  try {
    f->ReadElements(skip, total, 8, data.get());
  } catch (const EInOutError&) {
    return -1;
  }
  Adopt(std::move(data), h.NrColumns, h.NrRows, h.NrLayers, nt);
  FDataID = h.DataID;
  Changed();
  return 0;
}

int32_t TMat4D::LoadBinary(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd) {
  return detail::Entry(this, [&] { return LoadBinaryIntern(FName, TSlotStart, TSlotEnd, true); });
}

int32_t TMat4D::LoadBinaryNoFmtCheck(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd) {
  return detail::Entry(this, [&] { return LoadBinaryIntern(FName, TSlotStart, TSlotEnd, false); });
}

int32_t TMat4D::AppendToBinaryFile(const std::string& FName, int32_t TSlotStart, int32_t TSlotEnd) const {
  return detail::Entry(this, [&]() -> int32_t {
    struct stat st;
    // Only a file that does not exist is created. Any other stat failure goes on to the open
    // below, whose fault ends as -1.
    if (::stat(NativePath(FName).c_str(), &st) != 0 && errno == ENOENT) return SaveBinary(FName, TSlotStart, TSlotEnd);
    MakeValidTSlotRange(TSlotStart, TSlotEnd);
    const int32_t nt = TSlotEnd - TSlotStart + 1;
    try {
      TMatrixFile f(FName, TMatrixFile::mUpdate);
      TMatFileHeader h = f.ReadHeader();
      if (!Is4DFile(h)) return -2;
      // The last test keeps the sum of old and new slots within the header's 32-bit count.
      if (h.NrColumns != FNumX || h.NrRows != FNumY || h.NrLayers != FNumZ || h.NrTimeSlots > INT32_MAX - nt)
        return -3;
      const int64_t slot = int64_t{FNumX} * FNumY * FNumZ, have = slot * h.NrTimeSlots;
      if (!f.HoldsElements(0, have, 8)) return -3;
      // The new slots continue the data inside its last record, then the
      // header takes the new count.
      f.WriteElements(have, slot * nt, 8, &FData[Ix(1, 1, 1, TSlotStart)]);
      f.PadRecord(have + slot * nt, 8);
      h.NrTimeSlots += nt;
      // The header read from the file is written back with only the slot count changed, so the
      // file keeps its own DataID, not that of this matrix.
      f.WriteHeader(h);
      f.Close();
    } catch (const EInOutError&) {
      return -1;
    }
    return 0;
  });
}

// ---- layers of 4-D files ------------------------------------------------------------------------

namespace {

// The layer functions below have no matrix object to pass to Entry, so they give it this function
// to raise the error.
[[noreturn]] void RaiseNoMemoryForLayer() { throw EQELMatrixError("not enough memory on heap"); }

}  // namespace

// Only the file's faults are failure values: a lack of memory raises.
int32_t Read4DLayer(const std::string& FName, int32_t Layer, int32_t TSlot, TDouble2DArray& Data) {
  return detail::Entry(RaiseNoMemoryForLayer, [&]() -> int32_t {
    try {
      TMatrixFile f(FName, TMatrixFile::mRead);
      const TMatFileHeader h = f.ReadHeader();
      int32_t result = 0;
      // Here -1 is the slot and -2 the layer, with the layer's fault winning if both are wrong;
      // Read4DLayerAndAccumulate gives these two codes the other way round.
      if (TSlot < 1 || TSlot > h.NrTimeSlots) result = -1;
      if (Layer < 1 || Layer > h.NrLayers) result = -2;
      if (result != 0) return result;
      const std::vector<double> values = ReadFileLayer(f, h, Layer, TSlot);
      // The result is indexed by column first, Data[x][y], while the file runs along the rows. It
      // is built separately and moved into Data at the end, so a failure leaves the caller's array
      // unchanged.
      TDouble2DArray data(static_cast<size_t>(h.NrColumns));
      for (TDoubleArray& column : data) column.resize(static_cast<size_t>(h.NrRows));
      for (int64_t y = 0; y < h.NrRows; ++y)
        for (int64_t x = 0; x < h.NrColumns; ++x) data[x][y] = values[static_cast<size_t>(y * h.NrColumns + x)];
      Data = std::move(data);
      return 0;
    } catch (const EInOutError&) {
      return -3;
    }
  });
}

// Adds a layer to the values already in Data, which must have the layer's exact shape, as nothing
// is resized. The layer is read whole before the first addition, so a failed read leaves no partly
// added sums.
int32_t Read4DLayerAndAccumulate(const std::string& FName, int32_t Layer, int32_t TSlot, TDouble2DArray& Data) {
  return detail::Entry(RaiseNoMemoryForLayer, [&]() -> int32_t {
    try {
      TMatrixFile f(FName, TMatrixFile::mRead);
      const TMatFileHeader h = f.ReadHeader();
      int32_t result = 0;
      // The size fault (-3) is tested last and so outranks the slot (-2), which outranks the layer
      // (-1).
      if (Layer < 1 || Layer > h.NrLayers) result = -1;
      if (TSlot < 1 || TSlot > h.NrTimeSlots) result = -2;
      // Every column is measured, so nothing is written beyond a short one.
      const bool fits = static_cast<int64_t>(Data.size()) == h.NrColumns &&
                        std::all_of(Data.begin(), Data.end(),
                                    [&](const TDoubleArray& c) { return static_cast<int64_t>(c.size()) == h.NrRows; });
      if (!fits) result = -3;
      if (result != 0) return result;
      const std::vector<double> values = ReadFileLayer(f, h, Layer, TSlot);
      for (int64_t y = 0; y < h.NrRows; ++y)
        for (int64_t x = 0; x < h.NrColumns; ++x) Data[x][y] += values[static_cast<size_t>(y * h.NrColumns + x)];
      return 0;
    } catch (const EInOutError&) {
      return -4;
    }
  });
}

}  // namespace qel
