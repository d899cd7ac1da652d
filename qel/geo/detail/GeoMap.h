// Shared by the map control's sources (and its tests): limits, the landmark
// storage rule, texts cut to their capacity, and a view of the control's
// private state.  Not part of the public interface.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "qel/geo/Qel_geomap.h"
#include "qel/platform/Classes.h"

namespace qel {

// The map's and the symbol repository's lack of memory, for their routines'
// entry (detail::Entry(this, ...), qel/core/detail/Entry.h).  Hidden: the
// library's own.
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TGeoMap* Self) {
  throw EQELGeoMapError(ComponentMessage(Self, "insufficient memory"));
}
[[noreturn, gnu::visibility("hidden")]] inline void EntryNoMemory(const TSymbolRepository* Self) {
  throw EQELGeoMapError(ComponentMessage(Self, "insufficient memory"));
}

namespace geomap {

// The most pixels a map image may hold.
inline constexpr uint64_t MaxMapPixels = 3000000;
inline constexpr int32_t MaxTracePoints = 5000;
// No graticule, grid or empty map draws more lines than this in one direction.
inline constexpr int32_t MaxGridLines = 10000;

// EQELGeoMapError "Cannot use map image, ..." for more than MaxMapPixels.
void CheckImageSize(const TGeoMap* Map, uint64_t W, uint64_t H);
// The landmark record of a new control.
TLandMark DefaultLandMark();
// Name itself when it exists; else the path whose components differ from
// Name's only in ASCII letter case (the first in sorted order at each
// level); empty when there is none.  Calibration files keep their map names
// in lower case.
std::string FindFileIgnoringCase(const std::string& Name);
// DrawLandMarkSymbolOnCanvas, the same pixels and the same canvas state
// after, copied from a picture of the symbol drawn once (per thread) where the
// canvas allows: a surface that keeps every colour, a solid pen of width 1 in
// copy mode, a solid brush, no observer; large symbols are drawn directly.
void DrawSymbol(TCanvas& C, int32_t X, int32_t Y, TLandMarkElement Kind, TColor FG, TColor BG, int32_t Size,
                int32_t Direction, int32_t Length, bool Transparent);
// The label of a graticule line of an empty map: " 47° N " in whole degrees,
// degrees and minutes, or (steps up to 0.06 degrees) degrees, minutes and
// seconds.
std::string EmptyMapLabel(double Value, double Step, bool Latitude);
// The symbol kind of a name in a landmark or symbol file (any case): the
// names of LMTypeNames and "userdef"; every other name is lmCross.
TLandMarkElement ElementOf(std::string_view Name);
// Texts in attributes that a reader takes from one line and trims: the
// standard entities, character references for control characters and for a
// blank at either end, so that any text reads back as it was written
// (DecodeXMLText of the foundation reverses it).
std::string EncodeAttrText(std::string_view S);
// The id of a (lower-cased) root line: between the first id=" and the next
// quote, decoded by DecodeXMLText and blanks trimmed.
std::string RootId(std::string_view Line);
// The id attribute of a root line, as RootId reads it back: a blank, id="
// and DataID by EncodeAttrText.
std::string RootIdAttr(std::string_view DataID);
// An attribute as the map's files write it: a blank, the name and the value
// in quotes with the XML entities encoded.
std::string XMLAttr(std::string_view Name, std::string_view Value);
// The section of a landmark or symbol file that starts at the first line, from
// the file's position on, holding "<" Root and the signature "qelvantor" (in
// any letter case) and, unless DataID is empty, an id equal to DataID
// (RootId; DataID trimmed and in any case).  Each gets the attributes of
// every tag Element (a name of GeoMapXMLTags) that follows, until
// "</geomap>", a name not in that list, the end of the file or INT32_MAX of
// them.  False, having read the whole file, when no line starts a section.
bool ReadXMLSection(TTextFile& F, std::string_view Root, std::string_view DataID, std::string_view Element,
                    const std::function<void(const std::string& Attributes)>& Each);
// Attribute values as the map's readers take them: decimal and hexadecimal
// integers from the first character (0 when none).
int32_t DecimalValue(const std::string& S);
TColor HexColorValue(const std::string& S);

// Holds the landmarks as they are while handlers that see them run.
struct TLandMarkLock {
  explicit TLandMarkLock(int32_t& Locks) : FLocks(Locks) { ++FLocks; }
  ~TLandMarkLock() { --FLocks; }
  TLandMarkLock(const TLandMarkLock&) = delete;
  TLandMarkLock& operator=(const TLandMarkLock&) = delete;

 private:
  int32_t& FLocks;
};

// Records the storage holds for N landmarks: a multiple of 1000, at least 1000.
inline size_t StorageFor(int32_t N) { return N <= 1000 ? 1000 : (static_cast<size_t>(N - 1) / 1000 + 1) * 1000; }

// Resizes the landmark storage; EQELGeoMapError "...: insufficient memory"
// when it cannot be allocated.
inline void ResizeStorage(const TComponent* Map, std::vector<TLandMark>& Store, size_t Records) {
  try {
    Store.resize(Records);
  } catch (const std::bad_alloc&) {
    throw EQELGeoMapError(ComponentMessage(Map, "insufficient memory"));
  } catch (const std::length_error&) {
    throw EQELGeoMapError(ComponentMessage(Map, "insufficient memory"));
  }
}

// S cut to at most Cap bytes, never inside a UTF-8 sequence.
inline std::string CutText(std::string_view S, size_t Cap) {
  if (S.size() <= Cap) return std::string(S);
  size_t n = Cap;
  while (n > 0 && (static_cast<unsigned char>(S[n]) & 0xC0) == 0x80) --n;
  return std::string(S.substr(0, n));
}

// The landmark with its texts cut to their capacities.
inline TLandMark CutLandMark(TLandMark L) {
  if (L.Identifier.size() > LMIdentifierLength) L.Identifier = CutText(L.Identifier, LMIdentifierLength);
  if (L.Caption.Text.size() > LMTextLength) L.Caption.Text = CutText(L.Caption.Text, LMTextLength);
  return L;
}

}  // namespace geomap

namespace detail {

// What tests look at beside the public interface.
struct TGeoMapState {
  static size_t LandMarkStorage(const TGeoMap& M) { return M.FLandMarks.size(); }
  static double CacheMag(const TGeoMap& M) { return M.FCacheMag; }
  static const TBitmap& ImageCache(const TGeoMap& M) { return *M.FImgCache; }
  static TZoomState ZoomState(const TGeoMap& M) { return M.FZoomState; }
  static TMouseBoxState MouseBoxState(const TGeoMap& M) { return M.FMouseBox.State(); }
  static bool RubberBandOn(const TGeoMap& M) { return M.FRubberBandOn; }
};

}  // namespace detail

}  // namespace qel
