// The vector files: the binary stream record, the ASC data file and the plain
// text file, for both vector classes.
//
// Every reader checks the counts it reads against what the file or stream
// still holds before it allocates anything, so a damaged or hostile header
// costs no more memory or time than the file's own size.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/Entry.h"
#include "qel/numerics/Qel_vector.h"
#include "qel/numerics/detail/AscFile.h"
#include "qel/numerics/detail/NoMemory.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel {

namespace {

// Moves vector elements to and from three outside forms: a binary record, an ASC data file with
// one column, and plain text that starts with its first and last index. The templates serve
// doubles and 32-bit integers alike, and the members of TVector and TIntVector add only their
// number format and range rules before calling WriteASC or WritePlain. A loader checks the header,
// sizes the vector if asked, and only then stores values, so a header it rejects leaves the
// elements as they were. Indexes are 1-based throughout, while the storage behind them is 0-based.
constexpr std::string_view NoMemory = "not enough memory on heap";

// ---- stream record ------------------------------------------------------------------------

template <typename T>
constexpr int64_t FieldSize = std::is_same_v<T, double> ? 10 : 4;

// Must stay in step with ReadField and FieldSize: a double travels as a ten-byte extended, an
// integer as four bytes.
template <typename T>
void WriteField(TStream& s, T x) {
  if constexpr (std::is_same_v<T, double>) WriteExtendedToStream(s, x);
  else WriteLongintToStream(s, x);
}

template <typename T>
T ReadField(TStream& s, bool& error) {
  if constexpr (std::is_same_v<T, double>) return static_cast<double>(ReadExtendedFromStream(s, error));
  else return ReadLongintFromStream(s, error);
}

// A bound of the record: extended values are rounded and must be integers of
// the 32-bit range.
template <typename T>
bool ReadBound(TStream& s, int64_t& bound) {
  // Bounds use the same field type as the values, so in a record of doubles the two indexes are
  // extended numbers too.
  bool error = false;
  if constexpr (std::is_same_v<T, double>) {
    const Extended e = ReadExtendedFromStream(s, error);
    // NaN has to be caught here, because both range comparisons below are false for it and it
    // would reach the integer cast.
    if (error || !std::isfinite(e)) return false;
    const Extended r = std::nearbyint(e);
    if (r < INT32_MIN || r > INT32_MAX) return false;
    bound = static_cast<int64_t>(r);
  } else {
    bound = ReadLongintFromStream(s, error);
  }
  return !error;
}

template <typename T>
void WriteRecord(const TNumVector<T>& v, TStream& out, int32_t LowElem, int32_t HighElem) {
  // Runs before anything is sized: the buffer, the two bounds written and the loop all use the
  // range as this call leaves it.
  v.MakeValidElemRange(LowElem, HighElem);
  // Built in memory and handed over at once: file streams do not buffer.
  TMemoryStream buf;
  // Two bounds plus High - Low + 1 values. Elements 1 to 5 need 7 fields: 70 bytes for doubles, 28
  // for integers.
  buf.SetSize((int64_t{HighElem} - LowElem + 3) * FieldSize<T>);
  if constexpr (std::is_same_v<T, double>) {
    WriteExtendedToStream(buf, LowElem);
    WriteExtendedToStream(buf, HighElem);
  } else {
    WriteLongintToStream(buf, LowElem);
    WriteLongintToStream(buf, HighElem);
  }
  for (int32_t k = LowElem; k <= HighElem; ++k) WriteField(buf, v.Data()[k - 1]);
  out.WriteBuffer(buf.Memory(), buf.Size());
}

// ---- text ------------------------------------------------------------------------------------

using detail::TWords;

// A number as the platform's conversion reads it ('.' as the decimal point);
// also the texts strff writes for non-finite values.
bool ParseValue(std::string_view Word, double& Value) {
  // These spellings match in upper case only; every other word goes to the platform's conversion.
  if (Word == "NAN") Value = std::numeric_limits<double>::quiet_NaN();
  else if (Word == "INF" || Word == "+INF") Value = std::numeric_limits<double>::infinity();
  else if (Word == "-INF") Value = -std::numeric_limits<double>::infinity();
  else return TryStrToFloat(Word, Value, '.');
  return true;
}

// Rounded to the nearest integer (ties to even); values beyond the 32-bit
// range cannot be read.
bool ParseValue(std::string_view Word, int32_t& Value) { return detail::RoundedInt32(Word, Value); }

// Consumes one name character by character and drops it, crossing line ends if the name does. At
// the end of the file it returns without an error.
void SkipQuotedName(TTextFile& f) {
  std::string name;
  TQuotedStrState state = vsStart;
  while (!f.Eof())
    if (ParseQuotedName(f.ReadChar(), '"', name, state)) return;
}

}  // namespace

