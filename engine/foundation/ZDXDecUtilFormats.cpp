/*
 * Implements the format objects and the registry behind BinaryToFormat and FormatToBinary. Each
 * format class has one object, made by Singleton on its first Class() call. The registry is built
 * on first use and maps a numeric id to those objects. Both conversions measure the input, find
 * the class (an unknown id raises EStringFormat) and check the input with IsValid. BinaryToFormat
 * then calls StrTo (bytes to text) and FormatToBinary calls ToStr (text to bytes). MIME Base 64
 * works from its alphabet and a 256-entry reverse table built at compile time.
 */
#include "engine/foundation/ZDXDecUtilFormats.h"

#include <cstring>
#include <vector>

#include "engine/foundation/ZDXDecUtil.h"
#include "platform/rtl/Format.h"

// The id that -1 resolves to in FindStringFormat; it equals TStringFormat_MIME64::Format().
std::int32_t DefaultStringFormat = 4196;

namespace {

// Len < 0 stands for a zero-terminated Value; a null Value has no bytes.
std::int32_t MeasuredLength(const char* Value, std::int32_t Len) {
  if (Value == nullptr) return 0;
  if (Len < 0) {
    const std::size_t n = std::strlen(Value);
    // Clamped so that the length fits the 32-bit lengths of the API.
    return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(n);
  }
  return Len;
}

// 65 characters: the 64 code characters, then "=" at index kMIME64Pad.
constexpr char kMIME64Table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr int kMIME64Pad = 64;

// The 6-bit value of each character of the MIME Base 64 table, kMIME64Pad for "=",
// -1 for every other character.
struct TMIME64Decode {
  std::int8_t Value[256];
  // Value() zero-fills the array, as constexpr construction requires; e.g. 'A' maps to 0, '/' to
  // 63 and '=' to 64.
  constexpr TMIME64Decode() : Value() {
    for (auto& v : Value) v = -1;
    for (int i = 0; i <= kMIME64Pad; ++i)
      Value[static_cast<unsigned char>(kMIME64Table[i])] = static_cast<std::int8_t>(i);
  }
};
constexpr TMIME64Decode kMIME64Decode;

struct TRegistry {
  std::vector<TStringFormatClass> Classes;
  TRegistry() {
    Add({TStringFormat::Class(), TStringFormat_HEX::Class(), TStringFormat_HEXL::Class(),
         TStringFormat_MIME64::Class(), TStringFormat_UU::Class(), TStringFormat_XX::Class()});
  }
  void Add(std::initializer_list<TStringFormatClass> List) {
    for (TStringFormatClass cls : List) {
      // -1 is passed over because FindStringFormat reads -1 as the default id.
      if (cls == nullptr || cls->Format() == -1) continue;
      bool replaced = false;
      for (auto& entry : Classes) {
        if (entry->Format() == cls->Format()) {
          // Replaces in place, so the class keeps the registry slot of the one it displaces; ids
          // stay unique, and FindStringFormat's first match is the only one.
          entry = cls;
          replaced = true;
          break;
        }
      }
      if (!replaced) Classes.push_back(cls);
    }
  }
};

TRegistry& FormatRegistry() {
  static TRegistry registry;
  return registry;
}

// The one object of each format class.
template <class T>
const T* Singleton() {
  // The derived type reaches the protected constructor; the function-local static is built once on
  // first call.
  struct TInstance : T {
    TInstance() {}
  };
  static const TInstance instance;
  return &instance;
}

}  // namespace

// --- TStringFormat -------------------------------------------------------------------

TStringFormatClass TStringFormat::Class() {
  return Singleton<TStringFormat>();
}

std::string TStringFormat::ToStr(const char* Value, std::int32_t Len) const {
  return std::string(Value != nullptr ? Value : "",
                     static_cast<std::size_t>(MeasuredLength(Value, Len)));
}

std::string TStringFormat::StrTo(const char* Value, std::int32_t Len) const {
  // The qualified call skips virtual dispatch, so a subclass's ToStr never changes the plain copy
  // done here.
  return TStringFormat::ToStr(Value, Len);
}

