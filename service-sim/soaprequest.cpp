/*
 * Parses a SOAP request body from a file into an element tree, using libxml2's push parser in SAX2
 * mode under limits on elements, depth, in-memory text and large-text files. SaxBuilder receives
 * the callbacks and keeps a stack of open elements. It keeps each element's text in memory, hands
 * it to a sink that the caller's SinkChoice picks, or moves it into numbered files beside the stem
 * once it passes kInlineTextLimit. XmlDocument::ParseFile owns those files and removes them on
 * failure and on destruction. SoapEnvelope::Read then checks the root is a SOAP 1.1 Envelope,
 * picks Header, Body and the operation, and rejects mustUnderstand blocks it isn't told about.
 */
#include "service-sim/soaprequest.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "service-sim/soapfault.h"
#include "wire/soapnames.h"

namespace sim {
namespace {

// Lets unique_ptr close a diverted text file when its Open entry is popped or the builder goes
// away.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Frees any document libxml left in myDoc along with the context.
struct ParserFree {
  void operator()(xmlParserCtxtPtr ctxt) const {
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
  }
};

// libxml passes null for an absent prefix or namespace; these become empty strings.
std::string Str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// libxml messages end with a line feed; trimming keeps the fault text on one line.
std::string TrimMessage(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Builds the element tree from SAX2 events; everything it keeps is bounded by the limits.
class SaxBuilder {
 public:
  // The stem gets ".N.txt" appended for each diverted text. sinkChoice is held by reference, so it
  // must outlive the builder, as it does inside ParseFile.
  SaxBuilder(std::filesystem::path stem, const XmlDocument::SinkChoice& sinkChoice)
      : stem_(std::move(stem)), sinkChoice_(sinkChoice) {}

  void Parse(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw XmlError("cannot read the request body");
    xmlSAXHandler sax{};
    // The SAX2 magic makes libxml deliver startElementNs and endElementNs with namespace URIs.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &SaxBuilder::OnStart;
    sax.endElementNs = &SaxBuilder::OnEnd;
    sax.characters = &SaxBuilder::OnCharacters;
    sax.cdataBlock = &SaxBuilder::OnCharacters;
    // SOAP messages carry no document type declaration; refusing it also shuts out entity
    // expansion and external loads.
    sax.internalSubset = &SaxBuilder::OnDoctype;
    sax.serror = &SaxBuilder::OnError;

    std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(
        xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr));
    if (!ctxt) throw XmlError("out of memory");
    // With error and warning printing off, problems reach only OnError.
    xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ctxt_ = ctxt.get();

    // Reads 64 KiB chunks until end of file, the first recorded error, a parser stop, or malformed
    // input.
    std::vector<char> buffer(64 * 1024);
    bool any = false;
    while (error_.empty()) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      std::streamsize n = in.gcount();
      if (n <= 0) break;
      any = true;
      xmlParseChunk(ctxt_, buffer.data(), static_cast<int>(n), 0);
      if (ctxt_->disableSAX || !ctxt_->wellFormed) break;
    }
    if (!any) error_ = "the request body is empty";
    // The terminating call is made only while parsing is still healthy; it lets libxml report a
    // document that ends early.
    if (error_.empty() && ctxt_->wellFormed && !ctxt_->disableSAX) xmlParseChunk(ctxt_, nullptr, 0, 1);
    if (error_.empty() && !ctxt_->wellFormed) error_ = "the request is not well-formed XML";
    // No root, or elements still open, means the input stopped in the middle of the document.
    if (error_.empty() && (!root_ || !open_.empty())) error_ = "the request is not complete XML";
    // Cleared before the context is freed, so a later Stop cannot touch it.
    ctxt_ = nullptr;
    if (!error_.empty()) throw XmlError(error_);
  }

  std::unique_ptr<XmlElement> TakeRoot() { return std::move(root_); }
  std::vector<std::filesystem::path>& TextFiles() { return textFiles_; }

 private:
  // One entry per element still open; textFile is set only after its text has been diverted.
  struct Open {
    XmlElement* element;
    FilePtr textFile;
  };

  static SaxBuilder& Self(void* ctx) { return *static_cast<SaxBuilder*>(ctx); }

  // The first message wins. xmlStopParser disables further callbacks, and the read loop checks for
  // that.
  void Stop(const std::string& message) {
    if (error_.empty()) error_ = message;
    if (ctxt_) xmlStopParser(ctxt_);
  }

