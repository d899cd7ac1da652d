// File times, path and file-name helpers, folder tests, drives and searches.
#include "qel/core/Qel_filesys.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/FileSys.h"
#include "qel/platform/StringList.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace fs = std::filesystem;

// ---- internal helpers ---------------------------------------------------------------

namespace detail {

int CloseFd(int Fd) {
  // held lives until the return expression has been evaluated, so the whole close runs inside its
  // scope; close is a cancellation point.
  const TCancelHeld held;
  return ::close(Fd);
}

// Takes ownership of fd. The old descriptor is closed before the new one is stored, so fd must not
// be the one already held.
void TFd::Reset(int fd) {
  if (FFd >= 0) CloseFd(FFd);
  FFd = fd;
}

// Fills Entries with a sorted snapshot of the folder and leaves DirFd open for the caller. Because
// the list is complete before it is returned, callers can rename or delete entries while they loop
// over it.
bool ReadDirEntries(int DirFd, std::vector<TDirEntry>& Entries) {
  Entries.clear();
  // Opening "." anew gives this read its own directory position. A duplicate of DirFd would share
  // its offset, and a second listing would start where the first one ended.
  const int fd = ::openat(DirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    // fdopendir takes over fd only when it succeeds; then closedir closes it. On failure it is
    // still ours to close.
    CloseFd(fd);
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    // Skips exactly "." and ".."; other names that begin with a dot, such as ".x" or "...", stay
    // in the list.
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    TDirEntry entry{n, 0};
    switch (e->d_type) {
      case DT_DIR: entry.Type = S_IFDIR; break;
      case DT_REG: entry.Type = S_IFREG; break;
      case DT_LNK: entry.Type = S_IFLNK; break;
      // Some file systems report no type, and sockets, pipes and devices also end up here. The
      // link itself is examined, not its target; if that fails, Type stays 0 for unknown.
      default: {
        struct stat st;
        if (::fstatat(DirFd, n, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.Type = st.st_mode & S_IFMT;
      }
    }
    Entries.push_back(std::move(entry));
  }
  ::closedir(d);
  // Byte order, so "B" comes before "a". This sort is what makes "first match" in GetFileSize,
  // Detect and DOSToWinPath repeatable.
  std::sort(Entries.begin(), Entries.end(), [](const TDirEntry& a, const TDirEntry& b) { return a.Name < b.Name; });
  return true;
}

namespace {
// Only ASCII letters change; the bytes of a multi-byte UTF-8 character pass through as they are.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// On a mismatch the last '*' swallows one more character and matching resumes behind it. With name
// "abcbd" and mask "a*bd", 'b' first matches at index 1, 'c' then fails against 'd', mark moves to
// 2 and 3, and "bd" fits at index 3.
bool Match(std::string_view n, std::string_view m) {
  // Iterative matcher with one back-tracking point per '*'.
  size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == '?' || Fold(m[j]) == Fold(n[i]))) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == '*') {
      star = j++;
      mark = i;
    } else if (star != std::string_view::npos) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == '*') ++j;
  return j == m.size();
}
}  // namespace

bool MatchesMask(std::string_view Name, std::string_view Mask) {
  if (Mask == "*.*") return true;
  if (Match(Name, Mask)) return true;
  // The ".*" is dropped only for names without any dot: "x" matches "x.*" this way, but "x.y" does
  // not match "x.y.*".
  return Mask.size() >= 2 && Mask.substr(Mask.size() - 2) == ".*" && Name.find('.') == std::string_view::npos &&
         Match(Name, Mask.substr(0, Mask.size() - 2));
}

// Callers build paths as Folder + name without adding a separator, so Folder has to keep its
// trailing one. An empty Folder stands for the current folder, see OpenDir.
void SplitMask(std::string_view Mask, std::string& Folder, std::string& NamePart) {
  const std::string m = NativePath(Mask);
  Folder = ExtractFilePath(m);
  NamePart = ExtractFileName(m);
}

