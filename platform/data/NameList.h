// Name lists as the data-access framework writes them: names separated by ';'
// ("ID;Name"), or also by ',' where a list of index fields is read. Blanks around
// a name are dropped and empty items are skipped.
//
// Pure function, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace data {

std::vector<std::string> SplitNameList(std::string_view Names, bool CommaSeparates = false);

}  // namespace data
