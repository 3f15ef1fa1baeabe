// Reading the current row of a bookmark query: a NULL reads as 0, False or
// empty, as a column that an older catalogue left empty means just that.
#pragma once

#include <string>

class TZDXQuery;

namespace bookmarks {

int IntField(const TZDXQuery& Q, const char* Name);
bool BoolField(const TZDXQuery& Q, const char* Name);
std::string TextField(const TZDXQuery& Q, const char* Name);

}  // namespace bookmarks
