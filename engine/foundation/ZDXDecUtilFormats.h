// String formats: the binary-to-text codings of the cipher library, registered by a
// numeric format id, and BinaryToFormat / FormatToBinary, which pick a format by id.
//
// A format is one immutable object per format class (Class() answers it); its
// operations read no state. Working formats are the plain copy (id 1) and MIME Base 64
// (id 4196, RFC 2045 alphabet with "=" padding, one line without line breaks). The
// hexadecimal, UU and XX formats are registered with their names and ids, but have no
// character tables: converting a non-empty input through them raises.
//
// Thread safety: the format objects are immutable. The registry is filled on first use
// and changed only by AddStringFormatClasses, which must run before other threads use
// the registry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/rtl/Exception.h"

// Errors of the string formats.
class EStringFormat : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

class TStringFormat;
// A format class, as the registry and the callers pass it around.
using TStringFormatClass = const TStringFormat*;

// The plain copy format and the root of the format classes. Len < 0 in ToStr and StrTo
// means that Value is zero-terminated.
class TStringFormat {
 public:
  virtual ~TStringFormat() = default;
  TStringFormat(const TStringFormat&) = delete;
  TStringFormat& operator=(const TStringFormat&) = delete;

  static TStringFormatClass Class();

  // Text in this format -> binary bytes.
  virtual std::string ToStr(const char* Value, std::int32_t Len) const;
  // Binary bytes -> text in this format.
  virtual std::string StrTo(const char* Value, std::int32_t Len) const;
  // The user-facing name ("copy Input to Output"; a subclass without a name of its own
  // answers its class name after the first "_").
  virtual std::string Name() const;
  // The format id.
  virtual std::int32_t Format() const { return 1; }
  // Whether Value may be converted by ToStr (ToStr true) or by StrTo (ToStr false).
  virtual bool IsValid(const char* Value, std::int32_t Len, bool ToStr) const;

  virtual const char* ClassName() const { return "TStringFormat"; }

 protected:
  TStringFormat() = default;
};

class TStringFormat_HEX : public TStringFormat {
 public:
  static TStringFormatClass Class();
  std::string ToStr(const char* Value, std::int32_t Len) const override;
  std::string StrTo(const char* Value, std::int32_t Len) const override;
  std::string Name() const override { return "Hexadecimal"; }
  std::int32_t Format() const override { return 16; }
  // True for StrTo; for ToStr true exactly when every character is in CharTable().
  bool IsValid(const char* Value, std::int32_t Len, bool ToStr) const override;
  // The zero-terminated character table; not implemented here ("Not Implemented 2").
  virtual const char* CharTable() const;
  const char* ClassName() const override { return "TStringFormat_HEX"; }

 protected:
  TStringFormat_HEX() = default;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  static TStringFormatClass Class();
  std::string Name() const override { return "Hexadecimal lowercase"; }
  std::int32_t Format() const override { return 1016; }
  const char* CharTable() const override;  // "Not implemented 3"
  const char* ClassName() const override { return "TStringFormat_HEXL"; }

 protected:
  TStringFormat_HEXL() = default;
};

// MIME Base 64. StrTo writes 4 * ceil(Len / 3) characters. ToStr skips characters
// outside the alphabet and supplies missing padding; the callers that decode stored
// text (the SQL function MIMETOBIN) call ToStr directly, without IsValid.
class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  static const TStringFormat_MIME64* Class();
  std::string ToStr(const char* Value, std::int32_t Len) const override;
  std::string StrTo(const char* Value, std::int32_t Len) const override;
  std::string Name() const override { return "MIME Base 64"; }
  std::int32_t Format() const override { return 4196; }
  // The 64 characters of the alphabet followed by the pad character "=".
  const char* CharTable() const override;
  const char* ClassName() const override { return "TStringFormat_MIME64"; }

 protected:
  TStringFormat_MIME64() = default;
};

class TStringFormat_UU : public TStringFormat {
 public:
  static TStringFormatClass Class();
  std::string ToStr(const char* Value, std::int32_t Len) const override;
  std::string StrTo(const char* Value, std::int32_t Len) const override;
  std::string Name() const override { return "UU Coding"; }
  std::int32_t Format() const override { return 21845; }
  bool IsValid(const char* Value, std::int32_t Len, bool ToStr) const override;
  virtual const char* CharTable() const;  // "Not implemented 5"
  const char* ClassName() const override { return "TStringFormat_UU"; }

 protected:
  TStringFormat_UU() = default;
};

class TStringFormat_XX : public TStringFormat_UU {
 public:
  static TStringFormatClass Class();
  std::string Name() const override { return "XX Coding"; }
  std::int32_t Format() const override { return 22616; }
  const char* CharTable() const override;  // "Not implemented 6"
  const char* ClassName() const override { return "TStringFormat_XX"; }

 protected:
  TStringFormat_XX() = default;
};

// The format id that -1 stands for; MIME Base 64 (4196) unless a host changes it at
// start-up.
extern std::int32_t DefaultStringFormat;

// The first registered format class of the id (-1: DefaultStringFormat), or nullptr.
TStringFormatClass FindStringFormat(std::int32_t Format);
// Registers format classes in order; a class whose id is registered takes the place of
// the class registered before; nullptr and classes of id -1 are passed over. The six
// classes of this header are registered on first use of the registry.
void AddStringFormatClasses(std::initializer_list<TStringFormatClass> Classes);

// Binary bytes -> text in the format of id Format (-1: DefaultStringFormat). Empty for a
// null Value, Format 0 or no bytes; Len < 0 means that Value is zero-terminated. Raises
// EStringFormat for an unknown id or input the format refuses.
std::string BinaryToFormat(const void* Value, std::int32_t Len, std::int32_t Format);
// Text in the format of id Format -> binary bytes; as BinaryToFormat otherwise.
std::string FormatToBinary(const void* Value, std::int32_t Len, std::int32_t Format);
