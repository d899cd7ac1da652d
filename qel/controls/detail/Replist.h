// Helpers of the report list shared by its source files and its tests: the
// reading of a column format (one reading for the default value and the row
// editor), the CSV field reader and the test whether XML holds a text as it
// is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_dstruct.h"

namespace qel::detail {

// The relay a report list hooks into its string table: Handler with Sender.
// Sorting leaves it out while Handler is empty, so that the texts
// themselves are the keys.
struct TSortKeyRelay {
  TObject* Sender;
  const TBeforeSortExchgEvent* Handler;
  void operator()(TObject*, const std::string& In, std::string& Out) const {
    if (*Handler) (*Handler)(Sender, In, Out);
  }
};

// A column format "[#kind][width]text" as the row editor reads it: the kind
// is the text between the first "[" and the first "]" (when that "]" stands
// after the "["; otherwise "s"), its "#" in front makes the editor read-only;
// the width group runs to the next "]" and its number follows its "[" (200
// when missing, 0 or negative; at most MaxEditorWidth); the rest is the text.
// A format without "]" is kind "s" with the whole format as text.
struct TColFormat {
  bool HasKind = true;   // false for "[]" and "[#]"
  char Kind = 's';
  bool ReadOnly = false;
  std::string Options;   // the kind group after its letter (date pattern, ":lines")
  int32_t Width = 200;
  std::string Text;      // default text, or the items of "c" and "l"
};
constexpr int32_t MaxEditorWidth = 16384;

TColFormat ParseColFormat(std::string_view Format);
// The default value of a cell in row ARow by the format.
std::string DefaultOf(const TColFormat& F, int32_t ARow);
// What the view shows, and its copies and files write, for a password.
inline constexpr std::string_view PasswordMask = "******";

// Items separated by "|"; a trailing "|" is optional (an empty text is one
// empty item).
std::vector<std::string> SplitItems(std::string_view Text);
// The number after ":" in the options of "c" and "l"; 0 when there is none.
int32_t DropDownLines(std::string_view Options);

// Reads CSV text: fields separated by Delim (0: one field per line), quoted
// fields with doubled quotes, lines ended by CR LF, LF or CR; empty lines are
// skipped.  Fields of more than MaxField bytes are cut there (not inside a
// UTF-8 sequence).  Returns 0, or -4 when a quote is not closed.
int32_t ReadCSV(std::string_view Text, char Delim, size_t MaxField, std::vector<std::vector<std::string>>& Rows);

// True when XML 1.0 can hold the text: valid UTF-8 of XML characters (CR
// written as a character reference, which parsers give back as CR).
bool XmlCanHold(std::string_view S);
// True when the text can stand in XML as it is: XmlCanHold without a CR
// (parsers turn a CR as it is into LF).
bool XmlHoldsAsIs(std::string_view S);

}  // namespace qel::detail
