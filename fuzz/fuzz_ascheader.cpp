// The ASC header reader, file and stream forms: any text gives one of the
// documented codes with counts of at least 1 on success, and a header as the
// vectors write it reads back in both forms.
#include <string>

#include "qel/core/Qel_filesys.h"
#include "qel/core/Qel_stringl.h"
#include "fuzz/FuzzSupport.h"
#include "qel/platform/Streams.h"

using namespace qel;

namespace {

// The low bit of the first input byte picks the run: raw text that both reader forms get and
// CheckCode judges, or a header built from the input whose values must come back. FromStream and
// FromFile gather code and outputs in a THeader. Its counts start at -5, so a success that leaves
// them unset fails CheckCode.
struct THeader {
  std::string Comment;
  int32_t Cols = -5, Rows = -5;
  bool Flags[4] = {true, true, true, true};
  uint8_t Code = 0;
};

THeader FromFile(const std::string& Name) {
  THeader h;
  h.Code = ReadHeaderOfASC(Name, h.Comment, h.Cols, h.Rows, h.Flags[0], h.Flags[1], h.Flags[2], h.Flags[3]);
  return h;
}

THeader FromStream(std::string_view Text) {
  THeader h;
  TStringStream s(Text);
  h.Code = ReadHeaderOfASC(s, h.Comment, h.Cols, h.Rows, h.Flags[0], h.Flags[1], h.Flags[2], h.Flags[3]);
  FUZZ_CHECK(s.Position() <= s.Size());
  return h;
}

void CheckCode(const THeader& h) {
  FUZZ_CHECK(h.Code == 0 || (h.Code >= 252 && h.Code <= 255));
  if (h.Code == 0) FUZZ_CHECK(h.Cols >= 1 && h.Rows >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qelfuzz::TInput in(Data, Size);
  if (!in.Bool()) {
    const std::string_view text = in.Rest();
    CheckCode(FromStream(text));
    CheckCode(FromFile(qelfuzz::ScratchFile("header.asc", text)));
    return 0;
  }
  // Line ends would split the comment in the header: "a", CR, LF, "b" becomes "a b".
  const std::string comment = ReplaceCharInString(RemoveCharInString(in.Field(), '\n'), '\r', ' ');
  // Clearing the sign bit and bit 0 keeps the sum in 1 to 2147483647: -1 gives 2147483646 + 1,
  // without overflow.
  const int32_t cols = 1 + (in.Int32() & 0x7FFFFFFE), rows = 1 + (in.Int32() & 0x7FFFFFFE);
  bool flags[4];
  std::string line;
  for (bool& f : flags) {
    f = in.Bool();
    // A true flag takes a second byte for its spelling.
    line += f ? (in.Bool() ? "TRUE " : "true ") : "FALSE ";
  }
  const std::string text = comment + "\r\n" + std::to_string(cols) + "\t;nr. of columns\r\n" + std::to_string(rows) +
                           "\t;nr. of rows\r\n" + line + ";flags\r\n1.5\r\n";
  for (const THeader& h : {FromStream(text), FromFile(qelfuzz::ScratchFile("header.asc", text))}) {
    FUZZ_CHECK(h.Code == 0 && h.Comment == comment && h.Cols == cols && h.Rows == rows);
    for (int i = 0; i < 4; ++i) FUZZ_CHECK(h.Flags[i] == flags[i]);
  }
  return 0;
}