// ---- members of both classes ---------------------------------------------------------------

template <typename T>
void TNumVector<T>::SaveToStream(TMemoryStream*& OutStream, int32_t LowElem, int32_t HighElem) const {
  detail::Entry(this, [&] {
    // A stream made here is handed back only with the record in it.
    std::unique_ptr<TMemoryStream> made(OutStream ? nullptr : new TMemoryStream);
    // A stream passed in is written from its current position and stays the caller's. One made
    // here passes to the caller through OutStream, and if writing throws, OutStream stays null.
    WriteRecord(*this, OutStream ? *OutStream : *made, LowElem, HighElem);
    if (made) OutStream = made.release();
  });
}

template <typename T>
void TNumVector<T>::SaveToStream(TFileStream* OutStream, int32_t LowElem, int32_t HighElem) const {
  detail::Entry(this, [&] {
    // A null stream is accepted and nothing is written.
    if (OutStream) WriteRecord(*this, *OutStream, LowElem, HighElem);
  });
}

template <typename T>
bool TNumVector<T>::LoadFromStream(TStream* InStream, bool AdjustVectorSize) {
  return detail::Entry(this, [&] {
    if (!InStream) return false;
    int64_t low = 0, high = 0;
    if (!ReadBound<T>(*InStream, low) || !ReadBound<T>(*InStream, high)) return false;
    // Computed in 64 bits, since the bounds may span the whole 32-bit range.
    const int64_t count = high - low + 1;
    // The values the record claims must fit in the bytes left, counted in whole fields. With 45
    // bytes left a record of doubles may claim at most 4.
    if (count <= 0 || count > (InStream->Size() - InStream->Position()) / FieldSize<T>) return false;
    if (AdjustVectorSize && high > 0) {
      try {
        // The size follows the upper bound, not the count: a record of elements 3 to 7 asks for 7
        // elements and fills the last five.
        Resize(static_cast<int32_t>(high));
      } catch (const EQELVectorError&) {
        return false;
      }
    }
    // Without adjustment a vector that is too short takes none of the values.
    if (NrOfElem() < high) {
      Changed();
      return false;
    }
    bool complete = true;
    if (count > 0) {
      TMemoryStream buf;
      buf.SetSize(count * FieldSize<T>);
      const int64_t got = InStream->Read(buf.Memory(), buf.Size());
      // A short read keeps only whole fields: 25 bytes of doubles give 2 values. These are still
      // stored, and the result is then false.
      const int64_t whole = got / FieldSize<T>;
      complete = whole == count;
      std::vector<T> values(static_cast<size_t>(whole));
      bool error = false;
      for (T& x : values) x = ReadField<T>(buf, error);
      StoreFrom(low, values);
    }
    Changed();
    return complete;
  });
}

template <typename T>
int32_t TNumVector<T>::ImportASC(const std::string& FName, std::string& Comment) {
  return detail::Entry(this, [&]() -> int32_t {
    if (!FileExists(FName)) return -8;
    int32_t cols = 0, rows = 0;
    bool rowAttribs = false, colNames = false, rowNames = false, nominal = false;
    uint8_t code;
    try {
      code = ReadHeaderOfASC(FName, Comment, cols, rows, rowAttribs, colNames, rowNames, nominal);
    } catch (const EInOutError&) {
      return -8;
    }
    // Tested before the header's own code, so a file with several columns gives -7 whatever that
    // code is.
    if (cols > 1) return -7;
    if (code != 0) return code;
    // The values go into a list that grows with what the file really holds; the
    // vector takes them afterwards.
    std::vector<T> values;
    int32_t status = 0;
    TTextFile f(FName);
    try {
      f.Reset();
    } catch (const EInOutError&) {
      return -8;
    }
    try {
      // Reading the header did not move this file object, so the comment, the two counts and the
      // flags line are passed over again.
      for (int i = 0; i < 4; ++i) f.ReadLn();
      if (colNames)
        for (int32_t c = 0; c < cols; ++c) SkipQuotedName(f);
      for (int32_t k = 1; k <= rows; ++k) {
        if (rowAttribs) {
          // The inner handler tells a bad row attribute (-5) from other read errors, which the
          // outer one reports as -6.
          try {
            f.ReadFloat();
          } catch (const EInOutError&) {
            status = -5;
            break;
          }
        }
        if (rowNames) SkipQuotedName(f);
        const std::string word = StripLTBlanks(ReadNextWordInTextFile(f));
        T x = 0;
        // NAN and ### are accepted before ParseValue is asked and leave x at 0, so a vector of
        // doubles also gets 0 here, not a NaN.
        if (word != "NAN" && word != "###" && !ParseValue(word, x)) {
          status = -6;
          break;
        }
        values.push_back(x);
      }
      f.Close();
    } catch (const EInOutError&) {
      status = -6;
    }
    // A row that failed still takes its place at the end.
    Resize(status == 0 ? rows : static_cast<int32_t>(values.size()) + 1);
    // If row 4 fails, three values are stored in a vector resized to four elements.
    StoreFrom(1, values);
    return status;
  });
}

