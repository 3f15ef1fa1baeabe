// Reading the current row of a bookmark query: a NULL reads as 0, False or
// empty, as a column that an older catalogue left empty means just that.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/BookmarkRows.h"

class TZDXQuery;

namespace bookmarks {

int IntField(const TZDXQuery& Q, const char* Name);
bool BoolField(const TZDXQuery& Q, const char* Name);
std::string TextField(const TZDXQuery& Q, const char* Name);

// The entries both trees show under Filter, by category number (`IKat_tab_ID`),
// each list in display order: one statement on Q, closed afterwards, in place of
// one per category.
std::unordered_map<int, std::vector<TBookmarkTreeEntry>> EntriesByCategory(TZDXQuery& Q,
                                                                           const TBookmarkFilter& Filter);

}  // namespace bookmarks
