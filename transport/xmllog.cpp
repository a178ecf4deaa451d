#include "transport/xmllog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/diaglog.h"
#include "foundation/fileptr.h"
#include "platform/win/folders.h"

namespace {

constexpr const char* kLogClose = "</XmlLog>\n";

// An XML declaration cannot stand inside the log's root element: leave it out.
std::string_view WithoutDeclaration(std::string_view text) {
  std::size_t at = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  if (text.substr(at, 5) != "<?xml") return text;
  const auto end = text.find("?>", at);
  if (end == std::string_view::npos) return text;
  at = end + 2;
  while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) ++at;
  return text.substr(at);
}

// The request log never shows a password: the text of every element named "Password" (any
// prefix) becomes asterisks. Texts arrive in pieces, so a tag cut at a piece's end is held back
// in `carry` until the next piece (or written as it is when `last`).
std::string MaskPasswords(std::string_view piece, std::string& carry, bool& inPassword, bool last) {
  constexpr std::size_t kLongestTag = 4096;
  std::string text = std::move(carry);
  carry.clear();
  text.append(piece);
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lt = text.find('<', at);
    if (inPassword) {
      if (lt == std::string::npos) return out;  // all of it is the password
      inPassword = false;
      at = lt;
      continue;
    }
    if (lt == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    out.append(text, at, lt - at);
    const std::size_t gt = text.find('>', lt);
    if (gt == std::string::npos) {
      if (last || text.size() - lt > kLongestTag)
        out.append(text, lt, std::string::npos);
      else
        carry = text.substr(lt);
      break;
    }
    std::string_view tag(text.data() + lt, gt - lt + 1);
    out.append(tag);
    at = gt + 1;
    if (tag.size() < 3 || tag[1] == '/' || tag[1] == '?' || tag[1] == '!' || tag[tag.size() - 2] == '/') continue;
    std::string_view name = tag.substr(1, tag.find_first_of(" \t\r\n/>", 1) - 1);
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (name == "Password") {
      out += "********";
      inPassword = true;
    }
  }
  return out;
}

// The log holds requests with documents and account data: it lives in the private temporary
// folder and is written only when it is this user's own private file. Passwords are masked.
void Write(std::string_view text, bool fromFile) {
  const std::string folder = win::TempFolder();
  if (folder.empty()) return;
  const std::string path = folder + "AttestraDebug.xml";
  bool created = false;
  const int fd = win::OpenOwnPrivateFile(path, created);
  if (fd < 0) {
    DiagLog().CommentText("The request log is not written: %s is not a private file of this user's", path.c_str());
    return;
  }
  FilePtr log(fdopen(fd, "r+b"));
  if (!log) {
    ::close(fd);
    return;
  }
  if (created) {
    std::fputs("<XmlLog>\n", log.get());
  } else {
    struct stat st {};
    const long back = static_cast<long>(std::strlen(kLogClose));
    std::fseek(log.get(), ::fstat(fd, &st) == 0 && st.st_size >= back ? -back : 0, SEEK_END);
  }
  std::string carry;
  bool inPassword = false;
  if (fromFile) {
    FilePtr in(std::fopen(std::string(text).c_str(), "rb"));
    char piece[2047];
    bool first = true;
    while (in) {
      const std::size_t n = std::fread(piece, 1, sizeof piece, in.get());
      if (n == 0) break;
      std::string_view chunk(piece, n);
      if (first) chunk = WithoutDeclaration(chunk);
      first = false;
      const std::string masked = MaskPasswords(chunk, carry, inPassword, false);
      std::fwrite(masked.data(), 1, masked.size(), log.get());
    }
    std::fputs(carry.c_str(), log.get());
  } else {
    const std::string masked = MaskPasswords(WithoutDeclaration(text), carry, inPassword, true);
    std::fwrite(masked.data(), 1, masked.size(), log.get());
  }
  std::fputs(kLogClose, log.get());
}

}  // namespace

namespace xmllog {

void Append(std::string_view text) { Write(text, false); }

void AppendFile(const std::string& path) { Write(path, true); }

void PieceMasker::Append(std::string_view piece, bool last) {
  const std::string masked = MaskPasswords(piece, carry_, inPassword_, last);
  xmllog::Append(masked);
}

void PieceMasker::Restart() {
  carry_.clear();
  inPassword_ = false;
}

}  // namespace xmllog
