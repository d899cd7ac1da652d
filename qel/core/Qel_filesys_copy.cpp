// Copying files and folder trees, deleting trees, the trash.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "qel/core/Qel_filesys.h"
#include "qel/core/detail/FileSys.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace fs = std::filesystem;
using detail::TDirEntry;
using detail::TFd;

// Copies single files and whole folder trees, deletes trees and moves entries to the trash,
// working through open descriptors for most of the steps. Both copy entry points end in
// CopyOpenFile, which lets a TByteMover do the transfer, reports progress and removes the target
// when the copy does not succeed. FileCopyAborted is the shared stop flag: it is cleared when a
// copy starts and polled between chunks and between tree entries. Tree copies also keep their
// progress in the global TreeCopy. MoveToTrash writes an information file first and then renames
// the entry, so the trash must lie on the same file system.
std::atomic<bool> FileCopyAborted{false};

// Only raises the flag; the running copy notices it at its next check. A request made before a
// copy starts is lost, because both entry points clear the flag.
void AbortAnyFileCopying() { FileCopyAborted = true; }

namespace {

// The spacing of the progress reports. With kChunkBlocks, one request to the mover is 1024 * 8192
// bytes, or 8 MiB, and that is also the longest stretch between two looks at the abort flag.
constexpr int64_t kBlock = 8192;
// Bytes moved by one kernel call; the feedback still sees every block.
constexpr int64_t kChunkBlocks = 1024;

enum class TCopyError { None, Read, Write };

// Moves bytes from In to Out at their file positions: copy_file_range, else
// sendfile, else read and write.  Method remembers what works for this pair.
class TByteMover {
 public:
  // Copies up to Count bytes; fewer only at the end of the input or on an error.
  int64_t Move(int In, int Out, int64_t Count, TCopyError& Err) {
    // The kernel calls get null offsets and so advance the file positions themselves. A change of
    // method in the middle therefore goes on at the right byte, with nothing to seek.
    int64_t done = 0;
    while (done < Count) {
      ssize_t n;
      const size_t want = static_cast<size_t>(Count - done);
      if (FMethod == 0) {
        n = ::copy_file_range(In, nullptr, Out, nullptr, want, 0);
        // These errors mean that the call does not suit this pair of files, for example two
        // different file systems, and not that the data is bad. The same bytes are tried again
        // with sendfile.
        if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EPERM || errno == ETXTBSY)) {
          FMethod = 1;
          continue;
        }
      } else if (FMethod == 1) {
        n = ::sendfile(Out, In, nullptr, want);
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
          FMethod = 2;
          continue;
        }
      } else {
        n = ReadWrite(In, Out, want, Err);
        // On a write error n is the part of the buffer that did get out, on a read error it is -1,
        // so the returned count covers just the bytes written.
        if (Err != TCopyError::None) return done + std::max<ssize_t>(n, 0);
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        // Let the plain path find out which side failed.
        FMethod = 2;
        continue;
      }
      if (n == 0) {
        // Some files report no data to the kernel copy but can be read.
        if (FMethod == 2) break;
        // Zero counts as the end of the input only when a plain read says so. Files under /proc,
        // for example, can show size 0 and still deliver text.
        FMethod = 2;
        continue;
      }
      done += n;
    }
    return done;
  }

 private:
  // Moves at most one buffer. Everything read is written before returning, because the input
  // position has already passed those bytes and a later call could not fetch them again.
  ssize_t ReadWrite(int In, int Out, size_t Want, TCopyError& Err) {
    if (!FBuffer) FBuffer = std::make_unique<char[]>(kBufferSize);
    const size_t len = std::min(Want, kBufferSize);
    ssize_t r;
    do r = ::read(In, FBuffer.get(), len);
    while (r < 0 && errno == EINTR);
    if (r < 0) {
      Err = TCopyError::Read;
      return -1;
    }
    for (ssize_t w = 0; w < r;) {
      const ssize_t k = ::write(Out, FBuffer.get() + w, static_cast<size_t>(r - w));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        Err = TCopyError::Write;
        return w;
      }
      w += k;
    }
    return r;
  }

  static constexpr size_t kBufferSize = 1 << 20;
  // 0 is copy_file_range, 1 sendfile, 2 read and write. It only goes up, so a method that was
  // refused is not tried again for this pair.
  int FMethod = 0;
  std::unique_ptr<char[]> FBuffer;
};

