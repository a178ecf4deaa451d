#pragma once
// A text as a JSON string, quotes included: the one quoting of everything this system writes as
// JSON (the simulator's control answers, vlr's --json output, the line-log gateway's lines).
// Control characters are escaped; other bytes pass as they are.
#include <cstdio>
#include <string>
#include <string_view>

namespace wire {

inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace wire
