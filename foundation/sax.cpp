/*
 * Puts a SAX-style interface over the libxml2 push parser. A Session owns one parser context. The
 * context's _private field leads each C callback back to the Session, which forwards it to the
 * content and error handlers, turns their failures or exceptions into a stopped parser, and
 * records the first serious error. CSAXReader drives a Session three ways: over a file, over a
 * string, or piece by piece through Begin, Feed and End. Each way ends with Result, which
 * separates a broken or refused document from a handler's own failure. The content handler's
 * default text handling appends text to the top element of its CSAXStack, or writes it to that
 * element's temporary file. Documents with a DOCTYPE are refused, and network access is turned
 * off.
 */
#include "foundation/sax.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "foundation/xmllib.h"

namespace {

#if LIBXML_VERSION >= 21200
using ErrorArg = const xmlError*;
#else
using ErrorArg = xmlError*;
#endif

// Input is handed to the parser in pieces of this size, from a file or from text.
constexpr size_t kReadPiece = 64 * 1024;
constexpr size_t kWritePiece = 4096;

// A null libxml2 string becomes an empty view.
std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Example: prefix "w" and local name "t" give "w:t". Without a prefix the result is just "t".
std::string QualifiedName(const xmlChar* prefix, const xmlChar* localName) {
  std::string name;
  if (prefix) {
    name = View(prefix);
    name += ':';
  }
  name += View(localName);
  return name;
}

// Without entity substitution the parser hands "&amp;" in an attribute over as "&#38;" (for
// a tree builder to decode later); there are no other references left, as DTDs are refused.
std::string AttributeValue(const xmlChar* begin, const xmlChar* end) {
  // Example: the raw value "a&#38;b&#38;c" becomes "a&b&c". Each match resumes the search 5
  // characters on, just past the reference.
  std::string_view raw(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
  std::string value;
  value.reserve(raw.size());
  size_t pos = 0;
  for (size_t amp; (amp = raw.find("&#38;", pos)) != std::string_view::npos; pos = amp + 5) {
    value.append(raw.substr(pos, amp - pos));
    value += '&';
  }
  value.append(raw.substr(pos));
  return value;
}

// The context is freed through the loaded library's function table.
struct CtxtFree {
  void operator()(xmlParserCtxt* ctxt) const { LibXml()->FreeParserCtxt(ctxt); }
};

}  // namespace

// CSAXAttributes

const std::string* CSAXAttributes::Find(std::string_view name) const {
  // A linear search; with repeated names, the first one added is returned.
  for (const Attribute& a : items_)
    if (a.name == name) return &a.value;
  return nullptr;
}

void CSAXAttributes::Add(std::string name, std::string value) {
  items_.push_back({std::move(name), std::move(value)});
}

// CSAXStack

CXMLElem* CSAXStack::At(size_t depth) const {
  // Depth 0 is the top. A depth at or past the size gives null.
  return depth < entries_.size() ? entries_[entries_.size() - 1 - depth].elem : nullptr;
}

// Borrowed: the stack does not own this element, and popping it returns null.
void CSAXStack::Push(CXMLElem* elem) { entries_.push_back({elem, nullptr}); }

CXMLElem* CSAXStack::Push(std::unique_ptr<CXMLElem> elem) {
  CXMLElem* raw = elem.get();
  entries_.push_back({raw, std::move(elem)});
  return raw;
}

// Both an empty stack and a borrowed entry give null, so a null result does not mean the stack was
// empty.
std::unique_ptr<CXMLElem> CSAXStack::Pop() {
  if (entries_.empty()) return nullptr;
  std::unique_ptr<CXMLElem> owned = std::move(entries_.back().owned);
  entries_.pop_back();
  return owned;
}

// CSAXContentHandler

CSAXContentHandler::~CSAXContentHandler() = default;

// The defaults accept every event, so a handler overrides only the events it needs.
HRESULT CSAXContentHandler::startDocument() { return S_OK; }
HRESULT CSAXContentHandler::endDocument() { return S_OK; }
HRESULT CSAXContentHandler::startPrefixMapping(std::string_view, std::string_view) { return S_OK; }
HRESULT CSAXContentHandler::endPrefixMapping(std::string_view) { return S_OK; }
HRESULT CSAXContentHandler::startElement(std::string_view, const CSAXAttributes&) { return S_OK; }
HRESULT CSAXContentHandler::endElement(std::string_view) { return S_OK; }
HRESULT CSAXContentHandler::processingInstruction(std::string_view, std::string_view) {
  return S_OK;
}

// The parser may deliver one element's text in several calls. Appending joins them, and text under
// an element that neither collects text nor has a temporary file is dropped.
HRESULT CSAXContentHandler::characters(std::string_view text) {
  CXMLElem* top = stack_.Top();
  if (!top) return S_OK;
  if (top->CollectsText() && top->TextTarget()) {
    top->TextTarget()->append(text);
    return S_OK;
  }
  if (top->HasTempFile()) {
    // Base64 documents arrive here: they go to disk piece by piece, never whole in memory.
    for (size_t pos = 0; pos < text.size(); pos += kWritePiece)
      if (FAILED(top->WriteTempFile(text.substr(pos, kWritePiece)))) return E_FAIL;
  }
  return S_OK;
}

// Succeeds only when the top element's tag equals parentName. The new child collects text and is
// owned by the stack. top and child are left untouched on failure.
HRESULT CSAXContentHandler::PushChild(std::string_view parentName, std::string_view name,
                                      CXMLElem*& top, CXMLElem*& child) {
  CXMLElem* parent = stack_.Top();
  if (!parent || parent->TagName() != parentName) return E_FAIL;
  auto elem = std::make_unique<CXMLElem>(std::string(name));
  elem->SetCollectText(true);
  child = stack_.Push(std::move(elem));
  top = parent;
  return S_OK;
}

// CSAXErrorHandler

CSAXErrorHandler::~CSAXErrorHandler() = default;
// These accept every report. The Session records the error itself, whatever these return.
HRESULT CSAXErrorHandler::error(const CSAXError&) { return S_OK; }
HRESULT CSAXErrorHandler::fatalError(const CSAXError&) { return S_OK; }
HRESULT CSAXErrorHandler::ignorableWarning(const CSAXError&) { return S_OK; }

// CSAXReader

// One run of the push parser: the libxml2 callbacks find it through the context's _private.
class CSAXReader::Session {
 public:
  // Without the library no context is made. Running and Result test stopped_ before touching
  // ctxt_, so they never read through the null context.
  Session(CSAXContentHandler& handler, CSAXErrorHandler& errors, const std::string& name)
      : handler_(handler), errors_(errors) {
    if (!LibXml()) {  // no reading without the library: the reason is the session's error
      stopped_ = E_FAIL;
      error_.message = XmlLoadProblem();
      return;
    }
    xmlSAXHandler sax;
    // Every callback starts null and only the ones named are set. XML_SAX2_MAGIC makes the parser
    // use the namespace-aware element callbacks.
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startDocument = &Session::OnStartDocument;
    sax.endDocument = &Session::OnEndDocument;
    sax.startElementNs = &Session::OnStartElement;
    sax.endElementNs = &Session::OnEndElement;
    sax.characters = &Session::OnCharacters;
    // CDATA sections and ignorable white space reach the handler as ordinary text.
    sax.cdataBlock = &Session::OnCharacters;
    sax.ignorableWhitespace = &Session::OnCharacters;
    sax.processingInstruction = &Session::OnProcessingInstruction;
    sax.internalSubset = &Session::OnDoctype;
    sax.serror = &Session::OnError;
    // No entity or DTD callbacks: nothing outside the document can be reached.
    ctxt_.reset(LibXml()->CreatePushParserCtxt(&sax, nullptr, nullptr, 0,
                                        name.empty() ? nullptr : name.c_str()));
    // ParseFile, ParseText and End turn this into E_OUTOFMEMORY.
    if (!ctxt_) throw std::bad_alloc();
    LibXml()->CtxtUseOptions(ctxt_.get(), XML_PARSE_NONET);
    ctxt_->_private = this;
  }

