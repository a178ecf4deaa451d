// vlrProxy, the broadcast agent: carries out the broadcast its command line names (everything
// after the program name is the directive's path). With VLR_UNATTENDED=1 it runs without a
// window. The exit status is the number of targets not sent.
#include <QApplication>

#include <cstdlib>
#include <string>

#include "foundation/config.h"
#include "foundation/tempfile.h"
#include "proxy/proxydlg.h"
#include "proxy/unattended.h"

int main(int argc, char** argv) {
  InstallTempFileCleanup();
  std::string directive;
  for (int i = 1; i < argc; ++i) directive += (i > 1 ? " " : "") + std::string(argv[i]);
  if (const char* unattended = std::getenv("VLR_UNATTENDED"); unattended && std::string(unattended) == "1") {
    if (directive.empty()) {
      std::fprintf(stderr, "vlrProxy: no broadcast directive was given\n");
      return 126;
    }
    return RunUnattended(directive);
  }
  QApplication app(argc, argv);
  CvlrProxyDlg dialog(directive);
  if (!dialog.Prepare()) return 126;
  dialog.exec();
  return static_cast<int>(std::min<std::size_t>(dialog.Unsent(), 125));
}
