// Dynamic arrays in files: a text form that reads back exactly, and the
// binary matrix file of 4096-byte records.
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "qel/numerics/Qel_openarrays.h"
#include "qel/numerics/detail/MatrixFile.h"
#include "qel/numerics/detail/OpenArrays.h"
#include "qel/platform/Exceptions.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"

namespace qel {

using namespace detail::arrays;

namespace {

// The elements in file order: the first index fastest, then the second, the
// third and the fourth.
template <class A, class F>
void ForEachInFileOrder(A& a, const TExtents<A>& e, F&& f) {
  // Arrays are nested with the column outermost, so the loops run from the last index inwards. The
  // array {{1, 2}, {3, 4}} is visited as 1, 3, 2, 4. The extents must match a, since the indexing
  // is unchecked. Store and load methods share this order, which is what makes them inverse to
  // each other.
  if constexpr (ArrayRank<A> == 1) {
    for (int64_t i = 0; i < e[0]; ++i) f(a[i]);
  } else if constexpr (ArrayRank<A> == 2) {
    for (int64_t r = 0; r < e[1]; ++r)
      for (int64_t c = 0; c < e[0]; ++c) f(a[c][r]);
  } else if constexpr (ArrayRank<A> == 3) {
    for (int64_t k = 0; k < e[2]; ++k)
      for (int64_t r = 0; r < e[1]; ++r)
        for (int64_t c = 0; c < e[0]; ++c) f(a[c][r][k]);
  } else {
    for (int64_t t = 0; t < e[3]; ++t)
      for (int64_t k = 0; k < e[2]; ++k)
        for (int64_t r = 0; r < e[1]; ++r)
          for (int64_t c = 0; c < e[0]; ++c) f(a[c][r][k][t]);
  }
}

// Without a format argument std::to_chars writes the shortest text that reads back to the same
// value, independent of the locale. The 32 bytes hold any double in this form and any 64-bit
// integer, so the result code needs no check.
template <class T>
void AppendNumber(std::string& s, T x) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, x);
  s.append(buf, res.ptr);
}

void WriteAll(const std::string& FileName, const void* Data, size_t Size) {
  TFileStream f(FileName, fmCreate);
  f.WriteBuffer(Data, static_cast<int64_t>(Size));
}