  // False once reading has ended (a callback failed or the document is broken).
  bool Feed(const char* bytes, size_t size, bool last) {
    // After a stop, further input is not parsed at all.
    if (!Running()) return false;
    // The scan stops at the first non-space byte; only whether one was seen is recorded.
    for (size_t i = 0; i < size && !sawText_; ++i)
      sawText_ = !std::isspace(static_cast<unsigned char>(bytes[i]));
    LibXml()->ParseChunk(ctxt_.get(), bytes, static_cast<int>(size), 0);
    // The terminating call runs only while the parser still runs. atEnd_ marks the errors raised
    // during that call.
    if (last && Running()) {
      // What breaks only now, with nothing more to read, broke for want of the rest.
      atEnd_ = true;
      LibXml()->ParseChunk(ctxt_.get(), nullptr, 0, 1);
    }
    return Running();
  }

  // The outcome; `broken` tells a document the parser could not read (or refused).
  HRESULT Result(CSAXError& error, bool& broken) const {
    error = error_;
    // A handler's failure is not "broken": stopped_ then holds its code, and that code is returned
    // below.
    broken = refused_ || (SUCCEEDED(stopped_) && !ctxt_->wellFormed);
    if (FAILED(stopped_)) return stopped_;
    if (broken) {
      // The parser's own error number is used when no error callback set a code, and -1 when it
      // has none either.
      if (error.code == 0) error.code = ctxt_->errNo ? ctxt_->errNo : -1;
      // The parser's words for the common cases say little to a person.
      if (!refused_ && !sawText_) error.message = "the file is empty";
      else if (!refused_ && !sawElement_) error.message = "the file holds no XML document";
      else if (!refused_ && atEnd_ && !prefixes_.empty()) error.message = "the file ends before the document does";
      return E_FAIL;
    }
    return S_OK;
  }

