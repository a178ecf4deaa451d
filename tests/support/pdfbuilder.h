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

}  // namespace vlrtest
