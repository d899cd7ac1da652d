// Files, folders and a few system queries: file times, copying files and folder
// trees with progress feedback and an abort switch, deleting, the recycle bin,
// folder and drive tests, path and file-name helpers, file searches, special
// folders, environment variables, memory status, adapter (MAC) addresses and
// pronounceable passwords; helpers for plain text files and the header of the
// ASC data file; and the save dialog TUnivSaveDialog.
//
// The ASC data file is text with CR LF line ends: line 1 a comment, line 2 the
// number of columns, line 3 the number of rows (each number followed by a tab
// and a note), line 4 four words TRUE or FALSE (row attributes, column names,
// row names, nominal variables), then the data.
//
// Paths: routines that touch the file system accept '/' and '\' as separators.
// The pure text helpers (ParentDir, StripPath, ExtractDrive, IsRootDir,
// IsDOS83Path, AbridgeFilePath, ...) follow the classic '\' rules exactly and
// never look at the disk.
//
// Masks take '*' (any run of characters, also none) and '?' (any one
// character) in the file-name part and match names without regard to ASCII
// case; folder parts are used as given.  "*.*" matches every name, with or
// without a dot; a mask ending in ".*" also matches the name without any dot
// ("x.*" matches "x", "x.txt" and "x.tar.gz", not "xy").
//
// What counts as a file: the walks that list, count, delete or recycle by a
// mask (ScanFilesToStrList, CountFiles, DeleteFiles, MoveToRecycleBin,
// FileDetect) take every entry that is not a folder, symbolic links to files
// and dangling links included (a link is deleted or moved itself, never its
// target); folders and links to folders are skipped.  Recursive walks never
// follow symbolic links.
//
// The system behind the routines is one replaceable set of services,
// FileSysServices (see below); tests and hosts replace single members.
//
// Units: sizes and byte counts in bytes (64-bit); file times in 100-ns ticks
// since 1601-01-01 UTC; date-times as TDateTime (days since 1899-12-30, UTC for
// file times).
// Failures: as listed per routine (mostly -1, an empty text or false); routines
// that open text files raise EInOutError as the text files do.
//
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the copy abort flag is atomic; the state of a running CopyFileTree
// and FileSysServices are process-wide and unlocked (one tree copy at a time);
// the text helpers keep no state; each dialog has one owner at a time.  A
// thread's deferred cancellation acting at a file call leaves no descriptor
// open, no part of a copy (FileCopyFeedBk and the tree copy remove the file
// they were writing), no scratch file (EnsureCRLFInFile) and no trash entry
// without its file (MoveToRecycleBin).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qel/core/Qel_qelbase.h"
#include "qel/platform/Dialogs.h"
#include "qel/platform/SysUtils.h"