 private:
  bool Running() const { return SUCCEEDED(stopped_) && ctxt_->wellFormed; }

  static Session& Of(void* ctx) {
    return *static_cast<Session*>(static_cast<xmlParserCtxt*>(ctx)->_private);
  }

  // Runs a handler call; a failure (or anything thrown, which must not cross the C parser)
  // stops the parser.
  template <class Call>
  void Dispatch(Call&& call) {
    // Once stopped, later callbacks do nothing.
    if (FAILED(stopped_)) return;
    HRESULT hr;
    try {
      hr = call();
    } catch (const HrFailure& failure) {
      // A thrown failure carrying a success code still stops the parser, as E_FAIL.
      hr = FAILED(failure.code) ? failure.code : E_FAIL;
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    } catch (...) {
      hr = E_FAIL;
    }
    if (FAILED(hr)) {
      stopped_ = hr;
      LibXml()->StopParser(ctxt_.get());
    }
  }

  static void OnStartDocument(void* ctx) {
    Session& s = Of(ctx);
    s.Dispatch([&] { return s.handler_.startDocument(); });
  }

  static void OnEndDocument(void* ctx) {
    Session& s = Of(ctx);
    s.Dispatch([&] { return s.handler_.endDocument(); });
  }

  static void OnStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix,
                             const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int, const xmlChar** attributes) {
    Session& s = Of(ctx);
    s.sawElement_ = true;
    s.Dispatch([&]() -> HRESULT {
      // One entry is pushed per element, even one declaring no prefixes, so OnEndElement pops in
      // step with it.
      std::vector<std::string>& declared = s.prefixes_.emplace_back();
      for (int i = 0; i < namespaceCount; ++i) {
        declared.emplace_back(View(namespaces[2 * i]));
        if (HRESULT hr = s.handler_.startPrefixMapping(declared.back(), View(namespaces[2 * i + 1]));
            FAILED(hr))
          return hr;
      }
      // One attribute list is reused. The handler sees only this element's attributes, and only
      // during its own call.
      s.attributes_.Clear();
      // Five pointers per attribute: local name, prefix, URI, value start, value end.
      for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** a = attributes + 5 * i;
        s.attributes_.Add(QualifiedName(a[1], a[0]), AttributeValue(a[3], a[4]));
      }
      return s.handler_.startElement(QualifiedName(prefix, localName), s.attributes_);
    });
  }

  static void OnEndElement(void* ctx, const xmlChar* localName, const xmlChar* prefix,
                           const xmlChar*) {
    Session& s = Of(ctx);
    s.Dispatch([&]() -> HRESULT {
      HRESULT hr = s.handler_.endElement(QualifiedName(prefix, localName));
      // When endElement fails the entry stays, but the parser is stopped by then. An empty stack
      // skips the prefix ends.
      if (FAILED(hr) || s.prefixes_.empty()) return hr;
      const std::vector<std::string> declared = std::move(s.prefixes_.back());
      s.prefixes_.pop_back();
      for (const std::string& p : declared)
        if (FAILED(hr = s.handler_.endPrefixMapping(p))) return hr;
      return hr;
    });
  }

  // Serves text, CDATA and ignorable white space alike.
  static void OnCharacters(void* ctx, const xmlChar* text, int length) {
    Session& s = Of(ctx);
    s.Dispatch([&] {
      return s.handler_.characters(
          std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    });
  }

  static void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Session& s = Of(ctx);
    s.Dispatch([&] { return s.handler_.processingInstruction(View(target), View(data)); });
  }

  // A DOCTYPE could declare entities that reach outside the document; no format of ours
  // has one, so the document is refused.
  static void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Session& s = Of(ctx);
    // An error recorded earlier is kept. The document is refused either way.
    if (s.error_.code == 0) {
      s.error_.code = XML_ERR_USER_STOP;
      s.error_.message = "DTD is prohibited";
      s.error_.line = LibXml()->SAX2GetLineNumber(ctx);
    }
    s.refused_ = true;
    s.stopped_ = E_FAIL;
    LibXml()->StopParser(s.ctxt_.get());
  }

  static void OnError(void*, ErrorArg error) {
    // Errors not tied to a parser context cannot be traced to a Session and are ignored.
    if (!error || !error->ctxt) return;
    Session& s = Of(error->ctxt);
    CSAXError e{error->code, std::string(error->message ? error->message : ""), error->line,
                error->int2};
    // Trailing line breaks are trimmed from the parser's message.
    while (!e.message.empty() && (e.message.back() == '\n' || e.message.back() == '\r'))
      e.message.pop_back();
    // The first error of level error or above is kept, except that the first fatal one replaces an
    // earlier non-fatal one. Example: error then fatal keeps the fatal; fatal then error keeps the
    // first fatal.
    if (error->level >= XML_ERR_ERROR && (s.error_.code == 0 || (!s.firstFatal_ &&
                                                                  error->level == XML_ERR_FATAL))) {
      s.error_ = e;
      s.firstFatal_ = error->level == XML_ERR_FATAL;
    }
    // The handler hears every level, warnings included. If it fails, the parser stops as any
    // handler failure does.
    s.Dispatch([&] {
      switch (error->level) {
        case XML_ERR_FATAL:
          return s.errors_.fatalError(e);
        case XML_ERR_ERROR:
          return s.errors_.error(e);
        default:
          return s.errors_.ignorableWarning(e);
      }
    });
  }

  CSAXContentHandler& handler_;
  CSAXErrorHandler& errors_;
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt_;
  HRESULT stopped_ = S_OK;
  CSAXError error_;
  bool firstFatal_ = false;
  bool refused_ = false;
  bool sawText_ = false;     // something but white space was fed
  bool sawElement_ = false;  // an element began
  bool atEnd_ = false;       // all input was fed; the parser is finishing
  CSAXAttributes attributes_;
  std::vector<std::vector<std::string>> prefixes_;  // declared per open element
};

