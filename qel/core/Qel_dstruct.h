// Data structures of the foundation, and the checksums, digests and text
// encodings that the library's files and data components use.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the routines keep no state and may run in any thread; each object
// has one owner at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qel {

class TStream;

// ---- checksums, digests and text encodings --------------------------------------------

// CRC-16 with the polynomial 0x1021, most significant bit first, no final
// inversion; the modes differ in the start value (0 and 0xFFFF).
enum TCRC16Mode : uint8_t { crcZModem, crcCCITT };

// One table step of the CRC-16.
uint16_t CalcNextCRC16(uint8_t B, uint16_t CRC);
// The CRC-16 of the first NumBytes bytes of Buffer (clamped to 0..size).
uint16_t CRC16ofBuffer(std::span<const uint8_t> Buffer, int32_t NumBytes, TCRC16Mode Mode);

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320).  To checksum data piece
// by piece, start a register at 0xFFFFFFFF, feed every byte through CalcNextCRC32
// (or whole pieces through UpdateCRC32) and complement the register at the end.
uint32_t CalcNextCRC32(uint8_t B, uint32_t CRC);
// The register after feeding all of Data through CalcNextCRC32, fast.
uint32_t UpdateCRC32(uint32_t CRC, std::span<const uint8_t> Data);
// The complete CRC-32 of the first NumBytes bytes (clamped to 0..size); 0 for none.
uint32_t CRC32ofBuffer(std::span<const uint8_t> Buffer, int32_t NumBytes);
// The CRC-32 of a whole file; 0 when the file cannot be opened or read.
uint32_t CalcCRC32ofFile(const std::string& FileName);

// SHA-1 digest: the five state words, each most significant byte first.
using TSHACode = std::array<uint8_t, 20>;

// The digest of all bytes of S (so of the UTF-8 text, as sha1sum of a saved file).
TSHACode SHA1FromString(std::string_view S);
// The digest of everything from the stream's position to its end; the stream is
// left at its end.
TSHACode SHA1FromStream(TStream& Stream);
// The digest of a whole file; EFOpenError when it cannot be opened.
TSHACode SHA1FromFile(const std::string& FileName);
// 40 upper-case hexadecimal digits, digest byte 0 first.
std::string SHA1DigestToHex(const TSHACode& Digest);

// Base64 with the standard alphabet and '=' padding.  The input is encoded in
// lines of 45 bytes (60 characters), each followed by CR LF when LineBreaks is
// true.  The decoder skips CR and LF anywhere and decodes groups of four
// characters; padded groups may be followed by more groups.  It returns 0, or -1
// at the first group holding a character outside the alphabet or a misplaced
// '=' (or a lone character at the end); the bytes of the groups before it have
// been written.  A final group of two or three characters gives one or two bytes.
void EncodeBase64(TStream& Input, TStream& Output, bool LineBreaks);
int32_t DecodeBase64(TStream& Input, TStream& Output);

// A variant of ASCII85: four zero bytes give 'z'; any other group of c bytes (the
// last may be short) gives c + 1 base-85 digits of its unpadded big-endian value;
// 12 digit groups to a line when LineBreaks is true; "~>" at the end and no
// opening delimiter.  The decoder skips CR and LF, stops at '~' and returns 0, or
// -1 for a character outside '!'..'u' in a group or a group whose value does not
// fit its bytes, -2 for a 'z' inside a group; decoding goes on after these and
// the last one decides.  Text ending inside a group without '~' decodes that
// group as if '~' followed.
void EncodeASCII85(TStream& Input, TStream& Output, bool LineBreaks);
int32_t DecodeASCII85(TStream& Input, TStream& Output);

}  // namespace qel

// ==== data structures ===================================================================
// Containers of the foundation: run-length coding, byte matrices and bit fields,
// a string counter, a byte queue, an associative array, the pooled string table,
// the feature matrix and a few combinatorial routines.  Indices are 1-based
// unless a routine says otherwise; reads outside a container give its default
// value and writes outside are ignored, so no index a caller passes reaches
// outside the storage.  Running out of memory raises EQELDStructError (the
// string table's Resize returns false instead) in every routine, also where
// it stops a routine of many steps halfway (a row moved, some attributes
// added); a routine that changes sizes gets its storage before it changes
// anything.  Each routine holds the thread's cancellation off for its call
// (deferred and asynchronous) and runs the application's handlers with the
// application's own; the reads and writes of one element or field do not.
//
// Threads: every class here belongs to one thread at a time (nothing is locked);
// the random fill of TBitFld draws from the process-wide run-time generator.

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qel/core/Qel_qelbase.h"

namespace qel {

class TTextFile;

// ---- run-length encoder ----------------------------------------------------------------
// The coded form is a sequence of literal bytes (any byte but 0xA5) and run items
// 0xA5, n, b standing for n copies of b.  Runs of three or more equal bytes and
// every 0xA5 are written as run items, runs are at most 255 long.  Output
// collects in an internal buffer and is taken out in chunks of BufLeng bytes;
// the buffer grows when the caller does not take it out, so no input is refused.

enum TDecodeSt : uint8_t { rlData, rlLeadin, rlCnt };

class TRLEncoder : public TComponent {
 public:
  explicit TRLEncoder(TComponent* AOwner);

