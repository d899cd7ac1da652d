// Internal helpers of the file-system unit: descriptors, folder listings, masks.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace qel::detail {

// A file descriptor closed with its owner.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() { Reset(); }
  TFd(TFd&& o) noexcept : FFd(o.Release()) {}
  TFd& operator=(TFd&& o) noexcept {
    if (this != &o) {
      Reset();
      FFd = o.Release();
    }
    return *this;
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int FFd = -1;
};

// close(2) with the thread's cancellation held off: a close cut short may or
// may not have released the descriptor, and TFd closes in a destructor.
int CloseFd(int Fd);

// An entry of a folder with its own type (links not followed): S_IFDIR,
// S_IFREG, S_IFLNK, ... (0 when it could not be told).
struct TDirEntry {
  std::string Name;
  mode_t Type = 0;
};

// The entries of an open folder except "." and "..", in name order; false when
// the folder cannot be read.
bool ReadDirEntries(int DirFd, std::vector<TDirEntry>& Entries);

// '*' and '?' wildcards, ASCII case ignored; "*.*" matches every name, and a
// mask ending in ".*" also matches the name without extension.
bool MatchesMask(std::string_view Name, std::string_view Mask);

// Splits a mask into its folder ("" or with a trailing '/', separators made
// native) and its name part.
void SplitMask(std::string_view Mask, std::string& Folder, std::string& NamePart);

// Path is Folder or lies inside it: both made absolute and canonical (links and
// ".." resolved as far as the folders exist) and compared part by part.
bool IsSameOrInsideFolder(std::string_view Path, std::string_view Folder);

// Opens a folder for walking (links at the end of Path followed); "" is the
// current folder.
int OpenDir(const std::string& Path);

// Renames without replacing an existing entry (errno EEXIST then).
bool RenameNoReplace(int FromDir, const std::string& From, int ToDir, const std::string& To);

// Moves one entry to the trash.
bool MoveToTrash(const std::string& Path);

// Raises EInOutError for a system error number.
[[noreturn]] void RaiseInOutError(int Err);

// Days from 1601-01-01 to 1899-12-30 and file-time ticks per day.
inline constexpr long double FileTimeDaysTo1899 = 109205.0L;
inline constexpr long double FileTimeTicksPerDay = 864000000000.0L;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr long long FileTimeUnixEpoch = 11644473600LL;

}  // namespace qel::detail
