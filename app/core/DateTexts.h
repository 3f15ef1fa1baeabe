// Dates as the program shows them: "dd.mm.yyyy" (a file's last write with the
// time "hh:nn:ss"), whatever the process's locale, so a text shown is a text the
// program reads back the same way. Dates reach the catalogue as typed values
// (Statement.h), never as these texts.
#pragma once

#include <string>
#include <string_view>

#include "app/core/FileOperations.h"
#include "platform/rtl/DateTime.h"

// "15.03.2024".
std::string ShownDate(rtl::TDateTime Date);
// Reads "d.m.yyyy" (one or two digits for day and month, blanks around
// allowed); false for anything else or a day that does not exist.
bool TryReadShownDate(std::string_view Text, rtl::TDateTime& Date);

// The text that stands for a file that is not there.
inline constexpr const char* FileDateNotFound =
    "Datei nicht gefunden, Datum konnte nicht ermittelt werden!";

// The last-write time of the file Path in local time: "dd.mm.yyyy    hh:nn:ss"
// (four blanks) with Lang, "dd.mm.yyyy" without; FileDateNotFound when the file
// does not exist.
std::string LetzterSchreibZugriff(IFileOperations& Files, const std::string& Path, bool Lang);