namespace {
std::vector<std::string> CanonicalFolderParts(std::string_view Path) {
  std::error_code ec;
  const std::string native = ExcludeTrailingPathDelimiter(NativePath(Path));
  fs::path p = fs::absolute(native, ec);
  // Resolves links and ".." for the leading part of the path that exists and normalises the rest
  // as text, so a folder not yet created can be compared too.
  if (!ec) p = fs::weakly_canonical(p, ec);
  // When the file system cannot be asked, the path as given is normalised as text only; it may
  // then still be relative.
  if (ec) p = fs::path(native).lexically_normal();
  std::vector<std::string> parts;
  for (const fs::path& part : p)
    if (!part.empty() && part != ".") parts.push_back(part.string());
  return parts;
}
}  // namespace

// Comparing whole parts keeps "/data/ab" from counting as inside "/data/a", which a plain text
// prefix test would accept.
bool IsSameOrInsideFolder(std::string_view Path, std::string_view Folder) {
  const std::vector<std::string> path = CanonicalFolderParts(Path);
  const std::vector<std::string> folder = CanonicalFolderParts(Folder);
  // The size test must come first, because std::equal reads as many parts of path as folder has.
  return folder.size() <= path.size() && std::equal(folder.begin(), folder.end(), path.begin());
}

// Returns a descriptor the caller must close, or -1 with errno set. O_DIRECTORY makes the call
// fail for anything that is not a folder. An empty path opens the current folder, so callers for
// which "" means something else must test for it first.
int OpenDir(const std::string& Path) {
  return ::open(Path.empty() ? "." : Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool RenameNoReplace(int FromDir, const std::string& From, int ToDir, const std::string& To) {
  if (::renameat2(FromDir, From.c_str(), ToDir, To.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the kernel or file system does not offer the flag; any other
  // one is the real result of the rename.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (::fstatat(ToDir, To.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Gives the fallback the same error as renameat2, since callers turn errno into their
    // exception.
    errno = EEXIST;
    return false;
  }
  return ::renameat(FromDir, From.c_str(), ToDir, To.c_str()) == 0;
}

// Err is passed by value so that the errno of the failed call is captured before any further call
// can change it.
void RaiseInOutError(int Err) {
  const int code = InOutErrorCodeOfErrno(Err);
  throw EInOutError(InOutErrorMessage(code), code);
}

}  // namespace detail

using detail::TDirEntry;
using detail::TFd;

// ---- file times ---------------------------------------------------------------------------

TDateTime FileTimeToDateTime(uint64_t FileTime) {
  using namespace detail;
  // The offset is subtracted while still in ticks and in long double; a double has 53 bits of
  // precision, too few for every 64-bit tick count. FileTime 0 gives minus FileTimeDaysTo1899.
  return static_cast<double>((static_cast<long double>(FileTime) - FileTimeDaysTo1899 * FileTimeTicksPerDay) /
                             FileTimeTicksPerDay);
}

uint64_t DateTimeToFileTime(TDateTime DateTime) {
  using namespace detail;
  const long double t = std::nearbyint(static_cast<long double>(DateTime) * FileTimeTicksPerDay +
                                       FileTimeDaysTo1899 * FileTimeTicksPerDay);
  // Written as a negation so that NaN, for which every comparison is false, also gives 0.
  if (!(t > 0)) return 0;
  // Converting a value beyond the range of uint64_t is undefined, so large dates are clamped
  // before the cast.
  if (t >= 18446744073709551615.0L) return UINT64_MAX;
  return static_cast<uint64_t>(t);
}

int32_t SetFileDates(std::string_view FileName, TDateTime Created, TDateTime Accessed, TDateTime Modified) {
  const std::string path = NativePath(FileName);
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !FileSysServices.SetFileTimes) return -1;
  // The service reads 0 as "leave unchanged". A date before 1601 also converts to 0, so it is
  // raised to tick 1 to stay a request to set the time.
  auto ticks = [](TDateTime d) { return d == 0 ? uint64_t{0} : std::max<uint64_t>(DateTimeToFileTime(d), 1); };
  return FileSysServices.SetFileTimes(path, ticks(Created), ticks(Accessed), ticks(Modified)) ? 0 : -1;
}

int32_t GetFileDates(std::string_view FileName, TDateTime& Created, TDateTime& Accessed, TDateTime& Modified) {
  Created = Accessed = Modified = 0;
  uint64_t c, a, m;
  const std::string path = NativePath(FileName);
  // c, a and m have no values until the service succeeds, so they are converted only after this
  // test; on failure the outputs keep the zeros set above.
  if (path.empty() || !FileSysServices.GetFileTimes || !FileSysServices.GetFileTimes(path, c, a, m)) return -1;
  Created = FileTimeToDateTime(c);
  Accessed = FileTimeToDateTime(a);
  Modified = FileTimeToDateTime(m);
  return 0;
}

int64_t GetFileSize(std::string_view FileName) {
  std::string folder, mask;
  detail::SplitMask(FileName, folder, mask);
  TFd dir(detail::OpenDir(folder));
  std::vector<TDirEntry> entries;
  if (!dir.Valid() || !detail::ReadDirEntries(dir.Get(), entries)) return -1;
  for (const TDirEntry& e : entries) {
    if (!detail::MatchesMask(e.Name, mask)) continue;
    struct stat st;
    // Links are followed here, so a link to a file gives the size of its target. Folders and
    // dangling links are passed over and the search goes on with the next match.
    if (::fstatat(dir.Get(), e.Name.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode)) return st.st_size;
  }
  return -1;
}

// ---- folders and drives --------------------------------------------------------------------

bool DirExists(std::string_view Dir) { return DirectoryExists(Dir); }

bool DirEmpty(std::string_view Dir) {
  TFd dir(detail::OpenDir(NativePath(Dir)));
  std::vector<TDirEntry> entries;
  // The test for an empty name is needed because OpenDir would take it as the current folder. A
  // folder that cannot be opened or read also gives true.
  if (Dir.empty() || !dir.Valid() || !detail::ReadDirEntries(dir.Get(), entries)) return true;
  return entries.empty();
}

namespace {

// Creates a file in the folder and removes it again; false when that fails.
// An unnamed file is tried first; otherwise a fresh name that did not exist
// is created exclusively, so no existing entry is ever opened.
bool CanCreateIn(const std::string& Dir) {
  TFd dir(detail::OpenDir(Dir));
  if (!dir.Valid()) return false;
  // O_TMPFILE creates a file without a name, which vanishes when probe is closed, so nothing has
  // to be removed.
  TFd probe(::openat(dir.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (probe.Valid()) return true;
  // These errors say that unnamed files are not supported here, so the named probe decides.
  // Others, such as EACCES or EROFS, already are the answer.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  unsigned char rnd[8] = {};
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!FileSysServices.RandomBytes || !FileSysServices.RandomBytes(rnd, sizeof rnd)) {
      // Without random bytes the name comes from the process id and the attempt. From zeroed bytes
      // and id 300, each byte becomes 44 and the name ends in "cccccccc"; the next attempt gives
      // 129 and "11111111". O_EXCL below still rejects a name that exists.
      for (unsigned char& b : rnd) b = static_cast<unsigned char>(b * 31 + attempt + ::getpid());
    }
    std::string name = ".qel-probe-";
    for (unsigned char b : rnd) name += "0123456789abcdef"[b & 15];
    probe.Reset(::openat(dir.Get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    // probe held nothing before the Reset, so no close ran after openat and errno still belongs to
    // it. Only a name already taken is worth another attempt.
    if (!probe.Valid()) {
      if (errno == EEXIST) continue;
      return false;
    }
    probe.Reset();
    // The file was created, but a probe left behind is reported as an exception instead of being
    // hidden behind a plain true.
    if (::unlinkat(dir.Get(), name.c_str(), 0) != 0) detail::RaiseInOutError(errno);
    return true;
  }
  return false;
}

}  // namespace

bool DirIsReadOnly(std::string_view Dir) {
  // OpenDir would take an empty name as the current folder and test that instead.
  if (Dir.empty()) return true;
  return !CanCreateIn(NativePath(Dir));
}

bool DiskIsReadOnly(uint8_t Drive) {
  const std::string root = FileSysServices.DriveRoot ? FileSysServices.DriveRoot(Drive) : std::string();
  if (root.empty()) return true;
  // CanCreateIn raises when it cannot remove its probe file. This routine answers true in that
  // case, while DirIsReadOnly lets the exception through.
  try {
    return !CanCreateIn(root);
  } catch (const Exception&) {
    return true;
  }
}

namespace {
// Folds a number beyond 'Z', an absent service and an absent drive into one empty text, so callers
// need a single test.
std::string DriveRootOf(uint8_t Drive) {
  if (Drive > 25 || !FileSysServices.DriveRoot) return {};
  return FileSysServices.DriveRoot(Drive);
}
}  // namespace

int32_t GetDiskDriveType(uint8_t Drive) {
  if (Drive > 25) return drvUnknown;
  const std::string root = DriveRootOf(Drive);
  struct statfs sf;
  if (root.empty() || ::statfs(root.c_str(), &sf) != 0) return drvNoRootDir;
  // f_type is signed on some platforms; the cast lets constants with the top bit of 32 set compare
  // equal there too.
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x6969:          // NFS
    case 0x517B:          // SMB
    case 0xFF534D42:      // CIFS
    case 0xFE534D42:      // SMB2
    case 0x564C:          // NCP
      return drvRemote;
    case 0x9660:          // ISO 9660
    case 0x15013346:      // UDF
      return drvCDRom;
    case 0x01021994:      // tmpfs
    case 0x858458F6:      // ramfs
      return drvRamDisk;
    default:
      // Every file system not listed above counts as fixed, removable media included.
      return drvFixed;
  }
}

int64_t DiskFreeExtended(uint8_t Drive) {
  const std::string root = DriveRootOf(Drive);
  struct statvfs sv;
  if (root.empty() || ::statvfs(root.c_str(), &sv) != 0) return -1;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Both factors are widened first so that the product is formed in 64
  // bits.
  return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
}

void BuildDriveList(TStringList& List) {
  List.Clear();
  for (uint8_t d = 0; d < 26; ++d)
    if (!DriveRootOf(d).empty()) List.Add(std::string(1, static_cast<char>('A' + d)) + ":");
}

// The first character is not checked, and the separator must be a backslash: "c:" and "c:/" give
// false.
bool IsRootDir(std::string_view Path) {
  const std::string p = StripLTBlanks(LowerCase(Path));
  return p.size() == 3 && p[1] == ':' && p[2] == '\\';
}

std::string ParentDir(std::string_view Path) {
  std::string_view p = Path;
  // Only one separator is removed. "C:\" becomes "C:", which holds no further separator, so a root
  // gives "".
  if (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.remove_suffix(1);
  const size_t s = p.find_last_of("\\/");
  return s == std::string_view::npos ? std::string() : std::string(p.substr(0, s + 1));
}

namespace {
// Calling an empty std::function would throw, so an absent service gives "" instead.
std::string Special(const std::function<std::string()>& f) { return f ? f() : std::string(); }
}  // namespace

std::string GetSystemDir() { return Special(FileSysServices.SystemDir); }
std::string GetWindowsDir() { return Special(FileSysServices.WindowsDir); }

std::string GetTempDir() {
  const std::string t = Special(FileSysServices.TempDir);
  return t.empty() ? t : IncludeTrailingPathDelimiter(t);
}

// ---- file names and paths -----------------------------------------------------------------

std::string StripPath(std::string_view Path) {
  const size_t s = Path.find_last_of("\\/:");
  return std::string(s == std::string_view::npos ? Path : Path.substr(s + 1));
}

std::string StripExtension(std::string_view FileName) {
  const size_t s = FileName.find_last_of("\\/:");
  const size_t dot = FileName.rfind('.');
  // A dot before the last separator belongs to a folder name, so "dir.d/name" is returned whole. A
  // name that only starts with a dot, such as ".rc", is cut to "".
  if (dot == std::string_view::npos || (s != std::string_view::npos && dot < s)) return std::string(FileName);
  return std::string(FileName.substr(0, dot));
}

// With MaxLen 16, "C:\alpha\beta\f.txt" (19 characters) becomes "C:\..\beta\f.txt" (16), which is
// still not below the limit, and then "C:\..\..\f.txt" (14).
std::string AbridgeFilePath(std::string_view Path, int32_t MaxLen) {
  const char sep = Path.find('\\') != std::string_view::npos ? '\\' : '/';
  std::string p(Path);
  size_t at = p.find(sep);
  if (at == std::string::npos) return p;
  while (static_cast<int64_t>(p.size()) >= MaxLen) {
    const size_t next = p.find(sep, at + 1);
    if (next == std::string::npos) break;
    p.replace(at + 1, next - at - 1, "..");
    // Steps over the two dots to the separator behind them, so the next round handles the
    // following folder.
    at += 3;
  }
  return p;
}

int32_t ExtractDrive(std::string_view Path) {
  if (Path.size() < 2 || Path[1] != ':') return -1;
  const char c = static_cast<char>(Path[0] >= 'a' && Path[0] <= 'z' ? Path[0] - 32 : Path[0]);
  return (c >= 'A' && c <= 'Z') ? c - 'A' : 0;
}

bool IsFN83CompliantPath(std::string_view Path) {
  for (char c : Path) {
    if (c == ':' || c == '\\') continue;
    const std::string one(1, c);
    // A character is allowed when the reducing routine returns it unchanged; ':' and '\' are let
    // through above because they structure the path.
    if (ReduceStringToFN83CompliantChars(one) != one) return false;
  }
  return true;
}

// len includes the separator, so a part followed by one may have 8 characters.
// "C:\dir\longname.txt" is cut into "C:\" (3), "dir\" (4), "longname." (9) and "txt" (3); dots
// split only once no '\' is left.
bool IsDOS83Path(std::string_view Path) {
  if (!IsFN83CompliantPath(Path)) return false;
  std::string_view p = Path;
  while (!p.empty()) {
    size_t cut = p.find('\\');
    if (cut == std::string_view::npos) cut = p.find('.');
    const size_t len = cut == std::string_view::npos ? p.size() : cut + 1;
    if (len >= 10) return false;
    p.remove_prefix(len);
  }
  return true;
}

namespace {
bool IsInvalidNameChar(char c) { return c == '\0' || std::strchr("*/:<>?\\|", c) != nullptr; }
}  // namespace

std::string ReplaceInvalidFileNameChars(std::string_view FileName, char C) {
  std::string r(FileName);
  for (char& c : r)
    if (IsInvalidNameChar(c)) c = C;
  // Both names consist of allowed characters but mean the folder itself and its parent, so they
  // need their own replacement.
  if (r == ".") return std::string(1, C);
  if (r == "..") return std::string(2, C);
  return r;
}

bool IsValidFileName(std::string_view FileName) {
  if (FileName == "." || FileName == "..") return false;
  // An empty name passes, since none_of is true when there is nothing to test.
  return std::none_of(FileName.begin(), FileName.end(), IsInvalidNameChar);
}

// Walks down from "/" and replaces each part by its spelling on disk. If "/data" exists but holds
// no "old", "/DATA/Old/x.txt" gives "Old/x.txt", without a leading separator.
std::string DOSToWinPath(std::string_view Path) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(NativePath(Path)), ec).lexically_normal();
  if (ec) return std::string(Path);
  std::vector<std::string> parts;
  for (const fs::path& part : abs.relative_path())
    if (!part.empty()) parts.push_back(part.string());
  std::string result = "/";
  for (size_t i = 0; i < parts.size(); ++i) {
    TFd dir(detail::OpenDir(result));
    std::string found;
    struct stat st;
    // The exact spelling wins, also for a dangling link, and saves reading the folder. Otherwise
    // the first entry in name order that differs only in case is taken.
    if (dir.Valid() && ::fstatat(dir.Get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      found = parts[i];
    } else {
      std::vector<TDirEntry> entries;
      if (dir.Valid() && detail::ReadDirEntries(dir.Get(), entries))
        for (const TDirEntry& e : entries)
          if (SameText(e.Name, parts[i])) {
            found = e.Name;
            break;
          }
    }
    if (found.empty()) {
      std::string rest;
      for (size_t j = i; j < parts.size(); ++j) rest += (j > i ? "/" : "") + parts[j];
      return rest;
    }
    // result starts as "/", so a separator is added only from the second part on.
    if (result.back() != '/') result += '/';
    result += found;
  }
  return result;
}

namespace {

void SetCaseIn(const std::string& Folder, const std::string& Mask, bool UpperCase) {
  TFd dir(detail::OpenDir(Folder));
  std::vector<TDirEntry> entries;
  if (!dir.Valid() || !detail::ReadDirEntries(dir.Get(), entries)) detail::RaiseInOutError(errno);
  for (const TDirEntry& e : entries) {
    if (!detail::MatchesMask(e.Name, Mask)) continue;
    const std::string name = UpperCase ? qel::UpperCase(e.Name) : LowerCase(e.Name);
    // A failure ends the whole walk with an exception; entries renamed before it keep their new
    // names.
    if (name != e.Name && !detail::RenameNoReplace(dir.Get(), e.Name, dir.Get(), name)) detail::RaiseInOutError(errno);
    // The folder has already been renamed, so the walk must continue under the new name. The mask
    // applies to folders as well: "*.txt" enters only folders whose own names match it.
    if (e.Type == S_IFDIR) SetCaseIn(Folder + name + "/", Mask, UpperCase);
  }
}

}  // namespace

void SetAllFilenameCase(std::string_view Mask, bool UpperCase) {
  std::string folder, mask;
  detail::SplitMask(Mask, folder, mask);
  SetCaseIn(folder, mask, UpperCase);
}

// ---- deleting and searching ----------------------------------------------------------------

namespace {

// Whether the entry is a folder or a link to one; only links and entries of
// unknown type need a look at the disk.
bool IsDirFollowed(int DirFd, const TDirEntry& E) {
  if (E.Type == S_IFDIR) return true;
  if (E.Type != S_IFLNK && E.Type != 0) return false;
  struct stat st;
  // A dangling link fails this call and therefore counts as a plain entry, to be listed or deleted
  // like a file.
  return ::fstatat(DirFd, E.Name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Calls Action(folder fd, name, path) for each entry of the mask that is not a
// folder or a link to one and whose name does not begin with '.'; counts the
// true answers.
template <class F>
int32_t ForEachPlainEntry(std::string_view Mask, F&& Action) {
  std::string folder, mask;
  detail::SplitMask(Mask, folder, mask);
  TFd dir(detail::OpenDir(folder));
  std::vector<TDirEntry> entries;
  if (!dir.Valid() || !detail::ReadDirEntries(dir.Get(), entries)) return 0;
  int32_t n = 0;
  for (const TDirEntry& e : entries) {
    if (e.Name[0] == '.' || !detail::MatchesMask(e.Name, mask) || IsDirFollowed(dir.Get(), e)) continue;
    // An entry whose action fails is left out of the count and the loop goes on, so a result below
    // the number of matches is the only sign of a failure.
    if (Action(dir.Get(), e.Name, folder + e.Name)) ++n;
  }
  return n;
}

// The first loop finishes this folder before the second one descends, so "z.txt" here is found
// before "a/b.txt". Depth bounds the recursion.
std::string Detect(const std::string& Folder, const std::string& Mask, int Depth) {
  TFd dir(detail::OpenDir(Folder));
  std::vector<TDirEntry> entries;
  if (Depth > 4096 || !dir.Valid() || !detail::ReadDirEntries(dir.Get(), entries)) return {};
  for (const TDirEntry& e : entries)
    if (e.Name[0] != '.' && detail::MatchesMask(e.Name, Mask) && !IsDirFollowed(dir.Get(), e))
      return Folder + e.Name;
  for (const TDirEntry& e : entries)
    if (e.Name[0] != '.' && e.Type == S_IFDIR) {
      std::string r = Detect(Folder + e.Name + "/", Mask, Depth + 1);
      if (!r.empty()) return r;
    }
  return {};
}

// Count is one variable shared by the whole recursion, so FeedBack sees the running total. Names
// beginning with '.' are included here, unlike in Detect and ForEachPlainEntry.
void Scan(const std::string& Folder, const std::string& Mask, bool Recursive, TStringList* List, int32_t& Count,
          const TScanFilesFeedback& FeedBack, int Depth) {
  // Called before the folder is opened, so folders that turn out to be unreadable are reported
  // too.
  if (FeedBack) FeedBack(Folder, Count);
  TFd dir(detail::OpenDir(Folder));
  std::vector<TDirEntry> entries;
  if (Depth > 4096 || !dir.Valid() || !detail::ReadDirEntries(dir.Get(), entries)) return;
  for (const TDirEntry& e : entries) {
    if (!detail::MatchesMask(e.Name, Mask) || IsDirFollowed(dir.Get(), e)) continue;
    ++Count;
    if (List) List->Add(Folder + e.Name);
  }
  if (!Recursive) return;
  // The entries are in memory by now. Closing the descriptor before descending keeps a deep tree
  // from holding one open per level.
  dir.Reset();
  // The mask is not applied to folder names, so "*.txt" searches every real subfolder.
  for (const TDirEntry& e : entries)
    if (e.Type == S_IFDIR) Scan(Folder + e.Name + "/", Mask, true, List, Count, FeedBack, Depth + 1);
}

}  // namespace

int32_t DeleteFiles(std::string_view Mask) {
  return ForEachPlainEntry(Mask, [](int dir, const std::string& name, const std::string&) {
    // unlinkat without flags removes a link itself and refuses folders.
    return ::unlinkat(dir, name.c_str(), 0) == 0;
  });
}

int32_t MoveToRecycleBin(std::string_view Mask) {
  return ForEachPlainEntry(Mask, [](int, const std::string&, const std::string& path) {
    return detail::MoveToTrash(path);
  });
}

std::string FileDetect(std::string_view FileName) {
  std::string folder, mask;
  detail::SplitMask(FileName, folder, mask);
  return Detect(folder, mask, 0);
}

void ScanFilesToStrList(std::string_view Mask, bool Recursive, TStringList* List, const TScanFilesFeedback& FeedBack) {
  // Scan reads a null list as "count only", so without this test it would walk the whole tree and
  // call FeedBack for no result.
  if (!List) return;
  std::string folder, mask;
  detail::SplitMask(Mask, folder, mask);
  int32_t count = 0;
  Scan(folder, mask, Recursive, List, count, FeedBack, 0);
}

int32_t CountFiles(std::string_view Mask, bool Recursive, const TScanFilesFeedback& FeedBack) {
  std::string folder, mask;
  detail::SplitMask(Mask, folder, mask);
  int32_t count = 0;
  // The null list makes Scan count without storing any paths.
  Scan(folder, mask, Recursive, nullptr, count, FeedBack, 0);
  return count;
}

}  // namespace qel
