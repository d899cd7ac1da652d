// The chart's item files, the text dump and copying annotations between charts.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel/charts/Qel_rchart.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/platform/Streams.h"

namespace qel {

using enum TrcItem;

namespace {

// Stores a chart's data items or annotations as fixed-size binary records followed by lines of
// long text, reads such files back, copies annotations between charts and writes a readable dump.
// SaveItems and LoadItems serve both sets, chosen by Anno, and meet in Encode and Decode, which
// must agree on each offset. The first record is a header with a marker and the two counts. A text
// item refers to its long text by a 1-based number in LWid, so loading and copying both renumber
// it for the receiving chart. SaveDataASC takes its wording from ItemDescription.
constexpr size_t kRecord = 104;
// Records pass through a buffer of this many: small enough to stay in the
// cache, and no buffer the size of the file is ever touched.
constexpr size_t kChunkRecords = 2048;

// The number of bytes stored is the size of T, so the argument's type is part of the file layout.
// That is why Encode widens one-byte values to uint32_t where the field takes four bytes.
template <class T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);  // x86-64 is little-endian, as the file is
}
template <class T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Writes the record into b[0..103]; bytes no field uses are 0.  Every byte
// is stored once, without calls: this runs once per item of a file.
inline void Encode(const TrcChartItem& It, uint8_t* b) {
  Put(&b[0], It.x);
  Put(&b[8], It.y);
  Put(&b[16], It.x2);
  Put(&b[24], It.y2);
  Put(&b[32], It.Color);
  Put(&b[36], It.FillColor);
  Put(&b[40], It.ShadowColor);
  Put(&b[44], It.HiLightColor);
  // The style sits in the low byte with three zero bytes above it, so Decode need only look at
  // b[48]. CoordMode at b[100] works the same way.
  Put(&b[48], static_cast<uint32_t>(static_cast<uint8_t>(It.PenStyle)));
  Put(&b[52], It.Tag);
  Put(&b[56], It.LWid);
  // Class and kind share one store: class 3 with kind 7 gives 0x0703, written as the bytes 03 07
  // 00 00. Decode reads them back singly from b[60] and b[61].
  Put(&b[60], static_cast<uint32_t>(It.ItemClass | static_cast<uint32_t>(It.ItemKind) << 8));
  Put(&b[64], It.Layer);
  // Clears b[68] to b[87] in one go, so it has to come before the flag, frame style, length and
  // characters that are put into that range. Characters after a short text stay 0.
  std::memset(&b[68], 0, 20);
  b[68] = It.Transp ? 1 : 0;
  b[69] = static_cast<uint8_t>(It.FrameStyle);
  // The text is a length byte at b[70] and up to 17 characters from b[71]. The last one lands in
  // b[87], just below Param1 at b[88]; without the limit a longer text would run into it.
  uint8_t n = 0;
  while (n < 17 && It.Text[n] != '\0') {
    b[71 + n] = static_cast<uint8_t>(It.Text[n]);
    ++n;
  }
  b[70] = n;
  Put(&b[88], It.Param1);
  Put(&b[92], It.Param2);
  Put(&b[96], It.Param3);
  Put(&b[100], static_cast<uint32_t>(static_cast<uint8_t>(It.CoordMode)));
}

// Values a record cannot hold safely are read as harmless ones: an unknown
// kind as tkNone and an unknown coordinate mode as cmAllWorld (never drawn or
// matched wrongly), an unknown pen or frame style as the first one.
TrcChartItem Decode(const uint8_t* b) {
  TrcChartItem It;
  It.x = Get<double>(&b[0]);
  It.y = Get<double>(&b[8]);
  It.x2 = Get<double>(&b[16]);
  It.y2 = Get<double>(&b[24]);
  It.Color = Get<uint32_t>(&b[32]);
  It.FillColor = Get<uint32_t>(&b[36]);
  It.ShadowColor = Get<uint32_t>(&b[40]);
  It.HiLightColor = Get<uint32_t>(&b[44]);
  It.PenStyle = b[48] <= psInsideFrame ? static_cast<TPenStyle>(b[48]) : psSolid;
  It.Tag = Get<int32_t>(&b[52]);
  It.LWid = Get<int32_t>(&b[56]);
  It.ItemClass = b[60];
  It.ItemKind = b[61] < kNumItemKinds ? static_cast<TrcItem>(b[61]) : tkNone;
  It.Layer = Get<int32_t>(&b[64]);
  It.Transp = b[68] != 0;
  It.FrameStyle = b[69] <= fsEngraved ? static_cast<TFrameStyle>(b[69]) : fsNone;
  // The length byte comes from the file and may be up to 255. Cut to 17, it keeps the copy inside
  // the text field and puts the terminator at Text[17] at the furthest.
  const size_t n = std::min<size_t>(b[70], 17);
  std::memcpy(It.Text, &b[71], n);
  It.Text[n] = '\0';
  It.Param1 = Get<int32_t>(&b[88]);
  It.Param2 = Get<int32_t>(&b[92]);
  It.Param3 = Get<int32_t>(&b[96]);
  It.CoordMode = b[100] <= cmXWorldYScreen ? static_cast<TCoordMode>(b[100]) : cmAllWorld;
  return It;
}

