/*
 * Stores the defaults file's values in a plain-text cache in the config folder and reads them
 * back. The cache holds a first line naming the format, the escaped path of the defaults file, the
 * file's stamp as four numbers, then one escaped "name<TAB>value" line per setting, each ended by
 * a newline. Read accepts the cache only when all three header lines match the caller's path and
 * stamp and every line after them parses. On any mismatch or damage it returns false and leaves
 * the caller's values as they were. Write builds the same text and puts it in place by rename.
 */
#include "foundation/defaultscache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "foundation/diaglog.h"
#include "foundation/tempfile.h"

namespace defaultscache {
namespace {

constexpr std::string_view kFirstLine = "vlrDefaults cache 1";

std::string CachePath() { return win::ConfigFolder() + "/vlrDefaults.cache"; }

// A value on one line: backslash, line ends and tabs written as escapes.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Escaping tabs and line ends keeps each entry on one line with exactly one separating tab:
      // a value holding a tab is written with "\t" instead.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

bool Unescaped(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A lone backslash at the end, or any escape other than the four Escaped writes, marks the
    // cache as damaged.
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: return false;
    }
  }
  return true;
}

std::string StampText(const win::FileStamp& stamp) {
  char text[128];
  // Compared as text with the third header line, so any change in device, inode, size or
  // modification time (in nanoseconds) makes the cache stale.
  std::snprintf(text, sizeof text, "%llu %llu %lld %lld", stamp.device, stamp.inode, stamp.size, stamp.mtimeNs);
  return text;
}

// The next line of `text` from `pos` (without its end); false when there is none.
bool NextLine(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  const std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return false;  // a cache cut short
  line = text.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

bool ReadCache(std::string& text) {
  const int fd = ::open(CachePath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char piece[4096];
  ssize_t n;
  while ((n = ::read(fd, piece, sizeof piece)) > 0) text.append(piece, static_cast<std::size_t>(n));
  ::close(fd);
  // True only when reading stopped at end of file; a read error (-1) rejects the cache.
  return n == 0;
}

}  // namespace

bool Read(const std::string& path, const win::FileStamp& stamp, Values& values) {
  std::string text;
  if (!ReadCache(text)) return false;
  std::size_t pos = 0;
  std::string_view line;
  std::string field, name;
  if (!NextLine(text, pos, line) || line != kFirstLine) return false;
  // The stored path is unescaped before comparing, undoing what Write did to it.
  if (!NextLine(text, pos, line) || !Unescaped(line, field) || field != path) return false;
  if (!NextLine(text, pos, line) || line != StampText(stamp)) return false;
  Values read;
  while (NextLine(text, pos, line)) {
    const std::size_t tab = line.find('\t');
    // Every entry needs a tab and a non-empty name; a later duplicate name overwrites the earlier
    // one in the map.
    if (tab == std::string_view::npos || !Unescaped(line.substr(0, tab), name) || name.empty() ||
        !Unescaped(line.substr(tab + 1), field))
      return false;
    read[name] = field;
  }
  // NextLine refuses a last line without a newline and leaves pos short of the end, so a truncated
  // cache is refused here.
  if (pos != text.size()) return false;
  values = std::move(read);
  return true;
}

void Write(const std::string& path, const win::FileStamp& stamp, const Values& values) {
  std::string text = std::string(kFirstLine) + "\n" + Escaped(path) + "\n" + StampText(stamp) + "\n";
  for (const auto& [name, value] : values) text += Escaped(name) + "\t" + Escaped(value) + "\n";
  // Written whole under another name, then renamed: a reader sees the old cache or the new one.
  std::string temporary;
  // Without a temporary name nothing is cached, and the next run parses the file.
  if (win::GetTempFileName(win::ConfigFolder(), ".vd", temporary) != ERROR_SUCCESS) return;
  NoteTempFile(temporary);  // an interrupted program leaves no half cache behind
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  const bool written = fd >= 0 && win::WriteAll(fd, text);
  if (fd >= 0) ::close(fd);
  // On success the noted temporary is kept, since it is now the cache; on any failure it is
  // removed and the old cache stays in place.
  if (written && ::rename(temporary.c_str(), CachePath().c_str()) == 0) {
    KeepTempFile(temporary);
  } else {
    RemoveTempFile(temporary);
    DiagLog().Comment("defaultscache::Write: the defaults could not be cached");
  }
}

}  // namespace defaultscache