  static void OnStart(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                      int, const xmlChar**, int nbAttributes, int, const xmlChar** attributes) {
    SaxBuilder& self = Self(ctx);
    if (!self.error_.empty()) return;
    // Every start counts, so element kMaxElements+1 stops the parse. open_.size() is the new
    // element's depth, so with kMaxDepth elements open a further child is refused.
    if (++self.elements_ > XmlDocument::kMaxElements) return self.Stop("the request has too many elements");
    if (self.open_.size() >= XmlDocument::kMaxDepth) return self.Stop("the request nests elements too deeply");
    auto element = std::make_unique<XmlElement>();
    element->name = Str(localname);
    element->prefix = Str(prefix);
    element->ns = Str(uri);
    for (int i = 0; i < nbAttributes; ++i) {
      // libxml gives five pointers per attribute: local name, prefix, URI, value start and value
      // end. The value isn't null-terminated, so its length is end minus start.
      const xmlChar** a = attributes + 5 * i;
      std::string value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
      // Attribute values count toward the same in-memory total as text.
      if (!self.Spend(value.size())) return;
      element->attributes.push_back({Str(a[2]), Str(a[0]), std::move(value)});
    }
    if (self.sinkChoice_) {
      // A SinkChoice that throws becomes a stop message.
      try {
        element->sink = self.sinkChoice_(*element);
      } catch (const std::exception&) {  // never through the parser's C frames
        return self.Stop("cannot store request text");
      }
      // Sinks and text files share kMaxTextFiles. Divert checks with >=, so together they never
      // exceed it.
      if (element->sink && ++self.sinks_ + self.textFiles_.size() > XmlDocument::kMaxTextFiles)
        return self.Stop("the request has too many large texts");
    }
    XmlElement* raw = element.get();
    if (self.open_.empty()) {
      // Only one top-level element is allowed; a second stops parsing.
      if (self.root_) return self.Stop("the request has more than one root element");
      self.root_ = std::move(element);
    } else {
      self.open_.back().element->children.push_back(std::move(element));
    }
    // The tree owns the element; the stack keeps only a raw pointer to it.
    self.open_.push_back({raw, nullptr});
  }

  static void OnEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    SaxBuilder& self = Self(ctx);
    if (self.open_.empty()) return;
    Open& top = self.open_.back();
    // A failed flush is reported. The file itself is closed when the entry is popped.
    if (top.textFile && std::fflush(top.textFile.get()) != 0) self.Stop("cannot write request text");
    if (top.element->sink) top.element->sink->End();
    self.open_.pop_back();
  }

  static void OnCharacters(void* ctx, const xmlChar* ch, int len) {
    SaxBuilder& self = Self(ctx);
    // One element's text may arrive over several calls. textSize counts all of it, whether kept,
    // sunk or diverted.
    if (!self.error_.empty() || self.open_.empty() || len <= 0) return;
    Open& top = self.open_.back();
    XmlElement& e = *top.element;
    const char* data = reinterpret_cast<const char*>(ch);
    size_t n = static_cast<size_t>(len);
    e.textSize += n;
    if (e.sink) {
      e.sink->Write(data, n);
      return;
    }
    // Once the kept text plus this chunk would pass kInlineTextLimit, the text moves to a file.
    // With limit L, kept text L-10 and a 20-byte chunk, it diverts. If Divert fails, the chunk is
    // dropped and parsing has already stopped.
    if (!top.textFile && e.text.size() + n > XmlDocument::kInlineTextLimit && !self.Divert(top)) return;
    if (top.textFile) {
      if (std::fwrite(data, 1, n, top.textFile.get()) != n) self.Stop("cannot write request text");
      return;
    }
    // Spend charges in-memory bytes against kMaxInlineTotal across the whole document.
    if (!self.Spend(n)) return;
    e.text.append(data, n);
  }

  // Moves the element's text to a file; the rest of it will follow there.
  bool Divert(Open& top) {
    if (textFiles_.size() + sinks_ >= XmlDocument::kMaxTextFiles) {
      Stop("the request has too many large texts");
      return false;
    }
    // Files are named stem.0.txt, stem.1.txt and so on, in the order of diversion.
    std::filesystem::path path = stem_;
    path += "." + std::to_string(textFiles_.size()) + ".txt";
    top.textFile.reset(std::fopen(path.c_str(), "wb"));
    if (!top.textFile) {
      Stop("cannot store request text");
      return false;
    }
    // The path is recorded before writing, so a failed write still leaves the file listed for
    // removal.
    textFiles_.push_back(path);
    XmlElement& e = *top.element;
    e.textFile = path;
    if (std::fwrite(e.text.data(), 1, e.text.size(), top.textFile.get()) != e.text.size()) {
      Stop("cannot write request text");
      return false;
    }
    // The moved text no longer counts toward the in-memory total; swapping with an empty string
    // also releases its memory.
    inline_ -= e.text.size();
    std::string().swap(e.text);
    return true;
  }

  bool Spend(size_t n) {
    inline_ += n;
    if (inline_ <= XmlDocument::kMaxInlineTotal) return true;
    Stop("the request holds too much text");
    return false;
  }

