// vlr-form-fields FILE: the form fields of a PDF as the Blueprint Editor reads them (through the
// PDF viewer's automation objects), printed as a count and the milliseconds the search took.
#include <chrono>
#include <cstdio>

#include "blue/acrobative.h"
#include "platform/pdfauto/pdfauto.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: vlr-form-fields FILE.pdf\n", stderr);
    return 2;
  }
  if (FAILED(pdfauto::RegisterViewer())) return 1;
  const auto start = std::chrono::steady_clock::now();
  CAcrobative acrobat;
  const HRESULT hr = acrobat.FindFields(argv[1], "form.pdf");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (FAILED(hr)) {
    std::fprintf(stderr, "vlr-form-fields: %s\n", acrobat.Failure.c_str());
    return 1;
  }
  std::printf("%zu fields\n%.1f\n", acrobat.Fields.size(), ms);
  return 0;
}