// With no error handler, the reader's own accepting_ handler takes the reports.
CSAXReader::CSAXReader(CSAXContentHandler& handler, CSAXErrorHandler* errors)
    : handler_(handler), errors_(errors) {}



namespace {

void LogParseError(const CSAXError& error) {
  char head[64];
  // Example head: code 76 gives "XML Parse Error 0x4c : ".
  std::snprintf(head, sizeof head, "XML Parse Error 0x%x : ", static_cast<unsigned>(error.code));
  DiagLog().Error(head + error.message);
}

}  // namespace

CSAXReader::~CSAXReader() = default;

HRESULT CSAXReader::ParseFile(const std::string& path) {
  error_ = {};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                        &std::fclose);
  if (!file) {
    const int err = errno;
    error_.message = "Cannot open " + path + ": " + std::strerror(err);
    LogParseError(error_);
    return HrFromErrno(err, ERROR_READ_FAULT);
  }
  try {
    // Built inside the try, so a context that cannot be created becomes E_OUTOFMEMORY. A missing
    // library instead gives a stopped session, whose Result is E_FAIL with the load problem as its
    // message.
    Session session(handler_, errors_ ? *errors_ : accepting_, path);
    std::vector<char> piece(kReadPiece);
    bool running = true;
    while (running) {
      const size_t n = std::fread(piece.data(), 1, piece.size(), file.get());
      // Only a read that returns nothing is checked for an error.
      if (n == 0 && std::ferror(file.get())) {
        error_.message = "Cannot read " + path;
        LogParseError(error_);
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
      }
      // Example: a 70000-byte file gives 65536 bytes, then 4464 bytes marked last. A file of
      // exactly 65536 bytes ends with a zero-byte read that is still fed, with last set, to finish
      // the parse.
      const bool last = n < piece.size() && std::feof(file.get());
      running = session.Feed(piece.data(), n, last) && !last;
    }
    bool broken;
    const HRESULT hr = session.Result(error_, broken);
    // Only broken or refused documents are logged here. A handler's failure is only returned.
    if (broken) LogParseError(error_);
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CSAXReader::ParseText(std::string_view text) {
  error_ = {};
  try {
    Session session(handler_, errors_ ? *errors_ : accepting_, {});
    // The pos == 0 case feeds empty text once, with last set, so it too is finished and reported
    // through Result.
    for (size_t pos = 0; pos < text.size() || pos == 0; pos += kReadPiece) {
      const std::string_view piece = text.substr(pos, kReadPiece);
      // Example: 100000 characters give 65536 bytes, not last, then 34464 bytes marked last.
      const bool last = pos + kReadPiece >= text.size();
      if (!session.Feed(piece.data(), piece.size(), last) || last) break;
    }
    return Finish(session);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CSAXReader::Finish(Session& session) {
  bool broken;
  const HRESULT hr = session.Result(error_, broken);
  if (broken) LogParseError(error_);
  return hr;
}

// The old session and its context are released before the new one is built.
void CSAXReader::Begin(const std::string& name) {
  error_ = {};
  pushed_.reset();
  pushed_ = std::make_unique<Session>(handler_, errors_ ? *errors_ : accepting_, name);
}

// Never finishes the document. False without Begin, once parsing has stopped, or when memory runs
// out.
bool CSAXReader::Feed(const char* bytes, size_t size) {
  if (!pushed_) return false;
  try {
    return pushed_->Feed(bytes, size, false);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The session is moved out, so each End needs a new Begin. The final empty feed finishes the parse
// before Result is read.
HRESULT CSAXReader::End() {
  if (!pushed_) return E_UNEXPECTED;
  std::unique_ptr<Session> session = std::move(pushed_);
  try {
    session->Feed(nullptr, 0, true);
    return Finish(*session);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
