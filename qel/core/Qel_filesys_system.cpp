// The system services of the file-system unit and the routines that only ask
// them: environment, memory status, adapter addresses, passwords, file types.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "qel/core/Qel_filesys.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/detail/FileSys.h"
#include "qel/platform/Network.h"
#include "qel/platform/StringList.h"
#include "qel/platform/SysUtils.h"

// Supplies the file-system unit with what it needs from Linux, and holds the routines built on
// that. The Linux functions are gathered into the table FileSysServices, and most public routines
// call through its entries, testing for an empty one first, so a single service can be replaced.
// File times pass through as counts of 100 ns, with 0 standing for no usable time. Passwords are
// drawn from the RandomBytes service, and program associations are looked up through
// ClassRootValue.
extern char** environ;

namespace qel {

namespace {

// ---- Linux implementations -------------------------------------------------------------

uint64_t TicksOf(const statx_timestamp& t) {
  // Seconds are moved to the older epoch and scaled to 100 ns units, so 500 ns add 5. Times before
  // that epoch become 0, which TimespecOf turns into "leave unchanged".
  const long long sec = t.tv_sec + detail::FileTimeUnixEpoch;
  if (sec < 0) return 0;
  return static_cast<uint64_t>(sec) * 10000000ULL + t.tv_nsec / 100;
}

bool LinuxGetFileTimes(const std::string& Path, uint64_t& Created, uint64_t& Accessed, uint64_t& Modified) {
  struct statx sx;
  if (::statx(AT_FDCWD, Path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  // Not every file system records a creation time; the status change time stands in when the mask
  // bit is missing.
  Created = TicksOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
  Accessed = TicksOf(sx.stx_atime);
  Modified = TicksOf(sx.stx_mtime);
  return true;
}

timespec TimespecOf(uint64_t Ticks) {
  if (Ticks == 0) return {0, UTIME_OMIT};
  // The subtraction is done signed, so times before 1970 give negative seconds, while the
  // nanoseconds stay positive as timespec requires.
  return {static_cast<time_t>(static_cast<long long>(Ticks / 10000000ULL) - detail::FileTimeUnixEpoch),
          static_cast<long>(Ticks % 10000000ULL) * 100};
}

// The creation time is ignored, because utimensat sets only access and modification times.
bool LinuxSetFileTimes(const std::string& Path, uint64_t, uint64_t Accessed, uint64_t Modified) {
  const timespec times[2] = {TimespecOf(Accessed), TimespecOf(Modified)};
  return ::utimensat(AT_FDCWD, Path.c_str(), times, 0) == 0;
}

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

std::string LinuxTempDir() {
  std::string t = Env("TMPDIR");
  // A relative path would depend on the current folder, so it is ignored like an unset variable.
  if (t.empty() || t[0] != '/') t = "/tmp";
  return ExcludeTrailingPathDelimiter(t);
}

std::string LinuxTrashDir() {
  std::string data = Env("XDG_DATA_HOME");
  if (data.empty() || data[0] != '/') {
    const std::string home = Env("HOME");
    // The empty result makes MoveToTrash skip the home trash and use the one at the top of the
    // file system.
    if (home.empty()) return {};
    data = ExcludeTrailingPathDelimiter(home) + "/.local/share";
  }
  return ExcludeTrailingPathDelimiter(data) + "/Trash";
}

std::vector<std::string> LinuxEnvironment() {
  std::vector<std::string> list;
  for (char** e = environ; e && *e; ++e) list.emplace_back(*e);
  return list;
}

// "MemAvailable:  123456 kB" of /proc/meminfo, in bytes; false when absent.
bool MemAvailable(uint64_t& Bytes) {
  std::ifstream f("/proc/meminfo");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    uint64_t kb = 0;
    bool digits = false;
    // Starts after the 13 characters of the label, skips the blanks and stops at the first
    // character after the number. "2048 kB" gives 2097152 bytes.
    for (char c : line.substr(13)) {
      if (c >= '0' && c <= '9') {
        kb = kb * 10 + static_cast<uint64_t>(c - '0');
        digits = true;
      } else if (digits) {
        break;
      }
    }
    Bytes = kb * 1024;
    return digits;
  }
  return false;
}

bool LinuxMemoryStatus(uint64_t& Total, uint64_t& Available) {
  struct sysinfo si;
  if (::sysinfo(&si) != 0) return false;
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  Total = static_cast<uint64_t>(si.totalram) * unit;
  // Without the MemAvailable line, free and buffer memory serve as a lower estimate.
  if (!MemAvailable(Available)) Available = (static_cast<uint64_t>(si.freeram) + si.bufferram) * unit;
  return true;
}

bool LinuxRandomBytes(void* Buffer, size_t Count) {
  auto* p = static_cast<unsigned char*>(Buffer);
  while (Count > 0) {
    // getrandom may deliver less than asked or be interrupted by a signal, so the loop goes on
    // until the buffer is full.
    const ssize_t n = ::getrandom(p, Count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    Count -= static_cast<size_t>(n);
  }
  return true;
}

bool TableClassRootValue(std::string_view Key, std::string& Value) {
  // The index is asked first to tell a missing key from one with an empty value.
  const int32_t i = FileTypeAssociations.IndexOfName(Key);
  if (i < 0) return false;
  Value = FileTypeAssociations.Values(Key);
  return true;
}

}  // namespace

TFileSysServices LinuxFileSysServices() {
  TFileSysServices s;
  s.GetFileTimes = LinuxGetFileTimes;
  s.SetFileTimes = LinuxSetFileTimes;
  s.DriveRoot = [](int32_t Drive) { return Drive == 2 ? std::string("/") : std::string(); };
  s.SystemDir = [] { return std::string("/usr/lib"); };
  s.WindowsDir = [] { return std::string("/etc"); };
  s.TempDir = LinuxTempDir;
  s.TrashDir = LinuxTrashDir;
  s.Environment = LinuxEnvironment;
  s.MemoryStatus = LinuxMemoryStatus;
  s.RandomBytes = LinuxRandomBytes;
  s.ClassRootValue = TableClassRootValue;
  return s;
}

// Building the table only stores functions, so it does not matter that FileTypeAssociations is
// constructed after it.
TFileSysServices FileSysServices = LinuxFileSysServices();
TStringList FileTypeAssociations;

// ---- routines ---------------------------------------------------------------------------------

std::string GetEnviroVar(std::string_view Name) {
  std::string value;
  if (!FileSysServices.Environment) return value;
  // Names are compared without regard to case and the loop does not stop at a hit, so the last
  // matching entry wins.
  for (const std::string& e : FileSysServices.Environment())
    if (e.size() > Name.size() && e[Name.size()] == '=' && SameText(std::string_view(e).substr(0, Name.size()), Name))
      value = e.substr(Name.size() + 1);
  return value;
}

bool GetMemoryStatus(uint64_t& Total, uint64_t& Available) {
  Total = Available = 0;
  if (FileSysServices.MemoryStatus && FileSysServices.MemoryStatus(Total, Available)) return true;
  // The service may have filled one value before failing; callers get zeros with a false result.
  Total = Available = 0;
  return false;
}

int32_t GetMacAddress(int32_t Kind, std::string& MAC) {
  return detail::Entry(-2, [&]() -> int32_t {
    // Set first, so the text is valid for each code returned below. A result of 0 with all zeros
    // means that there are adapters, but none of the wanted kind with an address.
    MAC = "00-00-00-00-00-00";
    if (Kind != 1 && Kind != 2) return -1;
    std::vector<TNetworkAdapter> adapters;
    const int err = ListNetworkAdapters(adapters);
    if (err == ENOMEM) return -2;
    if (err != 0) throw EQELFileSysError(SysErrorMessage(err));
    if (adapters.empty()) return -3;
    for (const TNetworkAdapter& a : adapters) {
      if (a.PhysicalAddress.empty()) continue;
      const std::string name = LowerCase(a.FriendlyName);
      const bool fits = Kind == 1 ? name == "ethernet" || name == "local area connection"
                                  : name == "wifi" || name == "wireless network connection";
      if (!fits) continue;
      std::string text;
      for (const uint8_t b : a.PhysicalAddress) {
        if (!text.empty()) text += '-';
        text += IntToHex(b, 2);
      }
      MAC = text;
      break;
    }
    return 0;
  });
}

namespace {

// Uniform choices from the kernel's random source (rejection sampling).
class TSecureDraw {
 public:
  uint32_t Below(uint32_t N) {
    // N must be from 1 to 256. For N = 6 the limit is 252: bytes 252 to 255 are drawn again, since
    // keeping them would make 0 to 3 more likely than 4 and 5.
    const uint32_t limit = 256 - 256 % N;
    for (;;) {
      const uint32_t b = Byte();
      if (b < limit) return b % N;
    }
  }

 private:
  uint32_t Byte() {
    if (FPos == sizeof FBuf) {
      if (!FileSysServices.RandomBytes || !FileSysServices.RandomBytes(FBuf, sizeof FBuf))
        throw EQELFileSysError("The random source failed");
      FPos = 0;
    }
    return FBuf[FPos++];
  }
  unsigned char FBuf[64];
  // Starts at the end, so the first draw fills the buffer.
  size_t FPos = sizeof FBuf;
};

std::string Invent(int32_t Len, TSecureDraw& Draw) {
  static constexpr std::string_view vowels = "aeiouy";
  static constexpr std::string_view consonants = "bcdfghjklmnpqrstvwxz";
  // The result has exactly the clamped length. For 9: one vowel and three pairs make 7 letters,
  // and two digits go in after the sixth. For 5 there are 3 letters and the digits come last.
  Len = std::clamp(Len, 4, 14);
  std::string pw;
  if (Len % 2) pw += vowels[Draw.Below(6)];
  for (int32_t i = 0; i < Len / 2 - 1; ++i) {
    pw += consonants[Draw.Below(20)];
    pw += vowels[Draw.Below(6)];
  }
  const uint32_t num = Draw.Below(100);
  const std::string digits{static_cast<char>('0' + num / 10), static_cast<char>('0' + num % 10)};
  pw.insert(std::min<size_t>(6, pw.size()), digits);
  return pw;
}

}  // namespace

std::string InventPassword(int32_t Len) {
  TSecureDraw draw;
  return Invent(Len, draw);
}

// Both passes replace characters in place, so the length stays that of Invent. Symbols come second
// and may overwrite digits and capitals alike.
std::string InventPassword(int32_t Len, bool UpperCase, bool Special) {
  static constexpr std::string_view symbols = "_!$%#=0123456789";
  TSecureDraw draw;
  std::string pw = Invent(Len, draw);
  if (UpperCase)
    for (char& c : pw)
      if (c >= 'a' && c <= 'z' && draw.Below(2) == 1) c = static_cast<char>(c - 32);
  if (Special)
    for (char& c : pw)
      if (draw.Below(5) == 0) c = symbols[draw.Below(16)];
  return pw;
}

// Ext comes without its dot. A command stored directly under ".ext" wins; otherwise the value of
// ".ext" names a type whose command is looked up. If that type has no command, the type name
// itself is returned.
std::string GetProgAssoc(std::string_view Ext) {
  const auto& lookup = FileSysServices.ClassRootValue;
  if (!lookup) return {};
  const std::string key = "." + std::string(Ext);
  std::string value;
  if (lookup(key + "\\shell\\open\\command", value)) return value;
  std::string type;
  if (!lookup(key, type) || type.empty()) return {};
  if (lookup(type + "\\shell\\open\\command", value)) return value;
  return type;
}

}  // namespace qel