template <typename T>
bool TNumVector<T>::LoadFromFile(const std::string& FileName, bool AdjustVectorSize) {
  return detail::Entry(this, [&] {
    const std::optional<std::string> text = detail::FileText(FileName);
    if (!text) return false;
    // The words are views into text, which must outlive them.
    TWords words(*text);
    std::string_view w1, w2;
    int32_t first, last;
    if (!words.Next(w1) || !words.Next(w2) || !TryStrToInt(w1, first) || !TryStrToInt(w2, last)) return false;
    const int64_t count = int64_t{last} - first + 1;
    // Each index in the range needs a word of its own. "1 3" followed by two numbers is refused
    // before the vector is touched.
    if (count > words.CountRest()) return false;
    if (AdjustVectorSize && last > 0) {
      try {
        Resize(last);
      } catch (const EQELVectorError&) {
        return false;
      }
    }
    const bool fits = NrOfElem() >= last;
    if (fits) {
      std::string_view w;
      // The 64-bit counter can step past the largest 32-bit index.
      for (int64_t k = first; k <= last && words.Next(w); ++k) {
        T x;
        // Every word uses up an index, stored or not. With "-1 2 7 8 9 10" the 7 and 8 fall on
        // indexes -1 and 0 and are dropped, and 9 and 10 become elements 1 and 2. An unreadable
        // word leaves its element unchanged.
        if (ParseValue(w, x) && k >= 1) SetVal(static_cast<int32_t>(k), x);
      }
    }
    Changed();
    return fits;
  });
}

template <typename T>
template <class FormatFn>
int32_t TNumVector<T>::WriteASC(const std::string& FName, const std::string& Comment, std::string_view ClassText,
                                FormatFn&& Format) const {
  // The vector is written as a single column, so the column argument is ignored and only the
  // 1-based row selects the element.
  return detail::WriteAsc(FName, Comment, ClassText, 1, NrOfElem(),
                          [&](int32_t, int32_t r) { return Format(FVec[static_cast<size_t>(r - 1)]); }, nullptr);
}

// Does no range check of its own: callers must bring the range within the vector first. When
// LastElem is below FirstElem, only the line with the two indexes is written.
template <typename T>
template <class FormatFn>
bool TNumVector<T>::WritePlain(int32_t FirstElem, int32_t LastElem, const std::string& FileName,
                               FormatFn&& Format) const {
  try {
    TTextFile f(FileName);
    f.Rewrite();
    std::string text = IntToStr(FirstElem) + " " + IntToStr(LastElem) + "\r\n";
    for (int64_t k = FirstElem; k <= LastElem; ++k) {
      text += Format(FVec[k - 1]);
      text += "\r\n";
      // Text is passed on in pieces of about 64 KB, which bounds the memory used for a long
      // vector.
      if (text.size() >= 65536) {
        f.Write(text);
        text.clear();
      }
    }
    f.Write(text);
    f.Close();  // a failure to write the last buffer shows here
    return true;
  } catch (const EInOutError&) {
    return false;
  }
}