// The whole file, or false when it cannot be opened or read.
bool ReadAll(const std::string& FileName, std::string& Text) {
  try {
    TFileStream f(FileName, fmOpenRead);
    // The text must have its full length before the read, because ReadBuffer fills the existing
    // bytes and does not grow the string.
    Text.resize(static_cast<size_t>(f.Size()));
    f.ReadBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

template <class A>
int32_t StoreText(const std::string& FileName, const A& Arr, bool LayerHeadings, const std::string& Comment) {
  TExtents<A> e;
  const TShape s = Shape(Arr, e);
  if (s != TShape::Ok) return ShapeCode(s);
  std::string out;
  // The comment must stay on one line, since LoadText takes the first line as the comment and the
  // second as the extents. Line breaks in it therefore become spaces, and an empty comment still
  // leaves its empty line.
  for (const char c : Comment) out += c == '\r' || c == '\n' ? ' ' : c;
  out += "\r\n";
  for (int d = 0; d < ArrayRank<A>; ++d) {
    if (d > 0) out += ' ';
    AppendNumber(out, e[d]);
  }
  out += "\r\n";
  // Line and block structure follow from the running position in file order.
  const int64_t cols = e[0], rows = ArrayRank<A> > 1 ? e[1] : 1, layers = ArrayRank<A> > 2 ? e[2] : 1;
  int64_t n = 0;
  ForEachInFileOrder(Arr, e, [&](ArrayElement<A> x) {
    // With 2 columns and 3 rows a block has 6 values; the value at n = 7 lies in column 1 of block
    // 1.
    const int64_t c = n % cols, block = n / (cols * rows);
    if constexpr (ArrayRank<A> >= 3) {
      // True for the first value of each block. A blank line separates it from the block before,
      // so the first block has none above it.
      if (n % (cols * rows) == 0) {
        if (block > 0) out += "\r\n";
        if (LayerHeadings) {
          out += "layer ";
          // Blocks run through all layers of a slot before the next slot starts. With 2 layers,
          // block 3 is layer 1 of slot 1, both counted from 0.
          AppendNumber(out, block % layers);
          if constexpr (ArrayRank<A> == 4) {
            out += " slot ";
            AppendNumber(out, block / layers);
          }
          out += "\r\n";
        }
      }
    }
    // A one-dimensional array is written one number to a line. For higher ranks a line holds one
    // row, with its columns separated by blanks.
    if (ArrayRank<A> > 1 && c > 0) out += ' ';
    AppendNumber(out, x);
    if (ArrayRank<A> == 1 || c == cols - 1) out += "\r\n";
    ++n;
  });
  // The text is complete in memory before the file is created, so an empty or ragged array never
  // touches an existing file.
  WriteAll(FileName, out.data(), out.size());
  return 0;
}

// Reads whitespace-separated tokens line by line, skipping the heading lines
// and empty lines of the block structure.
class TTokenReader {
 public:
  // The reader keeps only a view, and so do the lines and tokens it returns. The text must outlive
  // them all.
  explicit TTokenReader(std::string_view Text) : FText(Text) {}
  // Takes the next raw line, ended by LF or CRLF, and moves FPos past it. Next keeps the line it
  // is working on separately, so Line belongs before the first call of Next, as LoadText does for
  // comment and extents.
  std::string_view Line() {
    const size_t end = FText.find('\n', FPos);
    std::string_view line = FText.substr(FPos, end == std::string_view::npos ? std::string_view::npos : end - FPos);
    // FPos never goes beyond the end of the text, which keeps both the substr above and the
    // subtraction in Remaining valid.
    FPos = end == std::string_view::npos ? FText.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  bool AtEnd() const { return FPos >= FText.size(); }
  size_t Remaining() const { return FText.size() - FPos; }
  // The next number token, or an empty view at the end.
  std::string_view Next() {
    // Each round either returns a token from the current line or fetches another line. Empty lines
    // hold no token and simply lead to the next round.
    for (;;) {
      while (FTokPos < FLine.size() && IsBlank(FLine[FTokPos])) ++FTokPos;
      if (FTokPos < FLine.size()) {
        const size_t start = FTokPos;
        while (FTokPos < FLine.size() && !IsBlank(FLine[FTokPos])) ++FTokPos;
        return FLine.substr(start, FTokPos - start);
      }
      if (AtEnd()) return {};
      FLine = Line();
      FTokPos = 0;
      // Placing the position at the end of the line makes a heading look used up, so its layer and
      // slot numbers are not taken for data.
      if (FLine.starts_with("layer")) FTokPos = FLine.size();
    }
  }

 private:
  // The line feed is absent here because Line has already split the text at it.
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
  std::string_view FText;
  size_t FPos = 0;
  std::string_view FLine;
  size_t FTokPos = 0;
};

// The whole token must be used up: "12x" fails, and so does "1.5" for an integer, where parsing
// stops at the point. Values out of range fail through the error code.
template <class T>
bool ParseNumber(std::string_view tok, T& x) {
  if (tok.empty()) return false;
  const auto res = std::from_chars(tok.data(), tok.data() + tok.size(), x);
  return res.ec == std::errc() && res.ptr == tok.data() + tok.size();
}

// Returns -1 when the file cannot be read, -2 for bad extents and -3 for a missing or malformed
// value.
template <class A>
int32_t LoadText(const std::string& FileName, A& Arr, std::string& Comment) {
  std::string text;
  if (!ReadAll(FileName, text)) return -1;
  TTokenReader rd(text);
  std::string comment(rd.Line());
  const std::string_view header = rd.Line();
  // The extents get a reader of their own, limited to the header line. A header with too few
  // numbers then fails instead of taking values from the data.
  TTokenReader hr(header);
  TExtents<A> e;
  int64_t count = 1;
  for (int d = 0; d < ArrayRank<A>; ++d) {
    int32_t x = 0;
    if (!ParseNumber(hr.Next(), x) || x < 1) return -2;
    e[d] = x;
    // The limit is tested after each factor, so a huge extent is refused before the next
    // multiplication and before any allocation. The added 1 allows for a last value without
    // separator: 11 remaining bytes can hold 6 digits and 5 separators, and 11 / 2 + 1 is 6.
    count *= x;
    // Every value takes at least a digit and a separator.
    if (count > static_cast<int64_t>(rd.Remaining() / 2 + 1)) return -2;
  }
  // A surplus number means the file holds an array of higher rank than A.
  if (!hr.Next().empty()) return -2;
  A arr = MakeArray<A>(e.data());
  bool ok = true;
  // After the first failure ok stays false and no more tokens are read, though the loop runs on.
  // Text after the last expected value is not looked at.
  ForEachInFileOrder(arr, e, [&](ArrayElement<A>& x) { ok = ok && ParseNumber(rd.Next(), x); });
  if (!ok) return -3;
  // Arr and Comment change only here, after every value has been parsed.
  Arr = std::move(arr);
  Comment = std::move(comment);
  return 0;
}

// ---- binary matrix file ----

using detail::TMatFileHeader;
constexpr size_t RecordSize = detail::RecordBytes;

// Shifting writes the low byte first on any machine, so the file does not depend on the
// processor's byte order: 0x01020304 is stored as 04 03 02 01.
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}
void PutLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t GetLE64(const uint8_t* p) {
  uint64_t v = 0;
  // The byte is widened before the shift. Otherwise it would be promoted to int, where shifts of
  // 32 or more are undefined.
  for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// -1 no header record to read; -2 negative counts or an unknown format.
int32_t ReadHeader(TFileStream& f, TMatFileHeader& h) {
  if (f.Size() < static_cast<int64_t>(RecordSize)) return -1;
  uint8_t rec[RecordSize];
  // Reading the full record leaves the stream at the first data byte, where LoadBinaryArray
  // continues.
  f.ReadBuffer(rec, RecordSize);
  h = detail::DecodeHeader(rec);
  // Zero counts pass, because arrays of lower rank store 0 for the dimensions they lack.
  // HeaderFits later decides whether the zeros suit the requested type.
  if (h.NrColumns < 0 || h.NrRows < 0 || h.NrLayers < 0 || h.NrTimeSlots < 0 || (h.Format != 1 && h.Format != 2))
    return -2;
  return 0;
}

template <class A>
constexpr int32_t FormatOf() {
  return std::is_same_v<ArrayElement<A>, double> ? 1 : 2;
}

// Element type and rank must both match exactly. A three-dimensional array of doubles needs format
// 1, a positive layer count and 0 time slots, so a file with one layer cannot be loaded as a
// two-dimensional array.
template <class A>
bool HeaderFits(const TMatFileHeader& h) {
  constexpr int rank = ArrayRank<A>;
  return h.Format == FormatOf<A>() && h.NrColumns > 0 && h.NrRows > 0 &&
         (rank >= 3 ? h.NrLayers > 0 : h.NrLayers == 0) && (rank == 4 ? h.NrTimeSlots > 0 : h.NrTimeSlots == 0);
}

}  // namespace

// ---- text files ----

template <NumArray A>
int32_t StoreArray(const std::string& FileName, const A& Arr, const std::string& Comment) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    // Without headings the blocks of arrays with three or four dimensions are still set apart by
    // blank lines.
    return StoreText(FileName, Arr, false, Comment);
  });
}
template <class A>
  requires NumArrayOfRank<A, 3, 4>
