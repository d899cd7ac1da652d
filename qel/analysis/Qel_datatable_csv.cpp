// Reading CSV files into the data table in one pass over the bytes: the file
// comes in blocks, every field is converted as it is met and lands straight
// in the column storage the table then adopts.  Nothing holds the text.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "qel/analysis/Qel_datatable.h"
#include "qel/analysis/detail/DataTable.h"
#include "qel/analysis/detail/NoMemory.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/HugePages.h"

namespace qel {

namespace {

// A regular file read block by block through a window that keeps the field
// being read at its front; never more than the size the file had when it was
// opened, as the reader relies on that bound.
class TCsvWindow {
 public:
  explicit TCsvWindow(const std::string& FName) {
    FHandle = ::open(NativePath(FName).c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0) return;
    struct stat st;
    if (::fstat(FHandle, &st) != 0 || !S_ISREG(st.st_mode)) return;
    FSize = FLeft = static_cast<uint64_t>(st.st_size);
    FCap = static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(detail::CsvBlockBytes, 1), FSize + 1));
    FBuf = std::make_unique_for_overwrite<char[]>(FCap);
    FOk = true;
  }
  ~TCsvWindow() {
    if (FHandle >= 0) ::close(FHandle);
  }
  TCsvWindow(const TCsvWindow&) = delete;
  TCsvWindow& operator=(const TCsvWindow&) = delete;

