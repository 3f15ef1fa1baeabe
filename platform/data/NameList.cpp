/*
 * Splits a name list into its trimmed, non-empty names, in order.
 */
#include "platform/data/NameList.h"

namespace data {

std::vector<std::string> SplitNameList(std::string_view Names, bool CommaSeparates) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Running i up to size() lets the end of the text close the last item like a separator; e.g.
  // "ID; ;Name" gives ID and Name.
  for (std::size_t i = 0; i <= Names.size(); ++i) {
    if (i < Names.size() && Names[i] != ';' && !(CommaSeparates && Names[i] == ',')) continue;
    std::string_view item = Names.substr(start, i - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = i + 1;
  }
  return out;
}

}  // namespace data
