// Plain text files and stream records of TMatrix and TIntMatrix, and the
// text file of the sparse integer matrix.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_matrix.h"
#include "qel/numerics/detail/AscFile.h"
#include "qel/numerics/detail/Matrix.h"
#include "qel/numerics/detail/MatrixText.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

// ---- reading ----

// Whitespace-separated tokens of a text, read as numbers.
class TTokens : public detail::TWords {
 public:
  using TWords::TWords;
  bool Int(int32_t& v) {
    std::string_view t;
    if (!Next(t)) return false;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  }
  bool Value(double& v) {
    std::string_view t;
    return Next(t) && detail::ReadValue(t, v);
  }
  bool Value(int32_t& v) { return Int(v); }
};

// The area of a record: its bounds and values column by column.
template <class T>
struct TArea {
  int32_t LoC = 0, LoR = 0, HiC = 0, HiR = 0;
  std::vector<T> Values;
  int64_t Cols() const { return int64_t{HiC} - LoC + 1; }
  int64_t Rows() const { return int64_t{HiR} - LoR + 1; }
};

// Bounds 1 <= Lo, Lo - 1 <= Hi (an empty area) whose values fit in
// BytesLeft bytes of MinBytes each.
template <class T>
bool ValidBounds(const TArea<T>& A, int64_t BytesLeft, int64_t MinBytes) {
  if (A.LoC < 1 || A.LoR < 1 || A.HiC < A.LoC - 1 || A.HiR < A.LoR - 1) return false;
  return A.Cols() * A.Rows() <= BytesLeft / MinBytes;
}

// A text file of StoreOnFile: the bounds, then the values row by row.
template <class T>
std::optional<TArea<T>> ReadTextArea(const std::string& FileName) {
  const std::optional<std::string> text = detail::FileText(FileName);
  if (!text) return std::nullopt;
  TTokens in(*text);
  TArea<T> a;
  if (!in.Int(a.LoC) || !in.Int(a.LoR) || !in.Int(a.HiC) || !in.Int(a.HiR)) return std::nullopt;
  if (!ValidBounds(a, in.BytesLeft(), 2)) return std::nullopt;
  a.Values.resize(static_cast<size_t>(a.Cols() * a.Rows()));
  for (int64_t r = 0; r < a.Rows(); ++r)
    for (int64_t c = 0; c < a.Cols(); ++c)
      if (!in.Value(a.Values[static_cast<size_t>(c * a.Rows() + r)])) return std::nullopt;
  if (!in.AtEnd()) return std::nullopt;
  return a;
}

// A stream record of SaveToStream.
template <class T>
std::optional<TArea<T>> ReadStreamArea(TStream* In) {
  if (!In) return std::nullopt;
  int32_t bounds[4];
  for (int32_t& b : bounds) {
    uint8_t x[4];
    if (In->Read(x, 4) != 4) return std::nullopt;
    b = static_cast<int32_t>(uint32_t{x[0]} | uint32_t{x[1]} << 8 | uint32_t{x[2]} << 16 | uint32_t{x[3]} << 24);
  }
  TArea<T> a;
  a.LoC = bounds[0];
  a.LoR = bounds[1];
  a.HiC = bounds[2];
  a.HiR = bounds[3];
  if (!ValidBounds(a, In->Size() - In->Position(), sizeof(T))) return std::nullopt;
  a.Values.resize(static_cast<size_t>(a.Cols() * a.Rows()));
  const int64_t bytes = static_cast<int64_t>(a.Values.size() * sizeof(T));
  if (In->Read(a.Values.data(), bytes) != bytes) return std::nullopt;
  return a;
}

// ---- writing ----

std::string Text(double x) { return detail::ValueText(x); }
std::string Text(int32_t x) { return IntToStr(x); }

template <class Get>
bool WriteTextArea(const std::string& FileName, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR, Get Value) {
  try {
    TTextFile f(FileName);
    f.Rewrite();
    f.WriteLn(IntToStr(LoC) + " " + IntToStr(LoR) + " " + IntToStr(HiC) + " " + IntToStr(HiR));
    std::string line;
    for (int32_t r = LoR; r <= HiR; ++r) {
      line.clear();
      for (int32_t c = LoC; c <= HiC; ++c) {
        if (c > LoC) line += ' ';
        line += Text(Value(c, r));
      }
      f.WriteLn(line);
    }
    f.Close();
    return true;
  } catch (const EInOutError&) {
    return false;
  }
}