  // The chunk size, 256 at first; values below 1 become 1.  Buffered bytes stay.
  int32_t BufLeng() const { return FBufLeng; }
  void SetBufLeng(int32_t Value);
  // Number of bytes waiting in the buffer.
  int32_t BytesBuffered() const { return static_cast<int32_t>(FTail - FHead); }

  // Empties the buffer, drops the pending run and starts decoding afresh.
  void Reset();
  // Encodes the first NumBytes bytes of InBuf (clamped to 0..size); true when at
  // least BufLeng bytes are buffered.
  bool Encode(std::span<const uint8_t> InBuf, int32_t NumBytes);
  // Feeds one coded byte; true when at least BufLeng bytes are buffered.
  bool Decode(uint8_t InByte);
  // Moves the first BufLeng buffered bytes to OutBuf and returns true; false (and
  // nothing moves) when fewer are buffered or OutBuf holds fewer than BufLeng.
  bool GetResult(std::span<uint8_t> OutBuf);
  // Closes the job and returns the next piece of output: the number of bytes
  // copied to OutBuf, BufLeng while more follow (call again for the rest).  The
  // first call after encoding appends the pending run as a run item, whatever
  // its length (0xA5, 0, 0 when none is pending).  After decoding nothing is
  // appended: the calls hand out the decoded bytes that did not fill a chunk.
  // -1 (nothing changed) when OutBuf holds fewer than BufLeng bytes.
  int32_t Finish(std::span<uint8_t> OutBuf);

 private:
  void Append(const uint8_t* p, size_t n);
  void Reserve(size_t n);
  void AppendRun(uint8_t Count, uint8_t B);
  void FlushPending();

  int32_t FBufLeng = 256;
  std::vector<uint8_t> FBuffer;
  size_t FHead = 0;  // buffered bytes are FBuffer[FHead, FTail)
  size_t FTail = 0;
  uint8_t FLeadInByte = 0xA5;
  TDecodeSt FDecodeSt = rlData;
  uint8_t FCount = 0;
  uint8_t FLastB = 0;
  bool FDecoding = false;
  bool FClosed = false;  // Finish has closed the encoded run
};

// ---- byte matrix and bit field -----------------------------------------------------------

// Element-wise combination a := a op b, bitwise on whole bytes.
enum TLogicOp : uint8_t { loAND, loOR, loXOR, loANDNot, loORNot, loXORNot };

// A matrix of bytes, columns 1..NrOfColumns and rows 1..NrOfRows, with a default
// value for reads outside; every byte can also serve as eight flags (bit 0 the
// least significant).  OnChange fires after each change through SetByte, SetBit,
// ToggleBit, Fill, the mirrors and a successful Resize, not after CombineWith,
// Assign or a DefaultValue change.
class TByteMatrix : public TComponent {
 public:
  explicit TByteMatrix(TComponent* AOwner);
  // From a TByteMatrix: dimensions, DefaultValue, bytes and OnChange; no event.
  void Assign(const TPersistent* Source) override;

  int32_t NrOfColumns() const { return FNrCols; }
  void SetNrOfColumns(int32_t Value);  // below 1: 1
  int32_t NrOfRows() const { return FNrRows; }
  void SetNrOfRows(int32_t Value);  // below 1: 1
  uint8_t DefaultValue() const { return FDefaultVal; }
  void SetDefaultValue(uint8_t Value) { FDefaultVal = Value; }

  uint8_t Byte(int32_t ix, int32_t iy) const;
  void SetByte(int32_t ix, int32_t iy, uint8_t Value);
  // Outside the matrix the bit of DefaultValue; ixBit outside 0..7 reads false.
  bool Bit(int32_t ix, int32_t iy, int32_t ixBit) const;
  void SetBit(int32_t ix, int32_t iy, int32_t ixBit, bool Value);

  // False (nothing changed, no event) when both dimensions stay or either is
  // below 1; otherwise the overlap keeps its bytes, new bytes are 0, OnChange
  // fires and the result is true.
  bool Resize(int32_t NrColumns, int32_t NrRows);
  void Changed();
  void Fill(uint8_t Value);
  void ToggleBit(int32_t Col, int32_t Row, int32_t ixBit);
  void MirrorColumns();
  void MirrorRows();
  // Only with a matrix of the same dimensions; no event.
  void CombineWith(const TByteMatrix* SecondByteMatrix, TLogicOp Operation);

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  int32_t FNrCols = 1;
  int32_t FNrRows = 1;
  std::vector<uint8_t> FByteMat;  // column by column: [c - 1][r - 1] at (c - 1) * FNrRows + r - 1
  uint8_t FDefaultVal = 0;
};

// Bits 0..Size (Size + 1 bits).  The bits above Size are always clear, so every
// whole-word operation leaves them clear and a field that grows shows only zeros
// in its new bits.  Counting runs over 64-bit words (AVX2 where available).
class TBitFld : public TComponent {
 public:
  explicit TBitFld(TComponent* AOwner);  // Size 1000, all clear
  // From a TBitFld: Size and all bits.
  void Assign(const TPersistent* Source) override;

