// The ASC data file's pieces shared by the vectors, the matrices and the
// data table (internal to qelnum): its writer and a reader of its data lines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/TextFile.h"

namespace qel::detail {

// The words of a text, separated by blanks, tabs and line ends.
class TWords {
 public:
  explicit TWords(std::string_view Text) : FText(Text) {}
  bool Next(std::string_view& Word) {
    while (FPos < FText.size() && IsBlank(FText[FPos])) ++FPos;
    if (FPos >= FText.size()) return false;
    const size_t start = FPos;
    while (FPos < FText.size() && !IsBlank(FText[FPos])) ++FPos;
    Word = FText.substr(start, FPos - start);
    return true;
  }
  // The number of words from here on.
  int64_t CountRest() const {
    TWords copy = *this;
    int64_t n = 0;
    for (std::string_view w; copy.Next(w);) ++n;
    return n;
  }
  bool AtEnd() const {
    TWords copy = *this;
    std::string_view w;
    return !copy.Next(w);
  }
  int64_t BytesLeft() const { return static_cast<int64_t>(FText.size() - FPos); }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  std::string_view FText;
  size_t FPos = 0;
};

// A number of a text file rounded to the nearest integer (ties to even);
// false for no number and beyond the 32-bit range.
inline bool RoundedInt32(std::string_view Word, int32_t& Value) {
  double v;
  if (!TryStrToFloat(Word, v, '.')) return false;
  const double r = std::nearbyint(v);
  if (!(r >= INT32_MIN && r <= INT32_MAX)) return false;
  Value = static_cast<int32_t>(r);
  return true;
}

// The whole file as text; nothing when it cannot be read (std::bad_alloc
// when it does not fit in memory).
inline std::optional<std::string> FileText(const std::string& FileName) {
  try {
    TFileStream f(FileName, fmOpenRead);
    std::string text(static_cast<size_t>(f.Size()), '\0');
    f.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    return text;
  } catch (const std::bad_alloc&) {
    throw;  // the reader's memory error, not a missing file
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads the data lines after the header: lines that are not blank, the
// words (characters above code 32) and quoted names within the current line.
// Before the first NextLine the whole text counts as the current line, so
// that names spread over several lines can be read; SkipLine then makes the
// line after the current position the next one.
class TAscCursor {
 public:
  explicit TAscCursor(std::string_view Data) : FData(Data), FEnd(Data.size()) {}
  // Steps to the next line that is not blank; false at the end of the text.
  bool NextLine() {
    for (;;) {
      if (FNext >= FData.size()) return false;
      FAt = FNext;
      FEnd = std::min(FData.find('\n', FAt), FData.size());
      FNext = FEnd + 1;
      if (FData.find_first_not_of(" \t\r", FAt) < FEnd) return true;
    }
  }
  void SkipLine() { FNext = std::min(FData.find('\n', FAt), FData.size()) + 1; }
  // The next word of the current line; empty at its end.
  std::string_view Word() {
    while (FAt < FEnd && static_cast<uint8_t>(FData[FAt]) <= 32) ++FAt;
    const size_t start = FAt;
    while (FAt < FEnd && static_cast<uint8_t>(FData[FAt]) > 32) ++FAt;
    return FData.substr(start, FAt - start);
  }
  // The next name (quoted with '"', or ended by a blank) of the current
  // line; false when the line ends first.
  bool Name(std::string& Out) {
    Out.clear();
    TQuotedStrState state = vsStart;
    while (FAt < FEnd)
      if (ParseQuotedName(FData[FAt++], '"', Out, state)) return true;
    return false;
  }
  // What the current line holds after the position.
  std::string_view Rest() const { return FData.substr(FAt, FEnd - FAt); }

 private:
  std::string_view FData;
  size_t FAt = 0, FEnd, FNext = 0;
};

// A field of the file: tabs and line ends would split it.
inline std::string AscField(std::string_view S) {
  std::string t(S);
  for (char& c : t)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return t;
}

// The custom fields of a row of the ASC data file, Rest being the row after
// its values: the tab-separated fields when a tab follows the values, else
// the rest without outer blanks as one field (none when that is empty).
inline TStrArray AscCustomFields(std::string_view Rest) {
  if (!Rest.empty() && Rest.back() == '\r') Rest.remove_suffix(1);
  TStrArray fields;
  if (!Rest.empty() && Rest.front() == '\t') {
    Rest.remove_prefix(1);
    for (;;) {
      const size_t tab = Rest.find('\t');
      fields.emplace_back(Rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      Rest.remove_prefix(tab + 1);
    }
  } else if (std::string field = StripLTBlanks(Rest); !field.empty()) {
    fields.push_back(std::move(field));
  }
  return fields;
}

// The custom fields of the rows as columns, one entry per row; false when
// very ragged rows would make that table hold more than four entries per
// byte of the file.
inline bool AscCustomColumns(std::vector<TStrArray>& Rows, size_t FileBytes, TStr2DArray& Out) {
  size_t width = 0;
  for (const TStrArray& f : Rows) width = std::max(width, f.size());
  if (width * static_cast<uint64_t>(Rows.size()) > 4 * static_cast<uint64_t>(FileBytes)) return false;
  TStr2DArray out(width, TStrArray(Rows.size()));
  for (size_t r = 0; r < Rows.size(); ++r)
    for (size_t c = 0; c < Rows[r].size(); ++c) out[c][r] = std::move(Rows[r][c]);
  Out = std::move(out);
  return true;
}

// The ASC data file after its comment line through Write(text): the counts,
// the Flags line, Preamble, then per row RowHead(r), the values of its
// columns separated by tabs and, with CustData, the texts of its columns for
// that row after them.
template <class WriteFn, class HeadFn, class TextFn>
void WriteAscBody(WriteFn Write, std::string Comment, int32_t Cols, int32_t Rows, std::string_view Flags,
                  std::string_view Preamble, HeadFn RowHead, TextFn Text, const TStr2DArray* CustData) {
  std::string text = std::move(Comment);
  std::replace(text.begin(), text.end(), '\n', ' ');
  text += "\r\n" + IntToStr(Cols) + "\t;nr. of columns\r\n" + IntToStr(Rows) + "\t;nr. of rows\r\n" +
          std::string(Flags) + "\t;row attributes, column names, row names, nominal variables\r\n";
  text += Preamble;
  for (int32_t r = 1; r <= Rows; ++r) {
    text += RowHead(r);
    for (int32_t c = 1; c <= Cols; ++c) {
      if (c > 1) text += '\t';
      text += Text(c, r);
    }
    if (CustData)
      for (const TStrArray& col : *CustData) {
        text += '\t';
        if (static_cast<size_t>(r) <= col.size()) text += AscField(col[static_cast<size_t>(r - 1)]);
      }
    text += "\r\n";
    if (text.size() >= 65536) {
      Write(text);
      text.clear();
    }
  }
  Write(text);
}

// The header of the ASC data file, the values of every row separated by tabs
// and, with CustData, the texts of its columns for that row after them.
template <class TextFn>
int32_t WriteAsc(const std::string& FName, const std::string& Comment, std::string_view ClassName, int32_t Cols,
                 int32_t Rows, TextFn Text, const TStr2DArray* CustData) {
  TTextFile f(FName);
  try {
    f.Rewrite();
  } catch (const EInOutError&) {
    return -1;
  }
  WriteAscBody([&f](const std::string& s) { f.Write(s); },
               Comment.empty() ? "Exported by Qel " + std::string(ClassName) + " component: " + FName : Comment,
               Cols, Rows, "FALSE FALSE FALSE FALSE", "", [](int32_t) { return std::string(); }, Text, CustData);
  f.Close();
  return 0;
}

}  // namespace qel::detail
