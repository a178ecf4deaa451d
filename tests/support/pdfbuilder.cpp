#include "tests/support/pdfbuilder.h"

#include <cstdio>

namespace vlrtest {

std::string PdfOfPages(const std::vector<std::string>& texts, const PdfLook& look) {
  const std::size_t pages = texts.size();
  const std::string font = std::to_string(3 + 2 * pages);
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t page = 3 + 2 * p;
    std::string content = "BT /F1 " + std::to_string(look.fontSize) + " Tf 72 " + std::to_string(look.y) + " Td (" +
                          texts[p] + ") Tj ET\n";
    if (p == 0 && look.payload > 0) {
      std::string filler(look.payload, '\0');
      for (std::size_t i = 0; i < look.payload; ++i) filler[i] = static_cast<char>((i * 7 + look.payload) & 0xFF);
      content += "% " + filler + "\n";
    }
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /Font << /F1 " + font + " 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  kids.pop_back();
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  const std::string size = std::to_string(objects.size() + 1);
  pdf += "xref\n0 " + size + "\n0000000000 65535 f \n";
  for (const std::size_t offset : at) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace vlrtest