  bool Ok() const { return FOk; }
  uint64_t Size() const { return FSize; }
  uint64_t BytesRead() const { return FSize - FLeft; }
  const char* Begin() const { return FBuf.get(); }
  const char* End() const { return FBuf.get() + FEnd; }
  bool Eof() const { return FLeft == 0; }
  // The place in the file of a byte in the window.
  uint64_t Offset(const char* P) const { return FBase + static_cast<uint64_t>(P - FBuf.get()); }
  // Keeps the bytes from Keep on at the front and appends what follows in the
  // file; the window doubles when Keep is its first byte and it is full.
  // False on a read error.
  bool Refill(const char* Keep) {
    const size_t keep = static_cast<size_t>(Keep - FBuf.get());
    if (keep == 0 && FEnd == FCap) {
      auto bigger = std::make_unique_for_overwrite<char[]>(2 * FCap);
      std::memcpy(bigger.get(), FBuf.get(), FEnd);
      FBuf = std::move(bigger);
      FCap *= 2;
    } else if (keep > 0) {
      std::memmove(FBuf.get(), FBuf.get() + keep, FEnd - keep);
      FEnd -= keep;
      FBase += keep;
    }
    while (FEnd < FCap && FLeft > 0) {
      const ssize_t n = ::read(FHandle, FBuf.get() + FEnd, static_cast<size_t>(std::min<uint64_t>(FCap - FEnd, FLeft)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      // A file that shrank while it was read gives what it still held.
      if (n == 0) FLeft = 0;
      FEnd += static_cast<size_t>(n);
      FLeft -= static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  int FHandle = -1;
  bool FOk = false;
  uint64_t FSize = 0, FLeft = 0, FBase = 0;
  std::unique_ptr<char[]> FBuf;
  size_t FCap = 0, FEnd = 0;
};

// Hands the pages of [From, To) back to the system; they read as zero when
// touched again.  Only whole pages inside the range go.
void ReleasePages(void* From, void* To) {
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t a = (reinterpret_cast<uintptr_t>(From) + page - 1) & ~(page - 1);
  const uintptr_t b = reinterpret_cast<uintptr_t>(To) & ~(page - 1);
  if (b > a + 15 * page) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED);
}

// Column-major values, OldCols columns with room for OldCap rows each of
// which the first Rows are kept, regrown to Cols x Cap in place: realloc
// remaps the pages of a large block instead of copying them, and the columns
// then move apart inside it, so growing never holds two copies.  What is not
// kept holds stale values.  False when memory is short.
bool Regrow(double*& Data, int64_t OldCols, int64_t OldCap, int64_t Cols, int64_t Cap, int64_t Rows) {
  const uint64_t count = detail::CheckedCount({Cols, Cap});
  if (count == 0) return false;
  auto* p = static_cast<double*>(std::realloc(Data, count * sizeof(double)));
  if (!p) return false;
  Data = p;
  detail::AdviseHugePages(p, count * sizeof(double));
  if (Cap != OldCap) {
    for (int64_t c = OldCols - 1; c >= 1; --c) std::memmove(p + c * Cap, p + c * OldCap, sizeof(double) * Rows);
    for (int64_t c = 0; c + 1 < OldCols; ++c) ReleasePages(p + c * Cap + Rows, p + (c + 1) * Cap);
  }
  return true;
}

enum class TFieldEnd { Done, More, Unclosed };

// The cells of a CSV file as they are read: values column by column with
// room for Cap rows (every cell's value is written, so stale storage does no
// harm), and the state bytes in the same layout, made on the first cell that
// is not a number and zero elsewhere (an eighth of the values' size, they
// are simply copied when they grow).
class TCsvCells {
 public:
  TCsvCells() = default;
  ~TCsvCells() {
    std::free(FData);
    std::free(FStates);
  }
  TCsvCells(const TCsvCells&) = delete;
  TCsvCells& operator=(const TCsvCells&) = delete;

  int64_t Cols() const { return FCols; }
  int64_t Cap() const { return FCap; }
  const uint8_t* States() const { return FStates; }
  double* Release() {
    double* p = FData;
    FData = nullptr;
    return p;
  }

  // Room for Cap rows of Cols columns; the first Keep rows are kept and the
  // cells of new columns in the first Rows (complete) rows become empty.
  // False when memory is short.
  bool Reserve(int64_t Cols, int64_t Cap, int64_t Rows, int64_t Keep) {
    if (Cols * Cap > 0) {
      if (!Regrow(FData, FCols, FCap, Cols, Cap, Keep)) return false;
      if (FStates) {
        auto* s = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(Cols * Cap), 1));
        if (!s) return false;
        for (int64_t c = 0; c < FCols; ++c) std::memcpy(s + c * Cap, FStates + c * FCap, static_cast<size_t>(Keep));
        std::free(FStates);
        FStates = s;
      }
    }
    const int64_t oldCols = FCols;
    FCols = Cols;
    FCap = Cap;
    for (int64_t c = oldCols; c < Cols; ++c)
      for (int64_t r = 0; r < Rows; ++r)
        if (!SetState(c, r, detail::csEmpty)) return false;
    return true;
  }
  void SetValue(int64_t c, int64_t r, double x) { FData[c * FCap + r] = x; }
  bool SetState(int64_t c, int64_t r, uint8_t State) {
    FData[c * FCap + r] = 0;
    if (!FStates) {
      FStates = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(FCols * FCap), 1));
      if (!FStates) return false;
    }
    FStates[c * FCap + r] = State;
    return true;
  }
  // Columns end to end, the storage cut to Rows rows.
  void Compact(int64_t Rows) {
    for (int64_t c = 1; c < FCols; ++c) {
      std::memmove(FData + c * Rows, FData + c * FCap, sizeof(double) * Rows);
      if (FStates) std::memmove(FStates + c * Rows, FStates + c * FCap, Rows);
    }
    if (void* p = std::realloc(FData, sizeof(double) * FCols * Rows)) FData = static_cast<double*>(p);
    FCap = Rows;
  }

 private:
  double* FData = nullptr;
  uint8_t* FStates = nullptr;
  int64_t FCols = 0, FCap = 0;
};

