// Variant: the platform's dynamically typed value, as the data-access framework and
// the engine's typed values exchange it. Its kind is an OLE Automation VARTYPE
// code, plus 256 for an 8-bit (UTF-8) string and 258 for a UTF-16 string, so a
// kind code reads the same as on the original platform. Two array kinds exist: an
// array of variants (varArray | varVariant: multi-field key values, FieldValues of
// several fields) and an array of bytes (varArray | varByte: the value of a bytes
// or BLOB field). Arrays count their items from 0.
//
// Conversions between kinds live in VariantConvert.h.
//
// A plain value type: copies are independent. Not thread-safe beyond that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtl {

enum TVarType : std::uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varUString = 0x0102,
  varArray = 0x2000,
  varByRef = 0x4000,
};

class Variant {
 public:
  // An empty variant (varEmpty).
  Variant() = default;

  static Variant Null() { return Variant(varNull); }
  static Variant FromShortInt(std::int8_t v) { return Integer(varShortInt, v); }
  static Variant FromSmallint(std::int16_t v) { return Integer(varSmallint, v); }
  static Variant FromInteger(std::int32_t v) { return Integer(varInteger, v); }
  static Variant FromInt64(std::int64_t v) { return Integer(varInt64, v); }
  static Variant FromByte(std::uint8_t v) { return Integer(varByte, v); }
  static Variant FromWord(std::uint16_t v) { return Integer(varWord, v); }
  static Variant FromLongWord(std::uint32_t v) { return Integer(varLongWord, v); }
  static Variant FromBoolean(bool v) { return Integer(varBoolean, v ? 1 : 0); }
  static Variant FromSingle(float v) { return Float(varSingle, v); }
  static Variant FromDouble(double v) { return Float(varDouble, v); }
  // A currency amount, kept as a double as the engine keeps it.
  static Variant FromCurrency(double v) { return Float(varCurrency, v); }
  // A date-time double (days from 1899-12-30).
  static Variant FromDate(double v) { return Float(varDate, v); }
  static Variant FromString(std::string v) {
    Variant r(varString);
    r.text_ = std::move(v);
    return r;
  }
  static Variant FromOleStr(std::u16string v) { return Wide(varOleStr, std::move(v)); }
  static Variant FromUString(std::u16string v) { return Wide(varUString, std::move(v)); }
  // An array of variants (varArray | varVariant).
  static Variant Array(std::vector<Variant> Items) {
    Variant r(static_cast<std::uint16_t>(varArray | varVariant));
    r.items_ = std::move(Items);
    return r;
  }
  // An array of bytes (varArray | varByte); the bytes are kept as they are.
  static Variant FromBytes(std::string Bytes) {
    Variant r(static_cast<std::uint16_t>(varArray | varByte));
    r.text_ = std::move(Bytes);
    return r;
  }

  std::uint16_t VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsArray() const { return (type_ & varArray) != 0; }
  bool IsByteArray() const { return type_ == (varArray | varByte); }
  bool IsVariantArray() const { return type_ == (varArray | varVariant); }

  // The value of an integer or boolean kind (a boolean is 0 or 1).
  std::int64_t IntegerValue() const { return integer_; }
  // The value of a float, currency or date kind.
  double FloatValue() const { return float_; }
  bool BooleanValue() const { return integer_ != 0; }
  // The text of varString.
  const std::string& StringValue() const { return text_; }
  // The text of varOleStr and varUString.
  const std::u16string& WideValue() const { return wide_; }
  // The items of an array of variants.
  const std::vector<Variant>& Items() const { return items_; }
  std::vector<Variant>& Items() { return items_; }
  // The bytes of an array of bytes.
  const std::string& BytesValue() const { return text_; }

 private:
  explicit Variant(std::uint16_t type) : type_(type) {}
  static Variant Integer(std::uint16_t type, std::int64_t v) {
    Variant r(type);
    r.integer_ = v;
    return r;
  }
  static Variant Float(std::uint16_t type, double v) {
    Variant r(type);
    r.float_ = v;
    return r;
  }
  static Variant Wide(std::uint16_t type, std::u16string v) {
    Variant r(type);
    r.wide_ = std::move(v);
    return r;
  }

  std::uint16_t type_ = varEmpty;
  std::int64_t integer_ = 0;
  double float_ = 0;
  std::string text_;
  std::u16string wide_;
  std::vector<Variant> items_;
};

}  // namespace rtl
