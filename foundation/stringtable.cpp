/*
 * Turns the compiled-in table text into a map from number to text on first use, then answers
 * lookups by number and fills "%s" placeholders in order.
 */
#include "foundation/stringtable.h"

#include <map>
#include <string_view>

#include "foundation/stringtabletext.h"  // generated from resources/vlrAddin/ and resources/vlrBlue/strings.txt

namespace {

// A text keeps its line breaks as "\n" (and a backslash as "\\"), as string resources do.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[++i] == 'n' ? '\n' : '\\';
      continue;
    }
    out += text[i];
  }
  return out;
}

const std::map<int, std::string>& Table() {
  // A function-local static builds the map once, on the first call.
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    std::string_view text = kStringTableText;
    while (!text.empty()) {
      const auto end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      const auto tab = line.find('\t');
      // Skips lines without a tab, with an empty number or starting with '#'; testing the tab
      // first keeps front() off an empty line.
      if (tab == 0 || tab == std::string_view::npos || line.front() == '#') continue;
      int id = 0;
      bool digits = true;
      for (const char c : line.substr(0, tab)) {
        if (c < '0' || c > '9') digits = false;
        else id = id * 10 + (c - '0');
      }
      // A number holding any non-digit drops the line; a repeated number keeps the later line's
      // text.
      if (digits) t[id] = Unescaped(line.substr(tab + 1));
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

std::string ResFill(int id, std::initializer_list<std::string> values) {
  const std::string& format = ResText(id);
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Leftover "%s" stay as written once the values run out, and extra values are ignored: "%s:
    // %s" with the one value "Ann" gives "Ann: %s".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}