bool PlainNumberStart(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// [-]digits[.digits] with at most 19 digits whose digit string is at most
// 2^53 and with at most 22 decimals, and no exponent, is the quotient of two
// doubles that hold their values exactly, so one division rounds it
// correctly.  Anything else goes to from_chars, which reads every number
// exactly but slower.
std::from_chars_result ReadPlainNumber(const char* P, const char* End, double& x) {
  static constexpr double Pow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = P;
  const bool negative = p < End && *p == '-';
  p += negative;
  uint64_t m = 0;
  const char* digits = p;
  while (p < End && static_cast<unsigned char>(*p - '0') < 10) m = 10 * m + static_cast<unsigned>(*p++ - '0');
  int64_t n = p - digits, decimals = 0;
  if (p < End && *p == '.') {
    const char* f = ++p;
    while (p < End && static_cast<unsigned char>(*p - '0') < 10) m = 10 * m + static_cast<unsigned>(*p++ - '0');
    decimals = p - f;
    n += decimals;
  }
  if (n == 0 || n > 19 || decimals > 22 || m > (uint64_t{1} << 53) || (p < End && (*p == 'e' || *p == 'E')))
    return std::from_chars(P, End, x);
  const double v = static_cast<double>(m) / Pow10[decimals];
  x = negative ? -v : v;
  return {p, std::errc()};
}

// The CSV reader: records end at CR or LF, lines that hold nothing are
// skipped; a field that starts with a double quote runs to the closing one
// ("" inside stands for one quote) and goes on with what follows up to the
// delimiter; a quote inside a field is an ordinary character.  Fields are
// read one at a time from a window of the text; at the window's end the
// reader asks for more and resumes with the field it stood on.
class TCsvImport {
 public:
  TCsvImport(char Delim, bool ColHeaders, bool RowHeaders, uint64_t FileSize)
      : FDelim(Delim),
        FHeader(ColHeaders),
        FLead(RowHeaders ? 1 : 0),
        FFileSize(FileSize),
        FLimit(static_cast<int64_t>(4 * FileSize + 16)) {}

  // Reads from P on; More (with P on the field to go on with) when the
  // window ends before the text does.
  TFieldEnd Run(const char*& P, const char* End, bool Eof, const TCsvWindow& W) {
    const char* p = P;
    for (;;) {
      if (!FInRecord) {
        while (p < End && (*p == '\n' || *p == '\r')) ++p;
        if (p == End) {
          P = p;
          return Eof ? TFieldEnd::Done : TFieldEnd::More;
        }
        StartRecord(W.Offset(p));
      }
      const char* stop;
      const TFieldEnd e = Field(p, End, Eof, stop);
      if (e != TFieldEnd::Done) {
        P = p;
        return e;
      }
      if (stop < End && *stop == FDelim) {
        p = stop + 1;
        ++FField;
        continue;
      }
      EndRecord();
      p = stop < End ? stop + 1 : stop;
    }
  }

  bool Failed() const { return FFailed; }
  bool TooMany() const { return FTooMany; }
  int64_t Rows() const { return FRows; }
  int64_t Cols() const { return FCols; }
  TCsvCells& Cells() { return FCells; }
  std::vector<std::string>& ColNames() { return FColNames; }
  std::vector<std::string>& RowNames() { return FRowNames; }

 private:
  bool InHeader() const { return FHeader && FRecords == 0; }

  void StartRecord(uint64_t At) {
    FInRecord = true;
    FField = 0;
    if (InHeader() || FTooMany) return;
    if (FCols * (FRows + 1) > FLimit || FRows >= INT32_MAX) {
      FTooMany = true;
      return;
    }
    if (FRows == 0) FDataStart = At;
    if (FRows == FCells.Cap()) {
      // Room for the rows of the whole file, estimated from the bytes per
      // row so far.
      const double done = static_cast<double>(At - FDataStart), all = static_cast<double>(FFileSize - FDataStart);
      int64_t cap = std::max<int64_t>(1024, FRows + FRows / 4);
      if (done > 0) cap = std::max(cap, static_cast<int64_t>(static_cast<double>(FRows) * 1.03 * all / done) + 256);
      cap = std::min<int64_t>(cap, INT32_MAX);
      if (FCols > 0) cap = std::min<int64_t>(cap, std::max<int64_t>(FRows + 1, FLimit / FCols));
      Grow(cap);
      if (FLead) FRowNames.reserve(static_cast<size_t>(cap));
    }
  }

  void EndRecord() {
    FInRecord = false;
    const int64_t fields = FField + 1, cols = std::max<int64_t>(fields - FLead, 0);
    ++FRecords;
    if (FRecords == 1 && FHeader) {
      if (cols > FCols) Widen(cols);
      return;
    }
    if (!FTooMany) {
      for (int64_t c = cols; c < FCols; ++c)
        if (!FCells.SetState(c, FRows, detail::csEmpty)) RaiseNoMemory();
      if (FLead) FRowNames.push_back(std::move(FRowName));
    }
    ++FRows;
  }

  // One field from P: stored, or taken as a name.  Stop is left on the
  // character after it (the delimiter, a line end or End).
  TFieldEnd Field(const char* P, const char* End, bool Eof, const char*& Stop) {
    const int64_t col = FField - FLead;
    const bool cell = !InHeader() && col >= 0 && !FTooMany;
    if (cell && col >= FCols) {
      if ((col + 1) * (FRows + 1) > FLimit || col >= INT32_MAX)
        FTooMany = true;
      else
        Widen(col + 1);
    }
    if (cell && !FTooMany && P < End && PlainNumberStart(*P)) {
      double x;
      const auto r = ReadPlainNumber(P, End, x);
      if (r.ptr == End && !Eof) return TFieldEnd::More;
      if (r.ec == std::errc() && (r.ptr == End || *r.ptr == FDelim || *r.ptr == '\n' || *r.ptr == '\r')) {
        FCells.SetValue(col, FRows, x);
        Stop = r.ptr;
        return TFieldEnd::Done;
      }
    }
    std::string_view text;
    const TFieldEnd e = Text(P, End, Eof, text, Stop);
    if (e != TFieldEnd::Done || FTooMany) return e;
    if (InHeader()) {
      if (col >= 0) FColNames.emplace_back(Utf8Head(text, detail::DTNameLength));
    } else if (col < 0) {
      FRowName = Utf8Head(text, detail::DTNameLength);
    } else {
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      double x;
      if (!text.empty() && detail::ReadCellNumber(text, x))
        FCells.SetValue(col, FRows, x);
      else if (!FCells.SetState(col, FRows, text.empty() ? detail::csEmpty : detail::csInvalid))
        RaiseNoMemory();
    }
    return TFieldEnd::Done;
  }

  // The text of a field from P, unquoted (into FQuoted when it holds a
  // quote); Stop as for Field.  Only a quote at the start of the text so far
  // opens a quoted part.
  TFieldEnd Text(const char* P, const char* End, bool Eof, std::string_view& Out, const char*& Stop) {
    const char* i = P;
    while (i < End && *i != FDelim && *i != '"' && *i != '\r' && *i != '\n') ++i;
    if (i == End && !Eof) return TFieldEnd::More;
    if (i == End || *i != '"') {
      Out = std::string_view(P, static_cast<size_t>(i - P));
      Stop = i;
      return TFieldEnd::Done;
    }
    FQuoted.assign(P, i);
    while (i < End && *i != FDelim && *i != '\r' && *i != '\n') {
      if (*i != '"' || !FQuoted.empty()) {
        FQuoted += *i++;
        continue;
      }
      const char* j = i + 1;
      for (;;) {
        if (j == End) return Eof ? Unclosed() : TFieldEnd::More;
        if (*j == '"') {
          if (j + 1 == End && !Eof) return TFieldEnd::More;
          if (j + 1 == End || j[1] != '"') break;
          FQuoted += '"';
          j += 2;
          continue;
        }
        FQuoted += *j++;
      }
      i = j + 1;
    }
    if (i == End && !Eof) return TFieldEnd::More;
    Out = FQuoted;
    Stop = i;
    return TFieldEnd::Done;
  }

  TFieldEnd Unclosed() {
    FFailed = true;
    return TFieldEnd::Unclosed;
  }

  // More rows, between records.
  void Grow(int64_t Cap) {
    if (!FCells.Reserve(FCols, Cap, FRows, FRows)) RaiseNoMemory();
  }
  // More columns, also within a record: the row being read is kept.
  void Widen(int64_t Cols) {
    const int64_t cap = FCells.Cap();
    if (!FCells.Reserve(Cols, cap, FRows, std::min(FRows + 1, cap))) RaiseNoMemory();
    FCols = Cols;
  }
  // ImportFromCSV's entry makes it the table's memory error.
  [[noreturn]] static void RaiseNoMemory() { throw std::bad_alloc(); }

  const char FDelim;
  const bool FHeader;
  const int64_t FLead;
  const uint64_t FFileSize;
  const int64_t FLimit;  // more cells than this the file cannot describe
  bool FInRecord = false, FFailed = false, FTooMany = false;
  int64_t FField = 0, FRecords = 0, FRows = 0, FCols = 0;
  uint64_t FDataStart = 0;  // where the first data row starts
  TCsvCells FCells;
  std::string FQuoted, FRowName;
  std::vector<std::string> FColNames, FRowNames;
};

}  // namespace

