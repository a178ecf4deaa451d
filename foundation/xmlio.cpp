/*
 * Turns any bytes into XML text and writes it out. XmlText reads the bytes once for both outputs:
 * XmlEscape rebuilds each character from the compile-time kEntities table, and MarkupSafe keeps
 * the text but neutralises markup. CXMLIO sends each element to its open private file or, with
 * none open, to its text buffer. CXMLElem adds a second private file for streamed element text.
 */
#include "foundation/xmlio.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "foundation/base64.h"
#include "foundation/tempfile.h"
#include "platform/win/folders.h"
#include "platform/win/text.h"

namespace {

// What each 7-bit byte becomes: kKeep keeps it, kDrop drops it, kRef writes its numeric
// reference ("&#45;"), anything else is the replacement itself.
using EntityTable = std::array<const char*, 128>;
// XmlText tells these markers apart by pointer, not by text, so no replacement string in the table
// may be one of them.
constexpr const char* kKeep = nullptr;
constexpr const char* kDrop = "";
constexpr const char* kRef = "#";

constexpr EntityTable MakeEntityTable() {
  EntityTable t{};
  // Control bytes are dropped, but the line feed stays and tab is referenced (a carriage
  // return is written as a reference before the table is asked).
  for (int c = 0; c < 32; ++c) t[c] = kDrop;
  t['\t'] = kRef;
  t['\n'] = kKeep;
  // Punctuation and DEL become references (";" too, like its neighbours); the four markup
  // characters get their named entities.
  for (int c = 32; c < 128; ++c) t[c] = kRef;
  t[' '] = kKeep;
  t['.'] = kKeep;
  for (int c = '0'; c <= '9'; ++c) t[c] = kKeep;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kKeep;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kKeep;
  t['"'] = "&quot;";
  t['&'] = "&amp;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  return t;
}

constexpr EntityTable kEntities = MakeEntityTable();

// Code points XML 1.0 cannot carry even as a reference.
bool IsXmlChar(long cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The code point is written in decimal: 233 gives "&#233;", 8217 gives "&#8217;".
void AppendRef(std::string& out, long cp) {
  out += "&#";
  out += std::to_string(cp);
  out += ';';
}

HRESULT WriteAll(std::FILE* file, std::string_view text) {
  if (text.empty()) return S_OK;
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? S_OK : E_FAIL;
}

// Opens a file for writing with mode 0600 (created or truncated).
FilePtr OpenPrivate(const std::string& path) {
  int fd = win::CreatePrivateFile(path);
  if (fd < 0) return nullptr;
  // If fdopen fails, the descriptor still belongs to us and is closed here; once fdopen succeeds,
  // the FILE owns it.
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  return FilePtr(f);
}

HRESULT CloseChecked(FilePtr& file) {
  if (!file) return S_OK;
  // The holder is emptied before closing, so a failed flush or close cannot lead to a second
  // fclose. fclose runs even when the flush failed.
  std::FILE* f = file.release();
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(f) == 0;
  return flushed && closed ? S_OK : E_FAIL;
}

}  // namespace

namespace {

enum class XmlStyle { EntityTable, AsItIs };

// The one reading of bytes for every XML text we write (see xmlio.h).
std::string XmlText(std::string_view text, XmlStyle style) {
  std::string out;
  // This leaves room for about one escape in eight bytes: 80 bytes reserve 90.
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // The carriage return is checked before the table, so both styles write "&#13;".
    if (byte == '\r') {
      out += "&#13;";
      ++pos;
      continue;
    }
    if (byte < 128) {
      const char* entity = kEntities[byte];
      // In AsItIs, every 7-bit byte the table does not drop is copied, except "&", "<" and ">":
      // "a\"<b" gives "a\"&lt;b". All else goes through the table.
      if (style == XmlStyle::AsItIs && entity != kDrop && byte != '&' && byte != '<' && byte != '>')
        out += static_cast<char>(byte);
      else if (entity == kKeep)
        out += static_cast<char>(byte);
      else if (entity == kRef)
        AppendRef(out, byte);
      else
        out += entity;
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    long cp = win::DecodeUtf8(text, pos);
    // A negative result means the bytes start no valid sequence. Bytes 145 and 146 become U+2019,
    // anything else U+FFFD.
    if (cp < 0) cp = byte == 145 || byte == 146 ? 0x2019 : 0xFFFD;
    if (!IsXmlChar(cp)) continue;
    if (style == XmlStyle::AsItIs) {
      // A decoded multi-byte sequence is copied as it stands. A single replaced byte is encoded
      // again as UTF-8 from its code point.
      if (pos - start > 1 || cp < 128)
        out.append(text, start, pos - start);
      else
        out += win::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(cp)));
    } else if (cp == 0x2018 || cp == 0x2019) {
      out += "&#39;";
    } else {
      AppendRef(out, cp);
    }
  }
  return out;
}

}  // namespace

