/*
 * Reads and writes the list of registered catalogues, a text file of four-line groups: file name,
 * path, document folder, and a closing line of 64 asterisks. Each member re-reads the whole file,
 * and the members that change it edit the lines in memory and write them all back. Only the file
 * name and the file operations are kept between calls. Look-ups by name prefer a group whose file
 * exists; look-ups by path compare the path line exactly.
 */
#include "app/core/CatalogueList.h"

#include <cerrno>
#include <filesystem>

#include "platform/os/File.h"
#include "platform/os/FileReplace.h"
#include "platform/text/Utf.h"

namespace {

constexpr std::size_t GroupLines = 4;
// Only ever written; reading looks at the first three lines of a group.
const std::string GroupEnd(64, '*');

// Line I of Lines, empty beyond the end (a list cut short by hand).
std::string LineAt(const std::vector<std::string>& Lines, std::size_t I) {
  return I < Lines.size() ? Lines[I] : std::string();
}

TCatalogueGroup GroupAt(const std::vector<std::string>& Lines, std::size_t First) {
  return {LineAt(Lines, First), LineAt(Lines, First + 1), LineAt(Lines, First + 2)};
}

void CheckLine(const std::string& Text) {
  if (Text.find_first_of("\r\n") != std::string::npos)
    throw ECatalogueListError("Ein Pfad mit Zeilenumbruch kann nicht gespeichert werden: " + Text);
}

}  // namespace

// Drops the last four code points, counted in code points so a multi-byte character is never
// split, and prefixes two spaces: "Dokumente.zdx" has 13, keeps 9 and gives "  Dokumente". A name
// of four code points or fewer gives two spaces only.
std::string CatalogueCaption(const std::string& FileName) {
  const std::size_t count = text::CodePointCount(FileName);
  const std::size_t keep = count > 4 ? count - 4 : 0;
  return "  " + FileName.substr(0, text::Utf8PrefixBytes(FileName, keep));
}

TCatalogueList::TCatalogueList(std::string FileName, IFileOperations& Files)
    : file_name_(std::move(FileName)), files_(Files) {}

std::vector<std::string> TCatalogueList::ReadLines() const {
  try {
    return ReadFileLines(file_name_);
  } catch (const os::EOSError& e) {
    // A list not yet written is an empty list; any other failure is reported.
    if (e.ErrorCode != ENOENT) throw;
    return {};
  }
}

void TCatalogueList::WriteLines(const std::vector<std::string>& Lines) {
  WriteFileLines(file_name_, Lines);
}

// An empty list is written so that a missing file is created.
void TCatalogueList::CreateIfMissing() {
  if (!os::FileSystem().Exists(file_name_)) WriteLines({});
}

std::vector<TCatalogueGroup> TCatalogueList::Groups() const {
  const std::vector<std::string> lines = ReadLines();
  std::vector<TCatalogueGroup> groups;
  for (std::size_t i = 0; i < lines.size(); i += GroupLines) groups.push_back(GroupAt(lines, i));
  return groups;
}

std::vector<TCatalogueEntry> TCatalogueList::Entries() const {
  std::vector<TCatalogueEntry> entries;
  // Groups without a file name, such as blank ones, give no entry.
  for (TCatalogueGroup& group : Groups())
    if (!group.FileName.empty())
      entries.push_back({CatalogueCaption(group.FileName), std::move(group)});
  return entries;
}

// Answers the first group named Name whose path exists, otherwise the first group of that name,
// otherwise npos; an empty Name never matches. With two "A.zdx" groups at 0 and 4 where only the
// second path exists, the answer is 4.
std::size_t TCatalogueList::PickGroup(const std::vector<std::string>& Lines,
                                      const std::string& Name) const {
  std::size_t first = std::string::npos;
  if (Name.empty()) return first;
  for (std::size_t i = 0; i < Lines.size(); i += GroupLines) {
    if (Lines[i] != Name) continue;
    if (files_.FileExists(LineAt(Lines, i + 1))) return i;
    if (first == std::string::npos) first = i;
  }
  return first;
}

bool TCatalogueList::DBRegistriert(const std::string& Name) const {
  const std::vector<std::string> lines = ReadLines();
  const std::size_t i = PickGroup(lines, Name);
  // PickGroup may answer a group whose file is missing, so existence is checked again.
  return i != std::string::npos && files_.FileExists(LineAt(lines, i + 1));
}

std::optional<TCatalogueGroup> TCatalogueList::DBPfadErmitteln(const std::string& Name) const {
  const std::vector<std::string> lines = ReadLines();
  const std::size_t i = PickGroup(lines, Name);
  if (i == std::string::npos) return std::nullopt;
  return GroupAt(lines, i);
}

bool TCatalogueList::DBRegistrieren(const std::string& Path) {
  // A line break would shift every later group off its four-line boundary.
  CheckLine(Path);
  std::vector<std::string> lines = ReadLines();
  // Duplicates are found by exact text, not by same file.
  if (GroupOfPathAt(lines, Path) != std::string::npos) return false;
  // A list cut short by hand is filled up, so the new group starts on a group line.
  while (lines.size() % GroupLines != 0) lines.emplace_back();
  lines.push_back(std::filesystem::path(Path).filename().string());
  lines.push_back(Path);
  lines.emplace_back();
  lines.push_back(GroupEnd);
  WriteLines(lines);
  return true;
}

bool TCatalogueList::StoreFolder(std::vector<std::string>& Lines, std::size_t First, const std::string& Folder) {
  if (First == std::string::npos) return false;
  while (Lines.size() < First + GroupLines) Lines.push_back(Lines.size() == First + 3 ? GroupEnd : "");
  Lines[First + 2] = Folder;
  WriteLines(Lines);
  return true;
}

bool TCatalogueList::DokOrdnerSpeichern(const std::string& Name, const std::string& Folder) {
  CheckLine(Folder);
  std::vector<std::string> lines = ReadLines();
  return StoreFolder(lines, PickGroup(lines, Name), Folder);
}

std::size_t TCatalogueList::GroupOfPathAt(const std::vector<std::string>& Lines, const std::string& Path) {
  // An empty path never matches, even a group with an empty path line.
  if (Path.empty()) return std::string::npos;
  for (std::size_t i = 0; i < Lines.size(); i += GroupLines)
    if (LineAt(Lines, i + 1) == Path) return i;
  return std::string::npos;
}

std::optional<TCatalogueGroup> TCatalogueList::GroupOfPath(const std::string& Path) const {
  const std::vector<std::string> lines = ReadLines();
  const std::size_t i = GroupOfPathAt(lines, Path);
  if (i == std::string::npos) return std::nullopt;
  return GroupAt(lines, i);
}

bool TCatalogueList::DokOrdnerSpeichernFuerPfad(const std::string& Path, const std::string& Folder) {
  CheckLine(Folder);
  std::vector<std::string> lines = ReadLines();
  return StoreFolder(lines, GroupOfPathAt(lines, Path), Folder);
}

bool TCatalogueList::RemoveGroup(const std::string& Path) {
  std::vector<std::string> lines = ReadLines();
  const std::size_t i = GroupOfPathAt(lines, Path);
  if (i == std::string::npos) return false;
  // The end is clipped to the list's size, so a short last group is removed without reading past
  // the end.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i),
              lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + GroupLines, lines.size())));
  WriteLines(lines);
  return true;
}