int32_t StoreArray(const std::string& FileName, const A& Arr, bool LayerHeadings, const std::string& Comment) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return StoreText(FileName, Arr, LayerHeadings, Comment);
  });
}
template <class A>
  requires NumArrayOfRank<A, 1, 3>
int32_t LoadArray(const std::string& FileName, A& Arr, std::string& Comment) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    return LoadText(FileName, Arr, Comment);
  });
}

// ---- binary files ----

template <class A>
  requires std::same_as<A, TInt2DArray> || std::same_as<A, TDouble2DArray> || std::same_as<A, TDouble3DArray> ||
           std::same_as<A, TDouble4DArray>
int32_t SaveBinaryArray(const std::string& FileName, const A& Arr, const std::string& DataID) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    TExtents<A> e;
    const TShape s = Shape(Arr, e);
    if (s != TShape::Ok) return ShapeCode(s);
    constexpr size_t elemSize = FormatOf<A>() == 1 ? 8 : 4;
    int64_t n = 1;
    for (const int64_t x : e) n *= x;
    // Rounds up to whole records: 600 doubles take 4800 bytes and therefore 2 records, 3 with the
    // header.
    const size_t records = (static_cast<size_t>(n) * elemSize + RecordSize - 1) / RecordSize;
    // The buffer starts out as zeros, so the unused tail of the last record is zero as well.
    std::vector<uint8_t> buf((1 + records) * RecordSize, 0);
    detail::EncodeHeader({static_cast<int32_t>(e[0]), static_cast<int32_t>(e[1]),
                          ArrayRank<A> >= 3 ? static_cast<int32_t>(e[2]) : 0,
                          ArrayRank<A> == 4 ? static_cast<int32_t>(e[3]) : 0, DataID, FormatOf<A>()},
                         buf.data());
    uint8_t* p = buf.data() + RecordSize;
    ForEachInFileOrder(Arr, e, [&p](ArrayElement<A> x) {
      if constexpr (FormatOf<A>() == 1) {
        uint64_t bits;
        // Copies the bit pattern, not the value, so NaN, infinities and negative zero come back
        // exactly.
        std::memcpy(&bits, &x, 8);
        PutLE64(p, bits);
      } else {
        // The conversion to unsigned is modular: -1 is stored as 0xFFFFFFFF, and the cast back in
        // LoadBinaryArray restores it.
        PutLE32(p, static_cast<uint32_t>(x));
      }
      p += elemSize;
    });
    WriteAll(FileName, buf.data(), buf.size());
    return 0;
  });
}

