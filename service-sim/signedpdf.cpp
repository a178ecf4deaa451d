/*
 * Builds the signed PDF of an envelope with qpdf and poppler. WriteSignedPdf walks the documents
 * in order and opens each one qpdf can read. For each such document, PlacedStamps and AnchorStamps
 * (which searches the text with poppler) are merged per 0-based page, StampPage draws them into
 * the page content, and the page is added to one result document. Documents that are not PDFs or
 * cannot be read appear only by name on the certificate pages that AddCertificate appends from
 * CertificateLines. The result is written to a uniquely named file beside the target and renamed
 * over it only once it is whole.
 */
#include "service-sim/signedpdf.h"

#include <unistd.h>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace sim {
namespace {

// Font size in points of every stamp line; StampOperators also steps baselines by this plus 2, so
// stamp lines sit 11 points apart.
constexpr double kStampSize = 9;
// Resource name under which StampPage registers its Helvetica font on each stamped page; an
// existing entry of that name on the page is replaced.
constexpr const char* kStampFont = "/VlrStampFont";

// Text for a Type 1 standard font with WinAnsiEncoding: Latin-1 letters as they are, other
// characters as "?", and the string's delimiters escaped.
std::string PdfString(const std::string& utf8) {
  // Builds a PDF literal string. A two-byte UTF-8 sequence is decoded to its code point: C3 A9
  // gives 0xE9, written as the octal escape \351. A three- or four-byte sequence, a stray
  // continuation byte and a lead byte at the very end each become one '?'.
  std::string out = "(";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    unsigned code = '?';
    std::size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
    }
    // A lead byte near the end can push i past the size; the loop condition then simply ends the
    // scan.
    i += length;
    // Control characters below 0x20, tabs and newlines included, also become '?', since a stamp or
    // certificate line is drawn with a single Tj.
    if (code > 0xFF || code < 0x20) code = '?';
    if (code == '(' || code == ')' || code == '\\') out += '\\';
    // Bytes from 0x80 go out as three-digit octal escapes, so the content stream itself stays
    // ASCII.
    if (code >= 0x80) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", code);
      out += octal;
    } else {
      out += static_cast<char>(code);
    }
  }
  return out + ")";
}

