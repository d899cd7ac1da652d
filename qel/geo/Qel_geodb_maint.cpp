// The geographic database's maintenance: compacting the data file and the
// debugging listing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "qel/geo/Qel_geodb.h"
#include "qel/geo/detail/GeoDBFiles.h"
#include "qel/platform/System.h"

namespace qel {

namespace {

// Packs a database's data file down to the payloads its records still point to, and writes a text
// listing of header, records and indexes. GarbageCollection patches offsets in a copy of the
// record table, builds both new files under temporary names, and moves the open state over once
// the new data file has taken its final name; in it, Step follows each open and each rename.
// ExportDataDebug merges first and then builds the whole listing in memory before it opens its
// output.
void Step() { detail::AfterChange(); }

}  // namespace

void TGeoDB::GarbageCollection() {
  detail::TGeoDBState& s = *FState;
  if (!s.IsOpen()) return;
  s.Report(0);
  const std::string tmpD = s.NameGDD + "~", tmpS = s.NameGDS + "~";
  int fd = -1, fs = -1;
  // New offsets go into this copy, so an error before the swap leaves s.Sum matching the old data
  // file.
  detail::TBuffer<detail::TRawRec> sum = s.Sum.Copy();
  detail::TChange change(s);
  try {
    fd = ::open(tmpD.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) detail::RaiseErrno(errno);
    Step();
    uint8_t h[detail::kHeaderSize] = {};
    detail::EncodeHeader(s.Sys, h);
    detail::WriteAt(fd, h, detail::kHeaderSize, 0);
    int64_t pos = detail::kHeaderSize;
    std::vector<uint8_t> buf(detail::kBlockSize);
    for (size_t r = 0; r < sum.size(); ++r) {
      uint8_t* p = sum[r].data();
      const TgdbData d = detail::DecodeRecord(p);
      const bool points = detail::IsPointList(d.ItemKind);
      if (d.BlobOffset >= 0 && (points || d.ItemKind == gitBLOB)) {
        // Computed in 64 bits: 300000000 points take 2400000000 bytes, more than an int32_t holds.
        // A blob's length counts its kMetaSize bytes as well as Size.
        const int64_t len = points ? 8 * int64_t{d.NumPoints} : detail::kMetaSize + int64_t{d.Size};
        if (points)
          s.CheckPayload(d.BlobOffset, len);
        else
          s.CheckBlob(d);
        if (pos > INT32_MAX) s.Fail("GarbageCollection: data file larger than 2147483647 bytes.");
        // d was decoded before this store and keeps the old offset, which the reads below still
        // need.
        detail::StoreI32(p + detail::ofsBlobOffset, static_cast<int32_t>(pos));
        // A length of 0 copies nothing and leaves pos alone, so the next payload then gets the
        // same offset.
        for (int64_t done = 0; done < len;) {
          const auto m = static_cast<size_t>(std::min<int64_t>(detail::kBlockSize, len - done));
          detail::ReadAt(s.FdData, buf.data(), m, d.BlobOffset + done);
          detail::WriteAt(fd, buf.data(), m, pos + done);
          done += static_cast<int64_t>(m);
        }
        pos += len;
      } else {
        detail::StoreI32(p + detail::ofsBlobOffset, -1);
      }
      s.Report(Round<int32_t>(100.0 * static_cast<double>(r + 1) / static_cast<double>(sum.size())));
    }
    fs = ::open(tmpS.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fs < 0) detail::RaiseErrno(errno);
    Step();
    detail::WriteAt(fs, sum.data(), sum.size() * detail::kSumRecSize, 0);
    // Both on disk before the first takes its name, so that a system crash
    // leaves the old pair or the new one.  The data file goes first: from
    // then on the new summary belongs to it, and opening finishes the swap
    // if it is cut short here.
    detail::SyncData(fd);
    detail::SyncData(fs);
    if (::rename(tmpD.c_str(), s.NameGDD.c_str()) != 0) detail::RaiseErrno(errno);
  } catch (...) {
    detail::CloseFd(fd);
    detail::CloseFd(fs);
    ::unlink(tmpD.c_str());
    ::unlink(tmpS.c_str());
    throw;
  }
  // The old data file has lost its name, so nothing can be undone from here on. A failing summary
  // rename is therefore remembered and raised only after the state has moved to the new files.
  Step();
  const int rs = ::rename(tmpS.c_str(), s.NameGDS.c_str());
  // Saved at once, because the calls that follow may overwrite errno.
  const int err = errno;
  Step();
  s.UnmapHeader();
  detail::CloseFd(s.FdData);
  detail::CloseFd(s.FdSum);
  // An open descriptor follows its file through a rename, so fd and fs stay usable under the new
  // names; s owns them from here.
  s.FdData = fd;
  s.FdSum = fs;
  // The offsets in sum hold only for the file behind fd, so table and descriptor must change
  // together.
  s.Sum.Assign(sum);
  s.HeaderDirty = false;
  s.DataWritable = true;
  if (rs != 0) detail::RaiseErrno(err);
  change.Done();
  s.Report(100);
}

void TGeoDB::ExportDataDebug(const std::string& FName) {
  detail::TGeoDBState& s = *FState;
  s.Merge();
  std::string t;
  auto line = [&](const std::string& l) { t += l + "\r\n"; };
  auto num = [](double v) { return FloatToStr(v); };
  line("Geographic database \"" + s.Base + "\"");
  line("HighestID " + std::to_string(s.Sys.HighestID) + ", DBVersion " + std::to_string(s.Sys.DBVersion) +
       ", Revision " + std::to_string(s.Sys.Revision) + ", Description \"" + s.Sys.Description + "\"");
  line("Entries " + std::to_string(s.N()));
  line("entry;ItemId;kind;name;LatLow;LatHigh;LongLow;LongHigh;Altitude;class;tag;state;date;offset;count;closed");
  for (int32_t e = 1; e <= s.N(); ++e) {
    const TgdbData d = detail::DecodeRecord(s.Sum[static_cast<size_t>(e - 1)].data());
    line(std::to_string(e) + ";" + std::to_string(d.ItemId) + ";" + std::string(GDB_ITEMNAMES[d.ItemKind]) + ";" +
         d.Name + ";" + num(d.LatLow) + ";" + num(d.LatHigh) + ";" + num(d.LongLow) + ";" + num(d.LongHigh) + ";" +
         num(d.Altitude) + ";" + std::to_string(d.ClassFlag) + ";" + std::to_string(d.Tag) + ";" +
         std::to_string(d.StateFlag) + ";" + num(d.Date) + ";" + std::to_string(d.BlobOffset) + ";" +
         std::to_string(d.NumPoints) + ";" + (d.Closed ? "closed" : "open"));
  }
  line("Index ItemID: position;ItemID;entry");
  // Stored indexes count records from 0; adding 1 makes them match the entry column above, so a
  // stored 0 prints as entry 1.
  for (size_t i = 0; i < s.Ix0.size(); ++i)
    line(std::to_string(i + 1) + ";" + std::to_string(s.Ix0[i].ItemID) + ";" + std::to_string(s.Ix0[i].index + 1));
  static const char* const names[4] = {"LatLow", "LatHigh", "LongLow", "LongHigh"};
  for (int k = 0; k < 4; ++k) {
    line(std::string("Index ") + names[k] + ": position;value;entry");
    for (size_t i = 0; i < s.IxLL[k].size(); ++i)
      line(std::to_string(i + 1) + ";" + num(s.IxLL[k][i].LLValue) + ";" + std::to_string(s.IxLL[k][i].index + 1));
  }
  int fd = ::open(NativePath(FName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) detail::RaiseErrno(errno);
  try {
    detail::WriteAt(fd, t.data(), t.size(), 0);
  } catch (...) {
    // The descriptor is closed on this path too; what was written so far stays in the file.
    detail::CloseFd(fd);
    throw;
  }
  detail::CloseFd(fd);
}

}  // namespace qel
