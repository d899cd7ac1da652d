// The string accumulator, the byte FIFO and the associative array with its XML form.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "qel/core/Qel_dstruct.h"
#include "qel/core/Qel_streams.h"
#include "qel/core/Qel_stringl.h"
#include "qel/core/detail/DStruct.h"
#include "qel/core/detail/Entry.h"
#include "qel/core/detail/NoMemory.h"
#include "qel/platform/Streams.h"
#include "qel/platform/SysUtils.h"
#include "qel/platform/System.h"

namespace qel {

// ---- string accumulator --------------------------------------------------------------------

TStringAccu::TStringAccu(TComponent* AOwner) {
  detail::Entry(this, [&] { JoinOwner(AOwner); });
}

// FIndex holds positions in the two arrays, so all three have to be emptied together.
void TStringAccu::Clear() {
  detail::Entry(this, [&] {
    FStrArray.clear();
    FCntArray.clear();
    FIndex.clear();
  });
}

void TStringAccu::Add(const std::string& AString) {
  detail::Entry(this, [&] {
    // A single lookup either finds the string or enters it with the position it is about to get.
    // The third distinct string gets position 2 and is reached from outside as Elem(3).
    const auto [it, added] = FIndex.try_emplace(AString, static_cast<int32_t>(FStrArray.size()));
    if (!added) {
      ++FCntArray[static_cast<size_t>(it->second)];
      return;
    }
    try {
      FStrArray.push_back(AString);
      FCntArray.push_back(1);
    } catch (const std::bad_alloc&) {
      // If memory runs out, the index entry goes, and so does a string whose count was not stored.
      // That keeps the arrays equally long and the index free of positions that do not exist.
      FIndex.erase(it);
      if (FStrArray.size() > FCntArray.size()) FStrArray.pop_back();
      throw;
    }
  });
}

// Indices start at 1. Outside 1..Size() this returns an empty string, and Count returns 0.
std::string TStringAccu::Elem(int32_t ix) const {
  return detail::Entry(this, [&] {
    if (ix < 1 || ix > Size()) return std::string();
    return FStrArray[static_cast<size_t>(ix - 1)];
  });
}

int32_t TStringAccu::Count(int32_t ix) const {
  if (ix < 1 || ix > Size()) return 0;
  return FCntArray[static_cast<size_t>(ix - 1)];
}

// ---- byte FIFO --------------------------------------------------------------------------

TFifo::TFifo(TComponent* AOwner) {
  detail::Entry(this, [&] {
    // One slot is kept free to tell a full ring from an empty one, so 256 slots take 255 bytes
    // through PutByte.
    FData.assign(256, 0);
    JoinOwner(AOwner);
  });
}

int32_t TFifo::CountBytes() const {
  // The difference is negative once the write position has wrapped round. With FInPoi 3, FOutPoi
  // 250 and 256 slots it is -247, which gives 9 bytes.
  const int32_t n = FInPoi - FOutPoi;
  return n < 0 ? n + Size() : n;
}

void TFifo::SetSize(int32_t Value) {
  const auto tooLarge = [this] { throw EQELDStructError(ComponentMessage(this, "FIFO structure too large")); };
  detail::Entry(tooLarge, [&] {
    if (Value <= 0 || Value == Size()) return;
    // The new ring is allocated before anything changes, so a failure here leaves the old contents
    // in place.
    std::vector<uint8_t> d(static_cast<size_t>(Value), 0);
    // Value counts slots, the free one included, so at most Value - 1 bytes survive, the oldest
    // first. Shrinking a FIFO with 20 bytes to 10 slots keeps the first 9 and drops the newest 11.
    // The copy starts at slot 0, hence the positions set below.
    const int32_t keep = std::min(CountBytes(), Value - 1);
    for (int32_t i = 0; i < keep; ++i)
      d[static_cast<size_t>(i)] = FData[static_cast<size_t>((int64_t{FOutPoi} + i) % Size())];
    FData.swap(d);
    FOutPoi = 0;
    FInPoi = keep;
  });
}

bool TFifo::PutByte(uint8_t InByte) {
  const int32_t next = FInPoi + 1 == Size() ? 0 : FInPoi + 1;
  // Equal positions mean empty, so a write that would make them equal is refused, and the FIFO
  // stays as it was.
  if (next == FOutPoi) return false;
  FData[static_cast<size_t>(FInPoi)] = InByte;
  FInPoi = next;
  return true;
}

// Stores the byte even when the ring is full, at the price of the oldest one. The result is true
// when a byte was given up, the reverse of PutByte, where true means stored.
bool TFifo::ForceByte(uint8_t InByte) {
  const int32_t next = FInPoi + 1 == Size() ? 0 : FInPoi + 1;
  const bool full = next == FOutPoi;
  if (full) FOutPoi = FOutPoi + 1 == Size() ? 0 : FOutPoi + 1;
  FData[static_cast<size_t>(FInPoi)] = InByte;
  FInPoi = next;
  return full;
}

// Puts a byte in front of the oldest, so the next GetByte returns it. The position moves first and
// the byte is written after, since FOutPoi points at an occupied slot while FInPoi points at a
// free one.
bool TFifo::LoadBack(uint8_t InByte) {
  const int32_t prev = FOutPoi == 0 ? Size() - 1 : FOutPoi - 1;
  if (prev == FInPoi) return false;
  FOutPoi = prev;
  FData[static_cast<size_t>(FOutPoi)] = InByte;
  return true;
}

bool TFifo::GetByte(uint8_t& OutByte) {
  // OutByte is left untouched when there is nothing to read.
  if (FInPoi == FOutPoi) return false;
  OutByte = FData[static_cast<size_t>(FOutPoi)];
  FOutPoi = FOutPoi + 1 == Size() ? 0 : FOutPoi + 1;
  return true;
}

// Looks at a byte without removing it; ix counts from 0 at the oldest. The sum is taken in 64 bits
// so that it can't overflow before the remainder wraps it.
bool TFifo::SenseByte(int32_t ix, uint8_t& OutByte) const {
  if (ix < 0 || ix >= CountBytes()) return false;
  OutByte = FData[static_cast<size_t>((static_cast<int64_t>(FOutPoi) + ix) % Size())];
  return true;
}

// Resets the positions alone; the old bytes stay in storage until they are overwritten.
void TFifo::Clear() { FInPoi = FOutPoi = 0; }

// ---- associative array ---------------------------------------------------------------------

TAssocArray::TAssocArray(TComponent* AOwner) {
  detail::Entry(this, [&] {
    FDataArray.reserve(static_cast<size_t>(FCapacity));
    FKeyArray.reserve(static_cast<size_t>(FCapacity));
    JoinOwner(AOwner);
  });
}

void TAssocArray::Assign(const TPersistent* Source) {
  detail::Entry(this, [&] {
    if (const auto* src = dynamic_cast<const TAssocArray*>(Source)) {
      if (src == this) return;
      // Everything that can run out of memory is copied first and then swapped in, so a failed
      // copy leaves this array as it was. The index is not copied but rebuilt at the next lookup.
      std::vector<Variant> data = src->FDataArray;
      std::vector<std::string> keys = src->FKeyArray;
      std::string id = src->FDataID;
      FDataArray.swap(data);
      FKeyArray.swap(keys);
      FCapacity = NumEntries();
      FGranularity = src->FGranularity;
      FIgnoreCase = src->FIgnoreCase;
      FDataID.swap(id);
      FIndexValid = false;
      return;
    }
    TComponent::Assign(Source);
  });
}

// The stored keys are not rewritten; what changes is the form they are compared in, and with it
// every key of the index.
void TAssocArray::SetIgnoreCase(bool Value) {
  if (Value == FIgnoreCase) return;
  FIgnoreCase = Value;
  FIndexValid = false;
}

// Lower case when case is ignored, otherwise the key itself. Index keys and searched keys both
// have to pass through here to match.
std::string TAssocArray::KeyForm(std::string_view Key) const {
  return FIgnoreCase ? LowerCase(Key) : std::string(Key);
}

// The first entry whose key matches; the index maps the comparison form of
// every key to its first entry and is rebuilt after edits it cannot follow.
int32_t TAssocArray::FindForm(const std::string& Form) const {
  if (!FIndexValid) {
    FIndex.clear();
    FIndexHasDups = false;
    // try_emplace keeps the first position of a form. With case ignored, keys "Ab" and "AB" set
    // through SetKeys both become "ab": the lower position is kept and FIndexHasDups is set, which
    // RemoveKey needs to know.
    for (size_t i = 0; i < FKeyArray.size(); ++i)
      if (!FIndex.try_emplace(KeyForm(FKeyArray[i]), static_cast<int32_t>(i)).second) FIndexHasDups = true;
    // Set last, so that an exception during the rebuild leaves the index marked as unusable.
    FIndexValid = true;
  }
  const auto it = FIndex.find(Form);
  return it == FIndex.end() ? -1 : it->second;
}

int32_t TAssocArray::Find(std::string_view Key) const { return FindForm(KeyForm(Key)); }

void TAssocArray::Grow() {
  // Room for the new entry plus at least one more: 10 entries with a granularity of 5 give 16. The
  // sum is made in 64 bits and then limited to INT32_MAX.
  const auto cap = static_cast<int64_t>(NumEntries()) + 1 + std::max(FGranularity, 1);
  const auto capacity = static_cast<int32_t>(std::min<int64_t>(cap, INT32_MAX));
  FDataArray.reserve(static_cast<size_t>(capacity));
  FKeyArray.reserve(static_cast<size_t>(capacity));
  // Recorded after both reserves have succeeded, so it does not promise room that one of the
  // vectors lacks.
  FCapacity = capacity;
}

// Replaces the value of an existing key or appends a new entry. With case ignored the key is
// stored in lower case, so its original spelling can't be had back later.
void TAssocArray::Add(const std::string& Key, const Variant& Value) {
  detail::Entry(this, [&] {
    const std::string k = KeyForm(Key);
    // This lookup also brings the index up to date, which is why a new entry can be added to it
    // below without a rebuild.
    const int32_t i = FindForm(k);
    if (i >= 0) {
      FDataArray[static_cast<size_t>(i)] = Value;
      return;
    }
    try {
      if (NumEntries() >= FCapacity) Grow();
      FKeyArray.push_back(k);
      FDataArray.push_back(Value);
      FIndex.try_emplace(k, NumEntries() - 1);
    } catch (const std::bad_alloc&) {
      // A key without its value is taken back so that the arrays still pair up. The index may lack
      // the new entry and is therefore rebuilt at the next lookup.
      if (FKeyArray.size() > FDataArray.size()) FKeyArray.pop_back();
      FIndexValid = false;
      throw;
    }
  });
}

bool TAssocArray::Remove(const std::string& Key) {
  return detail::Entry(this, [&] { return RemoveKey(Key); });
}

// Fills the gap with the last entry instead of moving all that follow, so the order of entries
// changes. Removing B from A, B, C, D leaves A, D, C.
bool TAssocArray::RemoveKey(const std::string& Key) {
  const int32_t i = Find(Key);
  if (i < 0) return false;
  // When two keys share a form, removing the first makes another one the first, which the index
  // does not know; it is dropped in that case. Otherwise erasing one form is enough.
  const auto ix = static_cast<size_t>(i);
  // Without keys of equal comparison form the index follows the move.
  if (FIndexHasDups) FIndexValid = false;
  else FIndex.erase(KeyForm(FKeyArray[ix]));
  // The last entry needs no move, and moving it onto itself is avoided. For any other the index
  // has to point the moved key at its new position.
  if (ix + 1 != FKeyArray.size()) {
    FKeyArray[ix] = std::move(FKeyArray.back());
    FDataArray[ix] = std::move(FDataArray.back());
    if (FIndexValid) FIndex[KeyForm(FKeyArray[ix])] = i;
  }
  FKeyArray.pop_back();
  FDataArray.pop_back();
  return true;
}

// A missing key gives Null here, an empty string in ResolveAsString and 0 in the two numeric
// forms.
Variant TAssocArray::Resolve(std::string_view Key) const {
  return detail::Entry(this, [&] {
    const int32_t i = Find(Key);
    return i < 0 ? Variant::Null() : FDataArray[static_cast<size_t>(i)];
  });
}

std::string TAssocArray::ResolveAsString(std::string_view Key) const {
  return detail::Entry(this, [&] {
    const int32_t i = Find(Key);
    return i < 0 ? std::string() : VarToStr(FDataArray[static_cast<size_t>(i)]);
  });
}

double TAssocArray::ResolveAsNumber(std::string_view Key) const {
  return detail::Entry(this, [&] { return AsNumber(Key); });
}

// Numeric types are converted directly and strings are scanned from position 1. Other types, such
// as booleans, dates and Null, give 0 just like a missing key.
double TAssocArray::AsNumber(std::string_view Key) const {
  const int32_t i = Find(Key);
  if (i < 0) return 0;
  const Variant& v = FDataArray[static_cast<size_t>(i)];
  switch (v.VType()) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varShortInt:
    case varByte: case varWord: case varLongWord: case varInt64: case varUInt64:
      return v.AsDouble();
    case varString: case varOleStr: case varUString: {
      int32_t pos = 1;
      return ScanFPNum(v.AsString(), true, 3, pos);
    }
    default:
      return 0;
  }
}