  int32_t Size() const { return FSize; }
  // Ignored unless Value > 0 and differs; kept bits stay, added bits are clear.
  void SetSize(int32_t Value);
  bool Bit(int32_t ix) const;  // false outside 0..Size
  void SetBit(int32_t ix, bool Value);

  void Clear();
  // Takes Size and bits of Source; nothing for a null Source.
  void Clone(const TBitFld* Source);
  int32_t CountTrueBits() const;
  // The lowest set bit, or -1.
  int32_t FirstTrueBit() const;
  // The ascending indices of all bits equal to State.
  void MakeListOfBits(TIntArray& BitList, bool State) const;
  void ToggleBit(int32_t ix);
  void Invert();
  // Only with a field of the same Size.
  void CombineWith(const TBitFld* SecondBArray, TLogicOp Operation);
  // Sets exactly Round(Percent * 0.01 * Size) random bits (Percent clamped to
  // 0..100, NaN as 0), or exactly min(NBits, Size) (negative as 0).
  void RandomFill(double Percent);
  void RandomFill(int32_t NBits);
  // Sets exactly n (clamped to 0..Size + 1) bits drawn as Round(Random * Size)
  // with the run-time generator: up to Size div 2 by setting bits in a clear
  // field, more by clearing bits in a full one.
  void SetRandBitsIntern(int32_t n);

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  void ClearTail();
  int32_t FSize = 1000;
  std::vector<uint64_t> FBits;  // bit i is bit i % 64 of word i / 64
};

// ---- string accumulator, byte FIFO and associative array ---------------------------------

// Counts how often each distinct string was added (exact, case-sensitive).
class TStringAccu : public TComponent {
 public:
  explicit TStringAccu(TComponent* AOwner);
  void Clear();
  void Add(const std::string& AString);
  int32_t Size() const { return static_cast<int32_t>(FStrArray.size()); }
  // The ix-th distinct string (from 1, in order of first addition); "" outside.
  std::string Elem(int32_t ix) const;
  // Its count; 0 outside.
  int32_t Count(int32_t ix) const;

 private:
  std::vector<std::string> FStrArray;
  std::vector<int32_t> FCntArray;
  std::unordered_map<std::string, int32_t> FIndex;  // string -> 0-based position
};

// A ring buffer of Size bytes that holds at most Size - 1 of them.
class TFifo : public TComponent {
 public:
  explicit TFifo(TComponent* AOwner);  // Size 256, empty

  int32_t Size() const { return static_cast<int32_t>(FData.size()); }
  // A positive Value different from Size changes the storage.  The stored bytes
  // stay in order; when the new FIFO cannot hold them all, the newest go.
  void SetSize(int32_t Value);
  // False when full.
  bool PutByte(uint8_t InByte);
  // Stores the byte, dropping the oldest first when full; true when one was dropped.
  bool ForceByte(uint8_t InByte);
  // Puts a byte back at the reading end (next to be read); false when full.
  bool LoadBack(uint8_t InByte);
  // False when empty.
  bool GetByte(uint8_t& OutByte);
  // The byte ix places after the next one to be read (0 = that one), without
  // removing it; false for ix outside 0..CountBytes - 1.
  bool SenseByte(int32_t ix, uint8_t& OutByte) const;
  int32_t CountBytes() const;
  void Clear();

 private:
  int32_t FInPoi = 0;
  int32_t FOutPoi = 0;
  std::vector<uint8_t> FData;
};

// String keys to variant values, in insertion order (removing an entry moves the
// last one into its place).  With IgnoreCase (the default) keys are stored and
// compared in lower case (A..Z only); the first entry whose key matches counts.
class TAssocArray : public TComponent {
 public:
  explicit TAssocArray(TComponent* AOwner);
  // From a TAssocArray: entries, Granularity, IgnoreCase and DataID.
  void Assign(const TPersistent* Source) override;

  // Replaces the value of a matching entry (its key stays) or appends an entry;
  // full storage first grows to the new count plus max(1, Granularity).
  void Add(const std::string& Key, const Variant& Value);
  // Moves the last entry into the place of the match; false without a match.
  bool Remove(const std::string& Key);
  // A copy of the value; Null without a match.
  Variant Resolve(std::string_view Key) const;
  // VarToStr of the value; "" without a match.
  std::string ResolveAsString(std::string_view Key) const;
  // Numbers as they are (currency in its units), strings through ScanFPNum
  // (exponent, '.' or ','); 0 for other types, Null and no match.
  double ResolveAsNumber(std::string_view Key) const;
  // Integers as they are (EVariantError beyond 32 bits), floats rounded (halves
  // to even), strings through ScanDecimal; 0 for other types, Null and no match.
  int32_t ResolveAsInt(std::string_view Key) const;
  // No entries; storage for max(1, Granularity) entries.
  void Clear();