// Reads a numeric field; a missing, empty or unparsable value gives the fallback. std::stod takes
// a leading number, so "12pt" reads as 12.
double Number(const std::map<std::string, std::string>& fields, const std::string& name, double fallback = 0) {
  const auto it = fields.find(name);
  if (it == fields.end() || it->second.empty()) return fallback;
  try {
    return std::stod(it->second);
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string Text(const std::map<std::string, std::string>& fields, const std::string& name) {
  const auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

// Points per unit of an anchor offset: 1 cm is 72/2.54, about 28.35 points, and 1 mm about 2.835.
// Any unit not named here, a missing one included, counts as points.
double PointsPer(const std::string& unit) {
  if (unit == "Cms") return 72 / 2.54;
  if (unit == "Mms") return 72 / 25.4;
  if (unit == "Inches") return 72;
  return 1;  // Pixels, Points
}

// A stamp to put on one page, in points from the page's top-left corner.
struct Stamp {
  // top grows downward from the page's top edge; StampOperators turns it into a PDF baseline
  // measured from the bottom.
  double x = 0, top = 0;
  std::vector<std::string> lines;
};

// The first party with the tab's recipient id, or null when there is none, which makes StampLines
// return nothing.
const SignedPdfSource::Party* PartyOf(const SignedPdfSource& source, const std::string& recipientId) {
  for (const auto& p : source.parties)
    if (p.recipientId == recipientId) return &p;
  return nullptr;
}

// The stamp's lines for a tab of a recipient who signed; none for other tabs.
std::vector<std::string> StampLines(const SignedPdfSource::Tab& tab, const SignedPdfSource::Party* party) {
  // Only a party whose status is Completed gets stamps, and other tab types are never drawn.
  // DateSigned keeps the first ten characters of the time, the date part of an ISO time.
  if (!party || party->status != "Completed") return {};
  if (tab.type == "SignHere") return {"Signed: " + party->name, party->time};
  if (tab.type == "DateSigned") return {party->time.substr(0, 10)};
  return {};
}

// Every place each anchor text occurs, per page (0-based), in the document.
std::map<int, std::vector<Stamp>> AnchorStamps(const SignedPdfSource& source, const SignedPdfSource::Document& doc) {
  std::map<int, std::vector<Stamp>> stamps;
  // Opened lazily, only once some tab actually needs a search, and then reused for every later
  // tab.
  std::unique_ptr<poppler::document> pdf;
  for (const auto& tab : source.tabs) {
    // Anchor tabs are matched by template sequence only, not by document id, so one anchor string
    // stamps every document of that sequence where it occurs.
    if (!tab.anchor || tab.templateSequence != doc.templateSequence) continue;
    const std::vector<std::string> lines = StampLines(tab, PartyOf(source, tab.recipientId));
    const std::string text = Text(*tab.anchor, "AnchorTabString");
    if (lines.empty() || text.empty()) continue;
    if (!pdf) {
      // A sender's PDF poppler finds fault with is still read; its complaints are no news to
      // whoever watches the simulator's output.
      poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
      pdf.reset(poppler::document::load_from_file(doc.file.string()));
    }
    // A load failure or a password-locked file can only show here on the first load, before any
    // stamp was added, so the document then gets no anchor stamps at all.
    if (!pdf || pdf->is_locked()) return stamps;
    const double unit = PointsPer(Text(*tab.anchor, "Unit"));
    for (int i = 0; i < pdf->pages(); ++i) {
      std::unique_ptr<poppler::page> page(pdf->create_page(i));
      if (!page) continue;
      poppler::rectf box;
      auto direction = poppler::page::search_from_top;
      // The first search starts from the top and later ones continue after the previous hit, so
      // every occurrence on the page is stamped once.
      while (page->search(poppler::ustring::from_utf8(text.c_str()), box, direction, poppler::case_sensitive)) {
        direction = poppler::page::search_next_result;
        // The stamp's top goes at the bottom edge of the found text, shifted by the offsets; for
        // example, YOffset 1 in Cms moves it about 28.35 points further down.
        stamps[i].push_back({box.left() + Number(*tab.anchor, "XOffset") * unit,
                             box.bottom() + Number(*tab.anchor, "YOffset") * unit, lines});
      }
    }
  }
  return stamps;
}

std::map<int, std::vector<Stamp>> PlacedStamps(const SignedPdfSource& source, const SignedPdfSource::Document& doc) {
  std::map<int, std::vector<Stamp>> stamps;
  for (const auto& tab : source.tabs) {
    // Only non-anchor tabs of this very document are taken, matching both its id and its template
    // sequence.
    if (tab.anchor || tab.templateSequence != doc.templateSequence || tab.documentId != doc.id) continue;
    const std::vector<std::string> lines = StampLines(tab, PartyOf(source, tab.recipientId));
    if (lines.empty()) continue;
    // PageNumber counts from 1 and defaults to 1, and 0 or a negative value lands on the first
    // page. A page past the document's end stays in the map but is never drawn, since
    // WriteSignedPdf looks up only existing page indices.
    const int page = static_cast<int>(Number(tab.fields, "PageNumber", 1)) - 1;
    stamps[page < 0 ? 0 : page].push_back({Number(tab.fields, "XPosition"), Number(tab.fields, "YPosition"), lines});
  }
  return stamps;
}

std::string StampOperators(const std::vector<Stamp>& stamps, double pageHeight) {
  std::ostringstream ops;
  for (const Stamp& s : stamps) {
    // Each stamp saves the graphics state, sets a dark blue fill and the stamp font, and restores
    // the state at ET Q.
    ops << "q 0 0 0.6 rg BT " << kStampFont << " " << kStampSize << " Tf ";
    // PDF text runs upward from the bottom: on a 792-point page, a stamp with top 100 has its
    // first baseline at 683 and its second at 672.
    double baseline = pageHeight - s.top - kStampSize;
    for (const std::string& line : s.lines) {
      ops << "1 0 0 1 " << s.x << " " << baseline << " Tm " << PdfString(line) << " Tj ";
      baseline -= kStampSize + 2;
    }
    ops << "ET Q\n";
  }
  return ops.str();
}

QPDFObjectHandle StandardFont(QPDF& pdf) {
  // Each call makes a new indirect object for a standard font, so nothing is embedded.
  return pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
}

// Puts the stamps on the page over what it shows, its own drawing state kept apart.
void StampPage(QPDF& pdf, QPDFPageObjectHelper& page, const std::vector<Stamp>& stamps) {
  // The height is the MediaBox's upper y less its lower y, or 792 when the box is missing or
  // malformed; stamp tops are measured down from it.
  QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
  double height = 792;
  if (box.isArray() && box.getArrayNItems() == 4 && box.getArrayItem(3).isNumber())
    height = box.getArrayItem(3).getNumericValue() -
             (box.getArrayItem(1).isNumber() ? box.getArrayItem(1).getNumericValue() : 0);
  // Asked for with qpdf's copy-if-shared flag, so adding the stamp font does not change a resource
  // dictionary that other pages use.
  QPDFObjectHandle resources = page.getAttribute("/Resources", true);
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.getObjectHandle().replaceKey("/Resources", resources);
  }
  QPDFObjectHandle fonts = resources.getKey("/Font");
  if (!fonts.isDictionary()) {
    fonts = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
  }
  fonts.replaceKey(kStampFont, StandardFont(pdf));
  // The prepended q and the appended Q close off whatever transform, colour or clip the page's own
  // content left in effect, so the stamps are drawn in the page's untouched coordinates.
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, "Q\n" + StampOperators(stamps, height)), false);
}