template <class T, class Get>
void WriteStreamArea(TStream& Out, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR, Get Value) {
  std::vector<uint8_t> rec;
  auto put = [&rec](uint64_t bits, int bytes) {
    for (int i = 0; i < bytes; ++i) rec.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  };
  for (int32_t b : {LoC, LoR, HiC, HiR}) put(static_cast<uint32_t>(b), 4);
  for (int32_t c = LoC; c <= HiC; ++c)
    for (int32_t r = LoR; r <= HiR; ++r) {
      const T v = Value(c, r);
      if constexpr (sizeof(T) == 8)
        put(std::bit_cast<uint64_t>(v), 8);
      else
        put(static_cast<uint32_t>(v), 4);
    }
  Out.WriteBuffer(rec.data(), static_cast<int64_t>(rec.size()));
}

// The cells of an area that are not 0: the most entries a sparse matrix
// gains when it takes the area.  A sparse matrix reserves them before it
// changes, so that a lack of memory leaves it as it was.
inline int64_t NonZeros(const TArea<int32_t>& A) {
  return std::count_if(A.Values.begin(), A.Values.end(), [](int32_t v) { return v != 0; });
}

// Takes a read area into Mat (resized to its high bounds first with Adjust):
// Put(column, row, value) for every cell, then one OnChange.  False, with
// Mat unchanged, for no area or one that does not fit.
template <class M, class T, class PutFn>
bool TakeArea(M& Mat, const std::optional<TArea<T>>& A, bool Adjust, PutFn Put) {
  if (!A || (!Adjust && (Mat.NrOfColumns() < A->HiC || Mat.NrOfRows() < A->HiR))) return false;
  if (Adjust) Mat.Resize(A->HiC, A->HiR);
  const int64_t rows = A->Rows();
  for (int64_t c = 0; c < A->Cols(); ++c)
    for (int64_t r = 0; r < rows; ++r)
      Put(static_cast<int32_t>(A->LoC + c), static_cast<int32_t>(A->LoR + r),
          A->Values[static_cast<size_t>(c * rows + r)]);
  Mat.Changed();
  return true;
}

// ---- ASC data files ----

bool AscValue(std::string_view Word, double& x) { return TryStrToFloat(Word, x, '.'); }
// Rounded to the nearest integer, ties to even; beyond 32 bits no value.
bool AscValue(std::string_view Word, int32_t& x) { return detail::RoundedInt32(Word, x); }

// Reads an ASC data file into A (from cell (1, 1), the header's counts) and,
// when Cust is given, the texts after the values of each row into it.  The
// row layout is the one the vector's reader accepts: quoted column names
// after the header, and a row attribute and a quoted row name before the
// values of a row when the flags say so.  0, or the status of the failure.
template <class T>
int32_t ReadAsc(const std::string& FName, std::string& Comment, TArea<T>& A, TStr2DArray* Cust) {
  if (!FileExists(FName)) return -8;
  const std::optional<std::string> text = detail::FileText(FName);
  if (!text) return -8;
  TStringStream in(*text);
  int32_t cols = 0, rows = 0;
  bool rowAttribs = false, colNames = false, rowNames = false, nominal = false;
  const uint8_t code = ReadHeaderOfASC(in, Comment, cols, rows, rowAttribs, colNames, rowNames, nominal);
  if (code != 0) return code;
  detail::TAscCursor cur(std::string_view(*text).substr(static_cast<size_t>(in.Position())));
  std::string name;
  if (colNames) {
    for (int32_t c = 0; c < cols; ++c)
      if (!cur.Name(name)) return -6;
    cur.SkipLine();
  }
  // Row by row, so that memory follows what the file holds.
  std::vector<T> values;
  std::vector<TStrArray> texts;
  for (int32_t r = 0; r < rows; ++r) {
    if (!cur.NextLine()) return -6;
    if (rowAttribs) {
      double attribute;
      if (!AscValue(cur.Word(), attribute)) return -5;
    }
    if (rowNames && !cur.Name(name)) return -6;
    for (int32_t c = 0; c < cols; ++c) {
      const std::string_view w = cur.Word();
      T x = 0;
      if (w.empty() || (w != "NAN" && w != "###" && !AscValue(w, x))) return -6;
      values.push_back(x);
    }
    if (Cust) texts.push_back(detail::AscCustomFields(cur.Rest()));
  }
  A.LoC = A.LoR = 1;
  A.HiC = cols;
  A.HiR = rows;
  A.Values.resize(values.size());
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c)
      A.Values[static_cast<size_t>(c * rows + r)] = values[static_cast<size_t>(r * cols + c)];
  // Very ragged rows would make a table far larger than the file.
  if (Cust && !detail::AscCustomColumns(texts, text->size(), *Cust)) return -6;
  return 0;
}