std::string MarkupSafe(std::string_view text) { return XmlText(text, XmlStyle::AsItIs); }

// The name is not escaped. MarkupElement("to", "a&b") gives "<to>a&amp;b</to>".
std::string MarkupElement(std::string_view name, std::string_view value) {
  std::string text = "<";
  text.append(name);
  text += ">" + MarkupSafe(value) + "</";
  text.append(name);
  return text + ">";
}

const char* XmlBool(std::int32_t value) { return value ? "true" : "false"; }

std::string XmlEscape(std::string_view text) { return XmlText(text, XmlStyle::EntityTable); }

// CXMLIO

CXMLIO::~CXMLIO() = default;

void CXMLIO::Reset() {
  text_.clear();
  CloseChecked(file_);
  path_.clear();
}

HRESULT CXMLIO::OpenFile(std::string_view pattern) {
  // The old file is closed and its path forgotten first, so a failure below leaves no path set.
  CloseChecked(file_);
  path_.clear();
  std::string path;
  if (LONG err = MakeTempFile(pattern, path); err != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(err);
  file_ = OpenPrivate(path);
  if (!file_) {
    // The name MakeTempFile created is removed again when the file cannot be opened.
    RemoveTempFile(path);
    return E_FAIL;
  }
  path_ = std::move(path);
  return S_OK;
}

HRESULT CXMLIO::CloseFile() { return CloseChecked(file_); }

HRESULT CXMLIO::WriteRaw(std::string_view text) {
  // An open file takes precedence: while one is open, nothing goes into text_.
  if (file_) return WriteAll(file_.get(), text);
  text_.append(text);
  return S_OK;
}

HRESULT CXMLIO::WriteElement(std::string_view name, std::string_view value, bool omitWhenEmpty,
                             bool escape) {
  std::string text;
  if (!value.empty()) {
    // body may view escaped, which lives until the text below is built.
    const std::string escaped = escape ? XmlEscape(value) : std::string();
    const std::string_view body = escape ? std::string_view(escaped) : value;
    if (name.empty()) {
      text.assign(body);
    } else {
      // The six extra bytes are "<", ">", "</", ">\n". Name "a" with body "x" gives 9 bytes: 1 + 2
      // + 6.
      text.reserve(body.size() + 2 * name.size() + 6);
      text.append("<").append(name).append(">").append(body);
      text.append("</").append(name).append(">\n");
    }
  } else {
    if (name.empty()) return E_INVALIDARG;
    // With omitWhenEmpty, text stays empty and WriteRaw writes nothing, which returns S_OK.
    if (!omitWhenEmpty) text.append("<").append(name).append("></").append(name).append(">\n");
  }
  return WriteRaw(text);
}

// CXMLElem

CXMLElem::~CXMLElem() = default;

HRESULT CXMLElem::OpenTempFile() {
  CloseChecked(tempFile_);
  tempPath_.clear();
  std::string path;
  // Unlike OpenFile, every MakeTempFile error becomes E_FAIL here.
  if (MakeTempFile({}, path) != ERROR_SUCCESS) return E_FAIL;
  tempFile_ = OpenPrivate(path);
  if (!tempFile_) {
    RemoveTempFile(path);
    return E_FAIL;
  }
  tempPath_ = std::move(path);
  return S_OK;
}

HRESULT CXMLElem::WriteTempFile(std::string_view text) {
  if (!tempFile_) return E_FAIL;
  return WriteAll(tempFile_.get(), text);
}

HRESULT CXMLElem::CloseTempFile() { return CloseChecked(tempFile_); }

HRESULT CXMLElem::DecodeToTempFile(const std::string& source, std::string_view pattern,
                                   std::string& path) {
  TempFile target;
  if (target.Make(pattern) != ERROR_SUCCESS) return E_FAIL;
  if (!File64Coder().DecodeFile(source, target.Path())) return E_FAIL;
  // The path is handed over only after a successful decode. Until then, target still holds it.
  path = target.Release();
  return S_OK;
}