  int32_t NumEntries() const { return static_cast<int32_t>(FKeyArray.size()); }
  // Entries for which storage is allocated.
  int32_t Capacity() const { return FCapacity; }
  // Key of entry ix (from 1); "" outside.  A write replaces the key as given (no
  // lower-casing, no duplicate check).
  std::string Keys(int32_t ix) const;
  void SetKeys(int32_t ix, const std::string& Key);
  // Value of entry ix; a variant holding "" outside.
  Variant Values(int32_t ix) const;
  void SetValues(int32_t ix, const Variant& Value);
  const std::string& DataID() const { return FDataID; }
  void SetDataID(const std::string& Value) { FDataID = Value; }
  bool IgnoreCase() const { return FIgnoreCase; }
  void SetIgnoreCase(bool Value);
  int32_t Granularity() const { return FGranularity; }
  void SetGranularity(int32_t Value) { FGranularity = Value; }

  // The XML form: an element <assocarray sig="Qelvantor" vers="1.0" id="..."
  // entries="n"> holding one <entry key="..." type="..."> per entry, whose text
  // is the value (type is the variant type code; integers in decimal,
  // floating-point values in their shortest exact form, currency with four
  // decimals, Booleans true or false).  CreateHeader writes an XML declaration
  // first.  Values without a text form (arrays, errors, interfaces) raise
  // EQELDStructError before anything is written.
  void WriteToXMLStream(TStream& OutStream, bool CreateHeader, const std::string& DataID) const;
  // Reads from the stream's position (passing over declarations and other
  // elements) the first such element whose id equals DataID (case-insensitive)
  // and replaces all entries by its entries (keys as written); DataID takes the
  // id.  False, with nothing changed, when there is no such element, an entry is
  // malformed or the entry count disagrees.
  bool ReadFromXMLStream(TStream& InStream, const std::string& DataID);
  // Adds every item of an attribute text (name=value or name="value", blank
  // separated, entities decoded) as an entry with a string value, and returns
  // their number; -1 (nothing added) for a malformed text.
  int32_t AddXMLAttributes(std::string_view Attributes);

 private:
  std::string KeyForm(std::string_view Key) const;  // the form keys are compared in
  int32_t FindForm(const std::string& Form) const;
  int32_t Find(std::string_view Key) const;
  void Grow();
  // The bodies of the public routines of the same names, inside their entry.
  bool RemoveKey(const std::string& Key);
  double AsNumber(std::string_view Key) const;
  int32_t AsInt(std::string_view Key) const;
  void WriteXml(TStream& OutStream, bool CreateHeader, const std::string& DataID) const;
  bool ReadXml(TStream& InStream, const std::string& DataID);
  int32_t AddAttributes(std::string_view Attributes);

  std::vector<Variant> FDataArray;
  std::vector<std::string> FKeyArray;
  int32_t FCapacity = 1024;
  int32_t FGranularity = 1024;
  bool FIgnoreCase = true;
  std::string FDataID;
  // Search index: comparison form of the key -> first entry; rebuilt on demand.
  mutable std::unordered_map<std::string, int32_t> FIndex;
  mutable bool FIndexValid = false;
  mutable bool FIndexHasDups = false;
};

// ---- string table -------------------------------------------------------------------------
// Columns 0..NrOfColumns and rows 1..NrOfRows of texts of at most 255 bytes (longer
// texts are cut, never inside a UTF-8 sequence).  Texts are packed into pools of
// 32768 bytes, each as a length byte and its characters; a cell refers to its text
// by pool number (high 16 bits, from 1) and 1-based offset (low 16 bits), 0 for a
// cell never written.  A text that fits the slot of the old one is written in
// place; otherwise it takes the first pool with room, or a new pool (at most
// 65535: the 65536th raises EQELDStructError).  Logical rows reach their physical
// row through the sort index, so sorting moves integers only; row attributes
// travel with the physical row, column attributes stay with the position.
//
// OnChange fires after every cell, RowAttrib or ColAttrib write, every Resize
// that changes or tries to change the dimensions, UnSort and the end of a Sort
// of more than one row; composite operations fire it once per elementary write.
// Clear, CommitSorting, GarbageCollection, Assign and SetSortOrder fire nothing.

using TStringPool = std::array<uint8_t, 32768>;
// Called for every sort key read: OutString arrives equal to InString and may be
// replaced.
using TBeforeSortExchgEvent =
    std::function<void(TObject* Sender, const std::string& InString, std::string& OutString)>;

// Sort keys of a string table read beforehand (TStringArray::SortByKeys): one
// per logical row in row order, kept one after another.
class TSortKeys {
 public:
  void Reserve(size_t Rows, size_t Chars) {
    FEnd.reserve(Rows + 1);
    FBytes.reserve(Chars);
  }
  void Add(std::string_view Key) {
    FBytes.append(Key);
    FEnd.push_back(FBytes.size());
  }
  size_t Size() const { return FEnd.size() - 1; }
  std::string_view operator[](size_t i) const {
    return std::string_view(FBytes).substr(FEnd[i], FEnd[i + 1] - FEnd[i]);
  }

