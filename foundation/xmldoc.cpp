/*
 * Loads an XML document with libxml2 into an owned tree and keeps a cursor (current_) and a node
 * list (list_, hasList_) over it. Loading reads the bytes and parses them with network and
 * external entity access refused. It records the first serious error in error_ and logs it, drops
 * blank text, then sets the cursor to the document node and the list to that node's children.
 * Navigation uses a small path language (names, *, ., .., [n], / and //) that is parsed and
 * evaluated here rather than by XPath. Most operations run inside Protect, so anything thrown
 * becomes an HRESULT and a log line, and without a loaded document they return E_FAIL.
 */
#include "foundation/xmldoc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "foundation/diaglog.h"
#include "foundation/xmllib.h"

namespace {

#if LIBXML_VERSION >= 21200
using ErrorArg = const xmlError*;
#else
using ErrorArg = xmlError*;
#endif

// ---- path selection ------------------------------------------------------------------------

// A path the selection cannot read; the operations log it as a caught exception.
struct PathError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// One slash-separated piece of a path. kSelf and kParent carry no name or index, and an index
// picks the n-th matching child of each context separately.
struct Step {
  enum Kind { kSelf, kParent, kChild } kind = kChild;
  bool anyDepth = false;  // "//" before the step
  std::string name;       // "*" for any element
  long index = 0;         // [n], 1-based; 0 when absent
};

// absolute marks a leading slash; an absolute path with no steps ("/") selects the document node
// itself.
struct Path {
  bool absolute = false;
  std::vector<Step> steps;
};

// Any byte of 0x80 or above passes, so UTF-8 names in other scripts are accepted without decoding.
bool IsNameByte(unsigned char c) {
  return c >= 0x80 || std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
}

// ParseStep has already refused an empty token, which front() and back() here need. A name may
// hold at most one ':', so it has at most one prefix.
void CheckName(std::string_view name) {
  const auto first = static_cast<unsigned char>(name.front());
  if (std::isdigit(first) || first == '-' || first == '.' || first == ':' || name.back() == ':' ||
      std::count(name.begin(), name.end(), ':') > 1 ||
      !std::all_of(name.begin(), name.end(),
                   [](char c) { return IsNameByte(static_cast<unsigned char>(c)); }))
    throw PathError("bad name in path");
}

// Splits a token such as "a[12]" into a name and an index. Here open is 1 and the digits run from
// open+1 to just before the last character, giving "12". "[0]", "a[]", "a[" and "[3]" are all
// refused.
Step ParseStep(std::string_view token) {
  Step step;
  if (token == ".") {
    step.kind = Step::kSelf;
    return step;
  }
  if (token == "..") {
    step.kind = Step::kParent;
    return step;
  }
  if (const size_t open = token.find('['); open != std::string_view::npos) {
    const std::string_view digits = token.substr(open + 1, token.size() - open - 2);
    // Nine digits at most keep the value below 10^9, inside even a 32-bit long, so stol cannot
    // throw out_of_range.
    if (token.back() != ']' || digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      throw PathError("bad index in path");
    step.index = std::stol(std::string(digits));
    if (step.index < 1) throw PathError("index in path counts from 1");
    token = token.substr(0, open);
  }
  if (token.empty()) throw PathError("empty step in path");
  if (token != "*") CheckName(token);
  step.name = token;
  return step;
}

// Example: "//a/b[2]" is absolute and yields step a with anyDepth, then step b with index 2. A
// trailing slash or "///" leaves an empty token, which ParseStep refuses.
Path ParsePath(std::string_view text) {
  Path path;
  path.absolute = !text.empty() && text.front() == '/';
  size_t pos = 0;
  bool anyDepth = false;
  if (text.substr(0, 2) == "//") {
    anyDepth = true;
    pos = 2;
  } else if (path.absolute) {
    pos = 1;
    if (text.size() == 1) return path;  // the document itself
  }
  while (true) {
    const size_t slash = text.find('/', pos);
    // When no slash follows, npos as the count takes the rest of the text.
    Step step = ParseStep(text.substr(pos, slash == std::string_view::npos ? slash : slash - pos));
    step.anyDepth = anyDepth;
    path.steps.push_back(std::move(step));
    if (slash == std::string_view::npos) break;
    // A step after "//" applies to every node at or below the current nodes, not only their
    // children.
    anyDepth = text.substr(slash, 2) == "//";
    pos = slash + (anyDepth ? 2 : 1);
  }
  return path;
}

// The element's name as the document writes it.
std::string QualifiedName(const xmlNode* node) {
  // Paths match prefixes as written, not namespace URIs: an element in a default namespace matches
  // by its bare local name.
  std::string name;
  if (node->ns && node->ns->prefix) {
    name = reinterpret_cast<const char*>(node->ns->prefix);
    name += ':';
  }
  name += reinterpret_cast<const char*>(node->name);
  return name;
}

// Only elements match, so text, comments and other nodes never match, even for "*".
bool IsElementNamed(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && (name == "*" || QualifiedName(node) == name);
}

// Depth first, node before its children, which is document order. Only element children are
// followed, so text is never added, although the start node itself may be of any type.
void AddDescendantsOrSelf(xmlNode* node, std::vector<xmlNode*>& out) {
  out.push_back(node);
  for (xmlNode* child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) AddDescendantsOrSelf(child, out);
}

// A child step without an index adds every matching child of this context. With [n] it adds only
// the n-th matching child, or none when there are fewer. A parent step adds nothing when parent is
// null.
void ApplyStep(const Step& step, xmlNode* context, std::vector<xmlNode*>& out) {
  switch (step.kind) {
    case Step::kSelf:
      out.push_back(context);
      return;
    case Step::kParent:
      if (context->parent) out.push_back(context->parent);
      return;
    case Step::kChild: {
      long seen = 0;
      for (xmlNode* child = context->children; child; child = child->next) {
        if (!IsElementNamed(child, step.name)) continue;
        if (step.index == 0) {
          out.push_back(child);
        } else if (++seen == step.index) {
          out.push_back(child);
          return;
        }
      }
      return;
    }
  }
}

// Every node the path selects from `start`, in document order.
std::vector<xmlNode*> SelectNodes(xmlNode* start, const Path& path) {
  // Each step maps the whole current set to a new one, and an empty set ends the walk with no
  // result.
  std::vector<xmlNode*> current{start};
  for (const Step& step : path.steps) {
    std::vector<xmlNode*> contexts;
    // For "//b" the contexts are each current node plus every element below it, so b is found at
    // any depth, including directly under the start.
    if (step.anyDepth)
      for (xmlNode* node : current) AddDescendantsOrSelf(node, contexts);
    else
      contexts = std::move(current);
    std::vector<xmlNode*> next;
    for (xmlNode* node : contexts) ApplyStep(step, node, next);
    if (next.size() > 1) {
      // Parents and nested contexts can repeat nodes or break document order.
      const auto compare = LibXml()->XPathCmpNodes;
      // XPathCmpNodes returns 1 when a precedes b and 0 for the same node, so the sort gives
      // document order and leaves duplicates adjacent. For example, "x/.." from two sibling x
      // elements reaches their parent twice.
      std::stable_sort(next.begin(), next.end(), [compare](xmlNode* a, xmlNode* b) { return compare(a, b) == 1; });
      next.erase(std::unique(next.begin(), next.end()), next.end());
    }
    current = std::move(next);
    if (current.empty()) break;
  }
  return current;
}

// Returns the first selected node in document order, or null. A malformed path throws PathError,
// which the caller's Protect turns into E_INVALIDARG.
xmlNode* SelectFirst(xmlNode* start, std::string_view path) {
  const std::vector<xmlNode*> found = SelectNodes(start, ParsePath(path));
  return found.empty() ? nullptr : found.front();
}

// ---- loading -------------------------------------------------------------------------------

struct CtxtFree {
  // Lets unique_ptr release the context through the loaded library's free function.
  void operator()(xmlParserCtxt* ctxt) const { LibXml()->FreeParserCtxt(ctxt); }
};

// The error one parse reports, reached from NoteError through the context's _private pointer; code
// 0 means no error has been seen yet.
struct ErrorSink {
  int code = 0;
  std::string reason;
  int line = 0;
  bool fatal = false;
};

// Cuts the trailing newline, carriage returns and spaces from a libxml2 message; a null message
// gives an empty string.
std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Keeps the first error (a fatal one wins over an earlier lesser one) and keeps libxml2 from
// printing to standard error.
void NoteError(void*, ErrorArg error) {
  // Warnings, and errors not tied to a parser context, are ignored.
  if (!error || !error->ctxt || error->level < XML_ERR_ERROR) return;
  // _private points at the ErrorSink of the Load call in progress.
  auto* sink = static_cast<ErrorSink*>(static_cast<xmlParserCtxt*>(error->ctxt)->_private);
  if (!sink) return;
  const bool fatal = error->level == XML_ERR_FATAL;
  // An earlier error stays unless it was non-fatal and this one is fatal. So an error followed by
  // a fatal error keeps the fatal one, while two fatal errors keep the first.
  if (sink->code != 0 && (sink->fatal || !fatal)) return;
  sink->code = error->code;
  sink->reason = Trimmed(error->message);
  sink->line = error->line;
  sink->fatal = fatal;
}

// Every external entity gets no input, so none is loaded, whatever the document declares.
xmlParserInputPtr RefuseEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

// Only space, tab, newline and carriage return count as blank, and null or empty text counts as
// blank.
bool IsBlank(const xmlChar* text) {
  for (; text && *text; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

// Drops text nodes of nothing but white space, as the indentation between elements is no
// value of anyone's.
void DropBlankText(xmlNode* node) {
  // next is read before the child may be freed, so the walk survives unlinking.
  xmlNode* child = node->children;
  while (child) {
    xmlNode* next = child->next;
    // NodeGetSpacePreserve returns 1 only when xml:space="preserve" is in effect on this element
    // or an ancestor; such blank text is kept.
    if (child->type == XML_TEXT_NODE && IsBlank(child->content) &&
        LibXml()->NodeGetSpacePreserve(node) != 1) {
      LibXml()->UnlinkNode(child);
      LibXml()->FreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
    }
    child = next;
  }
}

// Appends the file's bytes to bytes in 64 KiB reads; on failure why names the path and the
// system's reason. errno is copied right after the failing call, before fclose or string building
// can change it.
HRESULT ReadWholeFile(const std::string& path, std::string& bytes, std::string& why) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    const int err = errno;
    why = "Cannot open " + path + ": " + std::strerror(err);
    return HrFromErrno(err, ERROR_READ_FAULT);
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(f);
  const int err = errno;
  std::fclose(f);
  if (failed) {
    why = "Cannot read " + path + ": " + std::strerror(err);
    // Any read failure is reported as ERROR_READ_FAULT, whatever errno held.
    return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
  }
  return S_OK;
}

// Runs one operation; anything thrown is logged as the operation's caught exception.
template <class Body>
HRESULT Protect(const char* op, Body&& body) {
  // Returns body's own result when nothing is thrown. PathError becomes E_INVALIDARG, bad_alloc
  // becomes E_OUTOFMEMORY and anything else becomes E_FAIL, each logged with op's name.
  HRESULT hr;
  try {
    return body();
  } catch (const PathError&) {
    hr = E_INVALIDARG;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  DiagLog().Error(std::string("Caught Exception: CXMLDoc::") + op);
  return hr;
}

}  // namespace

void CXMLDoc::DocFree::operator()(_xmlDoc* doc) const { LibXml()->FreeDoc(doc); }

CXMLDoc::CXMLDoc() = default;
CXMLDoc::~CXMLDoc() = default;

// libxml2 gives xmlDoc the same leading fields as xmlNode, so the document node can be walked like
// any node; paths starting with '/' begin here.
xmlNode* CXMLDoc::Root() const { return reinterpret_cast<xmlNode*>(doc_.get()); }

// Returns null when nothing is loaded, which the callers turn into E_FAIL.
xmlNode* CXMLDoc::StartFor(std::string_view path) const {
  if (!doc_) return nullptr;
  return !path.empty() && path.front() == '/' ? Root() : current_;
}

// A read failure clears the previous document, cursor and list just as a failed parse does, then
// records and logs the reason.
HRESULT CXMLDoc::LoadFile(const std::string& path) {
  return Protect("LoadFile", [&]() -> HRESULT {
    // An empty path fails before anything is cleared, so the previous document stays loaded.
    if (path.empty()) return E_INVALIDARG;
    std::string bytes;
    std::string why;
    if (HRESULT hr = ReadWholeFile(path, bytes, why); FAILED(hr)) {
      doc_.reset();
      current_ = nullptr;
      list_.clear();
      hasList_ = false;
      error_ = {hr, why, 0};
      NoteParseError();
      return hr;
    }
    return Load(bytes, false);
  });
}

// True only when a document is loaded and it declares a document type, internal or external.
bool CXMLDoc::HasDocumentType() const { return doc_ && (doc_->intSubset || doc_->extSubset); }

// Text passed in memory is parsed as UTF-8, whatever encoding its declaration names.
HRESULT CXMLDoc::LoadString(std::string_view text) {
  return Protect("LoadString", [&] { return Load(text, true); });
}

// All state is cleared first, so any failure leaves no document, a null cursor and no list, after
// which GetNodeCount fails. On success the list holds the document node's direct children of every
// kind.
HRESULT CXMLDoc::Load(std::string_view bytes, bool ignoreDeclaredEncoding) {
  doc_.reset();
  current_ = nullptr;
  list_.clear();
  hasList_ = false;
  error_ = {};
  if (!LibXml()) {
    error_ = {E_FAIL, XmlLoadProblem(), 0};
    NoteParseError();
    return E_FAIL;
  }

  if (bytes.empty()) {
    error_ = {XML_ERR_DOCUMENT_EMPTY, "Document is empty", 1};
    NoteParseError();
    return E_FAIL;
  }
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt;
  // CreateMemoryParserCtxt takes an int size, so input over INT32_MAX bytes is refused and
  // reported as out of memory.
  if (bytes.size() <= static_cast<size_t>(INT32_MAX))
    ctxt.reset(LibXml()->CreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
  if (!ctxt) {
    error_ = {E_OUTOFMEMORY, "The document cannot be read into memory", 0};
    NoteParseError();
    return E_OUTOFMEMORY;
  }
  // No external DTD, no external entities, nothing from the network: a document is read from
  // its own bytes only. Character data in CDATA sections merges into the text around it.
  int options = XML_PARSE_NONET | XML_PARSE_NOCDATA;
  // Text handed over in memory is already UTF-8, whatever its declaration claims.
  if (ignoreDeclaredEncoding) options |= XML_PARSE_IGNORE_ENC;
  LibXml()->CtxtUseOptions(ctxt.get(), options);
  ctxt->sax->serror = NoteError;
  // With resolveEntity returning null and no externalSubset handler, neither external entities nor
  // an external DTD subset are loaded.
  ctxt->sax->resolveEntity = RefuseEntity;
  ctxt->sax->externalSubset = nullptr;
  ErrorSink sink;
  // sink lives in this frame and is read through _private only while ParseDocument runs below.
  ctxt->_private = &sink;

  LibXml()->ParseDocument(ctxt.get());
  // Ownership of the tree moves to doc and myDoc is cleared, so the context no longer refers to
  // it; on failure doc frees it.
  std::unique_ptr<_xmlDoc, DocFree> doc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  // A tree that libxml2 built despite errors is still dropped when the document is not
  // well-formed.
  if (!ctxt->wellFormed || !doc) {
    if (sink.code == 0) sink = {ctxt->errNo ? ctxt->errNo : -1, "The document is not well-formed", 0};
    error_ = {sink.code, sink.reason, sink.line};
    NoteParseError();
    return E_FAIL;
  }
  // Blank text goes before the list is built, so the list and later selections never see
  // indentation nodes.
  DropBlankText(reinterpret_cast<xmlNode*>(doc.get()));
  doc_ = std::move(doc);
  current_ = Root();
  for (xmlNode* child = current_->children; child; child = child->next) list_.push_back(child);
  hasList_ = true;
  return S_OK;
}

// Logs error_ as "XML Parse Error 0x<code> : <reason>"; an HRESULT shows as unsigned hex, e.g.
// E_FAIL as 0x80004005.
HRESULT CXMLDoc::NoteParseError() {
  return Protect("NoteParseError", [&] {
    char line[64];
    std::snprintf(line, sizeof line, "XML Parse Error 0x%x : ", static_cast<unsigned>(error_.code));
    DiagLog().Error(line + error_.reason);
    return S_OK;
  });
}

HRESULT CXMLDoc::GotoNode(std::string_view path) {
  return Protect("GotoNode", [&]() -> HRESULT {
    if (!doc_) return E_FAIL;
    if (path.empty()) {
      if (!current_) current_ = Root();
      return S_OK;
    }
    xmlNode* start = StartFor(path);
    if (!start) return E_FAIL;
    xmlNode* found = SelectFirst(start, path);
    // Nothing matched: S_FALSE, and the cursor stays where it was.
    if (!found) return S_FALSE;
    current_ = found;
    return S_OK;
  });
}

// Looks only at direct element children of the cursor and matches namespace URI and local name,
// not prefixes as paths do. The first match becomes the cursor, otherwise S_FALSE. An element with
// no namespace never matches, even for an empty nsUri.
HRESULT CXMLDoc::GotoChildInNamespace(std::string_view nsUri, std::string_view localName) {
  return Protect("GotoChildInNamespace", [&]() -> HRESULT {
    if (!doc_) return E_FAIL;
    xmlNode* from = current_ ? current_ : reinterpret_cast<xmlNode*>(doc_.get());
    for (xmlNode* child = from->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE || !child->ns || !child->ns->href) continue;
      if (nsUri == reinterpret_cast<const char*>(child->ns->href) &&
          localName == reinterpret_cast<const char*>(child->name)) {
        current_ = child;
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

// Replaces the list with the matching elements below the cursor, in document order, while the
// cursor stays put. For a cursor on <a><b/><c><b/></c></a>, "b" lists two nodes. The cursor itself
// is left out even when it matches.
HRESULT CXMLDoc::LoadNodesByName(std::string_view name) {
  return Protect("LoadNodesByName", [&]() -> HRESULT {
    if (!current_) return E_FAIL;
    if (current_->type != XML_ELEMENT_NODE && current_->type != XML_DOCUMENT_NODE) return E_FAIL;
    if (name.empty()) return E_INVALIDARG;
    std::vector<xmlNode*> all;
    AddDescendantsOrSelf(current_, all);
    std::vector<xmlNode*> found;
    for (size_t i = 1; i < all.size(); ++i)  // [0] is the current node itself
      if (IsElementNamed(all[i], name)) found.push_back(all[i]);
    list_ = std::move(found);
    hasList_ = true;
    return S_OK;
  });
}

// Fails only when no list exists; an empty list gives a count of 0.
HRESULT CXMLDoc::GetNodeCount(long& count) const {
  if (!hasList_) return E_FAIL;
  count = static_cast<long>(list_.size());
  return S_OK;
}

// Valid indices run from 0 to count-1. The list is not changed, so a loop can move the cursor to
// each entry in turn.
HRESULT CXMLDoc::GotoNodeAt(long index) {
  return Protect("GotoNodeAt", [&]() -> HRESULT {
    if (!hasList_) return E_FAIL;
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return E_INVALIDARG;
    current_ = list_[static_cast<size_t>(index)];
    return S_OK;
  });
}

// Gives the first text or CDATA child of the first selected node. Because blank text was dropped,
// an element holding only white space gives S_FALSE unless xml:space preserves it, and out is left
// unchanged.
HRESULT CXMLDoc::GetSingleNodeValue(std::string_view path, std::string& out) {
  return Protect("GetSingleNodeValue", [&]() -> HRESULT {
    if (path.empty()) return E_INVALIDARG;
    xmlNode* start = StartFor(path);
    if (!start) return E_FAIL;
    xmlNode* node = SelectFirst(start, path);
    if (!node) return S_FALSE;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
        out = child->content ? reinterpret_cast<const char*>(child->content) : "";
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

// S_FALSE and failures pass through with out untouched. For example, " -7px" gives -7, while "x1"
// gives 0 with S_OK.
HRESULT CXMLDoc::GetSingleNodeValue(std::string_view path, long& out) {
  std::string text;
  const HRESULT hr = GetSingleNodeValue(path, text);
  if (hr != S_OK) return hr;
  // strtol reads exactly the lenient form: white space, one sign, leading digits, else 0.
  out = std::strtol(text.c_str(), nullptr, 10);
  return S_OK;
}

// Writes UTF-8 without an XML declaration. An empty path serializes the cursor, and a path
// selecting nothing gives S_FALSE.
HRESULT CXMLDoc::GetNodeXml(std::string_view path, std::string& out) {
  return Protect("GetNodeXml", [&]() -> HRESULT {
    if (!doc_) return E_FAIL;
    xmlNode* node = nullptr;
    if (path.empty()) {
      node = current_ ? current_ : Root();
    } else {
      xmlNode* start = StartFor(path);
      if (!start) return E_FAIL;
      node = SelectFirst(start, path);
    }
    if (!node) return S_FALSE;

    // The buffer frees itself on every exit, while the save context is closed by hand on each
    // path, including before each throw.
    std::unique_ptr<xmlBuffer, decltype(LibXml()->BufferFree)> buffer(LibXml()->BufferCreate(), LibXml()->BufferFree);
    if (!buffer) throw std::bad_alloc();
    xmlSaveCtxtPtr save = LibXml()->SaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
    if (!save) throw std::bad_alloc();
    long written;
    if (node->type == XML_ELEMENT_NODE) {
      // A copy in a document of its own carries the namespace declarations the element takes
      // from its ancestors, so the text can be read again on its own.
      std::unique_ptr<_xmlDoc, DocFree> scratch(LibXml()->NewDoc(BAD_CAST "1.0"));
      // The third argument 1 copies the whole subtree into scratch, which frees it when the scope
      // ends.
      xmlNode* copy = scratch ? LibXml()->DocCopyNode(node, scratch.get(), 1) : nullptr;
      if (!copy) {
        LibXml()->SaveClose(save);
        throw std::bad_alloc();
      }
      LibXml()->DocSetRootElement(scratch.get(), copy);
      written = LibXml()->SaveTree(save, copy);
      LibXml()->SaveClose(save);
    } else {
      // Nodes other than elements, the document node among them, are written as they stand.
      written = LibXml()->SaveTree(save, node);
      LibXml()->SaveClose(save);
    }
    // SaveTree reports failure with a negative count; the buffer is read only after SaveClose has
    // flushed it.
    if (written < 0) return E_FAIL;
    out.assign(reinterpret_cast<const char*>(LibXml()->BufferContent(buffer.get())),
               static_cast<size_t>(LibXml()->BufferLength(buffer.get())));
    return S_OK;
  });
}