namespace qel {

class TStream;
class TStringList;
class TTextFile;

// ---- feedback types ------------------------------------------------------------

using TFileCopyFeedBack = std::function<void(int64_t BytesCopied, int64_t SizeOfFile)>;
using TTreeCopyFeedBack = std::function<void(int64_t BytesCopied, int64_t SizeOfCurrentFile,
                                             const std::string& NameOfCurrentFile, int32_t NrOfFilesCopiedSoFar)>;
using TScanFilesFeedback = std::function<void(const std::string& CurrentDir, int32_t Count)>;
// For applications; no routine here uses them.
using TNumericFeedback = std::function<void(TObject* Sender, double num)>;
using TStringFeedback = std::function<void(TObject* Sender, const std::string& msg)>;

// ---- system services -------------------------------------------------------------
// Everything this unit asks of the operating system beyond plain file access.
// FileSysServices starts with the Linux implementations below; replace a member
// to change one service (TRestore of qel/platform/tests/Guards.h restores the whole
// set).  An empty member means the service is not there (the routines then fail
// as their text says).

struct TFileSysServices {
  // The three times of a file (links followed) in ticks; false when the file
  // cannot be reached.  Linux: statx; creation is the birth time where the file
  // system keeps one, else the last status change.
  std::function<bool(const std::string& Path, uint64_t& Created, uint64_t& Accessed, uint64_t& Modified)>
      GetFileTimes;
  // Sets the times; 0 leaves a time unchanged.  Linux cannot set a creation
  // time and ignores it.
  std::function<bool(const std::string& Path, uint64_t Created, uint64_t Accessed, uint64_t Modified)>
      SetFileTimes;
  // The folder that drive letter 'A' + Drive stands for, "" when there is no
  // such drive.  Linux: only C, the root folder "/".
  std::function<std::string(int32_t Drive)> DriveRoot;
  // Special folders, without a trailing separator.  Linux: system "/usr/lib",
  // Windows "/etc", temporary TMPDIR when it is an absolute path, else "/tmp";
  // trash $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash ("" without HOME).
  std::function<std::string()> SystemDir, WindowsDir, TempDir, TrashDir;
  // The process's environment block, "NAME=value" per entry.
  std::function<std::vector<std::string>()> Environment;
  // Total and available physical memory.  Linux: sysinfo, and MemAvailable of
  // /proc/meminfo for the available memory where the kernel reports it.
  std::function<bool(uint64_t& Total, uint64_t& Available)> MemoryStatus;
  // Fills the buffer with cryptographically strong random bytes (getrandom).
  std::function<bool(void* Buffer, size_t Count)> RandomBytes;
  // The default value of a key of the file-type table ("\"-separated key names,
  // compared without regard to case), false when the key does not exist.  The
  // default is the table FileTypeAssociations.
  std::function<bool(std::string_view Key, std::string& Value)> ClassRootValue;
};

// The Linux implementations.
TFileSysServices LinuxFileSysServices();
extern TFileSysServices FileSysServices;

// The default file-type table: key (such as ".txt", ".txt\shell\open\command",
// "txtfile\shell\open\command") = default value.  Empty at start; an
// application fills it.  A command found here is a template: whoever runs it
// passes the file name as one argument, never through a shell.
extern TStringList FileTypeAssociations;

// ---- file times and sizes -----------------------------------------------------------

TDateTime FileTimeToDateTime(uint64_t FileTime);
// Rounded to the tick; dates before 1601 give 0.
uint64_t DateTimeToFileTime(TDateTime DateTime);
// 0 for a time leaves it unchanged; -1 when the file does not exist or its
// times cannot be set, else 0.
int32_t SetFileDates(std::string_view FileName, TDateTime Created, TDateTime Accessed, TDateTime Modified);
// 0, or -1 (all three 0) when the file cannot be reached.
int32_t GetFileDates(std::string_view FileName, TDateTime& Created, TDateTime& Accessed, TDateTime& Modified);
// Size of the first file (in name order) matching the mask; -1 when none.
int64_t GetFileSize(std::string_view FileName);

// ---- copying, deleting, recycling -----------------------------------------------------

// Results of FileCopyFeedBk.
enum : int32_t {
  fcOk = 0,
  fcSourceNotOpened = -1,
  fcDestNotCreated = -2,
  fcWriteError = -3,
  fcReadError = -4,
  fcAborted = -5,
};

// Copies Source to Dest (into it when Dest is a folder), overwriting.  The
// feedback sees (0, size), then the bytes copied before each 8192-byte block
// (also before the last, short or empty one), then (copied, size) at the end.
// Nothing happens (result 0) when both names are the same text or name the same
// file.  The copy keeps the modification time; CopyAttr also copies the
// permission bits, with write permission for the owner.  A copy that fails or is
// aborted removes its partial destination.  A missing or unreadable source, or
// one that is not a regular file, raises EInOutError.
int32_t FileCopyFeedBk(std::string_view Source, std::string_view Dest, bool CopyAttr,
                       const TFileCopyFeedBack& FeedBack);
// Copies a folder tree into DestDir (created with its parents).  Does nothing
// when the folders are the same text without regard to ASCII case, or when
// DestDir is SourceDir or lies inside it.  Symbolic links are copied as links,
// other special files are skipped.  True when everything was copied.
bool CopyFileTree(std::string_view SourceDir, std::string_view DestDir, bool CopyAttr,
                  const TTreeCopyFeedBack& FeedBack);
// Stops the running copy (from a feedback routine or another thread).
void AbortAnyFileCopying();
// The copy abort flag.
extern std::atomic<bool> FileCopyAborted;

// Deletes the entries matching Mask except folders, links to folders and names
// that begin with '.'; returns the number deleted.
int32_t DeleteFiles(std::string_view Mask);
// Moves the same entries to the trash (freedesktop layout: files/ and info/ with
// a .trashinfo per entry; files on another file system go to that file system's
// own .Trash-<uid> folder); returns the number moved.
int32_t MoveToRecycleBin(std::string_view Mask);
// Deletes a folder with everything in it, without following symbolic links
// (a link is removed, its target kept) and without entering another file
// system.  Empty on success (and for an empty Dir), else the first path that
// could not be removed; a Dir that is itself a symbolic link is refused.
std::string DelDirTree(std::string_view Dir);

// ---- folders and drives ----------------------------------------------------------------

bool DirExists(std::string_view Dir);
// True when the folder holds no entry, and when it does not exist.
bool DirEmpty(std::string_view Dir);
// True when no file can be created in the folder (also for an empty name).  The
// probe never opens an existing name.
bool DirIsReadOnly(std::string_view Dir);
// The same test on the root of drive 'A' + Drive; true when there is no such drive.
bool DiskIsReadOnly(uint8_t Drive);

// Drive types of GetDiskDriveType.
enum : int32_t {
  drvUnknown = 0,
  drvNoRootDir = 1,
  drvRemovable = 2,
  drvFixed = 3,
  drvRemote = 4,
  drvCDRom = 5,
  drvRamDisk = 6,
};
int32_t GetDiskDriveType(uint8_t Drive);
// Free bytes for the caller on the drive; -1 on failure.
int64_t DiskFreeExtended(uint8_t Drive);
// Clears List and adds "A:", "B:", ... for each drive present.
void BuildDriveList(TStringList& List);
// "c:\" and the like (lower-cased, blanks removed: at most 3 characters, ":\" at 2).
bool IsRootDir(std::string_view Path);
// One trailing '\' or '/' ignored, cut after the last separator before it
// (kept); "" without one: "C:\a\b\" and "C:\a\b" give "C:\a\".
std::string ParentDir(std::string_view Path);
std::string GetSystemDir();
std::string GetWindowsDir();
// The temporary folder with a trailing '/'; "" when there is none.
std::string GetTempDir();

// ---- file names and paths -----------------------------------------------------------------

// The part after the last '\', '/' or ':'.
std::string StripPath(std::string_view Path);
// The name cut at its last '.' (which goes too); the folder part kept.
std::string StripExtension(std::string_view FileName);
// For display: folder names after the first separator become ".." from the left
// while the text has at least MaxLen characters; the file name is never cut.
std::string AbridgeFilePath(std::string_view Path, int32_t MaxLen);
// Drive number of "x:..." (A = 0 .. Z = 25, 0 for a non-letter); -1 without ':'
// in position 2.
int32_t ExtractDrive(std::string_view Path);
// Every character in the 8.3 file-name set, ':' or '\'.
bool IsFN83CompliantPath(std::string_view Path);
// IsFN83CompliantPath and every part cut at '\' (else at '.') shorter than 10.
bool IsDOS83Path(std::string_view Path);
// '*', '/', ':', '<', '>', '?', '\', '|' and NUL become C; "." gives C, ".." CC.
std::string ReplaceInvalidFileNameChars(std::string_view FileName, char C);
// False for any of '/', '<', '>', '?', '\', '|', '*', ':', NUL, and for "." and "..".
bool IsValidFileName(std::string_view FileName);
// The path made absolute, each part spelled as it is on disk (found without
// regard to ASCII case).  When a part is not found, the rest of the path from
// that part on.
std::string DOSToWinPath(std::string_view Path);
// Renames every entry matching Mask to its upper- or lower-case name, and does
// the same inside matching folders (not links).  A rename that would replace
// another entry, and any other failure, raises EInOutError.
void SetAllFilenameCase(std::string_view Mask, bool UpperCase);

// ---- searching ---------------------------------------------------------------------------------
// Entries are visited in name order.

// The first file (not hidden, i.e. not beginning with '.') matching the name
// part, in the folder or, depth first, in its subfolders (not hidden, not links);
// "" when none.
std::string FileDetect(std::string_view FileName);
// Appends folder + name of every matching entry that is not a folder (links to
// folders are neither listed nor entered); FeedBack(folder, found so far) on
// entering each folder.  Nothing happens when List is null.
void ScanFilesToStrList(std::string_view Mask, bool Recursive, TStringList* List, const TScanFilesFeedback& FeedBack);
int32_t CountFiles(std::string_view Mask, bool Recursive, const TScanFilesFeedback& FeedBack);

// ---- system ----------------------------------------------------------------------------------

// The value of the last environment entry whose name equals Name (ASCII case
// ignored); "" when none.
std::string GetEnviroVar(std::string_view Name);
// Both 0 and false when the query fails.
bool GetMemoryStatus(uint64_t& Total, uint64_t& Available);
// The hardware address of the first wired (Kind 1: named "Ethernet" or "Local
// Area Connection") or wireless (Kind 2: "WiFi" or "Wireless Network
// Connection") adapter with an address (qel/platform/Network.h lists them), names
// compared without regard to case; MAC is written as two upper-case
// hexadecimal digits per byte joined by '-'.  MAC starts as
// "00-00-00-00-00-00" and stays so when no adapter fits; the result is then 0
// as well.  -1 for another Kind, -2 when memory ran out, -3 when the system
// lists no adapter at all; any other failure of the adapter list raises
// EQELFileSysError with the system's text.
int32_t GetMacAddress(int32_t Kind, std::string& MAC);
// A pronounceable password of Len (4..14) characters: vowel/consonant pairs with
// two digits before position 7, from the kernel's random source.  Such a
// password is short and has little entropy (about 30 bits for 10 characters);
// use it where that is enough.  UpperCase makes each letter upper case with
// probability 1/2; Special replaces each character with probability 1/5 by one
// of "_!$%#=" and the digits.  Raises EQELFileSysError when the random source
// fails.
std::string InventPassword(int32_t Len);
std::string InventPassword(int32_t Len, bool UpperCase, bool Special);

// ---- text files and the ASC header ------------------------------------------------------------

enum TTextfileType : uint8_t {
  tftUnicode_le, tftUnicode_be, tftUnicode4_le, tftUnicode4_be, tftRTF, tftUTF8, tftUnknown
};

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
// By the byte-order mark or "{\r" in the first four bytes.
TTextfileType CheckTextFileType(std::string_view FileName);
// Copies InFile to OutFile with a LF after every CR (also after a final one);
// lone LFs stay.  InFile and OutFile may be the same file.
void EnsureCRLFInFile(std::string_view InFile, std::string_view OutFile);
// The next word of an open text file: characters up to code 32 are skipped,
// then everything above 32 up to the next character of code 32 or below (which
// is consumed) or the end of the file.  Empty at the end of the file.
std::string ReadNextWordInTextFile(TTextFile& F);
// Appends lines with CR LF, creating the file when needed.
void AppendToTextFile(std::string_view FileName, std::string_view Line);
void AppendToTextFile(std::string_view FileName, const TStringList& Lines);
// The last N lines, oldest first, with empty entries in front when the file has
// fewer; NrLines = lines in the file.  N < 1 gives no entries.  The open file is
// rewound before and after.
TStrArray ReadLastNLinesOfTextFile(TTextFile& F, int32_t N, int32_t& NrLines);
TStrArray ReadLastNLinesOfTextFile(std::string_view FileName, int32_t N, int32_t& NrLines);
// Lines in the file; FeedBack(nullptr, lines so far, 0) after every 1000th.
int32_t CountLinesInTextFile(TTextFile& F, const TFeedbackProc& FeedBack);
int32_t CountLinesInTextFile(std::string_view FileName, const TFeedbackProc& FeedBack);
// 1-based character offset of Sub in the file (line ends not counted) when it
// lies within MaxChars, else 0.  IgnoreCase folds A-Z.
int32_t DetectStringInFile(std::string_view FileName, std::string_view Sub, bool IgnoreCase, int32_t MaxChars);
// Position of Sub in the first line holding it (Line receives that line), else
// 0 and "".  IgnoreCase folds Latin-1 letters.
int32_t FindFirstMatchInTextFile(std::string_view FileName, std::string_view Sub, bool IgnoreCase,
                                 std::string& Line);
// "data.old.txt" with "_x": "data_x.old.txt"; appended when the name has no '.'.
std::string InsertBeforeFileExt(std::string_view Ins, std::string_view FileName);
// DefExt (with a '.' in front when it lacks one) appended unless it is empty or
// the name has an extension.
std::string EnsureDefaultFileExt(std::string_view FileName, std::string_view DefExt);
// The open command for files with extension Ext (without dot) from the
// file-type table, else the type name; "" when nothing is found.
std::string GetProgAssoc(std::string_view Ext);

// ---- save dialog -------------------------------------------------------------------------------

using TModalResult = int32_t;

class TUnivSaveDialog;
using TOnFileSelectEvent =
    std::function<void(TObject* Sender, const std::string& Parameters, TModalResult& UserAction,
                       std::string& SelectedFileName)>;
using TOnFileCheckEvent = std::function<void(TObject* Sender, const std::string& FileName, bool& FileDoesExist)>;
using TOnOverwriteEvent =
    std::function<void(TObject* Sender, const std::string& FileName, TModalResult& OverwriteReply)>;
using TOnForbiddenDirEvent =
    std::function<void(TObject* Sender, const std::string& Path, TModalResult& ForbiddenDirReply)>;

// Asks for the name of a file to save, with the platform's save dialog
// (TSaveDialog) or the application's own through OnFileSelect; then a chosen
// folder inside ForbiddenDir is put to OnForbiddenDir and an existing file to
// OnOverwrite, repeating the dialog until a name is settled or cancelled.
// Parameters holds name="value" attributes: filter ("name|mask|name|mask"),
// ext (forced extension), caption, initialdir.  Errors raise EQELFileSysError
// with the component message.
class TUnivSaveDialog : public TCommonDialog {
 public:
  // The platform's modal results used by the events.
  static constexpr TModalResult mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7;

