/*
 * Keeps per-account templates as a row in the templates table plus one decoded file per document
 * under templates/<id>/. Add scans the seeded definition as text, replacing each PDFBytes content
 * with a one-byte mark, then parses it as XML so each document's Base64 is decoded into a numbered
 * file. Answer reads the row back under the store lock, wraps it in a RequestTemplate reply and
 * splits the body at the marks, pairing the text after each mark with its file in
 * SoapReply::encoded. The i-th mark, counted from 0, stands for file i.bin, so the text scan and
 * the parser must find the same documents. List, Find and Clear use only the row; Clear also
 * removes the folders.
 */
#include "service-sim/templatestore.h"

#include <fstream>
#include <stdexcept>

#include "service-sim/apiendpoint.h"
#include "service-sim/base64file.h"
#include "service-sim/envelopestore.h"
#include "service-sim/journal.h"
#include "service-sim/xmltext.h"

namespace sim {
namespace {

// Where a document's Base64 goes in a kept definition. A control character cannot stand in
// well-formed XML text, so no definition holds it by itself.
constexpr std::string_view kDocumentMark = "\x01";
// Only these exact spellings count, with no prefix and no attributes; Add refuses a seed whose
// PDFBytes the parser sees in some other spelling.
constexpr std::string_view kOpen = "<PDFBytes>";
constexpr std::string_view kClose = "</PDFBytes>";
constexpr std::string_view kEmpty = "<PDFBytes/>";

// The definition with each document's PDFBytes content replaced by the mark.
std::string MarkDocuments(const std::string& envelope, size_t& count) {
  std::string out;
  count = 0;
  for (size_t at = 0;;) {
    const size_t open = envelope.find(kOpen, at), empty = envelope.find(kEmpty, at);
    if (open == std::string::npos && empty == std::string::npos) {
      out.append(envelope, at);
      return out;
    }
    ++count;
    // npos is the largest size_t, so when only one form is found, the missing one compares greater
    // and the found one is taken.
    if (empty < open) {
      out.append(envelope, at, empty - at).append(kOpen).append(kDocumentMark).append(kClose);
      at = empty + kEmpty.size();
      continue;
    }
    const size_t close = envelope.find(kClose, open);
    // An unclosed open tag throws here, in Add before any folder is touched.
    if (close == std::string::npos) throw std::invalid_argument("a PDFBytes element is not closed");
    out.append(envelope, at, open - at).append(kOpen).append(kDocumentMark).append(kClose);
    at = close + kClose.size();
  }
}

std::string DefinitionElement(const TemplateSummary& t) {
  std::string xml = "<EnvelopeTemplateDefinition>\n";
  xml += XmlElementLine("TemplateID", t.templateId);
  xml += XmlElementLine("Name", t.name);
  xml += XmlElementLine("Shared", t.shared);
  xml += XmlElementLine("LastModified", t.lastModified);
  xml += XmlElementLine("PageCount", t.pageCount);
  return xml + "</EnvelopeTemplateDefinition>\n";
}

// The indexes follow kSummaryColumns, template_id first and page_count as column 5; Answer appends
// envelope as column 6.
TemplateSummary SummaryOf(const Statement& s) {
  return {s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5)};
}

constexpr const char* kSummaryColumns = "template_id, account_id, name, shared, last_modified, page_count";

}  // namespace

std::filesystem::path TemplateStore::Folder(std::string_view templateId) const {
  return dataDir_ / "templates" / std::string(templateId);
}