const char* Marker(bool Anno) { return Anno ? "[ANNOFORMAT]" : "[DATAFORMAT]"; }

// For these two kinds LWid is not a line width but the 1-based number of a long text, with 0 for
// none. Code that moves items between charts or files has to ask this before it touches LWid.
bool IsTextItem(const TrcChartItem& It) { return It.ItemKind == tkText || It.ItemKind == tkTextOfs; }

}  // namespace

// Gives each field a neutral value. SaveItems starts its header from this, so the header fields it
// does not set itself have fixed contents in the file.
void ClearChartItem(TrcChartItem& Item) {
  Item.x = Item.y = Item.x2 = Item.y2 = 0;
  Item.Color = 0;
  Item.FillColor = 0xFFFFFF;
  Item.ShadowColor = 0x808080;
  Item.HiLightColor = 0xFFFFFF;
  Item.PenStyle = psSolid;
  Item.Tag = 0;
  Item.LWid = 0;
  Item.ItemClass = 0;
  Item.ItemKind = tkNone;
  Item.Layer = 1;
  Item.Transp = false;
  Item.FrameStyle = fsNone;
  Item.Text[0] = '\0';
  Item.Param1 = Item.Param2 = Item.Param3 = 0;
  Item.CoordMode = cmAllWorld;
}

// ---- saving and loading --------------------------------------------------------------------

void TCustomRChart::SaveItems(const std::string& FName, bool Anno) const {
  const int32_t count = Anno ? FNumAnnoItems : FNumChartItems;
  const int32_t texts = Anno ? FNumLongTextsAnno : FData->NumLongTexts;
  const TLongTextArray& slots = Anno ? FLongTextsAnno : FData->LongTexts;
  TrcChartItem header;
  ClearChartItem(header);
  std::strcpy(header.Text, Marker(Anno));
  // LoadItems accepts a header only if this is negative.
  header.LWid = -2;
  header.Param1 = count;
  header.Param2 = texts;
  std::vector<uint8_t> buffer(kChunkRecords * kRecord);
  TFileStream f(FName, fmCreate);
  Encode(header, buffer.data());
  // The header already takes the first place in the buffer, so the first chunk has room for 2047
  // items and later ones for 2048.
  size_t filled = 1;
  auto put = [&](int32_t, const TrcChartItem& It) {
    // A full buffer is written only when another item arrives. With 2047 items the loop writes
    // nothing and the final write takes all 2048 records; with 2048 items, one chunk goes out here
    // and one record is left. The final write thus has at least one record, even for an empty
    // chart.
    if (filled == kChunkRecords) {
      f.WriteBuffer(buffer.data(), static_cast<int64_t>(filled * kRecord));
      filled = 0;
    }
    Encode(It, buffer.data() + filled * kRecord);
    ++filled;
    return true;
  };
  if (Anno)
    for (int32_t i = 0; i < count; ++i) put(i, FAnnoContainer[static_cast<size_t>(i)]);
  else
    FData->Items.ForEach(0, count, put);
  f.WriteBuffer(buffer.data(), static_cast<int64_t>(filled * kRecord));
  for (int32_t k = 0; k < texts; ++k) WriteLnStream(f, slots[static_cast<size_t>(k)]);
}