int32_t TAssocArray::ResolveAsInt(std::string_view Key) const {
  return detail::Entry(this, [&] { return AsInt(Key); });
}

// Floating-point values are rounded, not cut off, and strings are read by ScanDecimal. Types
// outside these cases, currency and dates among them, give 0.
int32_t TAssocArray::AsInt(std::string_view Key) const {
  const int32_t i = Find(Key);
  if (i < 0) return 0;
  const Variant& v = FDataArray[static_cast<size_t>(i)];
  switch (v.VType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64:
      return v.AsInteger();
    case varSingle: case varDouble:
      return Round<int32_t>(v.AsDouble());
    case varString: case varOleStr: case varUString: {
      int32_t pos = 1;
      return ScanDecimal(v.AsString(), pos);
    }
    default:
      return 0;
  }
}

// Drops the entries and goes back to the initial room for one granule. The granularity, the case
// setting and the data ID are kept.
void TAssocArray::Clear() {
  detail::Entry(this, [&] {
    FKeyArray.clear();
    FDataArray.clear();
    // Marked before the reserves below, so that a failure there leaves an empty array whose index
    // will be rebuilt.
    FIndexValid = false;
    // The storage for max(1, Granularity) entries is had before the old goes.
    const int32_t capacity = std::max(FGranularity, 1);
    std::vector<std::string> keys;
    std::vector<Variant> data;
    keys.reserve(static_cast<size_t>(capacity));
    data.reserve(static_cast<size_t>(capacity));
    FKeyArray.swap(keys);
    FDataArray.swap(data);
    FCapacity = capacity;
  });
}