// Lists all documents numbered from 1 (non-PDFs too), then the names that got no pages, then each
// party with its status, its time when it has one, and any decline reason.
std::vector<std::string> CertificateLines(const SignedPdfSource& source, const std::vector<std::string>& unpaged) {
  std::vector<std::string> lines = {"Certificate of Completion", "", "Envelope ID: " + source.envelopeId,
                                    "Subject: " + source.subject, "Sender: " + source.sender,
                                    "Completed: " + source.completed, "", "Documents:"};
  for (std::size_t i = 0; i < source.documents.size(); ++i)
    lines.push_back("  " + std::to_string(i + 1) + ". " + source.documents[i].name);
  for (const std::string& name : unpaged) lines.push_back("  Not a PDF, listed here only: " + name);
  lines.push_back("");
  lines.push_back("Recipients:");
  for (const auto& p : source.parties) {
    lines.push_back("  " + p.name + " <" + p.email + ">, " + p.type + ": " + p.status + (p.time.empty() ? "" : " " + p.time));
    if (!p.declineReason.empty()) lines.push_back("    Declined because: " + p.declineReason);
  }
  return lines;
}

void AddCertificate(QPDF& out, const std::vector<std::string>& lines) {
  // 48 lines at a 14-point leading from y 740 put the last line at y 82 on a Letter page; longer
  // texts continue on further pages.
  constexpr std::size_t kLinesPerPage = 48;
  QPDFPageDocumentHelper pages(out);
  // A single font object is shared by all certificate pages.
  const QPDFObjectHandle font = StandardFont(out);
  for (std::size_t first = 0; first < lines.size(); first += kLinesPerPage) {
    std::ostringstream ops;
    ops << "BT /F1 11 Tf 14 TL 56 740 Td ";
    for (std::size_t i = first; i < lines.size() && i < first + kLinesPerPage; ++i)
      ops << PdfString(lines[i]) << " Tj T* ";
    ops << "ET\n";
    QPDFObjectHandle page = out.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&out, ops.str()));
    pages.addPage(QPDFPageObjectHelper(page), false);
  }
}

}  // namespace

bool LooksLikePdf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[1024] = {};
  in.read(head, sizeof head);
  // '%PDF-' anywhere in the first 1024 bytes counts, not only at the very start; a missing or
  // unreadable file reads nothing and gives false.
  return std::string_view(head, static_cast<std::size_t>(in.gcount())).find("%PDF-") != std::string_view::npos;
}

int PdfPageCount(const std::filesystem::path& file) {
  // Files without the marker are never handed to qpdf; any qpdf exception also gives 0.
  if (!LooksLikePdf(file)) return 0;
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(file.string().c_str());
    return static_cast<int>(QPDFPageDocumentHelper(pdf).getAllPages().size());
  } catch (const std::exception&) {
    return 0;
  }
}

void WriteSignedPdf(const SignedPdfSource& source, const std::filesystem::path& out) {
  QPDF result;
  result.emptyPDF();
  QPDFPageDocumentHelper resultPages(result);
  std::vector<std::unique_ptr<QPDF>> sources;  // their pages are copied when the result is written
  std::vector<std::string> unpaged;
  for (const auto& doc : source.documents) {
    if (!LooksLikePdf(doc.file)) {
      unpaged.push_back(doc.name);
      continue;
    }
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
      pdf->processFile(doc.file.string().c_str());
    } catch (const std::exception&) {
      // An unreadable PDF is named with a note on the certificate instead of failing the whole
      // output.
      unpaged.push_back(doc.name + " (unreadable)");
      continue;
    }
    // On each page the placed stamps come first and the anchor stamps follow them.
    std::map<int, std::vector<Stamp>> stamps = PlacedStamps(source, doc);
    for (auto& [page, list] : AnchorStamps(source, doc))
      stamps[page].insert(stamps[page].end(), list.begin(), list.end());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*pdf).getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // Stamps are drawn into the source page before it is added, so the result takes the stamped
      // page.
      if (const auto it = stamps.find(static_cast<int>(i)); it != stamps.end()) StampPage(*pdf, pages[i], it->second);
      resultPages.addPage(pages[i], false);
    }
    // Kept alive until the write, since the result still refers to this document's pages.
    sources.push_back(std::move(pdf));
  }
  AddCertificate(result, CertificateLines(source, unpaged));

  // A name of its own, and no server path in what a client may read of a failure.
  std::filesystem::path partial = out;
  // The process id and a hash of the thread id give concurrent writers, in this process or
  // another, separate partial files.
  partial += ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  try {
    QPDFWriter writer(result, partial.string().c_str());
    // The documents' streams go out as they came: compressing a large scan again would take
    // seconds for nothing.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
  } catch (const std::exception& e) {
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    // Only the generic message goes to the caller in the exception; qpdf's detail reaches stderr
    // alone.
    std::fprintf(stderr, "attestra-sim: the signed PDF cannot be written: %s\n", e.what());
    throw std::runtime_error("the signed PDF cannot be written");
  }
  std::error_code renamed;
  // The partial file sits beside out, and an existing out is replaced, so readers see either the
  // old file or the whole new one.
  std::filesystem::rename(partial, out, renamed);
  if (renamed) {
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    std::fprintf(stderr, "attestra-sim: the signed PDF cannot be stored: %s\n", renamed.message().c_str());
    throw std::runtime_error("the signed PDF cannot be stored");
  }
}

}  // namespace sim