 private:
  std::string FBytes;
  std::vector<size_t> FEnd{0};  // key i is FBytes[FEnd[i], FEnd[i + 1])
};

class TStringArray : public TComponent {
 public:
  // 1 column (and column 0) by 1 row, AllocRowsBy 10, one pool.
  explicit TStringArray(TComponent* AOwner);
  ~TStringArray() override;
  // From a TStringArray: everything, pools byte for byte and the three handlers.
  void Assign(const TPersistent* Source) override;

  int32_t NrOfColumns() const { return FNCol; }
  void SetNrOfColumns(int32_t Value) { Resize(Value, FNRow); }
  int32_t NrOfRows() const { return FNRow; }
  void SetNrOfRows(int32_t Value) { Resize(FNCol, Value); }
  // The step of row allocation; values below 1 count as 1.
  int32_t AllocRowsBy() const { return FAllocRowsBy; }
  void SetAllocRowsBy(int32_t Value) { FAllocRowsBy = Value; }
  int32_t NumBuffers() const { return static_cast<int32_t>(FStgPool.size()); }
  // The 1-based offset of the first unused byte of pool Pool (1..NumBuffers); 0 outside.
  int32_t FirstFree(int32_t Pool) const;

  // The text of column c (0..NrOfColumns), logical row r; "" outside.
  std::string Elem(int32_t c, int32_t r) const;
  // The same without a copy, valid until the table is next written to.
  std::string_view ElemView(int32_t c, int32_t r) const;
  void SetElem(int32_t c, int32_t r, std::string_view S);
  // The cell without blanks at either end and with ',' read as '.', converted as
  // a whole ([sign] digits [. digits] [exponent]); 0 for an empty text.
  // EQELDStructError "Class TStringArray: invalid numeric string: [c,r]: <text>"
  // otherwise.
  double AsNumber(int32_t c, int32_t r) const;
  // AsNumber rounded (halves to even) and clamped to -2147483647..2147483647.
  int32_t AsInteger(int32_t c, int32_t r) const;
  uint8_t RowAttrib(int32_t r) const;  // logical row; 0 outside
  void SetRowAttrib(int32_t r, uint8_t Value);
  uint8_t ColAttrib(int32_t c) const;  // columns 1..NrOfColumns; 0 outside
  void SetColAttrib(int32_t c, uint8_t Value);
  // The physical row shown at logical row ix; -1 outside.  A write needs ix and
  // Value in 1..NrOfRows and is not checked for keeping a permutation.
  int32_t SortOrder(int32_t ix) const;
  void SetSortOrder(int32_t ix, int32_t Value);

  void Changed();
  // True without change or event for the current dimensions; false (nothing
  // changed, no event) when Nc or Nr is below 1.  Otherwise the overlap keeps its
  // cells, new rows and columns are empty, the sort index becomes the identity,
  // OnChange fires, and the result is false only when memory ran out.
  bool Resize(int32_t Nc, int32_t Nr);
  // NrOfRows + 1; returns the new NrOfRows.  Like InsertRow and InsertColumn
  // it raises EQELDStructError when the storage cannot be had.
  int32_t AddRow();
  // Every cell unwritten, identity order, attributes 0, only the first pool kept
  // (empty); dimensions and allocation stay; no event.
  void Clear();
  // S into every cell; an empty S clears the table.
  void Fill(std::string_view S);
  // No character other than the blank in rows 1..NrOfRows of column ACol
  // (columns outside the table are empty).
  bool ColumnEmpty(int32_t ACol) const;
  // The same over columns 1..NrOfColumns of logical row ARow (column 0 is not examined).
  bool RowEmpty(int32_t ARow) const;
  // Texts (columns 0..NrOfColumns) and attribute of logical row Source into Target.
  void CopyRow(int32_t Source, int32_t Target);
  // An empty row at logical row r (1..NrOfRows); the other rows keep their order.
  void InsertRow(int32_t r);
  // Removes logical row r; the other rows keep their order.  The only row is
  // emptied instead.
  void RemoveRow(int32_t r);
  // An empty column at c (1..NrOfColumns); resets the sort order.
  void InsertColumn(int32_t c);
  // Removes column c (1..NrOfColumns; the only column is emptied instead); resets
  // the sort order.
  void RemoveColumn(int32_t c);

