/*
 * Builds tagged values and converts them between types. The tag decides which member holds the
 * value: FInt for ordinals, currency and error codes, FFloat for the other numbers, FStr for text
 * and FArr for arrays. AsInteger narrows the result of AsInt64, and AsBoolean falls back on
 * AsDouble. Copies of an array share its elements until one copy is indexed through the non-const
 * operator, which calls Unshare first.
 */
#include "qel/platform/Variant.h"

#include <cmath>

#include "qel/platform/SysUtils.h"

namespace qel {

Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::Currency(double value) {
  Variant v;
  v.FType = varCurrency;
  // Rounds to whole units, as a plain cast would cut off the fraction: 1.23456 becomes 12345.6 and
  // is stored as 12346.
  v.FInt = static_cast<int64_t>(std::nearbyint(value * 10000.0));
  return v;
}

Variant Variant::DateTime(double value) {
  Variant v(value);
  v.FType = varDate;
  return v;
}

Variant Variant::OleStr(std::string_view value) {
  Variant v(value);
  v.FType = varOleStr;
  return v;
}

Variant Variant::AnsiStr(std::string_view value) {
  Variant v(value);
  v.FType = varString;
  return v;
}

Variant Variant::Error(int32_t code) {
  Variant v;
  v.FType = varError;
  v.FInt = code;
  return v;
}

Variant Variant::Array(int32_t low, int32_t high) {
  Variant v;
  v.FType = varArray | varVariant;
  v.FArr = std::make_shared<ArrayData>();
  v.FArr->Low = low;
  // The span is computed in 64 bits because high - low can overflow 32. Bounds -1..1 give 3
  // elements; with high below low the array stays empty and HighBound returns low - 1.
  if (high >= low) v.FArr->Items.resize(static_cast<size_t>(static_cast<int64_t>(high) - low + 1));
  return v;
}

Variant Variant::Array(int32_t low, std::vector<Variant> items) {
  Variant v;
  v.FType = varArray | varVariant;
  v.FArr = std::make_shared<ArrayData>();
  v.FArr->Low = low;
  v.FArr->Items = std::move(items);
  return v;
}

bool Variant::IsString() const {
  const uint16_t t = FType & varTypeMask;
  return !IsArray() && (t == varOleStr || t == varString || t == varUString);
}

bool Variant::IsOrdinal() const {
  switch (FType) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

// Currency counts as a float although its value lies in FInt, so the conversions must handle
// varCurrency before they read FFloat.
bool Variant::IsFloat() const {
  return FType == varSingle || FType == varDouble || FType == varCurrency || FType == varDate;
}

int32_t Variant::LowBound() const {
  if (!FArr) throw EVariantError("Variant is not an array");
  return FArr->Low;
}

int32_t Variant::HighBound() const {
  if (!FArr) throw EVariantError("Variant is not an array");
  return static_cast<int32_t>(FArr->Low + static_cast<int64_t>(FArr->Items.size()) - 1);
}

const Variant& Variant::operator[](int32_t index) const {
  if (!FArr) throw EVariantError("Variant is not an array");
  const int64_t k = static_cast<int64_t>(index) - FArr->Low;
  if (k < 0 || k >= static_cast<int64_t>(FArr->Items.size()))
    throw EVariantError("Variant array index out of bounds");
  return FArr->Items[static_cast<size_t>(k)];
}

void Variant::Unshare() {
  // Copies one level only: nested arrays stay shared until they are indexed themselves. In v[1][2]
  // = x the outer array is separated first, then the inner one. Reading through a non-const
  // Variant also triggers the copy.
  if (FArr && FArr.use_count() > 1) FArr = std::make_shared<ArrayData>(*FArr);
}

Variant& Variant::operator[](int32_t index) {
  if (!FArr) throw EVariantError("Variant is not an array");
  Unshare();
  const int64_t k = static_cast<int64_t>(index) - FArr->Low;
  if (k < 0 || k >= static_cast<int64_t>(FArr->Items.size()))
    throw EVariantError("Variant array index out of bounds");
  return FArr->Items[static_cast<size_t>(k)];
}

namespace {
[[noreturn]] void CannotConvert(uint16_t from, const char* to) {
  throw EVariantError("Could not convert variant of type (" + std::to_string(from) + ") into type (" + to + ")");
}
}  // namespace

int64_t Variant::AsInt64() const {
  if (IsOrdinal()) return FInt;
  if (FType == varCurrency) return static_cast<int64_t>(std::nearbyint(static_cast<double>(FInt) / 10000.0));
  if (IsFloat()) {
    // The limit lies just below 2^63, about 9.22e18, since casting a double outside the range of
    // int64_t is undefined. In the default rounding mode halves go to the even number: 2.5 gives
    // 2, 3.5 gives 4.
    if (!std::isfinite(FFloat) || std::fabs(FFloat) >= 9.2e18) CannotConvert(FType, "Int64");
    return static_cast<int64_t>(std::nearbyint(FFloat));
  }
  if (FType == varEmpty) return 0;
  if (IsString()) {
    int64_t v;
    // Integers are tried first because a double holds only 53 bits: 9007199254740993 would come
    // back as 9007199254740992.
    if (TryStrToInt64(*FStr, v)) return v;
    double d;
    if (TryStrToFloat(*FStr, d, '.') && std::fabs(d) < 9.2e18) return static_cast<int64_t>(std::nearbyint(d));
  }
  CannotConvert(FType, "Int64");
}

int32_t Variant::AsInteger() const {
  const int64_t v = AsInt64();
  if (v < INT32_MIN || v > INT32_MAX) CannotConvert(FType, "Integer");
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  // Must precede the ordinal case: FInt holds the bits as signed, so 2^64 - 1 would otherwise
  // convert to -1.
  if (FType == varUInt64) return static_cast<double>(static_cast<uint64_t>(FInt));
  if (IsOrdinal()) return static_cast<double>(FInt);
  if (FType == varCurrency) return static_cast<double>(FInt) / 10000.0;
  if (IsFloat()) return FFloat;
  if (FType == varEmpty) return 0;
  if (IsString()) {
    double d;
    if (TryStrToFloat(*FStr, d, '.')) return d;
  }
  CannotConvert(FType, "Double");
}

bool Variant::AsBoolean() const {
  if (FType == varBoolean) return FInt != 0;
  if (IsString()) {
    if (SameText(*FStr, "true")) return true;
    if (SameText(*FStr, "false")) return false;
  }
  if (FType == varEmpty) return false;
  // Other texts must be numbers, so "0" is false and "2" true; Null and arrays raise from
  // AsDouble.
  return AsDouble() != 0;
}

std::string Variant::AsString() const {
  // Boolean and UInt64 are ordinals too, and need their own cases ahead of the general IsOrdinal
  // branch, which prints FInt as a signed number.
  switch (FType) {
    case varEmpty: return {};
    case varBoolean: return FInt ? "True" : "False";
    case varUInt64: return std::to_string(static_cast<uint64_t>(FInt));
    case varCurrency: return FloatToStr(static_cast<double>(FInt) / 10000.0);
    case varDate: return DateTimeToStr(FFloat);
    case varSingle: return FloatToStr(static_cast<double>(static_cast<float>(FFloat)));
    case varDouble: return FloatToStr(FFloat);
    default: break;
  }
  if (IsOrdinal()) return std::to_string(FInt);
  if (IsString()) return *FStr;
  if (FType == varError) return "Error " + std::to_string(FInt);
  CannotConvert(FType, "String");
}

std::string VarToStr(const Variant& v) { return v.IsNull() ? std::string() : v.AsString(); }

}  // namespace qel
