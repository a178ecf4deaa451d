#pragma once
// Small PDFs that readers accept, made in memory for tests: a catalog, a page tree, one page per
// text (Helvetica, the text at 72 points from the left), and a cross-reference table with the
// true offsets.
#include <cstddef>
#include <string>
#include <vector>

namespace vlrtest {

struct PdfLook {
  int fontSize = 14;
  int y = 700;               // the text's baseline, in points from the bottom
  std::size_t payload = 0;   // bytes of binary filler in the first page's content stream
};

std::string PdfOfPages(const std::vector<std::string>& texts, const PdfLook& look = {});
inline std::string OnePagePdf(const std::string& text, const PdfLook& look = {}) { return PdfOfPages({text}, look); }

// One interactive form field of a test PDF.
struct PdfField {
  std::string name{};         // dotted parts nest the field under parents of those names; empty: no /T
  std::string type = "/Tx";   // "/Tx", "/Btn", "/Ch", "/Sig"
  int flags = 0;              // /Ff: 1 read-only, 2 required, 1<<15 radio, 1<<16 push button, 1<<17 combo
  std::string value{};        // the /V object as written ("(Anna)", "/Yes"); none when empty
  std::string defaultValue{}; // the /DV object
  std::size_t page = 0;
  int widgets = 1;            // more than one: widgets as kids (a radio group's buttons)
};

// The pages of PdfOfPages with an AcroForm of these fields, each widget on its field's page.
std::string PdfWithFields(const std::vector<std::string>& texts, const std::vector<PdfField>& fields);

}  // namespace vlrtest