std::string TAssocArray::Keys(int32_t ix) const {
  return detail::Entry(this, [&] {
    if (ix < 1 || ix > NumEntries()) return std::string();
    return FKeyArray[static_cast<size_t>(ix - 1)];
  });
}

// Stores the key exactly as given, neither lower-cased nor checked against the others. Two entries
// can thus share a key, and lookups then find the first. An index outside 1..NumEntries() is
// ignored.
void TAssocArray::SetKeys(int32_t ix, const std::string& Key) {
  detail::Entry(this, [&] {
    if (ix < 1 || ix > NumEntries()) return;
    FKeyArray[static_cast<size_t>(ix - 1)] = Key;
    FIndexValid = false;
  });
}

// Outside the range the result is an empty string, not Null as for a missing key in Resolve.
Variant TAssocArray::Values(int32_t ix) const {
  return detail::Entry(this, [&] {
    if (ix < 1 || ix > NumEntries()) return Variant(std::string());
    return FDataArray[static_cast<size_t>(ix - 1)];
  });
}

void TAssocArray::SetValues(int32_t ix, const Variant& Value) {
  detail::Entry(this, [&] {
    if (ix < 1 || ix > NumEntries()) return;
    // The index maps keys to positions, and neither changes here, so it stays valid.
    FDataArray[static_cast<size_t>(ix - 1)] = Value;
  });
}

