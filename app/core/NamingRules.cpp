/*
 * Pure string rules for catalogue file names, document and category names and linked paths, plus
 * KatAlsName, which asks IFileOperations about folders and files. CheckName and CheckForeignPath
 * report the first fault they meet, and NameFaultText turns any fault into its message.
 */
#include "app/core/NamingRules.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string DBDateinameBereinigen(const std::string& Path) {
  const fs::path path(Path);
  const std::string name = path.filename().string();
  std::string clean;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // The lower-case umlauts in UTF-8: C3 A4, C3 BC, C3 B6.
    if (static_cast<unsigned char>(name[i]) == 0xC3 && i + 1 < name.size()) {
      const unsigned char next = static_cast<unsigned char>(name[i + 1]);
      // Any other byte after C3, such as a capital umlaut or "ß", is not matched and is copied
      // unchanged: "Bücher.alt.db" becomes "Buecher.alt.db".
      const char* replaced = next == 0xA4 ? "ae" : next == 0xBC ? "ue" : next == 0xB6 ? "oe" : nullptr;
      if (replaced != nullptr) {
        clean += replaced;
        ++i;
        continue;
      }
    }
    clean += name[i];
  }
  // The cut is at the first dot of the cleaned name: "Buecher.alt.db" gives "Buecher.zdx". With no
  // dot, find gives npos and the whole name is kept.
  clean = clean.substr(0, clean.find('.')) + ".zdx";
  // The folder part is cut from Path by the length of the original name, because cleaning may have
  // changed the length.
  return Path.substr(0, Path.size() - name.size()) + clean;
}

int punktsuche(std::string_view Text) {
  int dots = 0;
  for (const char c : Text) dots += c == '.' ? 1 : 0;
  return dots;
}

namespace {

bool HasControl(std::string_view Text) {
  for (const char c : Text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

// The order of the checks decides the fault reported: a 101-byte name containing ':' reports
// Forbidden, not TooLong.
TNameFault CheckName(std::string_view Name) {
  if (Name.empty()) return TNameFault::Empty;
  if (Name == "." || Name == "..") return TNameFault::DotName;
  if (HasControl(Name)) return TNameFault::Control;
  if (Name.find_first_of(FilteredNameCharacters) != std::string_view::npos)
    return TNameFault::Forbidden;
  if (Name.size() > NameColumnBytes) return TNameFault::TooLong;
  return TNameFault::None;
}

TNameFault CheckForeignPath(std::string_view Path) {
  // A path that does not start with '/' is reported as Empty, so its message is the one for a
  // missing name.
  if (Path.empty() || Path.front() != '/') return TNameFault::Empty;
  if (HasControl(Path)) return TNameFault::Control;
  if (Path.size() > ForeignPathColumnBytes) return TNameFault::TooLong;
  return TNameFault::None;
}

std::string NameFaultText(TNameFault Fault, std::size_t Limit) {
  switch (Fault) {
    case TNameFault::None:
      return {};
    case TNameFault::Empty:
      return "Es wurde kein Name angegeben!";
    case TNameFault::DotName:
      return "Die Namen \".\" und \"..\" sind nicht möglich!";
    case TNameFault::Forbidden:
      return "Der Name darf keines der Zeichen \" * , / : < > ? \\ enthalten!";
    case TNameFault::Control:
      return "Der Name darf keine Steuerzeichen (z.B. Zeilenumbrüche) enthalten!";
    case TNameFault::TooLong:
      return "Der Name ist zu lang (höchstens " + std::to_string(Limit) + " Byte)!";
  }
  return {};
}

std::string NormaliseFolder(const std::string& Folder) {
  if (Folder.empty()) return {};
  std::error_code error;
  fs::path path = fs::absolute(fs::path(Folder), error);
  // If the absolute form cannot be made, the text is normalised as it was given.
  if (error) path = fs::path(Folder);
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::string> KatAlsName(IFileOperations& Files, const TKatAlsNameRequest& Request) {
  const std::size_t dot = Request.Name.rfind('.');
  const std::string x = dot == std::string::npos ? std::string() : Request.Name.substr(dot);
  // A missing folder is created, and any nonzero error code from CreateFolder makes the whole call
  // give nothing.
  if (!Files.FolderExists(Request.Folder) && Files.CreateFolder(Request.Folder)) return std::nullopt;
  std::string stem = Request.Category;
  if (Request.WithDate) {
    const std::string month = (Request.Month < 10 ? "0" : "") + std::to_string(Request.Month);
    stem += "_" + month + "_" + std::to_string(Request.Year);
  }
  std::string name = stem + x;
  // Example: for stem "Rechnung_03_2024", x ".txt" and Extension ".pdf", if
  // "Rechnung_03_2024.txt.pdf" exists the loop tries "Rechnung_03_2024_Nr2.txt", then _Nr3, until
  // no file matches.
  for (int n = 2; Files.FileExists((fs::path(Request.Folder) / (name + Request.Extension)).string());
       ++n)
    name = stem + "_Nr" + std::to_string(n) + x;
  return name;
}
