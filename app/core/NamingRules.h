// The rules for the names the program gives files and stores in the catalogue:
// the catalogue file name, document and category names, the path of a linked
// document, and the name built from a category ("Kat.als Name").
//
// A name is checked whole before it is used, not only while it is typed (a
// pasted text never passes the key filter): a document or category name becomes
// a file or folder name and must fit its catalogue column, or the catalogue
// would cut it and the row would no longer name its file. Pure functions except
// KatAlsName, which looks at and creates folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/FileOperations.h"

// The catalogue file name rule, applied to the file name of Path alone (its
// folders stay as they are): "ä", "ü", "ö" become "ae", "ue", "oe" (capitals and
// "ß" stay), the name is cut before its first ".", and ".zdx" is appended.
std::string DBDateinameBereinigen(const std::string& Path);

// The number of "." characters in Text.
int punktsuche(std::string_view Text);

// The characters the name fields swallow when typed: " * , / : < > ? and \.
inline constexpr std::string_view FilteredNameCharacters = "\"*,/:<>?\\";

// The columns' sizes in bytes of UTF-8.
inline constexpr std::size_t NameColumnBytes = 100;       // Dokumentname, Kategorie
inline constexpr std::size_t ForeignPathColumnBytes = 200;  // Fremdpfad

enum class TNameFault : std::uint8_t {
  None,
  Empty,
  DotName,        // "." or ".."
  Forbidden,      // one of the filtered characters (so also '/')
  Control,        // NUL, another control character or a line break
  TooLong,        // more bytes than the column holds
};

// A document name (name and extension) or a category name.
TNameFault CheckName(std::string_view Name);
// The full path of a linked document: absolute, no control character, at most
// 200 bytes.
TNameFault CheckForeignPath(std::string_view Path);
// The message for a fault of a name (Limit: the column's size), empty for None.
std::string NameFaultText(TNameFault Fault, std::size_t Limit = NameColumnBytes);

// A document folder as it is stored: absolute, with "." and ".." resolved and no
// trailing '/' (the root stays "/"). Empty for an empty text.
std::string NormaliseFolder(const std::string& Folder);

// "Kat.als Name": the name a document gets from its category.
struct TKatAlsNameRequest {
  std::string Folder;     // the category's folder; made when missing
  std::string Category;   // the category's name
  std::string Name;       // the name field's text; its extension (from its last dot) is kept
  std::string Extension;  // the extension field (".pdf")
  int Month = 1;          // of the import date
  int Year = 2000;
  bool WithDate = true;   // "_MM_YYYY" after the category
};
// The category name, "_" month (two digits) "_" year while WithDate, then the
// name field's extension; while a file of that name and Extension lies in
// Folder, "_Nr" and a counter from 2 go before that extension. Nothing when
// Folder cannot be made.
std::optional<std::string> KatAlsName(IFileOperations& Files, const TKatAlsNameRequest& Request);