std::string TemplateStore::Add(const TemplateSeed& seed) {
  if (seed.accountId.empty()) throw std::invalid_argument("a template needs an account");
  const std::string id = seed.templateId.empty() ? NewGuid() : seed.templateId;
  // The id becomes a folder name under templates, so separators and the dot names are refused
  // before Folder uses it.
  if (id.find_first_of("/\\") != std::string::npos || id == "." || id == "..")
    throw std::invalid_argument("a template id is a plain name");
  size_t documents = 0;
  const std::string marked = MarkDocuments(seed.envelope, documents);

  // Read once as XML: the definition must be well formed, and each document's Base64 is
  // decoded into its file as it goes by.
  const std::filesystem::path folder = Folder(id);
  // Clearing the folder first means a template replaced under the same id never keeps numbered
  // files from before.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path source = folder / "definition.xml";
  // The seed may hold several top-level elements, so it is wrapped in one Envelope root before it
  // is parsed.
  std::ofstream(source, std::ios::binary) << "<Envelope>" << seed.envelope << "</Envelope>";
  std::vector<Base64FileSink*> sinks;
  try {
    // Each PDFBytes element gets its own sink, numbered in the order the parser meets them; every
    // other element gets no sink.
    auto document = XmlDocument::ParseFile(source, folder / "text", [&](const XmlElement& e) -> std::unique_ptr<TextSink> {
      if (e.name != "PDFBytes") return nullptr;
      auto sink = std::make_unique<Base64FileSink>(folder / (std::to_string(sinks.size()) + ".part"));
      sinks.push_back(sink.get());
      return sink;
    });
    // A count that differs means the parser found PDFBytes elements that the literal text scan
    // missed, so the marks and files would not line up.
    if (sinks.size() != documents) throw std::invalid_argument("PDFBytes must be written without a prefix");
    for (size_t i = 0; i < sinks.size(); ++i) {
      // A decode error names the document counting from 1; a .part file becomes i.bin only after
      // its own sink has reported no error.
      if (!sinks[i]->Error().empty()) throw std::invalid_argument("document " + std::to_string(i + 1) + ": " + sinks[i]->Error());
      sinks[i]->MoveTo(folder / (std::to_string(i) + ".bin"));
    }
  } catch (const XmlError& e) {
    std::filesystem::remove_all(folder);
    throw std::invalid_argument(std::string("the definition is not well formed: ") + e.what());
  } catch (...) {
    std::filesystem::remove_all(folder);
    throw;
  }
  std::filesystem::remove(source);

  // The file work is done without the store lock; the lock and the transaction cover only the
  // delete and insert, so another reader never sees the old row gone and the new one not yet
  // written.
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  Transaction t(db);
  Statement(db, "DELETE FROM templates WHERE template_id = ?1").Bind(1, id).Run();
  Statement(db,
            "INSERT INTO templates (template_id, account_id, name, shared, last_modified, page_count, documents, "
            "envelope) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
      .Bind(1, id).Bind(2, seed.accountId).Bind(3, seed.name).Bind(4, seed.shared).Bind(5, UtcNowText())
      .Bind(6, seed.pageCount).Bind(7, static_cast<int64_t>(documents)).Bind(8, marked).Run();
  t.Commit();
  return id;
}

std::vector<TemplateSummary> TemplateStore::List(std::string_view accountId) {
  auto lock = store_.Lock();
  Statement s(store_.Handle(), std::string("SELECT ") + kSummaryColumns + " FROM templates WHERE account_id = ?1 ORDER BY seq");
  s.Bind(1, accountId);
  std::vector<TemplateSummary> list;
  while (s.Step()) list.push_back(SummaryOf(s));
  return list;
}

std::optional<TemplateSummary> TemplateStore::Find(std::string_view templateId) {
  auto lock = store_.Lock();
  Statement s(store_.Handle(), std::string("SELECT ") + kSummaryColumns + " FROM templates WHERE template_id = ?1");
  s.Bind(1, templateId);
  if (!s.Step()) return std::nullopt;
  return SummaryOf(s);
}

// The lock is held only for the read. A template of another account answers nullopt, the same as
// an unknown id.
std::optional<SoapReply> TemplateStore::Answer(std::string_view accountId, std::string_view templateId,
                                               bool documentBytes) {
  std::optional<TemplateSummary> summary;
  std::string envelope;
  {
    auto lock = store_.Lock();
    Statement s(store_.Handle(), std::string("SELECT ") + kSummaryColumns + ", envelope FROM templates WHERE template_id = ?1");
    s.Bind(1, templateId);
    if (!s.Step()) return std::nullopt;
    summary = SummaryOf(s);
    envelope = s.Text(6);
  }
  if (summary->accountId != accountId) return std::nullopt;
  const SoapReply whole =
      ApiResultReply("RequestTemplate", DefinitionElement(*summary) + "<Envelope>" + envelope + "</Envelope>\n");
  SoapReply reply;
  std::vector<std::string> pieces;
  // k marks split the body into k + 1 pieces: with two documents the pieces are the text before
  // the first mark, the text between the marks, and the rest.
  for (size_t at = 0;;) {
    const size_t mark = whole.body.find(kDocumentMark, at);
    pieces.push_back(whole.body.substr(at, mark == std::string::npos ? std::string::npos : mark - at));
    if (mark == std::string::npos) break;
    at = mark + kDocumentMark.size();
  }
  // Without documentBytes, or with no documents, the pieces are joined with the marks dropped, so
  // every PDFBytes comes out empty.
  if (!documentBytes || pieces.size() == 1) {
    for (const std::string& piece : pieces) reply.body += piece;
    return reply;
  }
  // With two documents, the body keeps piece 0, and encoded gets 0.bin followed by "\n" plus piece
  // 1, then 1.bin followed by "\n" plus piece 2.
  reply.body = pieces.front();
  for (size_t i = 1; i < pieces.size(); ++i)
    reply.encoded.push_back({Folder(templateId) / (std::to_string(i - 1) + ".bin"), "\n" + pieces[i]});
  reply.body += "\n";
  return reply;
}

void TemplateStore::Clear(std::string_view accountId) {
  // List takes and releases the store lock itself; it must run before Lock here, because
  // std::mutex is not recursive. Folder removal failures are ignored through the error code.
  std::vector<TemplateSummary> gone = List(accountId);
  auto lock = store_.Lock();
  Statement(store_.Handle(), "DELETE FROM templates WHERE account_id = ?1").Bind(1, accountId).Run();
  for (const TemplateSummary& t : gone) {
    std::error_code ec;
    std::filesystem::remove_all(Folder(t.templateId), ec);
  }
}

}  // namespace sim