// ReadAsc into Mat, which takes the file's size; Mat and Cust stay unchanged
// on failure.  Prepare(area) runs before Mat changes.
template <class T, class M, class PrepareFn, class PutFn>
int32_t ImportAsc(M& Mat, const std::string& FName, std::string& Comment, TStr2DArray* Cust, PrepareFn Prepare,
                  PutFn Put) {
  TArea<T> a;
  TStr2DArray texts;
  const int32_t status = ReadAsc(FName, Comment, a, Cust ? &texts : nullptr);
  if (status != 0) return status;
  Prepare(a);
  TakeArea(Mat, std::optional<TArea<T>>(std::move(a)), true, Put);
  if (Cust) *Cust = std::move(texts);
  return 0;
}

}  // namespace

// ---- TMatrix -------------------------------------------------------------------------------

bool TMatrix::StoreOnFile(int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR, const std::string& FileName) const {
  return detail::Entry(this, [&] {
    MakeValidColRange(LoC, HiC);
    MakeValidRowRange(LoR, HiR);
    return WriteTextArea(FileName, LoC, LoR, HiC, HiR, [this](int32_t c, int32_t r) { return GetVal(c, r); });
  });
}

bool TMatrix::LoadFromFile(const std::string& FileName, bool AdjustMatrixSize) {
  return detail::Entry(this, [&] {
    return TakeArea(*this, ReadTextArea<double>(FileName), AdjustMatrixSize,
                    [this](int32_t c, int32_t r, double v) { Col(c)[r - 1] = v; });
  });
}

bool TMatrix::LoadFromFile(const std::string& FileName, bool AdjustMatrixSize, bool AutoDetect) {
  return detail::Entry(this, [&] {
    if (!AutoDetect) return LoadFromFile(FileName, AdjustMatrixSize);
    const std::optional<std::string> text = detail::FileText(FileName);
    if (!text) return false;
    // The lines that hold a digit are the rows; the first of them tells the
    // number of columns, and every other must have as many values.
    std::vector<double> values;
    int64_t cols = -1, rows = 0;
    for (size_t pos = 0; pos < text->size();) {
      size_t end = text->find('\n', pos);
      if (end == std::string::npos) end = text->size();
      const std::string_view line = std::string_view(*text).substr(pos, end - pos);
      pos = end + 1;
      if (line.find_first_of("0123456789") == std::string_view::npos) continue;
      TTokens in(line);
      int64_t n = 0;
      double v;
      while (!in.AtEnd()) {
        if (!in.Value(v)) return false;
        values.push_back(v);
        ++n;
      }
      if (cols < 0) cols = n;
      if (n != cols || cols > INT32_MAX || ++rows > INT32_MAX) return false;
    }
    cols = std::max<int64_t>(cols, 0);
    if (!AdjustMatrixSize && (FNCol < cols || FNRow < rows)) return false;
    if (AdjustMatrixSize) Resize(static_cast<int32_t>(cols), static_cast<int32_t>(rows));
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < cols; ++c) Col(static_cast<int32_t>(c + 1))[r] = values[static_cast<size_t>(r * cols + c)];
    Changed();
    return true;
  });
}

