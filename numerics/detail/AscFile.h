// The writer of the ASC data file shared by the vectors and the matrices
// (internal to qelnum).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Qel_qelbase.h"
#include "platform/SysUtils.h"
#include "platform/TextFile.h"

namespace qel::detail {

// A field of the file: tabs and line ends would split it.
inline std::string AscField(std::string_view S) {
  std::string t(S);
  for (char& c : t)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return t;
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