std::string TStringFormat::Name() const {
  if (this == TStringFormat::Class()) return "copy Input to Output";
  const std::string name = ClassName();
  const auto underscore = name.find('_');
  return underscore == std::string::npos ? name : name.substr(underscore + 1);
}

// The plain copy accepts every input.
bool TStringFormat::IsValid(const char*, std::int32_t, bool) const {
  return true;
}

// --- Hexadecimal ---------------------------------------------------------------------

TStringFormatClass TStringFormat_HEX::Class() {
  return Singleton<TStringFormat_HEX>();
}

std::string TStringFormat_HEX::ToStr(const char* Value, std::int32_t Len) const {
  if (MeasuredLength(Value, Len) == 0) return {};
  CharTable();
  return {};
}

std::string TStringFormat_HEX::StrTo(const char* Value, std::int32_t Len) const {
  if (MeasuredLength(Value, Len) == 0) return {};
  CharTable();
  return {};
}

bool TStringFormat_HEX::IsValid(const char* Value, std::int32_t Len, bool ToStr) const {
  if (!ToStr) return true;
  // MIME Base 64 inherits this check with its own table, so FormatToBinary refuses text with line
  // breaks or blanks (and zero bytes, which CharTableIndex answers -1 for), although ToStr alone
  // would skip them.
  const char* table = CharTable();
  const std::int32_t n = MeasuredLength(Value, Len);
  for (std::int32_t i = 0; i < n; ++i) {
    if (CharTableIndex(Value[i], table) < 0) return false;
  }
  return true;
}

const char* TStringFormat_HEX::CharTable() const {
  throw rtl::Exception("Not Implemented 2");
}

TStringFormatClass TStringFormat_HEXL::Class() {
  return Singleton<TStringFormat_HEXL>();
}

const char* TStringFormat_HEXL::CharTable() const {
  throw rtl::Exception("Not implemented 3");
}

// --- MIME Base 64 --------------------------------------------------------------------

const TStringFormat_MIME64* TStringFormat_MIME64::Class() {
  return Singleton<TStringFormat_MIME64>();
}

const char* TStringFormat_MIME64::CharTable() const {
  return kMIME64Table;
}

std::string TStringFormat_MIME64::StrTo(const char* Value, std::int32_t Len) const {
  const std::int32_t n = MeasuredLength(Value, Len);
  if (n <= 0) return {};
  const auto* in = reinterpret_cast<const std::uint8_t*>(Value);
  std::string out;
  // 64-bit arithmetic: near the largest length, n + 2 and i + 3 would overflow.
  out.reserve((static_cast<std::size_t>(n) + 2) / 3 * 4);
  // Each group of 3 bytes gives 4 characters; for "Ma" (n = 2) the group is 0x4D6100, and its
  // 6-bit fields 19, 22 and 4 give "TWE" plus "=".
  for (std::int64_t i = 0; i < n; i += 3) {
    const std::int64_t left = n - i;
    const std::uint32_t group = (static_cast<std::uint32_t>(in[i]) << 16) |
                                (left > 1 ? static_cast<std::uint32_t>(in[i + 1]) << 8 : 0u) |
                                (left > 2 ? static_cast<std::uint32_t>(in[i + 2]) : 0u);
    out += kMIME64Table[(group >> 18) & 63];
    out += kMIME64Table[(group >> 12) & 63];
    out += left > 1 ? kMIME64Table[(group >> 6) & 63] : '=';
    out += left > 2 ? kMIME64Table[group & 63] : '=';
  }
  return out;
}