// The template bodies are visible only in this source file, so members called from elsewhere need
// an explicit instantiation for both element types. A new public template member must be added to
// this list.
#define QEL_VECTOR_FILE_MEMBERS(T)                                                          \
  template void TNumVector<T>::SaveToStream(TMemoryStream*&, int32_t, int32_t) const;       \
  template void TNumVector<T>::SaveToStream(TFileStream*, int32_t, int32_t) const;          \
  template bool TNumVector<T>::LoadFromStream(TStream*, bool);                              \
  template int32_t TNumVector<T>::ImportASC(const std::string&, std::string&);              \
  template bool TNumVector<T>::LoadFromFile(const std::string&, bool);
QEL_VECTOR_FILE_MEMBERS(double)
QEL_VECTOR_FILE_MEMBERS(int32_t)
#undef QEL_VECTOR_FILE_MEMBERS

// ---- TVector ------------------------------------------------------------------------------------

int32_t TVector::ExportAsASC(const std::string& FName, int32_t Precision, const std::string& Comment) const {
  return detail::Entry(this, [&] {
    return WriteASC(FName, Comment, "TVector", [Precision](double x) { return strff(x, 12, Precision); });
  });
}

bool TVector::StoreOnFile(int32_t FirstElem, int32_t LastElem, int32_t Precision, const std::string& FileName) const {
  return detail::Entry(this, [&] {
    // Below -2 the precision becomes 2, not the nearest limit, because -1 and -2 have meanings of
    // their own; 25 becomes 20.
    if (Precision < -2) Precision = 2;
    if (Precision > 20) Precision = 20;
    // Swapping comes before the range check, so a call with 8 and 3 writes elements 3 to 8 in
    // ascending order.
    if (LastElem < FirstElem) std::swap(FirstElem, LastElem);
    MakeValidElemRange(FirstElem, LastElem);
    // -1 and -2 ask for the long scientific form of width 13 and 26.
    const int32_t width = Precision == -1 ? 13 : (Precision == -2 ? 26 : 1);
    // Both scientific forms pass -1 here; only the width tells them apart.
    const int32_t decimals = Precision < 0 ? -1 : Precision;
    return WritePlain(FirstElem, LastElem, FileName, [=](double x) { return strff(x, width, decimals); });
  });
}

bool TVector::LoadFromFile(const std::string& FileName, bool AdjustVectorSize, bool AutoDetect) {
  return detail::Entry(this, [&] {
    // Without detection the file must start with its two indexes. With it, there is no such header
    // and the first word already belongs to element 1.
    if (!AutoDetect) return LoadFromFile(FileName, AdjustVectorSize);
    const std::optional<std::string> file = detail::FileText(FileName);
    if (!file) return false;
    const std::string& text = *file;
    // One element per non-empty line that holds a digit.
    int64_t lines = 0;
    for (size_t pos = 0; pos < text.size();) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line.empty() && StringContains(line, "//dig")) ++lines;
      // Steps over the line end; after a last line without one, this goes past the text and ends
      // the loop.
      pos = end + 1;
    }
    if (AdjustVectorSize && lines > 0) {
      try {
        Resize(static_cast<int32_t>(std::min<int64_t>(lines, INT32_MAX)));
      } catch (const EQELVectorError&) {
        return false;
      }
    }
    TWords words(text);
    std::string_view w;
    // Stops at the vector's size or the last word, whichever comes first. A word that is no number
    // still uses up its index.
    for (int32_t k = 1; k <= NrOfElem() && words.Next(w); ++k) {
      double x;
      if (ParseValue(w, x)) SetVal(k, x);
    }
    Changed();
    return true;
  });
}

// ---- TIntVector -----------------------------------------------------------------------------------

int32_t TIntVector::ExportAsASC(const std::string& FName, const std::string& Comment) const {
  return detail::Entry(this, [&] {
    return WriteASC(FName, Comment, "TIntVector", [](int32_t x) { return IntToStr(x); });
  });
}

bool TIntVector::StoreOnFile(int32_t FirstElem, int32_t LastElem, const std::string& FileName) const {
  return detail::Entry(this, [&] {
    if (LastElem < FirstElem) std::swap(FirstElem, LastElem);
    // Clamped by hand: elements 0 to 20 of a vector of 5 become 1 to 5.
    FirstElem = std::max(FirstElem, 1);
    LastElem = std::min(LastElem, NrOfElem());
    return WritePlain(FirstElem, LastElem, FileName, [](int32_t x) { return IntToStr(x); });
  });
}

}  // namespace qel
