/*
 * Moves bytes between callers and three kinds of storage: a growable byte vector, an open POSIX
 * file descriptor, and the same vector treated as text. The subclasses supply Read, Write and
 * Seek, which report short counts, and the base class builds its whole-count transfers and
 * CopyFrom on them. Transfers start at the current position and advance it, so a call picks up
 * where the last one stopped. File loading and saving for memory streams go through a local file
 * stream, whose destructor closes the descriptor.
 */
#include "qel/platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "qel/platform/SysUtils.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  // The buffer holds at most 64 KiB, and at least one byte so that a negative Count still gives a
  // valid vector size; the loop then does not run. A Count of 100000 goes as 65536 and then 34464
  // bytes.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(Count, 1), 1 << 16)));
  int64_t done = 0;
  while (done < Count) {
    const int64_t n = std::min<int64_t>(Count - done, static_cast<int64_t>(buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

// ---- memory stream ---------------------------------------------------------------

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0 || FPosition >= Size()) return 0;
  const int64_t n = std::min(Count, Size() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = FPosition + Count;
  // A write inside the data overwrites in place. After a Seek past the end, resize fills the gap
  // with zeros: size 4, position 6 and Count 2 give size 8 with bytes 4 and 5 zero.
  if (end > Size()) {
    try {
      FData.resize(static_cast<size_t>(end));
    } catch (const std::bad_alloc&) {
      return 0;  // nothing moved: size and position as before
    } catch (const std::length_error&) {
      return 0;
    }
  }
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t p = Offset;
  if (Origin == soCurrent) p += FPosition;
  else if (Origin == soEnd) p += Size();
  // A target past the end is accepted; the data does not grow until a write reaches it.
  if (p < 0) return -1;
  FPosition = p;
  return p;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  try {
    FData.resize(static_cast<size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory");
  }
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  // clear() alone would keep the capacity.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t n = Stream.Size();
  // Reading into a separate vector and swapping last keeps the old contents and position if the
  // allocation or ReadBuffer throws.
  std::vector<uint8_t> data(static_cast<size_t>(n));
  Stream.ReadBuffer(data.data(), n);
  FData.swap(data);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Stream) const { Stream.WriteBuffer(FData.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(fs);
}

void TMemoryStream::SaveToFile(const std::string& FileName) const {
  TFileStream fs(FileName, fmCreate);
  SaveToStream(fs);
}

// ---- file stream -------------------------------------------------------------------

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
  const std::string path = NativePath(FileName);
  if (Mode == fmCreate || (Mode & 0xFF00) == fmCreate) {
    FHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) {
      // errno is saved before the message is built, since building strings may change it.
      const int err = errno;
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + SysErrorMessage(err));
    }
    return;
  }
  int flags = O_RDONLY;
  if ((Mode & 3) == fmOpenWrite) flags = O_WRONLY;
  else if ((Mode & 3) == fmOpenReadWrite) flags = O_RDWR;
  FHandle = ::open(path.c_str(), flags | O_CLOEXEC);
  int err = errno;
  if (FHandle >= 0) {
    struct stat st;
    // POSIX lets a directory be opened read-only, so it is turned into an EISDIR failure here. The
    // handle must be closed now, because a constructor that throws gets no destructor call.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      detail::CloseHeld(FHandle);
      FHandle = -1;
      err = EISDIR;
    }
  }
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + FileName + "\". " + SysErrorMessage(err));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) detail::CloseHeld(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30)));
    // A call interrupted before it moved anything is repeated. End of file or an error ends the
    // loop with the count so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    const ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : (Origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size() const {
  struct stat st;
  return ::fstat(FHandle, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void TFileStream::SetSize(int64_t NewSize) {
  // ftruncate leaves the file offset alone, so the old position is taken first and pulled back
  // below if it now lies past the end.
  const int64_t pos = Position();
  if (::ftruncate(FHandle, static_cast<off_t>(std::max<int64_t>(NewSize, 0))) != 0)
    throw EStreamError("Cannot set the size of \"" + FFileName + "\". " + SysErrorMessage(errno));
  if (pos > NewSize) ::lseek(FHandle, static_cast<off_t>(std::max<int64_t>(NewSize, 0)), SEEK_SET);
}

int64_t TFileStream::Position() const {
  // Asks the kernel for the offset instead of caching one, so moves made through Handle() are seen
  // too.
  const off_t r = ::lseek(FHandle, 0, SEEK_CUR);
  return r < 0 ? 0 : static_cast<int64_t>(r);
}

// ---- string stream -----------------------------------------------------------------

TStringStream::TStringStream(std::string_view Data) { FData.assign(Data.begin(), Data.end()); }

std::string TStringStream::ReadString(int64_t Count) {
  std::string s;
  if (Count <= 0 || FPosition >= Size()) return s;
  const int64_t n = std::min(Count, Size() - FPosition);
  s.assign(reinterpret_cast<const char*>(FData.data() + FPosition), static_cast<size_t>(n));
  FPosition += n;
  return s;
}

// A stream just built from text stands at position 0, so writing replaces its start: "abcd"
// becomes "Xbcd" after WriteString("X").
void TStringStream::WriteString(std::string_view S) { WriteBuffer(S.data(), static_cast<int64_t>(S.size())); }

}  // namespace qel