  // Any DOCTYPE triggers internalSubset, so the parse stops before anything it declares is used.
  static void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Self(ctx).Stop("a document type declaration is not allowed in a SOAP message");
  }

  static void OnError(void* ctx, xmlErrorPtr error) {
    SaxBuilder& self = Self(ctx);
    // Warnings are ignored, and only the first error or stop message is kept.
    if (!error || error->level < XML_ERR_ERROR || !self.error_.empty()) return;
    self.error_ = "the request is not well-formed XML (line " + std::to_string(error->line) + "): " +
                  TrimMessage(error->message ? error->message : "parse error");
  }

  std::filesystem::path stem_;
  const XmlDocument::SinkChoice& sinkChoice_;
  size_t sinks_ = 0;
  xmlParserCtxtPtr ctxt_ = nullptr;
  std::unique_ptr<XmlElement> root_;
  std::vector<Open> open_;
  std::vector<std::filesystem::path> textFiles_;
  std::string error_;
  size_t elements_ = 0;
  // Bytes of text and attribute values held in memory, charged by Spend.
  size_t inline_ = 0;
};

// Only "1" and "true" count. A missing attribute, "0", "false" or "TRUE" is false.
bool IsTrue(const std::string* value) { return value && (*value == "1" || *value == "true"); }

}  // namespace

// Returns the first match in document order.
const XmlElement* XmlElement::Child(std::string_view nsUri, std::string_view localName) const {
  for (const auto& c : children)
    if (c->Is(nsUri, localName)) return c.get();
  return nullptr;
}

std::vector<const XmlElement*> XmlElement::Children(std::string_view nsUri,
                                                    std::string_view localName) const {
  std::vector<const XmlElement*> found;
  for (const auto& c : children)
    if (c->Is(nsUri, localName)) found.push_back(c.get());
  return found;
}

const XmlElement* XmlElement::FirstChild() const {
  return children.empty() ? nullptr : children.front().get();
}

const std::string* XmlElement::Attribute(std::string_view nsUri, std::string_view localName) const {
  for (const auto& a : attributes)
    if (a.ns == nsUri && a.name == localName) return &a.value;
  return nullptr;
}

std::string XmlElement::ChildText(std::string_view nsUri, std::string_view localName,
                                  std::string fallback) const {
  const XmlElement* c = Child(nsUri, localName);
  // Only in-memory text is returned. A child whose text was diverted or given to a sink yields an
  // empty string, and the fallback applies only when the child is absent.
  return c ? c->text : fallback;
}

std::unique_ptr<XmlDocument> XmlDocument::ParseFile(const std::filesystem::path& file,
                                                    const std::filesystem::path& textFileStem,
                                                    const SinkChoice& sinkChoice) {
  SaxBuilder builder(textFileStem, sinkChoice);
  std::unique_ptr<XmlDocument> doc(new XmlDocument);
  try {
    builder.Parse(file);
  } catch (...) {
    std::error_code ec;
    for (const auto& p : builder.TextFiles()) std::filesystem::remove(p, ec);
    throw;
  }
  doc->root_ = builder.TakeRoot();
  // The document now owns the text files; its destructor removes them.
  doc->textFiles_ = std::move(builder.TextFiles());
  return doc;
}

XmlDocument::~XmlDocument() {
  std::error_code ec;
  // Removal errors are ignored so the destructor never throws.
  for (const auto& p : textFiles_) std::filesystem::remove(p, ec);
}

SoapEnvelope SoapEnvelope::Read(const XmlDocument& document, const std::vector<Block>& understood) {
  const XmlElement& root = document.Root();
  // The local name is checked first, so a non-envelope is a Client fault and an Envelope in
  // another namespace is VersionMismatch.
  if (root.name != "Envelope")
    throw SoapFault(faultcode::kClient, "The request is not a SOAP envelope (root element \"" +
                                            root.name + "\").");
  if (root.ns != soapns::kEnvelope)
    throw SoapFault(faultcode::kVersionMismatch,
                    "The envelope namespace \"" + root.ns + "\" is not that of SOAP 1.1.");
  SoapEnvelope env;
  for (const auto& child : root.children) {
    // Children outside the SOAP namespace are skipped. A Header counts only if it is the first and
    // comes before Body. Only the first Body is used.
    if (child->ns != soapns::kEnvelope) continue;
    if (child->name == "Header" && !env.header && !env.body) env.header = child.get();
    else if (child->name == "Body" && !env.body) env.body = child.get();
  }
  if (!env.body) throw SoapFault(faultcode::kClient, "The SOAP envelope has no Body.");
  // The Body's first child is the operation, whatever its namespace.
  env.operation = env.body->FirstChild();
  if (!env.operation) throw SoapFault(faultcode::kClient, "The SOAP Body is empty.");
  if (env.header) {
    for (const auto& block : env.header->children) {
      // Only blocks flagged mustUnderstand are checked, each against every understood (namespace,
      // name) pair.
      if (!IsTrue(block->Attribute(soapns::kEnvelope, "mustUnderstand"))) continue;
      bool known = false;
      for (const Block& b : understood) known = known || block->Is(b.ns, b.name);
      if (!known)
        throw SoapFault(faultcode::kMustUnderstand,
                        "The header block \"" + block->name + "\" (" + block->ns + ") is not understood.");
    }
  }
  return env;
}

}  // namespace sim