template <class A>
  requires std::same_as<A, TInt2DArray> || std::same_as<A, TDouble2DArray> || std::same_as<A, TDouble3DArray> ||
           std::same_as<A, TDouble4DArray>
int32_t LoadBinaryArray(const std::string& FileName, A& Arr, std::string& DataID, bool AdjustSize) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    constexpr size_t elemSize = FormatOf<A>() == 1 ? 8 : 4;
    try {
      TFileStream f(FileName, fmOpenRead);
      TMatFileHeader h;
      if (const int32_t r = ReadHeader(f, h); r != 0) return r;
      if (!HeaderFits<A>(h)) return -2;
      TExtents<A> e;
      const int32_t counts[4] = {h.NrColumns, h.NrRows, h.NrLayers, h.NrTimeSlots};
      for (int d = 0; d < ArrayRank<A>; ++d) e[d] = counts[d];
      // Without AdjustSize the caller's array must already have the exact shape given in the file;
      // otherwise -3 is returned and no data is read.
      if (!AdjustSize) {
        TExtents<A> ea;
        if (Shape(Arr, ea) != TShape::Ok || ea != e) return -3;
      }
      // The counts must fit the bytes that are there before anything is allocated.
      const auto available = static_cast<uint64_t>(f.Size()) - RecordSize;
      uint64_t n = 1;
      for (const int64_t x : e) {
        // Dividing avoids a product that could overflow. With 80 bytes of doubles there is room
        // for 10 values; extents 3 and 4 pass the first test, then 4 exceeds 10 / 3 = 3 and -4 is
        // returned. HeaderFits has ensured positive counts, so n is never 0.
        if (static_cast<uint64_t>(x) > available / elemSize / n) return -4;
        n *= static_cast<uint64_t>(x);
      }
      // Only the values are read; the padding of the last record is left in the file.
      std::vector<uint8_t> data(n * elemSize);
      f.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
      A arr = MakeArray<A>(e.data());
      const uint8_t* p = data.data();
      ForEachInFileOrder(arr, e, [&p](ArrayElement<A>& x) {
        if constexpr (FormatOf<A>() == 1) {
          const uint64_t bits = GetLE64(p);
          std::memcpy(&x, &bits, 8);
        } else {
          x = static_cast<int32_t>(GetLE32(p));
        }
        p += elemSize;
      });
      // Arr and DataID change only after the read has succeeded, so each error return leaves them
      // as they were.
      Arr = std::move(arr);
      DataID = std::move(h.DataID);
      return 0;
    } catch (const EFOpenError&) {
      // A file that cannot be opened is told apart from a stream error during reading, which gives
      // -4 below.
      return -1;
    } catch (const EStreamError&) {
      return -4;
    }
  });
}

