// File, folder and system utilities of the foundation.  So far it holds the
// hardware address query of the network adapters (platform/Network.h lists
// them) and the text-file helpers that the library's data files need: the
// reader of the header of the ASC data file and the word reader of text files.
//
// The ASC data file is text with CR LF line ends: line 1 a comment, line 2 the
// number of columns, line 3 the number of rows (each number followed by a tab
// and a note), line 4 four words TRUE or FALSE (row attributes, column names,
// row names, nominal variables), then the data.
//
// Failures: the header reader returns a code (below); opening a file that
// cannot be read raises EInOutError.
//
// Threads: no state of its own; a file or stream belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// The hardware address of the first wired (Kind 1: named "Ethernet" or "Local
// Area Connection") or wireless (Kind 2: "WiFi" or "Wireless Network
// Connection") adapter with an address, names compared without regard to
// case; MAC is written as two upper-case hexadecimal digits per byte joined
// by '-'.  MAC starts as "00-00-00-00-00-00" and stays so when no adapter
// fits; the result is then 0 as well.  -1 for another Kind, -2 when memory ran
// out, -3 when the system lists no adapter at all; any other failure of the
// adapter list raises EQELFileSysError with the system's text.
int32_t GetMacAddress(int32_t Kind, std::string& MAC);

class TStream;
class TTextFile;

// ---- text-file helpers: ASC header ----------------------------------------------------

// Reads the four header lines.  Result: 0 all read; 255 the column count is not
// a number or below 1; 254 the same for the row count; 253 one of the first
// three flag words is neither TRUE nor FALSE (any case); 252 the comment holds
// a line feed.  Outputs after the failing step keep their values; the flags are
// cleared only once both counts were read.  A fourth flag word may be missing
// (then False).
//
// The file form reads the counts as text-file integers (blanks, tabs and line
// ends before them skipped) and turns tabs of line 4 into blanks.  Its lines end
// at LF, so it never gives 252.  The stream form starts at the stream's position,
// reads the counts with ScanStreamDecimal, separates the flag words by blanks
// only, and leaves the stream at the first data line.
uint8_t ReadHeaderOfASC(const std::string& FileName, std::string& Comment, int32_t& NrColumns, int32_t& NrRows,
                        bool& RowAttribs, bool& ColNames, bool& RowNames, bool& NominalVars);
uint8_t ReadHeaderOfASC(TStream& Stream, std::string& Comment, int32_t& NrColumns, int32_t& NrRows,
                        bool& RowAttribs, bool& ColNames, bool& RowNames, bool& NominalVars);

// The next word of an open text file: characters up to code 32 are skipped,
// then everything above 32 up to the next character of code 32 or below (which
// is consumed) or the end of the file.  Empty at the end of the file.
std::string ReadNextWordInTextFile(TTextFile& F);

}  // namespace qel
