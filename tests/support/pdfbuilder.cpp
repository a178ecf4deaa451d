/*
 * Builds PDFs as lists of object bodies, where object n is objects[n-1]. Serialise gives each body
 * its "n 0 obj" wrapper and writes the cross-reference table and trailer. The layout is fixed:
 * object 1 is the catalog, 2 the page tree, page p sits at 3+2p with its content stream at 4+2p,
 * and the font follows them. PdfWithFields adds the AcroForm after the font and appends field
 * objects behind it. Objects whose children are not yet known carry a " KIDS >>" placeholder,
 * which a final pass replaces with a /Kids array.
 */
#include "tests/support/pdfbuilder.h"

#include <cstdio>
#include <map>

namespace vlrtest {

namespace {

// Records each object's byte offset before the object is written, so each cross-reference entry
// points at its "n 0 obj" line. Every entry is 20 bytes: a 10-digit offset, the generation, "n"
// and space-newline. Entry 0 is the free-list head with generation 65535, which is why /Size is
// the object count plus one.
std::string Serialise(const std::vector<std::string>& objects, std::size_t root) {
  // The second line is a comment of high bytes, which marks the file as binary under the usual PDF
  // convention.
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
  return pdf + "trailer\n<< /Size " + size + " /Root " + std::to_string(root) + " 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

std::string Ref(std::size_t n) { return std::to_string(n) + " 0 R"; }

}  // namespace

std::string PdfOfPages(const std::vector<std::string>& texts, const PdfLook& look) {
  const std::size_t pages = texts.size();
  // The font's number follows the page pairs. With 2 pages, the pages are 3 and 5, their contents
  // 4 and 6, and the font is 7.
  const std::string font = std::to_string(3 + 2 * pages);
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t page = 3 + 2 * p;
    std::string content = "BT /F1 " + std::to_string(look.fontSize) + " Tf 72 " + std::to_string(look.y) + " Td (" +
                          texts[p] + ") Tj ET\n";
    if (p == 0 && look.payload > 0) {
      // The filler is deterministic, byte i being (7i + payload) mod 256. It goes after ET inside
      // a '%' comment, and /Length counts it because it is part of content.
      std::string filler(look.payload, '\0');
      for (std::size_t i = 0; i < look.payload; ++i) filler[i] = static_cast<char>((i * 7 + look.payload) & 0xFF);
      content += "% " + filler + "\n";
    }
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /Font << /F1 " + font + " 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  // Drops the trailing space after the last page reference.
  kids.pop_back();
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return Serialise(objects, 1);
}

std::string PdfWithFields(const std::vector<std::string>& texts, const std::vector<PdfField>& fields) {
  const std::size_t pages = texts.size();
  // 1 catalog, 2 page tree, a page and its content per page, the font, the AcroForm, fields.
  const std::size_t font = 3 + 2 * pages, form = font + 1;
  // Slots up to the AcroForm are reserved empty and filled after the fields, so add hands out
  // field numbers from form + 1 onward.
  std::vector<std::string> objects(form);
  std::vector<std::string> annots(pages);
  std::string topFields;
  std::map<std::string, std::size_t> parents;           // dotted prefix -> object
  std::map<std::size_t, std::string> parentKids;        // object -> its kids
  // Returns the new object's 1-based number, which is the vector's new size.
  auto add = [&](std::string body) {
    objects.push_back(std::move(body));
    return objects.size();
  };
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const PdfField& field = fields[f];
    std::size_t parent = 0;
    std::string partial = field.name;
    // For "a.b.c", the prefixes "a" and "a.b" get parent objects with /T (a) and (b), created once
    // and shared by later fields through the parents map. The field itself then gets /T (c).
    for (std::size_t dot = field.name.find('.'); dot != std::string::npos; dot = field.name.find('.', dot + 1)) {
      const std::string prefix = field.name.substr(0, dot);
      if (!parents.count(prefix)) {
        const std::string part = prefix.substr(prefix.rfind('.') == std::string::npos ? 0 : prefix.rfind('.') + 1);
        const std::size_t n = add("<< /T (" + part + ")" + (parent ? " /Parent " + Ref(parent) : "") + " KIDS >>");
        parents[prefix] = n;
        if (parent) parentKids[parent] += Ref(n) + " ";
        else topFields += Ref(n) + " ";
      }
      parent = parents[prefix];
      partial = field.name.substr(dot + 1);
    }
    const std::string page = Ref(3 + 2 * field.page);
    // Fields stack down the page by 30 points each: field f spans y 600-30f to 620-30f, so field 2
    // covers 540 to 560.
    const std::string rect = " /Rect [72 " + std::to_string(600 - 30 * static_cast<int>(f)) + " 272 " +
                             std::to_string(620 - 30 * static_cast<int>(f)) + "]";
    std::string body = "<< /FT " + field.type + (field.name.empty() ? "" : " /T (" + partial + ")") +
                       " /Ff " + std::to_string(field.flags) +
                       (field.value.empty() ? "" : " /V " + field.value) +
                       (field.defaultValue.empty() ? "" : " /DV " + field.defaultValue) +
                       (parent ? " /Parent " + Ref(parent) : "");
    std::size_t n;
    // A single widget is merged into the field's own dictionary. With more than one, the field
    // gets a /Kids placeholder and one widget per button, each with appearance state /Off.
    if (field.widgets <= 1) {
      n = add(body + " /Type /Annot /Subtype /Widget /P " + page + rect + " >>");
      annots[field.page] += Ref(n) + " ";
    } else {
      n = add(body + " KIDS >>");
      std::string kids;
      for (int w = 0; w < field.widgets; ++w) {
        const std::size_t k = add("<< /Type /Annot /Subtype /Widget /Parent " + Ref(n) + " /P " + page + rect +
                                  " /AS /Off >>");
        kids += Ref(k) + " ";
        annots[field.page] += Ref(k) + " ";
      }
      parentKids[n] = kids;
    }
    // A field is listed either under its parent or among the top-level /Fields of the AcroForm.
    if (parent) parentKids[parent] += Ref(n) + " ";
    else topFields += Ref(n) + " ";
  }
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const auto at = objects[i].find(" KIDS >>");
    // Object i+1 owns slot i. An entry with no recorded kids gets an empty /Kids array, and the
    // replaced length of 8 is the length of " KIDS >>".
    if (at != std::string::npos) objects[i].replace(at, 8, " /Kids [" + parentKids[i + 1] + "] >>");
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm " + Ref(form) + " >>";
  std::string kids;
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t page = 3 + 2 * p;
    const std::string content = "BT /F1 14 Tf 72 700 Td (" + texts[p] + ") Tj ET\n";
    kids += Ref(page) + " ";
    // Pages are written last, because only now does each page's /Annots list hold all of its
    // widgets.
    objects[page - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + Ref(page + 1) +
                        " /Resources << /Font << /F1 " + Ref(font) + " >> >>" +
                        (annots[p].empty() ? "" : " /Annots [" + annots[p] + "]") + " >>";
    objects[page] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  objects[font - 1] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  objects[form - 1] = "<< /Fields [" + topFields + "] /DA (/Helv 0 Tf 0 g) >>";
  return Serialise(objects, 1);
}

}  // namespace vlrtest