int32_t ReadBinaryArrayHeader(const std::string& FileName, int32_t& NrColumns, int32_t& NrRows, int32_t& NrLayers,
                              int32_t& NrTimeSlots, std::string& DataID, int32_t& Format) {
  return detail::Entry(OutOfMemory, [&]() -> int32_t {
    TMatFileHeader h;
    try {
      TFileStream f(FileName, fmOpenRead);
      // Only the header record is read. The counts are not compared with the size of the file, so
      // success here does not mean that the data is complete.
      if (const int32_t r = ReadHeader(f, h); r != 0) return r;
    } catch (const EStreamError&) {
      return -1;
    }
    // The outputs are set only after a valid header, so on an error the caller keeps its old
    // values.
    NrColumns = h.NrColumns;
    NrRows = h.NrRows;
    NrLayers = h.NrLayers;
    NrTimeSlots = h.NrTimeSlots;
    DataID = std::move(h.DataID);
    Format = h.Format;
    return 0;
  });
}

// ---- instantiations ----

#define QEL_INST(A) template int32_t StoreArray<A>(const std::string&, const A&, const std::string&);
// As the templates are defined in this source file, these lines fix which types other files can
// store and load.
QEL_ARRAYS_NUM(QEL_INST)
#undef QEL_INST
#define QEL_INST(A) template int32_t StoreArray<A>(const std::string&, const A&, bool, const std::string&);
QEL_INST(TDouble3DArray) QEL_INST(TDouble4DArray) QEL_INST(TInt3DArray) QEL_INST(TInt4DArray)
#undef QEL_INST
#define QEL_INST(A) template int32_t LoadArray<A>(const std::string&, A&, std::string&);
QEL_INST(TDoubleArray) QEL_INST(TDouble2DArray) QEL_INST(TDouble3DArray)
QEL_INST(TIntArray) QEL_INST(TInt2DArray) QEL_INST(TInt3DArray)
#undef QEL_INST
#define QEL_INST(A)                                                                    \
  template int32_t SaveBinaryArray<A>(const std::string&, const A&, const std::string&); \
  template int32_t LoadBinaryArray<A>(const std::string&, A&, std::string&, bool);
QEL_INST(TInt2DArray) QEL_INST(TDouble2DArray) QEL_INST(TDouble3DArray) QEL_INST(TDouble4DArray)
#undef QEL_INST

}  // namespace qel
