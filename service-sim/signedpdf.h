#pragma once
// The signed PDF of a completed envelope: its PDF documents in order, each SignHere (and
// DateSigned) tab stamped with the signer's name and time where the tab stands, and a
// certificate page at the end (envelope id, subject, documents, each recipient with status and
// time). Documents that are not PDFs are listed on the certificate page.
//
// Where a tab stands: a placed tab by DocumentID, PageNumber (from 1) and XPosition/YPosition
// in points from the page's top-left corner; an anchor tab at every place its
// AnchorTabString occurs in the envelope's documents (found with poppler), moved by XOffset and
// YOffset in its Unit (Pixels and Points as points, Cms, Mms, Inches).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct SignedPdfSource {
  struct Document {
    std::string id, name, extension;
    int64_t templateSequence = 0;
    std::filesystem::path file;
  };
  struct Tab {
    std::string recipientId, type, documentId;
    int64_t templateSequence = 0;
    std::map<std::string, std::string> fields;            // element name -> text
    std::optional<std::map<std::string, std::string>> anchor;
  };
  struct Party {
    std::string recipientId, name, email, type, status, time, declineReason;
  };
  std::string envelopeId, subject, sender, completed;
  std::vector<Document> documents;
  std::vector<Tab> tabs;
  std::vector<Party> parties;
};

// Writes the signed PDF to `out` (through a file beside it, renamed when whole). Throws
// std::runtime_error when it cannot.
void WriteSignedPdf(const SignedPdfSource& source, const std::filesystem::path& out);

// True when the file begins like a PDF.
bool LooksLikePdf(const std::filesystem::path& file);
// The number of pages of a PDF; 0 when the file is no PDF qpdf can read.
int PdfPageCount(const std::filesystem::path& file);

}  // namespace sim