void TMatrix::SaveToStream(TMemoryStream*& OutStream, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const {
  detail::Entry(this, [&] {
    // A stream made here is the caller's only once it holds the record.
    std::unique_ptr<TMemoryStream> made(OutStream ? nullptr : new TMemoryStream());
    SaveToStream(OutStream ? static_cast<TStream*>(OutStream) : made.get(), LoC, LoR, HiC, HiR);
    if (made) OutStream = made.release();
  });
}

void TMatrix::SaveToStream(TStream* OutStream, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const {
  detail::Entry(this, [&] {
    if (!OutStream) return;
    MakeValidColRange(LoC, HiC);
    MakeValidRowRange(LoR, HiR);
    WriteStreamArea<double>(*OutStream, LoC, LoR, HiC, HiR, [this](int32_t c, int32_t r) { return GetVal(c, r); });
  });
}

bool TMatrix::LoadFromStream(TStream* InStream, bool AdjustMatrixSize) {
  return detail::Entry(this, [&] {
    return TakeArea(*this, ReadStreamArea<double>(InStream), AdjustMatrixSize,
                    [this](int32_t c, int32_t r, double v) { Col(c)[r - 1] = v; });
  });
}

int32_t TMatrix::ExportAsASC(const std::string& FName, int32_t Precision, const std::string& Comment) const {
  return detail::Entry(this, [&] {
    return detail::WriteAsc(
        FName, Comment, "TMatrix", FNCol, FNRow,
        [this, Precision](int32_t c, int32_t r) { return strff(GetVal(c, r), 12, Precision); }, nullptr);
  });
}

int32_t TMatrix::ExportAsASC(const std::string& FName, int32_t Precision, const std::string& Comment,
                             const TStr2DArray& CustData) const {
  return detail::Entry(this, [&] {
    return detail::WriteAsc(
        FName, Comment, "TMatrix", FNCol, FNRow,
        [this, Precision](int32_t c, int32_t r) { return strff(GetVal(c, r), 12, Precision); }, &CustData);
  });
}

int32_t TMatrix::ImportASC(const std::string& FName, std::string& Comment) {
  return detail::Entry(this, [&] {
    return ImportAsc<double>(*this, FName, Comment, nullptr, [](const TArea<double>&) {},
                             [this](int32_t c, int32_t r, double v) { Col(c)[r - 1] = v; });
  });
}

int32_t TMatrix::ImportASC(const std::string& FName, std::string& Comment, TStr2DArray& CustData) {
  return detail::Entry(this, [&] {
    return ImportAsc<double>(*this, FName, Comment, &CustData, [](const TArea<double>&) {},
                             [this](int32_t c, int32_t r, double v) { Col(c)[r - 1] = v; });
  });
}

// ---- TIntMatrix ----------------------------------------------------------------------------

bool TIntMatrix::StoreOnFile(int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR,
                             const std::string& FileName) const {
  return detail::Entry(this, [&] {
    MakeValidColRange(LoC, HiC);
    MakeValidRowRange(LoR, HiR);
    return WriteTextArea(FileName, LoC, LoR, HiC, HiR, [this](int32_t c, int32_t r) { return GetVal(c, r); });
  });
}

void TIntMatrix::PutLoaded(int32_t Nc, int32_t Nr, int32_t Value) {
  if (!FIsSparse) {
    ColPtr(Nc)[Nr - 1] = Value;
  } else if (Value != 0 || GetVal(Nc, Nr) != 0) {
    SparsePut(Nc, Nr, Value);
  }
}

bool TIntMatrix::LoadFromFile(const std::string& FileName, bool AdjustMatrixSize) {
  return detail::Entry(this, [&] {
    const std::optional<TArea<int32_t>> a = ReadTextArea<int32_t>(FileName);
    if (a && FIsSparse) SparseReserve(int64_t{FSparseNumElem} + NonZeros(*a));
    return TakeArea(*this, a, AdjustMatrixSize, [this](int32_t c, int32_t r, int32_t v) { PutLoaded(c, r, v); });
  });
}

void TIntMatrix::SaveToStream(TMemoryStream*& OutStream, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const {
  detail::Entry(this, [&] {
    std::unique_ptr<TMemoryStream> made(OutStream ? nullptr : new TMemoryStream());
    SaveToStream(OutStream ? static_cast<TStream*>(OutStream) : made.get(), LoC, LoR, HiC, HiR);
    if (made) OutStream = made.release();
  });
}

void TIntMatrix::SaveToStream(TStream* OutStream, int32_t LoC, int32_t LoR, int32_t HiC, int32_t HiR) const {
  detail::Entry(this, [&] {
    if (!OutStream) return;
    MakeValidColRange(LoC, HiC);
    MakeValidRowRange(LoR, HiR);
    WriteStreamArea<int32_t>(*OutStream, LoC, LoR, HiC, HiR, [this](int32_t c, int32_t r) { return GetVal(c, r); });
  });
}

bool TIntMatrix::LoadFromStream(TStream* InStream, bool AdjustMatrixSize) {
  return detail::Entry(this, [&] {
    const std::optional<TArea<int32_t>> a = ReadStreamArea<int32_t>(InStream);
    if (a && FIsSparse) SparseReserve(int64_t{FSparseNumElem} + NonZeros(*a));
    return TakeArea(*this, a, AdjustMatrixSize, [this](int32_t c, int32_t r, int32_t v) { PutLoaded(c, r, v); });
  });
}

bool TIntMatrix::StoreSparseMat(const std::string& FileName) const {
  return detail::Entry(this, [&] {
    if (!FIsSparse) return false;
    try {
      TTextFile f(FileName);
      f.Rewrite();
      f.WriteLn(IntToStr(FNCol) + " " + IntToStr(FNRow) + " " + IntToStr(FSparseNumElem));
      for (int32_t k = 0; k < FSparseNumElem; ++k)
        f.WriteLn(IntToStr(SpMat[k].colidx) + " " + IntToStr(SpMat[k].rowidx) + " " + IntToStr(SpMat[k].value));
      f.Close();
      return true;
    } catch (const EInOutError&) {
      return false;
    }
  });
}

bool TIntMatrix::LoadSparseMat(const std::string& FileName) {
  return detail::Entry(this, [&] {
    if (!FIsSparse) return false;
    const std::optional<std::string> text = detail::FileText(FileName);
    if (!text) return false;
    TTokens in(*text);
    int32_t cols, rows, n;
    // Every entry takes at least six bytes ("1 1 0" and a line end).
    if (!in.Int(cols) || !in.Int(rows) || !in.Int(n) || cols < 0 || rows < 0 || n < 0 || n > in.BytesLeft() / 6)
      return false;
    TIntMatrix tmp(nullptr, TSparse{FAllocBy});
    tmp.SparseReserve((int64_t{n} + FAllocBy - 1) / FAllocBy * FAllocBy);
    for (int32_t k = 0; k < n; ++k) {
      TSpMatElemInt e;
      if (!in.Int(e.colidx) || !in.Int(e.rowidx) || !in.Int(e.value)) return false;
      if (e.colidx < 1 || e.colidx > cols || e.rowidx < 1 || e.rowidx > rows) return false;
      // The list is kept sorted, so the entries must come in ascending order.
      if (k > 0) {
        const TSpMatElemInt& p = tmp.SpMat[k - 1];
        if (e.colidx < p.colidx || (e.colidx == p.colidx && e.rowidx <= p.rowidx)) return false;
      }
      tmp.SpMat[k] = e;
      tmp.FSparseLowCol = std::min(tmp.FSparseLowCol, e.colidx);
      tmp.FSparseHighCol = std::max(tmp.FSparseHighCol, e.colidx);
      tmp.FSparseLowRow = std::min(tmp.FSparseLowRow, e.rowidx);
      tmp.FSparseHighRow = std::max(tmp.FSparseHighRow, e.rowidx);
      tmp.FSparseNumElem = k + 1;
    }
    if (!in.AtEnd()) return false;
    tmp.FNCol = cols;
    tmp.FNRow = rows;
    Adopt(tmp);
    Changed();
    return true;
  });
}

int32_t TIntMatrix::ExportAsASC(const std::string& FName, const std::string& Comment) const {
  return detail::Entry(this, [&] {
    return detail::WriteAsc(
        FName, Comment, "TIntMatrix", FNCol, FNRow, [this](int32_t c, int32_t r) { return IntToStr(GetVal(c, r)); },
        nullptr);
  });
}

int32_t TIntMatrix::ExportAsASC(const std::string& FName, const std::string& Comment,
                                const TStr2DArray& CustData) const {
  return detail::Entry(this, [&] {
    return detail::WriteAsc(
        FName, Comment, "TIntMatrix", FNCol, FNRow, [this](int32_t c, int32_t r) { return IntToStr(GetVal(c, r)); },
        &CustData);
  });
}

int32_t TIntMatrix::ImportASC(const std::string& FName, std::string& Comment) {
  return detail::Entry(this, [&] {
    return ImportAsc<int32_t>(
        *this, FName, Comment, nullptr, [this](const TArea<int32_t>& a) {
          if (FIsSparse) SparseReserve(int64_t{FSparseNumElem} + NonZeros(a));
        },
        [this](int32_t c, int32_t r, int32_t v) { PutLoaded(c, r, v); });
  });
}

int32_t TIntMatrix::ImportASC(const std::string& FName, std::string& Comment, TStr2DArray& CustData) {
  return detail::Entry(this, [&] {
    return ImportAsc<int32_t>(
        *this, FName, Comment, &CustData, [this](const TArea<int32_t>& a) {
          if (FIsSparse) SparseReserve(int64_t{FSparseNumElem} + NonZeros(a));
        },
        [this](int32_t c, int32_t r, int32_t v) { PutLoaded(c, r, v); });
  });
}

}  // namespace qel