// Copies the open regular file In (described by Src) to Dest in the folder
// DestDir (AT_FDCWD for a path).
int32_t CopyOpenFile(int In, const struct stat& Src, int DestDir, const std::string& Dest, bool CopyAttr,
                     bool NoFollowDest, const TFileCopyFeedBack& FeedBack) {
  struct stat dst;
  // Must come before the open below: O_TRUNC would empty the source if Dest were the same file
  // under another name, such as a hard link.
  if (::fstatat(DestDir, Dest.c_str(), &dst, 0) == 0 && dst.st_dev == Src.st_dev && dst.st_ino == Src.st_ino)
    return fcOk;
  const int64_t size = Src.st_size;
  if (FeedBack) FeedBack(0, size);
  // O_NONBLOCK keeps the open from waiting when Dest is a FIFO without a reader. The regular-file
  // test then turns away such targets, and the flag is cleared before data flows.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | (NoFollowDest ? O_NOFOLLOW : 0);
  TFd out(::openat(DestDir, Dest.c_str(), flags, 0666));
  if (!out.Valid() || ::fstat(out.Get(), &dst) != 0 || !S_ISREG(dst.st_mode)) {
    if (FeedBack) FeedBack(0, size);
    return fcDestNotCreated;
  }
  ::fcntl(out.Get(), F_SETFL, 0);
  ::posix_fadvise(In, 0, 0, POSIX_FADV_SEQUENTIAL);

  TByteMover mover;
  TCopyError err = TCopyError::None;
  int64_t done = 0;
  // A cancellation (at a read or write, or in the feedback) takes the part
  // copied with it, as a failure does.
  try {
    for (;;) {
      int64_t want = kChunkBlocks * kBlock;
      if (FeedBack) {
        // Announce the blocks of this chunk as the block-by-block copy would: the
        // bytes before each block, up to the short block that ends the file.
        int64_t blocks = 0;
        // For a size of 20000 the callback sees 0, 8192 and 16384, and want becomes 24576. The
        // mover then delivers 20000, less than want, which ends the outer loop. An empty file is
        // still announced once, with 0.
        while (blocks < kChunkBlocks) {
          FeedBack(done + blocks * kBlock, size);
          ++blocks;
          if (FileCopyAborted || done + blocks * kBlock > size) break;
        }
        want = blocks * kBlock;
      }
      const int64_t got = mover.Move(In, out.Get(), want, err);
      done += got;
      if (err != TCopyError::None || got < want || FileCopyAborted) break;
    }
  } catch (...) {
    out.Reset();
    ::unlinkat(DestDir, Dest.c_str(), 0);
    throw;
  }

  // A read or write error outranks an abort. A raised flag gives fcAborted even if the last byte
  // has just been copied.
  int32_t result = err == TCopyError::Read    ? fcReadError
                   : err == TCopyError::Write ? fcWriteError
                   : FileCopyAborted          ? fcAborted
                                              : fcOk;
  if (result == fcOk) {
    // The time is set after the last write, which would otherwise change it again. The access time
    // is left alone.
    const timespec times[2] = {{0, UTIME_OMIT}, Src.st_mtim};
    ::futimens(out.Get(), times);
    // Only the permission bits are carried over, and the owner can always write the copy: 0444
    // becomes 0644.
    if (CopyAttr) ::fchmod(out.Get(), (Src.st_mode & 0777) | S_IWUSR);
  }
  if (FeedBack) FeedBack(done, size);
  // Some file systems report a failed write only at close, so a close error turns a good result
  // into fcWriteError. It has to be known before the decision to remove the target.
  if (detail::CloseFd(out.Release()) != 0 && result == fcOk) result = fcWriteError;
  if (result != fcOk) ::unlinkat(DestDir, Dest.c_str(), 0);
  return result;
}

}  // namespace