void TCustomRChart::SaveData(const std::string& FName) const { SaveItems(FName, false); }
void TCustomRChart::SaveAnno(const std::string& FName) const { SaveItems(FName, true); }

// Returns the number of items read from the file, not the new total; -1 if the file cannot be
// opened or read or is too short for a header; -2 if its header or counts are not acceptable. With
// AppendIt the present items stay in front and the new ones start at index base.
int32_t TCustomRChart::LoadItems(const std::string& FName, bool Anno, bool AppendIt) {
  int32_t& count = Anno ? FNumAnnoItems : FNumChartItems;
  const int32_t base = AppendIt ? count : 0;
  // Everything is read into temporaries; the chart changes only on success.
  // Annotations go to a list, data items straight into a store of their own
  // (each item is written once), with their kinds counted and their texts noted.
  std::vector<TrcChartItem> fresh;
  TrcItemStore loaded;
  std::array<int32_t, kNumItemKinds> kinds{};
  std::vector<int32_t> textAt;  // data items whose LWid names a line
  std::string rest;
  int64_t n = 0, t = 0;
  try {
    TFileStream f(FName, fmOpenRead);
    const int64_t size = f.Size();
    std::vector<uint8_t> buffer(kChunkRecords * kRecord);
    if (size < static_cast<int64_t>(kRecord) || f.Read(buffer.data(), kRecord) != static_cast<int64_t>(kRecord))
      return -1;
    const TrcChartItem header = Decode(buffer.data());
    // The marker tells data files from annotation files, so one kind cannot be loaded as the
    // other. Both markers are 12 characters long, and the raw length byte must say so too.
    if (header.InlineText() != Marker(Anno) || buffer[70] != 12 || header.LWid >= 0) return -2;
    n = header.Param1;
    t = header.Param2;
    // Counts the file cannot hold are refused before anything is sized from them.
    if (n < 0 || t < 0 || (n + 1) * static_cast<int64_t>(kRecord) > size) return -2;
    // Keeps the new total within int32_t, which the cast to count and alloc further down relies
    // on.
    if (static_cast<int64_t>(base) + n > INT32_MAX - 1) return -2;
    if (Anno) {
      fresh.reserve(static_cast<size_t>(std::max<int64_t>(base + n, 1)));
      // The present annotations go in front of the new ones, because the finished list replaces
      // the whole container.
      fresh.insert(fresh.end(), FAnnoContainer.begin(), FAnnoContainer.begin() + base);
    }
    for (int64_t done = 0; done < n;) {
      const int64_t k = std::min<int64_t>(n - done, static_cast<int64_t>(kChunkRecords));
      const int64_t bytes = k * static_cast<int64_t>(kRecord);
      if (f.Read(buffer.data(), bytes) != bytes) return -1;  // shortened while being read
      for (int64_t i = 0; i < k; ++i) {
        const TrcChartItem it = Decode(buffer.data() + i * static_cast<int64_t>(kRecord));
        if (Anno) {
          fresh.push_back(it);
          continue;
        }
        // Decode has already turned unknown kinds into tkNone, so the index is within the array.
        ++kinds[static_cast<size_t>(it.ItemKind)];
        // Size() is taken before the Push, so it is the index this item is about to get.
        if (IsTextItem(it) && it.LWid != 0) textAt.push_back(loaded.Size());
        loaded.Push(it);
      }
      done += k;
    }
    // What follows the records is text: a file of 5000 bytes with 10 items has 11 * 104 = 1144
    // bytes of records and 3856 bytes of text. The second resize cuts the string to what was
    // really read.
    rest.resize(static_cast<size_t>(std::max<int64_t>(size - (n + 1) * static_cast<int64_t>(kRecord), 0)));
    rest.resize(static_cast<size_t>(f.Read(rest.data(), static_cast<int64_t>(rest.size()))));
  } catch (const std::exception&) {
    return -1;
  }
  std::vector<std::string> lines;
  {
    TStringStream tail(rest);
    // The header's text count is only an upper limit. If the text ends sooner, lines is shorter,
    // and records that name a missing line lose their reference in takeText.
    for (int64_t k = 0; k < t && tail.Position() < tail.Size(); ++k) {
      bool eos = false;
      lines.push_back(ReadLnStream(tail, eos, 4));
    }
  }

  int32_t& alloc = Anno ? FNumAllocAnno : FData->NumAlloc;
  int32_t& numTexts = Anno ? FNumLongTextsAnno : FData->NumLongTexts;
  TLongTextArray& slots = Anno ? FLongTextsAnno : FData->LongTexts;
  if (!AppendIt) {
    numTexts = 0;
    slots.fill(std::string());
    FLastElemOnShow = 0;
    if (!Anno) FItemCount.fill(0);
  }
  // A text record takes the line its LWid names, in the next free slot.
  auto takeText = [&](TrcChartItem& It) {
    const int64_t line = It.LWid;
    It.LWid = 0;
    if (line < 1 || line > static_cast<int64_t>(lines.size()) || numTexts >= kLongTextSlots) return;
    ++numTexts;
    slots[static_cast<size_t>(numTexts - 1)] = lines[static_cast<size_t>(line - 1)];
    It.LWid = numTexts;
  };
  count = alloc = base + static_cast<int32_t>(n);
  if (Anno) {
    // Starts at base because the items before it already refer to slots of this chart; renumbering
    // them would attach wrong texts.
    for (auto it = fresh.begin() + base; it != fresh.end(); ++it)
      if (IsTextItem(*it) && it->LWid != 0) takeText(*it);
    // The container keeps at least one element even when the count is 0, as in CopyAnnoFrom.
    if (fresh.empty()) fresh.emplace_back();
    FAnnoContainer.swap(fresh);
  } else {
    // The indices in textAt count from the start of loaded, not of the chart's store, so this has
    // to be done before the items are moved or appended.
    for (const int32_t i : textAt) takeText(loaded.Mut(i));  // texts are records of their own
    for (size_t k = 0; k < kinds.size(); ++k) FItemCount[k] += kinds[k];
    TrcItemStore& items = FData->Items;
    items.Truncate(base);
    if (base == 0) {
      items = std::move(loaded);
    } else {
      loaded.ForEach(0, loaded.Size(), [&](int32_t, const TrcChartItem& It) {
        items.Push(It);
        return true;
      });
    }
  }
  if (!Anno) AdjustCanInfoOfSharedCharts();
  Paint();
  return static_cast<int32_t>(n);
}

