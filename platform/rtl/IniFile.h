// An INI file ("[Section]" lines and "key=value" lines) read and written one key
// at a time, in the manner of the original platform's INI file class: every call
// opens the file, reads or writes one key and lets go of it, so nothing is
// cached and two windows that use the same file always see each other's writes.
//
// Reading: section and key names compare without regard to case (and to blanks
// around them); the first section and the first key of a name count; a value is
// the text after the first '=' without blanks around it and without one pair of
// quotes around the whole. A missing or unreadable file, section or key gives the
// default. Integers are decimal (or hexadecimal after "0x" or "$"); a boolean is
// an integer, true when it is not 0.
//
// Writing: the first write creates the file (its folder must exist); a key is replaced where it stands,
// added at the end of its section, or with a new section at the end of the file.
// The whole file is written to a new file beside it and renamed over it (never
// rewritten in place), so a crash leaves the old file or the new one. Lines end
// in CR LF. A value with blanks at either end, or quoted as a whole, is written
// in quotes so that it reads back unchanged. Booleans are written "1" and "0".
//
// Thread safety: none within one process beyond the file's own; the last writer
// wins between processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"

namespace rtl {

// A section, key or value that cannot stand in the file (a line break; a key
// with '=' or empty; a section with ']').
class EIniFileError : public Exception {
 public:
  using Exception::Exception;
};

// One key's value as text, for writing several keys at once.
struct TIniValue {
  std::string Section;
  std::string Ident;
  std::string Value;
};

class TIniFile {
 public:
  explicit TIniFile(std::string FileName) : file_name_(std::move(FileName)) {}

  const std::string& FileName() const { return file_name_; }

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  std::int32_t ReadInteger(const std::string& Section, const std::string& Ident,
                           std::int32_t Default) const;
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  bool SectionExists(const std::string& Section) const;

  // Raise EIniFileError for a name or value that cannot stand in the file, and the
  // file seam's EOSError when the file cannot be written (the file is then as it was).
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, std::int32_t Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // Writes the keys in order as the single writes would, in one replacement of
  // the file: all of them or, on failure, none.
  void WriteValues(const std::vector<TIniValue>& Values);

  // The text a boolean or an integer is written as.
  static std::string BoolText(bool Value) { return Value ? "1" : "0"; }
  static std::string IntegerText(std::int32_t Value) { return std::to_string(Value); }

 private:
  std::string file_name_;
};

}  // namespace rtl