std::string TStringFormat_MIME64::ToStr(const char* Value, std::int32_t Len) const {
  const std::int32_t n = MeasuredLength(Value, Len);
  if (n <= 0) return {};
  // Only characters of the table count: the expected length is taken from them alone,
  // so text with line breaks or blanks decodes to its data without trailing zero bytes.
  std::vector<std::int8_t> codes;
  codes.reserve(static_cast<std::size_t>(n) + 3);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int8_t code = kMIME64Decode.Value[static_cast<unsigned char>(Value[i])];
    if (code >= 0) codes.push_back(code);
  }
  while (codes.size() % 4 != 0) codes.push_back(kMIME64Pad);
  // Three bytes per group, less one for each pad; "TWE" becomes "TWE=", so owed = 3 - 1 = 2 and
  // the result is "Ma".
  std::int64_t owed = static_cast<std::int64_t>(codes.size()) / 4 * 3;
  for (const std::int8_t code : codes) {
    if (code == kMIME64Pad) --owed;
  }
  std::string out;
  out.reserve(owed > 0 ? static_cast<std::size_t>(owed) : 0);
  for (std::size_t i = 0; owed > 0 && i < codes.size(); i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::int8_t code = codes[i + k];
      // A pad adds six zero bits, so the group keeps its alignment.
      group = (group << 6) | (code == kMIME64Pad ? 0u : static_cast<std::uint32_t>(code));
    }
    const char bytes[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                           static_cast<char>(group)};
    // Only the bytes still owed are kept, so the last group adds 1, 2 or 3 bytes.
    out.append(bytes, static_cast<std::size_t>(owed < 3 ? owed : 3));
    owed -= 3;
  }
  return out;
}

// --- UU and XX -----------------------------------------------------------------------

TStringFormatClass TStringFormat_UU::Class() {
  return Singleton<TStringFormat_UU>();
}

std::string TStringFormat_UU::ToStr(const char* Value, std::int32_t Len) const {
  if (MeasuredLength(Value, Len) == 0) return {};
  CharTable();
  return {};
}

std::string TStringFormat_UU::StrTo(const char* Value, std::int32_t Len) const {
  if (MeasuredLength(Value, Len) == 0) return {};
  CharTable();
  return {};
}

bool TStringFormat_UU::IsValid(const char*, std::int32_t, bool ToStr) const {
  if (!ToStr) return true;
  CharTable();
  return false;
}

const char* TStringFormat_UU::CharTable() const {
  throw rtl::Exception("Not implemented 5");
}

TStringFormatClass TStringFormat_XX::Class() {
  return Singleton<TStringFormat_XX>();
}

const char* TStringFormat_XX::CharTable() const {
  throw rtl::Exception("Not implemented 6");
}

// --- Registry and conversions ----------------------------------------------------------

TStringFormatClass FindStringFormat(std::int32_t Format) {
  // -1 resolves to DefaultStringFormat before the search.
  if (Format == -1) Format = DefaultStringFormat;
  for (TStringFormatClass cls : FormatRegistry().Classes) {
    if (cls->Format() == Format) return cls;
  }
  return nullptr;
}

void AddStringFormatClasses(std::initializer_list<TStringFormatClass> Classes) {
  FormatRegistry().Add(Classes);
}

namespace {

TStringFormatClass FormatClassOrRaise(std::int32_t Format) {
  TStringFormatClass cls = FindStringFormat(Format);
  if (cls == nullptr)
    throw EStringFormat(rtl::Format("String Format \"%d\" not exists.", {Format}));
  return cls;
}

}  // namespace

std::string BinaryToFormat(const void* Value, std::int32_t Len, std::int32_t Format) {
  const auto* text = static_cast<const char*>(Value);
  // Format 0 answers empty without a registry lookup.
  if (text == nullptr || Format == 0) return {};
  // With Len < 0, binary input ends at its first zero byte.
  Len = MeasuredLength(text, Len);
  if (Len <= 0) return {};
  TStringFormatClass cls = FormatClassOrRaise(Format);
  // false asks whether the bytes may go through StrTo, the bytes-to-text direction.
  if (!cls->IsValid(text, Len, false))
    throw EStringFormat(rtl::Format("Input can not be convert to %s Format.", {cls->Name()}));
  return cls->StrTo(text, Len);
}

std::string FormatToBinary(const void* Value, std::int32_t Len, std::int32_t Format) {
  const auto* text = static_cast<const char*>(Value);
  if (text == nullptr || Format == 0) return {};
  Len = MeasuredLength(text, Len);
  if (Len <= 0) return {};
  TStringFormatClass cls = FormatClassOrRaise(Format);
  // true checks the text for ToStr, the text-to-bytes direction.
  if (!cls->IsValid(text, Len, true))
    throw EStringFormat(rtl::Format("Input is not an valid %s Format.", {cls->Name()}));
  return cls->ToStr(text, Len);
}