int32_t TCustomRChart::LoadData(const std::string& FName, bool AppendIt) { return LoadItems(FName, false, AppendIt); }
int32_t TCustomRChart::LoadAnno(const std::string& FName, bool AppendIt) { return LoadItems(FName, true, AppendIt); }

// An empty ClassFilter selects all classes. Items and their long texts are first gathered into
// local lists, so a chart can append copies of its own annotations without reading what it has
// just added.
void TCustomRChart::CopyAnnoFrom(const TCustomRChart& SrcChart, std::span<const uint8_t> ClassFilter, bool AppendIt) {
  std::array<bool, 256> wanted{};
  for (uint8_t c : ClassFilter) wanted[c] = true;
  std::vector<TrcChartItem> selected;
  std::vector<std::string> texts;
  for (int32_t i = 0; i < SrcChart.FNumAnnoItems; ++i) {
    TrcChartItem it = SrcChart.FAnnoContainer[static_cast<size_t>(i)];
    if (!ClassFilter.empty() && !wanted[it.ItemClass]) continue;
    selected.push_back(it);
    // One entry per selected item, empty for other kinds, so that texts[k] belongs to selected[k].
    texts.push_back(IsTextItem(it) ? SrcChart.AnnoLongText(i) : std::string());
  }
  if (&SrcChart == this && !AppendIt) return;  // nothing would be left to copy
  if (!AppendIt) {
    FAnnoContainer.assign(1, TrcChartItem{});
    FNumAnnoItems = FNumAllocAnno = 0;
    FNumLongTextsAnno = 0;
    FLongTextsAnno.fill(std::string());
    FLastElemOnShow = 0;
  }
  for (size_t k = 0; k < selected.size(); ++k) {
    TrcChartItem& it = selected[k];
    if (!IsTextItem(it) || it.LWid == 0) continue;
    // The number refers to a slot of the source chart and means nothing here. With 5 texts
    // present, an item that had LWid 2 gets slot 5 and LWid 6; when the slots are used up it stays
    // 0 and only the inline text remains.
    it.LWid = 0;
    if (FNumLongTextsAnno >= kLongTextSlots) continue;
    ++FNumLongTextsAnno;
    FLongTextsAnno[static_cast<size_t>(FNumLongTextsAnno - 1)] = texts[k];
    it.LWid = FNumLongTextsAnno;
  }
  FNumAllocAnno = FNumAnnoItems + static_cast<int32_t>(selected.size());
  FAnnoContainer.resize(std::max<size_t>(static_cast<size_t>(FNumAllocAnno), 1));
  // FNumAnnoItems must still be the old count here, as it is the place where the copies begin. It
  // is raised only afterwards.
  std::copy(selected.begin(), selected.end(), FAnnoContainer.begin() + FNumAnnoItems);
  FNumAnnoItems = FNumAllocAnno;
  Paint();
}

