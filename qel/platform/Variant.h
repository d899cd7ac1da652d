// A tagged value with the standard variant type codes, because the codes are
// printed in texts.  Arrays are one-dimensional with a low bound, and elements
// may themselves be arrays (arrays of arrays).
//
// Threads: plain values; one owner at a time while written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/platform/Exceptions.h"

namespace qel {

enum : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varUInt64 = 0x0015,
  varString = 0x0100,   // 8-bit string
  varUString = 0x0102,  // the native string
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

// Conversions that cannot be made raise EVariantError.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

class Variant {
 public:
  Variant() = default;
  Variant(bool v) : FType(varBoolean), FInt(v ? 1 : 0) {}
  Variant(int8_t v) : FType(varShortInt), FInt(v) {}
  Variant(uint8_t v) : FType(varByte), FInt(v) {}
  Variant(int16_t v) : FType(varSmallint), FInt(v) {}
  Variant(uint16_t v) : FType(varWord), FInt(v) {}
  Variant(int32_t v) : FType(varInteger), FInt(v) {}
  Variant(uint32_t v) : FType(varLongWord), FInt(v) {}
  Variant(int64_t v) : FType(varInt64), FInt(v) {}
  Variant(uint64_t v) : FType(varUInt64), FInt(static_cast<int64_t>(v)) {}
  Variant(float v) : FType(varSingle), FFloat(v) {}
  Variant(double v) : FType(varDouble), FFloat(v) {}
  Variant(const char* v) : FType(varUString), FStr(std::make_shared<std::string>(v)) {}
  Variant(std::string_view v) : FType(varUString), FStr(std::make_shared<std::string>(v)) {}
  Variant(const std::string& v) : FType(varUString), FStr(std::make_shared<std::string>(v)) {}

  static Variant Null();
  static Variant Currency(double value);  // stored in units of 1/10000
  static Variant DateTime(double value);
  static Variant OleStr(std::string_view value);
  static Variant AnsiStr(std::string_view value);
  static Variant Error(int32_t code);
  // An array with bounds low..high of empty elements (high < low: no elements).
  static Variant Array(int32_t low, int32_t high);
  static Variant Array(int32_t low, std::vector<Variant> items);

  uint16_t VType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  bool IsArray() const { return (FType & varArray) != 0; }
  bool IsString() const;
  bool IsOrdinal() const;
  bool IsFloat() const;
  bool IsNumeric() const { return IsOrdinal() || IsFloat(); }

  // Array access; bounds outside the array raise EVariantError
  // "Variant array index out of bounds".
  int32_t LowBound() const;
  int32_t HighBound() const;
  const Variant& operator[](int32_t index) const;
  Variant& operator[](int32_t index);

  // Conversions.  Strings convert to numbers through the text ('.' decimal
  // separator); Null and non-numeric texts raise EVariantError.
  int64_t AsInt64() const;
  int32_t AsInteger() const;
  double AsDouble() const;
  bool AsBoolean() const;
  // Text form: numbers as FloatToStr/IntToStr give them, Booleans "True"/"False",
  // Empty "", Null raises, arrays raise.
  std::string AsString() const;
  // Currency in units of 1/10000.
  int64_t CurrencyUnits() const { return FInt; }

 private:
  uint16_t FType = varEmpty;
  int64_t FInt = 0;
  double FFloat = 0;
  std::shared_ptr<std::string> FStr;
  struct ArrayData {
    int32_t Low = 0;
    std::vector<Variant> Items;
  };
  std::shared_ptr<ArrayData> FArr;
  void Unshare();
};

inline uint16_t VarType(const Variant& v) { return v.VType(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline int32_t VarArrayLowBound(const Variant& v) { return v.LowBound(); }
inline int32_t VarArrayHighBound(const Variant& v) { return v.HighBound(); }
std::string VarToStr(const Variant& v);  // Null gives ""

}  // namespace qel