int32_t TDataTable::ImportFromCSV(const std::string& FName, TCSVDelimiters Delimiter, bool IncludeColHeaders,
                                  bool IncludeRowHeaders) {
  return detail::Entry(this, [&]() -> int32_t {
    TCsvWindow w(FName);
    if (!w.Ok() || !w.Refill(w.Begin())) return -1;
    if (Delimiter == csvUnknown) {
      // The first line decides: read until the window holds it.
      while (!w.Eof() && !std::memchr(w.Begin(), '\n', static_cast<size_t>(w.End() - w.Begin())))
        if (!w.Refill(w.Begin())) return -1;
      const std::string_view text(w.Begin(), static_cast<size_t>(w.End() - w.Begin()));
      // A first line without any delimiter is a single column.
      Delimiter = DetectCSVDelimiter(text.substr(0, text.find('\n')));
      if (Delimiter == csvUnknown) Delimiter = csvComma;
    }
    const char d = detail::DelimiterChar(Delimiter);
    if (d == 0) return -2;
    TCsvImport in(d, IncludeColHeaders, IncludeRowHeaders, w.Size());
    const char* at = w.Begin();
    while (in.Run(at, w.End(), w.Eof(), w) == TFieldEnd::More) {
      if (!w.Refill(at)) return -1;
      at = w.Begin();
    }
    if (in.Failed()) return -4;
    const int64_t rows = in.Rows(), cols = in.Cols();
    if (rows == 0 || cols == 0) return -2;
    if (in.TooMany() || cols * rows > static_cast<int64_t>(4 * w.BytesRead() + 16)) return -3;
    TCsvCells& cells = in.Cells();
    // Room left by a generous estimate costs only address space, but a large
    // surplus is given back.
    if (cells.Cap() - rows > rows / 16 + 1024) cells.Compact(rows);

    TDataTable tmp(nullptr);
    tmp.ResizeArrays(static_cast<int32_t>(cols), static_cast<int32_t>(rows), nullptr);
    const std::vector<std::string>& names = in.ColNames();
    for (size_t c = 0; c < names.size(); ++c) tmp.FColName[c] = names[c];
    if (IncludeRowHeaders) tmp.FRowName.swap(in.RowNames());
    if (const uint8_t* states = cells.States())
      for (int64_t c = 0; c < cols; ++c)
        std::memcpy(tmp.FCState.data() + c * rows, states + c * cells.Cap(), static_cast<size_t>(rows));
    const auto cap = static_cast<int32_t>(cells.Cap());
    tmp.FNumericData->Adopt(TMatrix::TStorage(cells.Release()), static_cast<int32_t>(cols),
                            static_cast<int32_t>(rows), static_cast<int32_t>(cols), cap);
    TakeContents(tmp, true);
    return 0;
  });
}

}  // namespace qel