  explicit TUnivSaveDialog(TComponent* AOwner);

  bool Execute();
  std::string ExtractParamAsString(std::string_view ParName) const;
  // Read with ScanDecimal / ScanFPNum from the value's first character; an
  // absent or empty attribute raises.
  int32_t ExtractParamAsInt(std::string_view ParName) const;
  double ExtractParamAsDouble(std::string_view ParName) const;
  // Path lies in ForbiddenDir: both made absolute and canonical (links and ".."
  // resolved as far as the folders exist) and compared part by part.  False for
  // an empty Path or ForbiddenDir.
  bool IsForbiddenDir(std::string_view Path) const;

  const std::string& Parameters() const { return FParams; }
  void SetParameters(std::string Value) { FParams = std::move(Value); }
  bool UseStandardDialog() const { return FUseStdDiag; }
  void SetUseStandardDialog(bool Value) { FUseStdDiag = Value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string Value) { FFileName = std::move(Value); }
  int32_t FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int32_t Value) { FFilterIndex = Value; }
  const std::string& ForbiddenDir() const { return FForbiddenDir; }
  void SetForbiddenDir(std::string Value) { FForbiddenDir = std::move(Value); }
  TWindowHandle ParentWnd() const { return FParentWnd; }
  void SetParentWnd(TWindowHandle Value) { FParentWnd = Value; }

  TOnFileSelectEvent OnFileSelect;
  TOnFileCheckEvent OnFileCheck;
  TOnOverwriteEvent OnOverwrite;
  TOnForbiddenDirEvent OnForbiddenDir;

 private:
  [[noreturn]] void Fail(std::string_view Reason) const;
  TModalResult ShowStandardDialog();

  std::string FParams;
  std::string FFileName;
  TWindowHandle FParentWnd = 0;
  bool FUseStdDiag = true;
  int32_t FFilterIndex = 1;
  std::string FForbiddenDir;
};

}  // namespace qel
