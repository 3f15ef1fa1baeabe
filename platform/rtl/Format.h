// Checked formatting of message texts.
//
// Understands "%s" (text), "%d" (signed integer of any width), "%u", "%x"/"%X",
// "%f"/"%g"/"%e" with optional flags ('-' left-aligns, '0' zero-pads), width and
// precision ("%.5d" zero-pads to five digits, "%5d" pads with blanks), and "%%".
// Unlike printf it knows the kind of every argument: a placeholder without an
// argument, an argument of the wrong kind, or an unknown conversion throws
// EFormatError, never undefined behaviour. Locale-free.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rtl/Exception.h"

namespace rtl {

class EFormatError : public Exception {
 public:
  using Exception::Exception;
};

// One argument of Format: an integer, a floating-point number or a text.
class FormatArg {
 public:
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FormatArg(T v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(bool v) : value_(static_cast<std::int64_t>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(long double v) : value_(static_cast<double>(v)) {}
  FormatArg(const char* v) : value_(std::string(v ? v : "")) {}
  FormatArg(std::string v) : value_(std::move(v)) {}
  FormatArg(std::string_view v) : value_(std::string(v)) {}

  const std::int64_t* AsInteger() const { return std::get_if<std::int64_t>(&value_); }
  const double* AsFloat() const { return std::get_if<double>(&value_); }
  const std::string* AsText() const { return std::get_if<std::string>(&value_); }

 private:
  std::variant<std::int64_t, double, std::string> value_;
};

using FormatArgs = std::vector<FormatArg>;

// Formats `pattern` with `args`; throws EFormatError as described above.
// Arguments left over after the last placeholder are ignored.
std::string Format(std::string_view pattern, const FormatArgs& args);

}  // namespace rtl
