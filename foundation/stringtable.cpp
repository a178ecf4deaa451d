#include "foundation/stringtable.h"

#include <map>
#include <string_view>

#include "foundation/stringtabletext.h"  // generated from resources/vlrAddin/strings.txt

namespace {

const std::map<int, std::string>& Table() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    std::string_view text = kStringTableText;
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      const auto tab = line.find('\t');
      if (tab == 0 || tab == std::string_view::npos || line.front() == '#') continue;
      int id = 0;
      bool digits = true;
      for (const char c : line.substr(0, tab)) {
        if (c < '0' || c > '9') digits = false;
        else id = id * 10 + (c - '0');
      }
      if (digits) t[id] = std::string(line.substr(tab + 1));
    }
    return t;
  }();
  return table;
}

}  // namespace

const std::string& ResText(int id) {
  static const std::string none;
  const auto& table = Table();
  const auto it = table.find(id);
  return it == table.end() ? none : it->second;
}