// ---- the text dump ------------------------------------------------------------------------

namespace {

std::string Num(double v, int32_t digits) { return SigDigStr(v, 10, digits, true); }
std::string Pair(double a, double b) { return "[" + Num(a, 5) + "/" + Num(b, 5) + "]"; }

// The table is indexed by the numeric value of the kind, so its order has to follow TrcItem. If
// kNumItemKinds grows, a name must be added as well: an entry left out would be a null pointer,
// which ItemDescription would append to a string.
const char* KindName(TrcItem k) {
  static const char* const names[kNumItemKinds] = {
      "",          "tkMarkAt",    "tkLine",     "tkLineTo",      "tkRect",        "tkRectFrame",
      "tk3DBar",   "tkText",      "tkMoveTo",   "tkEllipse",     "",              "",
      "tkMoveRelPix", "tkLineRelPix", "tkArrow", "tkDoubleArrow", "tkTextOfs",  "tkRectRelPix",
      "tkMarkEBar", "tkLineOffs", "tkArc",      "tkLineRelPixOrig", "tkCursorVert", "tkCursorHoriz"};
  const auto i = static_cast<size_t>(k);
  return i < kNumItemKinds ? names[i] : "";
}

// Replaces each byte that is not an ASCII letter or digit by an underscore, so the length stays
// the same: "T=25 C" becomes "T_25_C".
std::string Escaped(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) c = '_';
  return out;
}

}  // namespace

