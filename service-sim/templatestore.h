#pragma once
// Per-account service templates: what RequestTemplates lists and RequestTemplate hands out.
// A template is seeded through the control interface as its envelope definition (the content
// of the answer's "Envelope" element: subject, blurb, notification, documents, recipients with
// their roles, tabs, custom fields), each document given as Base64 in its "PDFBytes" element.
// The documents are kept as files and their Base64 is made again while an answer is sent.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service-sim/soapreply.h"
#include "service-sim/store.h"

namespace sim {

struct TemplateSummary {
  std::string templateId, accountId, name, shared, lastModified, pageCount;
};

struct TemplateSeed {
  std::string accountId;
  std::string templateId;  // empty: one is made
  std::string name;
  std::string shared = "false";
  std::string pageCount;
  std::string envelope;  // the Envelope element's content, documents with their PDFBytes
};

class TemplateStore {
 public:
  TemplateStore(Store& store, std::filesystem::path dataDir) : store_(store), dataDir_(std::move(dataDir)) {}

  // Keeps the template (replacing one of the same id) and returns its id. Throws
  // std::invalid_argument when the definition is not well formed or a document is no Base64.
  std::string Add(const TemplateSeed& seed);
  // The account's templates in the order they were added.
  std::vector<TemplateSummary> List(std::string_view accountId);
  std::optional<TemplateSummary> Find(std::string_view templateId);
  // RequestTemplate's result for a template of the account (nullopt for any other): the
  // definition, then the envelope; with `documentBytes` each document's Base64 is sent from its
  // file as the answer goes out, otherwise its PDFBytes are empty.
  std::optional<SoapReply> Answer(std::string_view accountId, std::string_view templateId, bool documentBytes);
  // Forgets every template of the account.
  void Clear(std::string_view accountId);

 private:
  std::filesystem::path Folder(std::string_view templateId) const;

  Store& store_;
  std::filesystem::path dataDir_;
};

}  // namespace sim