  // Comb sort of the sort index by column Col, lower-case (A..Z), byte order, a
  // proper prefix first; rows with equal keys compare by column ColSec when
  // ColSec > 0.  Every key read goes through OnBeforeSortExchange.  OnPercentDone
  // receives 0, then after each pass the comparisons so far in percent of an
  // estimate (which may pass 100), then 100.  Without OnBeforeSortExchange it
  // is SortKeysOnce without Key.
  void Sort(int32_t Col, int32_t ColSec, bool Ascending);
  // Sort's order (ties included), progress steps and OnChange, with every key
  // read once: column Col of every logical row, then column ColSec when above
  // 0, each passed through Key when it is set (Sender this, OutString preset to
  // InString), before any row moves; the keys are kept for the whole sort.
  // When Key raises, no row has moved; when it changes the number of rows,
  // nothing moves and OnChange does not fire.
  // Method: the keys ranked once (a radix sort of their first bytes), then the
  // comb sort's passes over the ranks.
  void SortKeysOnce(int32_t Col, int32_t ColSec, bool Ascending, const TBeforeSortExchgEvent& Key);
  // The comb sort of Sort over keys read beforehand, one per logical row
  // (Secondary, when given, for ties of Primary), the rows with Last set (when
  // given) after all others; no event.  Keys or Last of another count than
  // NrOfRows leave the order alone.
  void SortByKeys(const TSortKeys& Primary, const TSortKeys* Secondary, bool Ascending,
                  const std::vector<uint8_t>* Last = nullptr);
  void UnSort();
  // Moves the cell references and row attributes into the order of the index,
  // which becomes the identity.  No text moves, no event.
  void CommitSorting();
  // Compacts every pool in place (texts stay in their pool); no event.
  void GarbageCollection();

  // The first cell (row by row, then column by column) that contains FindStr
  // (FindCell; an empty FindStr never matches) or equals it (FindCellExact).
  // ColLow or ColHigh -1 means all columns, RowLow and RowHigh both -1 all rows;
  // bounds are clamped and swapped when reversed.  Col and Row are set only on
  // success.
  bool FindCell(std::string_view FindStr, bool MatchCase, int32_t ColLow, int32_t ColHigh, int32_t RowLow,
                int32_t RowHigh, int32_t& Col, int32_t& Row) const;
  bool FindCellExact(std::string_view FindStr, bool MatchCase, int32_t ColLow, int32_t ColHigh, int32_t RowLow,
                     int32_t RowHigh, int32_t& Col, int32_t& Row) const;
  // Binary search in column ColIx, sorted ascending or descending by byte order
  // (in lower case unless MatchCase).  A hit moves back to the first of its run
  // of equal texts (even before RowLow); without a hit Row is the last row examined.
  bool FindCellInSortedColumn(std::string_view FindStr, bool MatchCase, int32_t ColIx, int32_t RowLow,
                              int32_t RowHigh, bool ColIsAscending, int32_t& Row) const;

  // The XML form: <stringarray sig="Qelvantor" vers="1.0" id="..." items="n">
  // with <dims cols=".." rows=".."/>, a <cell col=".." row="..">text</cell> for
  // every non-empty cell in logical order, and <rowattrib>/<colattrib> elements
  // (row or col, val) for the non-zero attributes; n counts these items.  CreateHeader writes an XML
  // declaration first.  Input/output errors raise the platform's EInOutError.
  void WriteToOpenXMLFile(TTextFile& OutFile, bool CreateHeader, const std::string& DataID) const;
  void SaveAsXMLFile(const std::string& FName, const std::string& DataID) const;
  // Reads, from the file's position, the first such element whose id equals
  // DataID (case-insensitive) and makes the table hold exactly its content
  // (physical order = the logical order written).  False, with the table
  // unchanged, when there is none or it is malformed (bad dimensions, cells
  // outside them, a cell cut off, an item count that disagrees).  An XML
  // declaration at the position must be passed over first.
  bool ReadFromOpenXMLFile(TTextFile& InFile, const std::string& DataID);
  // Passes over a declaration line; false also when the file does not exist.
  bool LoadFromXMLFile(const std::string& FName, const std::string& DataID);

  TNotifyEvent OnChange;
  TOnPercentDoneEvent OnPercentDone;
  TBeforeSortExchgEvent OnBeforeSortExchange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  int32_t PhysRow(int32_t r) const;  // the physical row of logical row r, or 0
  std::string_view CellText(int32_t c, int32_t PhysR) const;
  void SetCellPhys(int32_t c, int32_t PhysR, std::string_view S);
  void SetRowAttribPhys(int32_t PhysR, uint8_t Value);
  uint32_t& Ref(int32_t c, int32_t PhysR) { return FPoiArray[static_cast<size_t>(c) * FRAllocated + PhysR - 1]; }
  uint32_t RefAt(int32_t c, int32_t PhysR) const {
    return FPoiArray[static_cast<size_t>(c) * FRAllocated + PhysR - 1];
  }
  int32_t FindRoom(int32_t L) const;
  void SetFirstFree(int32_t Pool, int32_t Offset);
  void RebuildRoomTree();
  int32_t AddPool();
  bool FindCellIntern(std::string_view FindStr, bool MatchCase, int32_t ColLow, int32_t ColHigh, int32_t RowLow,
                      int32_t RowHigh, int32_t& Col, int32_t& Row, bool Exact) const;
  std::string BeforeSortExchange(std::string_view InString);

