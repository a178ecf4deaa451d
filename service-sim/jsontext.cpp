/*
 * Builds a JSON object as text that starts as "{", so Text() only has to add the closing brace.
 * Every Add goes through Key, which writes the separator and the quoted name, then appends the
 * value and returns the object so calls chain.
 */
#include "service-sim/jsontext.h"

#include <cstdio>

namespace sim {

JsonObject& JsonObject::Key(std::string_view name) {
  // A size above 1 means a pair already follows the opening brace, so a comma goes first; the
  // first pair gets none.
  if (text_.size() > 1) text_ += ",";
  text_ += JsonString(name) + ":";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, std::string_view text) {
  Key(name).text_ += JsonString(text);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, int64_t number) {
  Key(name).text_ += std::to_string(number);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, bool flag) {
  Key(name).text_ += flag ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, const std::optional<bool>& flag) {
  if (!flag) return AddRaw(name, "null");
  return Add(name, *flag);
}

JsonObject& JsonObject::Add(std::string_view name, const std::optional<int64_t>& number) {
  if (!number) return AddRaw(name, "null");
  return Add(name, *number);
}

JsonObject& JsonObject::AddRaw(std::string_view name, std::string_view json) {
  Key(name).text_ += json;
  return *this;
}

}  // namespace sim
