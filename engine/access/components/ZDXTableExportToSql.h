// The routines of a table's export as an SQL script (TZDXTable::ExportToSQL in
// ZDXTableExportToSql.cpp). The script is in the engine's own dialect and reads
// back through the statement driver: texts, names, defaults and bounds are quoted
// by doubling their quotes, numbers are written without regard to the locale
// (floats in the shortest text that reads back as the same value), byte strings
// and BLOBs as MimeToBin literals. Times keep whole seconds only: the dialect has
// no literal for milliseconds, and a script whose data holds times says so in its
// first line.
#pragma once

#include <string>

namespace rtl {
class TStream;
}

// Name itself, or Name in single quotes with its single quotes doubled when it
// holds a blank or a "-", is one of the dialect's reserved words, or would not
// read back as one plain word (another character that ends a word, a leading
// digit, quote or parameter mark; an empty name).
std::string QuoteIdentifier(const std::string& Name);

// Text in single quotes with its single quotes doubled.
std::string QuotedStr(const std::string& Text);

// Writes Text (UTF-8, the system's 8-bit text) at the stream's position, without
// a terminating zero.
void WriteScriptText(const std::string& Text, rtl::TStream& Stream);