  int32_t FNCol = 1;
  int32_t FNRow = 1;
  int32_t FAllocRowsBy = 10;
  size_t FRAllocated = 10;
  std::vector<int32_t> FFirstFree;              // per pool
  std::vector<uint32_t> FPoiArray;              // [column][physical row - 1], FRAllocated per column
  std::vector<int32_t> FSortIx;                 // [logical row - 1] = physical row
  std::vector<std::unique_ptr<TStringPool>> FStgPool;
  std::vector<uint8_t> FRowAttrib;              // per physical row
  std::vector<uint8_t> FColAttrib;              // [column - 1]
  std::vector<int32_t> FRoomTree;               // maximum room of the pools below each node
  size_t FRoomLeaves = 0;
};

// ---- feature matrix -----------------------------------------------------------------------
// NFeatures features by NObjects objects; every value is text (empty = no value),
// and each feature has a kind that the typed accessors check.  Value texts:
// integers in decimal with an optional sign; floating-point values as FloatToStr
// writes them (15 significant digits, the decimal separator of FormatSettings);
// tri-states "true", "false" or ""; strings of any text without line breaks.
// Texts holding CR or LF are refused everywhere, because the file is line based.
//
// Messages (EQELDStructError, component message): "feature is not an integer",
// "feature is not of numeric or string type", "feature is not a floating point
// number", "feature is not a floating point or string type", "feature is not a
// tri-state value", "feature is not a tri-state or string type", "feature N is
// undefined", "feature value "X" is not a valid integer number" (also "...
// floating point number", "... tri-state value"), "feature value "X" holds a line
// break", "feature N is not an integer number", "feature N is not floating point
// number", "feature N is not a tri-state value".

enum TFeatKind : uint8_t { fkUndefined, fkInteger, fkDouble, fkString, fkTriState };
inline constexpr std::array<std::string_view, 5> FEATKINDIDS{"undefined", "integer", "double", "string",
                                                             "tristate"};

// The properties of one feature.  The three texts refuse CR and LF
// (EQELDStructError "text holds a line break").
class TFeatMatProps : public TComponent {
 public:
  explicit TFeatMatProps(TComponent* AOwner);  // cleared
  // From a TFeatMatProps: all seven fields.
  void Assign(const TPersistent* Source) override;
  // FeatNum 0, FeatName "undefined", fkUndefined, empty texts, not sorted, no GUIElem.
  void Clear();

  int32_t FeatNum() const { return FFeatNum; }
  void SetFeatNum(int32_t Value) { FFeatNum = Value; }
  const std::string& FeatName() const { return FFeatName; }
  void SetFeatName(const std::string& Value);
  TFeatKind FeatKind() const { return FFeatKind; }
  void SetFeatKind(TFeatKind Value) { FFeatKind = Value; }
  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& Value);
  const std::string& PresetValues() const { return FPresetValues; }
  void SetPresetValues(const std::string& Value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value) { FSorted = Value; }
  // A reference the application attaches; never dereferenced.
  void* GUIElem() const { return FGUIElem; }
  void SetGUIElem(void* Value) { FGUIElem = Value; }

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  void CheckText(const std::string& Value) const;
  int32_t FFeatNum = 0;
  std::string FFeatName = "undefined";
  TFeatKind FFeatKind = fkUndefined;
  std::string FComment;
  std::string FPresetValues;
  bool FSorted = false;
  void* FGUIElem = nullptr;
};

class TFeatureMatrix : public TComponent {
 public:
  explicit TFeatureMatrix(TComponent* AOwner);
  ~TFeatureMatrix() override;
  // From a TFeatureMatrix: its feature count (firing OnChange once), object
  // count, properties, values and OnChange handler.
  void Assign(const TPersistent* Source) override;

  int32_t NFeatures() const { return static_cast<int32_t>(FFeatProps.size()); }
  // Removed features lose their properties, added ones get cleared properties
  // and empty values; OnChange.  Negative counts as 0.
  void SetNFeatures(int32_t n);
  int32_t NObjects() const { return FNObjs; }
  void SetNObjects(int32_t n);

  // The properties of feature fix.  Outside 1..NFeatures a cleared object that
  // the matrix keeps for such reads (cleared again at each of them).
  TFeatMatProps* FeatProps(int32_t fix) const;
  // Takes over Props (the old object is freed) and fires OnChange; outside the
  // range Props is freed and nothing else happens.
  void SetFeatProps(int32_t fix, std::unique_ptr<TFeatMatProps> Props);

  // Typed access (fix 1..NFeatures, obj 1..NObjects).  Reads outside give "", 0,
  // 0 or tsUndefined, writes outside are ignored.
  std::string FeatVal(int32_t fix, int32_t obj) const;
  void SetFeatVal(int32_t fix, int32_t obj, std::string_view Value);
  // Any kind whose text is a decimal integer; EConvertError beyond 64 bits.
  int64_t FeatValAsInt(int32_t fix, int32_t obj) const;
  void SetFeatValAsInt(int32_t fix, int32_t obj, int64_t Value);
  // Any kind whose text starts with a number with '.'; the whole text is
  // converted with '.' or else the separator of FormatSettings (EConvertError
  // when neither reads it).
  double FeatValAsDouble(int32_t fix, int32_t obj) const;
  void SetFeatValAsDouble(int32_t fix, int32_t obj, double Value);
  TTriState FeatValAsTriState(int32_t fix, int32_t obj) const;
  void SetFeatValAsTriState(int32_t fix, int32_t obj, TTriState Value);