// ---- XML form ---------------------------------------------------------------------------

namespace {

template <typename T>
std::string ShortestText(T x) {
  char buf[64];
  // to_chars gives the shortest text that reads back as the same value, and it does not depend on
  // the locale.
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// The value's text, or false for types that have none.
bool ValueText(const Variant& v, std::string& out) {
  switch (v.VType()) {
    case varEmpty: case varNull: out.clear(); return true;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64:
      out = v.AsString();
      return true;
    case varBoolean: out = v.AsBoolean() ? "true" : "false"; return true;
    // Narrowed to float first, as the shortest text depends on the type: 0.1f is written as 0.1,
    // while the same value as a double would need many more digits.
    case varSingle: out = ShortestText(static_cast<float>(v.AsDouble())); return true;
    case varDouble: case varDate: out = ShortestText(v.AsDouble()); return true;
    case varCurrency: {
      const int64_t u = v.CurrencyUnits();
      // The magnitude is formed in unsigned arithmetic because the lowest int64_t has no positive
      // counterpart.
      const uint64_t a = u < 0 ? 0 - static_cast<uint64_t>(u) : static_cast<uint64_t>(u);
      std::string frac = std::to_string(a % 10000);
      // Units are ten-thousandths, and the fraction is padded to four digits. -12345 becomes
      // -1.2345 and 50 becomes 0.0050; the sign is written apart so that it survives a whole part
      // of 0.
      out = (u < 0 ? "-" : "") + std::to_string(a / 10000) + "." + std::string(4 - frac.size(), '0') + frac;
      return true;
    }
    case varString: case varOleStr: case varUString: out = v.AsString(); return true;
    default: return false;
  }
}

template <typename T>
bool ParseNumber(std::string_view s, T& v) {
  // from_chars does not accept a leading plus sign, so it is taken off here.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be used up and the value has to fit its type: "12x" fails, and so does
  // "300" for a uint8_t.
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

template <typename T>
bool ParseInto(std::string_view s, Variant& out) {
  T v;
  if (!ParseNumber(s, v)) return false;
  out = Variant(v);
  return true;
}

bool ParseCurrency(std::string_view s, Variant& out) {
  // The sign is set aside and applied to the finished number, as "-0.5" would lose it with a whole
  // part of 0.
  const bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  std::string frac(dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1));
  if (frac.size() > 4 || whole.empty()) return false;
  // Padding on the right turns the digits into ten-thousandths: "1.5" gives the fraction 5000 and
  // 15000 units in all. More than four decimals were refused above.
  frac.append(4 - frac.size(), '0');
  int64_t w = 0, f = 0;
  if (!ParseNumber(whole, w) || w < 0 || !ParseNumber(std::string_view(frac), f) || f < 0) return false;
  // Keeps the units inside int64_t: the limit times 10000 plus 9999 is 9223372036854769999, just
  // below the maximum of 9223372036854775807.
  if (w > 922337203685476) return false;
  const int64_t units = w * 10000 + f;
  out = Variant::Currency(static_cast<double>(neg ? -units : units) / 10000.0);
  return true;
}

// The variant of type code Type written as Text; false when they do not fit.
bool ValueFromText(int32_t Type, std::string_view Text, Variant& out) {
  // The counterpart of ValueText and bound to the same type codes; a type added to one needs its
  // case in the other. Empty and Null are written without text, so any text makes them fail.
  switch (Type) {
    case varEmpty: out = Variant(); return Text.empty();
    case varNull: out = Variant::Null(); return Text.empty();
    case varSmallint: return ParseInto<int16_t>(Text, out);
    case varInteger: return ParseInto<int32_t>(Text, out);
    case varShortInt: return ParseInto<int8_t>(Text, out);
    case varByte: return ParseInto<uint8_t>(Text, out);
    case varWord: return ParseInto<uint16_t>(Text, out);
    case varLongWord: return ParseInto<uint32_t>(Text, out);
    case varInt64: return ParseInto<int64_t>(Text, out);
    case varUInt64: return ParseInto<uint64_t>(Text, out);
    case varSingle: return ParseInto<float>(Text, out);
    case varDouble: return ParseInto<double>(Text, out);
    case varDate: {
      double d;
      if (!ParseNumber(Text, d)) return false;
      out = Variant::DateTime(d);
      return true;
    }
    case varCurrency: return ParseCurrency(Text, out);
    case varBoolean:
      if (SameText(Text, "true")) out = Variant(true);
      else if (SameText(Text, "false")) out = Variant(false);
      else return false;
      return true;
    case varString: out = Variant::AnsiStr(Text); return true;
    case varOleStr: out = Variant::OleStr(Text); return true;
    case varUString: out = Variant(Text); return true;
    default: return false;
  }
}

// Passes over white space and declarations (<?...?>), which the tag reader would
// take for elements without an end; stops before anything else.
void SkipXmlDeclarations(TStream& s) {
  for (;;) {
    uint8_t c = 0;
    do {
      if (s.Read(&c, 1) != 1) return;
    } while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    // Counts how many bytes have been read beyond the white space, so that exactly those can be
    // given back. It becomes 2 if a second byte was read after '<'.
    int64_t back = 1;
    uint8_t next = 0;
    if (c == '<' && s.Read(&next, 1) == 1) back = 2;
    if (back == 1 || next != '?') {
      // Steps back so that the tag reader sees the element from its '<'. The stream must be able
      // to seek.
      s.Seek(-back, soCurrent);
      return;
    }
    // Starts at 0, not at the question mark already read, so "<?>" does not count as a complete
    // declaration.
    uint8_t prev = 0;
    while (s.Read(&c, 1) == 1 && !(prev == '?' && c == '>')) prev = c;
  }
}

}  // namespace

void TAssocArray::WriteToXMLStream(TStream& OutStream, bool CreateHeader, const std::string& DataID) const {
  detail::Entry(this, [&] { WriteXml(OutStream, CreateHeader, DataID); });
}

void TAssocArray::WriteXml(TStream& OutStream, bool CreateHeader, const std::string& DataID) const {
  // All values are turned into text before any output, so a value without a text form throws while
  // the stream is still untouched.
  std::vector<std::string> texts(FDataArray.size());
  for (size_t i = 0; i < FDataArray.size(); ++i)
    if (!ValueText(FDataArray[i], texts[i]))
      throw EQELDStructError(ComponentMessage(
          this, "value of \"" + FKeyArray[i] + "\" (type " + std::to_string(FDataArray[i].VType()) +
                    ") cannot be written"));
  std::string out;
  if (CreateHeader) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  // The entries attribute states the count that ReadXml checks against. Keys, ID and texts are
  // encoded so that markup characters in them do not break the structure.
  out += "<assocarray sig=\"Qelvantor\" vers=\"1.0\" id=\"" + EncodeXMLEntities(DataID) + "\" entries=\"" +
         std::to_string(FDataArray.size()) + "\">\r\n";
  for (size_t i = 0; i < FDataArray.size(); ++i) {
    out += "  <entry key=\"" + EncodeXMLEntities(FKeyArray[i]) + "\" type=\"" +
           std::to_string(FDataArray[i].VType()) + "\">" + EncodeXMLEntities(texts[i]) + "</entry>\r\n";
  }
  out += "</assocarray>\r\n";
  WriteStringStream(OutStream, out);
}

bool TAssocArray::ReadFromXMLStream(TStream& InStream, const std::string& DataID) {
  return detail::Entry(this, [&] { return ReadXml(InStream, DataID); });
}

// Reads into local vectors and swaps them in at the very end, so every return of false leaves the
// array as it was, though the stream has moved on.
bool TAssocArray::ReadXml(TStream& InStream, const std::string& DataID) {
  static constexpr std::string_view kRoot[] = {"assocarray", ""};
  static constexpr std::string_view kItems[] = {"entry", ""};
  std::string attribs, content;
  bool complete = false;
  // Passes over elements until the root name and DataID both match; reaching the end of the stream
  // without a match is a failure.
  for (;;) {
    SkipXmlDeclarations(InStream);
    const int32_t ix = ReadNextTagInStream(InStream, kRoot, attribs, content, complete);
    if (ix == 0 && detail::XmlRootMatches(attribs, DataID)) break;
    if (InStream.Position() >= InStream.Size()) return false;
  }
  if (!complete) return false;  // cut off by the end of the stream
  const std::string count = ScanForXMLAttrib(attribs, "entries");
  std::vector<std::string> keys;
  std::vector<Variant> values;
  std::string a, text;
  // at is a position counted from 1, hence the -1 for find. The loop ends when no '<' is left, and
  // elements other than entry are skipped.
  for (int32_t at = 1; content.find('<', static_cast<size_t>(at - 1)) != std::string::npos;) {
    const int32_t ix = ReadNextTagInString(content, at, kItems, a, text, complete);
    if (!complete) return false;
    if (ix != 0) continue;
    int32_t type = -1;
    const std::string typeText = ScanForXMLAttrib(a, "type");
    Variant v;
    // One bad entry rejects the whole document, be it a missing type, an unknown code or a text
    // that does not fit the type.
    if (!ParseNumber(std::string_view(typeText), type) || !ValueFromText(type, text, v)) return false;
    keys.push_back(ScanForXMLAttrib(a, "key"));
    values.push_back(std::move(v));
  }
  // The count is compared as text, so "02" does not match two entries. A document without the
  // attribute is accepted.
  if (!count.empty() && count != std::to_string(keys.size())) return false;
  std::string id = DataID;
  FKeyArray.swap(keys);
  FDataArray.swap(values);
  FCapacity = std::max(std::max(FGranularity, 1), NumEntries());
  FDataID.swap(id);
  // Keys come in as written, without KeyForm, so they may repeat or differ in case; the rebuild at
  // the next lookup sorts that out.
  FIndexValid = false;
  return true;
}

int32_t TAssocArray::AddXMLAttributes(std::string_view Attributes) {
  return detail::Entry(this, [&] { return AddAttributes(Attributes); });
}

// Splits name="value" or name=value pairs, separated by spaces. All are parsed before the first is
// added, so -1 for malformed text means that nothing was changed.
int32_t TAssocArray::AddAttributes(std::string_view Attributes) {
  std::vector<std::pair<std::string, std::string>> items;
  size_t i = 0;
  const size_t n = Attributes.size();
  for (;;) {
    while (i < n && Attributes[i] == ' ') ++i;
    if (i >= n) break;
    const size_t eq = Attributes.find('=', i);
    if (eq == std::string_view::npos) return -1;
    const std::string name = Trim(Attributes.substr(i, eq - i));
    // Spaces next to the name have been trimmed, so one left inside means a stray word, as in a
    // b="1", and is refused.
    if (name.empty() || name.find_first_of(" \"") != std::string::npos) return -1;
    i = eq + 1;
    std::string_view value;
    if (i < n && Attributes[i] == '"') {
      const size_t close = Attributes.find('"', i + 1);
      if (close == std::string_view::npos) return -1;
      value = Attributes.substr(i + 1, close - i - 1);
      i = close + 1;
      // A closing quote must be followed by a space or the end, so a="1"b="2" is refused.
      if (i < n && Attributes[i] != ' ') return -1;
    } else {
      const size_t end = std::min(Attributes.find(' ', i), n);
      value = Attributes.substr(i, end - i);
      // An unquoted value may not be empty, which also rules out a space after the equals sign. An
      // empty value can be given as a="".
      if (value.empty() || value.find_first_of("=\"") != std::string_view::npos) return -1;
      i = end;
    }
    // Entities are decoded after the split, so an encoded quote inside a value does not end it.
    items.emplace_back(name, DecodeXMLEntities(value));
  }
  // Add replaces the value of a known key, so the last of several equal names wins. The result
  // counts the pairs read, repeats included.
  for (const auto& [k, v] : items) Add(k, Variant(v));
  return static_cast<int32_t>(items.size());
}

}  // namespace qel