// A Dest that is an existing folder receives the file under its own name. Trouble with the source
// raises an error, while trouble with the target or during the transfer comes back as an fc code.
int32_t FileCopyFeedBk(std::string_view Source, std::string_view Dest, bool CopyAttr,
                       const TFileCopyFeedBack& FeedBack) {
  FileCopyAborted = false;
  const std::string src = NativePath(Source);
  std::string dst = NativePath(Dest);
  if (DirectoryExists(dst)) dst = IncludeTrailingPathDelimiter(dst) + ExtractFileName(src);
  if (src == dst) return fcOk;
  TFd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.Valid()) detail::RaiseInOutError(errno);
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) detail::RaiseInOutError(errno);
  if (!S_ISREG(st.st_mode)) detail::RaiseInOutError(EACCES);
  ::fcntl(in.Get(), F_SETFL, 0);
  return CopyOpenFile(in.Get(), st, AT_FDCWD, dst, CopyAttr, false, FeedBack);
}

// ---- folder trees ---------------------------------------------------------------------------

namespace {

// The state of the running tree copy (one at a time per process).
struct TTreeCopyState {
  TTreeCopyFeedBack FeedBack;
  std::string CurrentFile;
  // Counted before the file is opened, so files that fail to open are included.
  int32_t FilesStarted = 0;
  int64_t LastBytes = 0;
  int64_t LastSize = 0;
};
TTreeCopyState TreeCopy;

// Adapts the two-argument file callback to the tree callback, taking the name and number from
// TreeCopy. It calls FeedBack without a test, so it may be used only when one is set.
void TreeFeedBack(int64_t Bytes, int64_t Size) {
  TreeCopy.LastBytes = Bytes;
  TreeCopy.LastSize = Size;
  TreeCopy.FeedBack(Bytes, Size, TreeCopy.CurrentFile, TreeCopy.FilesStarted);
}

// Copies what the folder SrcDir holds into the folder DestDir (DestPath is its
// name for the feedback).  Folders below are made and entered relative to their
// parents and never through a link.
bool CopyTree(int SrcDir, int DestDir, const std::string& DestPath, bool CopyAttr, int Depth) {
  std::vector<TDirEntry> entries;
  if (Depth > 4096 || !detail::ReadDirEntries(SrcDir, entries)) return false;
  bool ok = true;
  for (const TDirEntry& e : entries) {
    if (FileCopyAborted) return false;
    const char* name = e.Name.c_str();
    if (e.Type == S_IFDIR) {
      TFd sub(::openat(SrcDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      // A folder that already exists is merged into. If the existing name is a file or a link, the
      // open on the next line refuses it.
      if (sub.Valid() && ::mkdirat(DestDir, name, 0777) != 0 && errno != EEXIST) sub.Reset();
      TFd dsub(sub.Valid() ? ::openat(DestDir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
      // The recursive call stands before "&& ok" so that an earlier failure does not skip this
      // folder. The file branch below uses the same order.
      ok = dsub.Valid() && CopyTree(sub.Get(), dsub.Get(), DestPath + e.Name + "/", CopyAttr, Depth + 1) && ok;
    } else if (e.Type == S_IFREG) {
      ++TreeCopy.FilesStarted;
      TreeCopy.CurrentFile = DestPath + e.Name;
      TreeCopy.LastBytes = TreeCopy.LastSize = 0;
      TFd in(::openat(SrcDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
      struct stat st;
      if (!in.Valid() || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ok = false;
        continue;
      }
      ::fcntl(in.Get(), F_SETFL, 0);
      const bool fb = static_cast<bool>(TreeCopy.FeedBack);
      ok = CopyOpenFile(in.Get(), st, DestDir, e.Name, CopyAttr, true,
                        fb ? TFileCopyFeedBack(TreeFeedBack) : nullptr) == fcOk &&
           ok;
      // Repeats the last figures once the file is finished. If CopyOpenFile returned without
      // reporting, because source and target are one file, this sends the zeros set above.
      if (fb) TreeFeedBack(TreeCopy.LastBytes, TreeCopy.LastSize);
    } else if (e.Type == S_IFLNK) {
      std::string target(4096, '\0');
      const ssize_t n = ::readlinkat(SrcDir, name, target.data(), target.size());
      // readlinkat adds no terminator, and a result that fills the buffer may be cut off, so it
      // counts as a failure. The link text is copied unchanged; a name already present in the
      // target also fails.
      ok = n > 0 && n < static_cast<ssize_t>(target.size()) &&
           ::symlinkat(target.substr(0, static_cast<size_t>(n)).c_str(), DestDir, name) == 0 && ok;
    }
  }
  return ok && !FileCopyAborted;
}

}  // namespace

bool CopyFileTree(std::string_view SourceDir, std::string_view DestDir, bool CopyAttr,
                  const TTreeCopyFeedBack& FeedBack) {
  TreeCopy = TTreeCopyState{};
  TreeCopy.FeedBack = FeedBack;
  FileCopyAborted = false;
  const std::string src = IncludeTrailingPathDelimiter(NativePath(SourceDir));
  const std::string dst = IncludeTrailingPathDelimiter(NativePath(DestDir));
  bool ok = false;
  // Names that differ only in case count as the same folder. A target inside the source is refused
  // because the walk could meet its own output.
  if (LowerCase(src) != LowerCase(dst) && !detail::IsSameOrInsideFolder(dst, src)) {
    TFd dir(detail::OpenDir(src));
    std::error_code ec;
    // The target is created only once the source is open, so a wrong source name leaves no empty
    // folder behind. The error code is not looked at, since opening dst shows whether it worked.
    if (dir.Valid()) fs::create_directories(dst, ec);
    TFd out(dir.Valid() ? detail::OpenDir(dst) : -1);
    ok = out.Valid() && CopyTree(dir.Get(), out.Get(), dst, CopyAttr, 0);
  }
  TreeCopy = TTreeCopyState{};
  return ok;
}

// ---- deleting trees ----------------------------------------------------------------------------

namespace {

// Deletes what the open folder holds; "" or the first path that stayed.
std::string DeleteContents(int Dir, dev_t Device, const std::string& Base, int Depth) {
  std::vector<TDirEntry> entries;
  if (Depth > 4096 || !detail::ReadDirEntries(Dir, entries)) return Base;
  for (const TDirEntry& e : entries) {
    if (e.Type == S_IFDIR) {
      const std::string sub = Base + e.Name + "/";
      TFd fd(::openat(Dir, e.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st;
      // A different device number means that something else is mounted here; it is not entered and
      // its path is returned as the failure.
      if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || st.st_dev != Device) return sub;
      std::string failed = DeleteContents(fd.Get(), Device, sub, Depth + 1);
      if (!failed.empty()) return failed;
      fd.Reset();
      if (::unlinkat(Dir, e.Name.c_str(), AT_REMOVEDIR) != 0) return sub;
    } else if (::unlinkat(Dir, e.Name.c_str(), 0) != 0) {
      return Base + e.Name;
    }
  }
  return {};
}

}  // namespace

// An empty result means success, and also answers an empty Dir. The root folder, a link and
// anything that is not a folder are refused, and their own path is returned.
std::string DelDirTree(std::string_view Dir) {
  if (Dir.empty()) return {};
  const std::string path = ExcludeTrailingPathDelimiter(NativePath(Dir));
  const std::string base = IncludeTrailingPathDelimiter(path);
  struct stat st;
  if (path == "/" || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return base;
  TFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) return base;
  std::string failed = DeleteContents(fd.Get(), st.st_dev, base, 0);
  if (!failed.empty()) return failed;
  fd.Reset();
  return ::rmdir(path.c_str()) == 0 ? std::string() : base;
}

// ---- trash ---------------------------------------------------------------------------------------

namespace {

std::string EncodeTrashPath(std::string_view Path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 128 up usable as table indexes. A space, 0x20, gives 2 and
  // 0 and so "%20"; slashes stay as they are.
  for (unsigned char c : Path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view("-_.~/").find(
        static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A private folder (created 0700 when missing); false when it is a link or not ours.
bool EnsurePrivateDir(const std::string& Path) {
  if (::mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool EnsureTrash(const std::string& Trash) {
  // The order matters, as mkdir makes one level only. If the parent of Trash is missing, the
  // result is false.
  return EnsurePrivateDir(Trash) && EnsurePrivateDir(Trash + "/files") && EnsurePrivateDir(Trash + "/info");
}

// The top folder of the file system that holds Path.
std::string TopDirOf(fs::path Path, dev_t Device) {
  // With a disk mounted at /mnt/usb, /mnt/usb/a/b climbs to /mnt/usb/a and then /mnt/usb, and
  // stops there because /mnt is on another device.
  while (Path.has_relative_path()) {
    const fs::path parent = Path.parent_path();
    struct stat st;
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != Device) break;
    Path = parent;
  }
  return Path.string();
}

bool TrashInto(const std::string& Trash, const std::string& Path) {
  const std::string name = fs::path(Path).filename().string();
  const std::string text = "[Trash Info]\nPath=" + EncodeTrashPath(Path) + "\nDeletionDate=" +
                           FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", Now()) + "\n";
  for (int n = 1; n < 10000; ++n) {
    // The names tried are "a.txt", "a.txt.2", "a.txt.3" and so on.
    const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
    const std::string info = Trash + "/info/" + entry + ".trashinfo";
    // O_EXCL makes the information file the reservation of the name: of two processes wanting the
    // same entry, one gets EEXIST and moves on to the next number.
    TFd f(::open(info.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!f.Valid()) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The entry is made whole once begun: no information without its file.
    const detail::TCancelHeld held;
    const bool written = ::write(f.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (detail::CloseFd(f.Release()) == 0 && written &&
        detail::RenameNoReplace(AT_FDCWD, Path, AT_FDCWD, Trash + "/files/" + entry))
      return true;
    // Saved because unlink may overwrite errno.
    const int err = errno;
    ::unlink(info.c_str());
    // The next number is tried only when the name is taken. Other failures would repeat with each
    // name.
    if (!written || err != EEXIST) return false;
  }
  return false;
}

}  // namespace

namespace detail {

bool MoveToTrash(const std::string& Path) {
  std::error_code ec;
  const fs::path abs = fs::absolute(Path, ec).lexically_normal();
  struct stat st;
  if (ec || ::lstat(abs.c_str(), &st) != 0 || !FileSysServices.TrashDir) return false;
  const std::string home = FileSysServices.TrashDir();
  struct stat ts;
  // A rename cannot cross file systems, so the home trash serves only entries on its own device.
  // Others go to a per-user folder at the top of their file system, such as /mnt/usb/.Trash-1000.
  if (!home.empty() && EnsureTrash(home) && ::stat((home + "/files").c_str(), &ts) == 0 && ts.st_dev == st.st_dev)
    return TrashInto(home, abs.string());
  const std::string top = TopDirOf(abs, st.st_dev);
  const std::string trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(::geteuid());
  return EnsureTrash(trash) && TrashInto(trash, abs.string());
}

}  // namespace detail

}  // namespace qel