  // No features and no objects; OnChange.
  void Clear();
  // False (nothing changed) when memory cannot be obtained.
  bool Resize(int32_t NFeats, int32_t NObjs);
  // Every value the default of its kind ("0" for numbers, "" otherwise); OnChange
  // once per object.
  void ResetToDefault();
  void ClearObject(int32_t obj);
  void ClearFeature(int32_t feat);
  void CopyObject(int32_t Source, int32_t Target);
  void InsertObject(int32_t obj);
  void RemoveObject(int32_t obj);
  // feat in 1..NFeatures + 1 (the last appends).
  void InsertFeature(int32_t feat);
  void RemoveFeature(int32_t feat);
  // The value into every object of feature fix after the kind's check (an empty
  // text is refused for numbers); false outside 1..NFeatures.
  bool Fill(int32_t fix, std::string_view FeatVal);
  bool Fill(int32_t fix, int64_t FeatVal);
  bool Fill(int32_t fix, int32_t FeatVal) { return Fill(fix, static_cast<int64_t>(FeatVal)); }
  bool Fill(int32_t fix, double FeatVal);
  bool Fill(int32_t fix, TTriState FeatVal);
  // Ranges: (0, 0) all features, bounds clamped, reversed bounds swapped; no event.
  void SetFeatType(int32_t IxFrom, int32_t IxTo, TFeatKind FeatKind);
  // FeatNum := FirstNum + (i - low bound) * Delta.
  void RenumberFeatures(int32_t IxFrom, int32_t IxTo, int32_t FirstNum, int32_t Delta);
  // Names from Template with the placeholders <%D..%> (the number k = FirstNum +
  // (i - low) * Delta; parameter p < 0: the last |p| digits with zeros, p > 0:
  // right-aligned in p characters, or its last p), <%I..%> (the same for the
  // index i), <%H..%> (k in hexadecimal, max(1, p) digits) and <%T..%> (now,
  // formatted by the parameter).  (0, 0) means all features; other bounds must
  // lie in 1..NFeatures (else -1).  Returns 0, or -2 for an unknown placeholder,
  // a "<%" without "%>" or a line break; names made before stay.
  int32_t GenerateFeatNames(std::string_view Template, int32_t IxFrom, int32_t IxTo, int32_t FirstNum,
                            int32_t Delta);
  // The first feature (1-based) with this name (A..Z case-insensitive) or this
  // number; -1 when none.
  int32_t FindFeatName(std::string_view Name) const;
  int32_t FindFeatNum(int32_t Num) const;

  // The text file: "#featdef n 1", six lines "i key value" per feature,
  // "#featvals n m", a line "f o value" for every non-empty value (objects
  // outside, features inside), "#featend"; CR LF line ends.
  void Save(const std::string& FName) const;  // EInOutError on failure
  void SaveToOpenFile(TTextFile& OutFile) const;
  // -1 for a missing file, 0 on success, -2 when the file holds no section, -3
  // when it is not consistent; opening errors raise.
  int32_t Load(const std::string& FName);
  // 0 on success, -1 when no section was found, -2 for a damaged file (input
  // error, unreadable number, truncated definitions, counts that disagree with
  // the definitions, values outside the declared shape, more than 2^27
  // values).  Only a success changes the matrix; OnChange fires in every case.
  int32_t LoadFromOpenFile(TTextFile& InFile);

  void Changed();
  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) const override;

 private:
  bool InRange(int32_t fix, int32_t obj) const;
  [[noreturn]] void Fail(const std::string& Reason) const;
  void CheckValue(int32_t fix, std::string_view Value, bool AllowEmpty) const;
  bool FillText(int32_t fix, const std::string& Text);

  int32_t FNObjs = 0;
  std::vector<std::unique_ptr<TFeatMatProps>> FFeatProps;
  std::vector<std::vector<std::string>> FFeatVals;  // [feature - 1][object - 1]
  mutable std::unique_ptr<TFeatMatProps> FOutsideProps;
};

// ---- combinatorics and nearest-value search -----------------------------------------------

// Element 0 holds the count, elements 1.. the items.
using TCombination = std::array<uint8_t, 256>;

// The next k-combination (k = C[0]) of 1..n in lexicographic order, starting from
// 1, 2, ..., k; false (C unchanged) after the last one and for a C that is not a
// strictly increasing combination of 1..n (or n above 255).
bool NextCombination(TCombination& C, int32_t n);
// The next permutation (n = P[0]) in the order in which 1 moves right one place
// per call, starting from 1, 2, ..., n; false (P unchanged) after the last one
// and for a P that is not a permutation of 1..n.
bool NextPermutation(TCombination& P);
// The 0-based index of the element nearest to x (ties to the first), -1 for an
// empty array.  An element at a distance of uc_MaxDouble or more is never
// chosen; a distance that is NaN is taken, and so is every element after it.
int32_t IndexOfNearestArrayValue(double x, std::span<const double> Data);
// The same with exact integer distances.
int32_t IndexOfNearestArrayValue(int32_t x, std::span<const int32_t> Data);

}  // namespace qel