// Flags is a set of bits: 1 type, 2 position, 4 colour and pen, 8 tag, 16 class. So 3 gives type
// and position. The value -1 has all bits set and alone adds the details that depend on the kind;
// 31 gives just the common lines.
std::string ItemDescription(const TrcChartItem& It, int32_t Flags) {
  std::string s;
  // The break goes in front of each line but the first, so the result does not end with one.
  auto line = [&](const std::string& text) {
    if (!s.empty()) s += "\r\n";
    s += text;
  };
  const auto bit = [&](int32_t b) { return (Flags & b) != 0; };
  if (bit(1)) line(std::string("elemtype: ") + KindName(It.ItemKind));
  if (bit(2)) {
    std::string p;
    if (It.ItemKind == tkCursorVert)
      p = " position: [" + Num(It.x, 5) + "]";
    else if (It.ItemKind == tkCursorHoriz)
      p = " position: [" + Num(It.y, 5) + "]";
    else if (It.ItemKind == tkEllipse)
      p = "   center: " + Pair(It.x, It.y);
    else
      p = " startpnt: " + Pair(It.x, It.y);
    if (It.CoordMode == cmAllScreen || It.CoordMode == cmScreenMainWorldSec) p += " (screen coords)";
    line(p);
    line(" endpoint: " + Pair(It.x2, It.y2));
  }
  if (bit(8)) line("      tag: " + Hex(It.Tag, 8));
  if (bit(4)) {
    line("    color: " + Hex(static_cast<int32_t>(It.Color), 8));
    line(" penstyle: " + Hex(static_cast<int32_t>(It.PenStyle), 2));
  }
  if (bit(16)) line(" classnum: " + std::to_string(It.ItemClass));
  if (Flags != -1) return s;
  const std::string lw = "linewidth: " + std::to_string(It.LWid);
  const std::string fill = "fillcolor: " + Hex(static_cast<int32_t>(It.FillColor), 8);
  const std::string transp = "  transp.: " + BoolToStr(It.Transp, 0);
  // The same fields mean different things for different kinds, Param1 for instance a head size, an
  // angle or a font size line, so each case labels them itself. Kinds without a case have only the
  // common lines.
  switch (It.ItemKind) {
    case tkMarkAt:
      line(" marktype: " + std::to_string(It.Param3));
      break;
    case tkLine:
      line(lw);
      line(" endpoint: " + Pair(It.x2, It.y2));
      break;
    case tkLineOffs:
      line(lw);
      line(" endpoint: " + Pair(It.x2, It.y2));
      line("   offset: " + Pair(It.Param1, It.Param2));
      break;
    case tkRect:
      line(lw);
      line("   corner: " + Pair(It.x2, It.y2));
      line(fill);
      line(transp);
      break;
    case tkRectRelPix:
      line(lw);
      line("    dx/dy: " + std::to_string(It.Param1) + "/" + std::to_string(It.Param2));
      line(fill);
      line(transp);
      break;
    case tkLineRelPixOrig:
      line(lw);
      line("    dx/dy: " + Num(It.x2, 0) + "/" + Num(It.y2, 0));
      break;
    case tkArrow:
    case tkDoubleArrow:
      line(lw);
      line("    arrow: " + Pair(It.x2, It.y2));
      line(fill);
      line(transp);
      line(" headsize: " + std::to_string(It.Param1));
      break;
    case tkRectFrame: {
      line(lw);
      line("   corner: " + Pair(It.x2, It.y2));
      line(fill);
      static const char* const frames[] = {nullptr, nullptr, "rbLowered", "rbRaised", "rbEmbossed", "rbEngraved"};
      // Styles whose entry is null get no frame type line; the comparison keeps the index within
      // the named styles.
      if (It.FrameStyle <= fsEngraved && frames[It.FrameStyle]) line(std::string("frametype: ") + frames[It.FrameStyle]);
      line("shadowcol: " + Hex(static_cast<int32_t>(It.ShadowColor), 8));
      line("hilitecol: " + Hex(static_cast<int32_t>(It.HiLightColor), 8));
      break;
    }
    case tkEllipse:
      line(lw);
      line(" halfaxes: " + Num(It.x2, 5) + " " + Num(It.y2, 5));
      line(fill);
      line(transp);
      break;
    case tkArc:
      line(lw);
      line(" halfaxes: " + Num(It.x2, 5) + " " + Num(It.y2, 5));
      // Angles are kept as integers in units of 1/100000000: 314159265 is shown as 3.14159265.
      line("   angles: " + Num(It.Param1 / 100000000.0, 8) + " " + Num(It.Param2 / 100000000.0, 8));
      break;
    case tk3DBar:
      line(lw);
      line(" endpoint: " + Pair(It.x2, It.y2));
      line(fill);
      line("    depth: " + std::to_string(It.Param2));
      line("    angle: " + std::to_string(It.Param1));
      break;
    case tkText:
    case tkTextOfs:
      // A positive LWid means that a long text exists, so the inline text shown here is marked as
      // shortened.
      line("     text: \"" + Escaped(It.InlineText()) + "\"" + (It.LWid > 0 ? " (abbrev.)" : ""));
      line("     size: " + std::to_string(It.Param1));
      line("    align: " + std::to_string(It.Param3));
      if (It.ItemKind == tkTextOfs) {
        line(" offset x: '" + Num(It.x2, 0) + "'");
        line(" offset y: '" + Num(It.y2, 0) + "'");
      }
      break;
    case tkMarkEBar:
      line(lw);
      line("   errors: " + Pair(It.x2, It.y2));
      line(" marktype: " + std::to_string(It.Param3));
      line("direction: " + std::to_string(It.Param1));
      break;
    default:
      break;
  }
  return s;
}

void TCustomRChart::SaveDataASC(const std::string& FName) const {
  try {
    // The whole dump is put together before the file is created, so a failure while building it
    // leaves an existing file untouched.
    std::string text;
    for (int32_t i = 0; i < FNumChartItems; ++i) {
      text += "\r\n------ item " + std::to_string(i) + " ------\r\n  ";
      text += ItemDescription(FData->Items.At(i), -1);
      text += "\r\n";
    }
    TFileStream f(FName, fmCreate);
    f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  } catch (const std::exception&) {
    // the dump is a convenience: a file that cannot be written is left as it is
  }
}

}  // namespace qel
