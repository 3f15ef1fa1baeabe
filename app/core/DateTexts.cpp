/*
 * Formats dates as "dd.mm.yyyy" and reads that form back, and turns a file's last write into the
 * same text, with the time added on request. A missing file, or a write time that cannot be read,
 * gives FileDateNotFound.
 */
#include "app/core/DateTexts.h"

#include <charconv>

#include "platform/rtl/DateTimeText.h"

std::string ShownDate(rtl::TDateTime Date) { return rtl::FormatDateTime("dd.mm.yyyy", Date); }

bool TryReadShownDate(std::string_view Text, rtl::TDateTime& Date) {
  while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
  int parts[3] = {0, 0, 0};
  // Smallest and largest digit counts of day, month and year: "1.3.2024" reads as 1, 3 and 2024,
  // while "2024" alone fails since no dot ends the day.
  const std::size_t widths[3][2] = {{1, 2}, {1, 2}, {4, 4}};
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? Text.find('.') : Text.size();
    if (end == std::string_view::npos || end < widths[i][0] || end > widths[i][1]) return false;
    const auto [ptr, error] = std::from_chars(Text.data(), Text.data() + end, parts[i]);
    if (error != std::errc() || ptr != Text.data() + end) return false;
    Text.remove_prefix(i < 2 ? end + 1 : end);
  }
  // TryEncodeDate rejects days that do not exist, such as 31.04.2024.
  return rtl::TryEncodeDate(parts[2], parts[1], parts[0], Date);
}

std::string LetzterSchreibZugriff(IFileOperations& Files, const std::string& Path, bool Lang) {
  if (!Files.FileExists(Path)) return FileDateNotFound;
  const std::optional<rtl::TDateTime> written = Files.LastWriteTime(Path);
  if (!written) return FileDateNotFound;
  return rtl::FormatDateTime(Lang ? "dd.mm.yyyy    hh:nn:ss" : "dd.mm.yyyy", *written);
}
