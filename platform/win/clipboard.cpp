/*
 * Emulates one in-process clipboard behind a mutex: a caller opens it, empties and sets formats,
 * reads them back, and closes it. Formats keep the order in which they were first set, and
 * enumeration walks that order. Registered names are stored by index, so number 0xC000 + i names
 * the i-th distinct name.
 */
#include "platform/win/clipboard.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win/text.h"

namespace win {
namespace {

struct Clipboard {
  std::mutex lock;
  bool open = false;
  std::vector<std::pair<UINT, std::string>> formats;  // in the order they were set
  std::vector<std::string> names;                     // registered: 0xC000 + index
};

Clipboard& Board() {
  static Clipboard board;
  return board;
}

constexpr UINT kFirstRegistered = 0xC000;

}  // namespace

bool OpenClipboard() {
  std::lock_guard guard(Board().lock);
  // A second open fails until CloseClipboard, even for the same caller, since no owner is
  // recorded.
  if (Board().open) return false;
  Board().open = true;
  return true;
}

bool CloseClipboard() {
  std::lock_guard guard(Board().lock);
  const bool was = Board().open;
  Board().open = false;
  return was;
}

bool EmptyClipboard() {
  std::lock_guard guard(Board().lock);
  if (!Board().open) return false;
  Board().formats.clear();
  return true;
}

bool SetClipboardData(UINT format, std::string data) {
  std::lock_guard guard(Board().lock);
  // Format 0 is refused because enumeration uses 0 as both its start and end marker.
  if (!Board().open || format == 0) return false;
  auto& formats = Board().formats;
  auto it = std::find_if(formats.begin(), formats.end(), [&](const auto& f) { return f.first == format; });
  // Setting a format already present replaces its bytes but keeps its place in the enumeration
  // order.
  if (it != formats.end()) it->second = std::move(data);
  else formats.emplace_back(format, std::move(data));
  return true;
}

UINT EnumClipboardFormats(UINT format) {
  std::lock_guard guard(Board().lock);
  const auto& formats = Board().formats;
  if (format == 0) return formats.empty() ? 0 : formats.front().first;
  // Stops one short, so the last format or an unknown one yields 0; with formats 13 then 1,
  // Enum(0)=13, Enum(13)=1, Enum(1)=0.
  for (std::size_t i = 0; i + 1 < formats.size(); ++i)
    if (formats[i].first == format) return formats[i + 1].first;
  return 0;
}

bool GetClipboardData(UINT format, std::string& data) {
  std::lock_guard guard(Board().lock);
  if (!Board().open) return false;
  for (const auto& [f, bytes] : Board().formats) {
    if (f != format) continue;
    data = bytes;
    return true;
  }
  return false;
}

UINT RegisterClipboardFormat(std::string_view name) {
  if (name.empty()) return 0;
  std::lock_guard guard(Board().lock);
  auto& names = Board().names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (EqualsNoCase(names[i], name)) return kFirstRegistered + static_cast<UINT>(i);
  names.emplace_back(name);
  return kFirstRegistered + static_cast<UINT>(names.size() - 1);
}

std::string GetClipboardFormatName(UINT format) {
  std::lock_guard guard(Board().lock);
  if (format < kFirstRegistered || format - kFirstRegistered >= Board().names.size()) return {};
  return Board().names[format - kFirstRegistered];
}

}  // namespace win
