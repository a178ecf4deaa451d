// vlrBlue, the Blueprint Editor: the library's blueprints made and changed by hand, and mailed
// to colleagues through the mail client. It takes no arguments.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "blue/ui/bluedlg.h"
#include "foundation/tempfile.h"
#include "platform/outlook/handover.h"
#include "platform/outlook/standin.h"
#include "platform/pdfauto/pdfauto.h"
#include "platform/win/process.h"

namespace {

// The mail client that shows mailed blueprints: the one installed beside this program, or the
// command line VLR_MAILCLIENT names.
std::vector<std::string> MailClientCommand(const char* self) {
  if (const char* named = std::getenv("VLR_MAILCLIENT"); named && *named) return win::SplitCommandLine(named);
  std::string folder(self);
  const auto slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  return {folder + "vlrMail"};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fputs("usage: vlrBlue\nThe Vellora Blueprint Editor; it takes no arguments.\n", help ? stdout : stderr);
    return help ? 0 : 2;
  }
  InstallTempFileCleanup();
  QApplication application(argc, argv);
  QApplication::setApplicationName("vlrBlue");
  QApplication::setApplicationDisplayName("Vellora Blueprint Editor");
  QApplication::setDesktopFileName("vellora-blueprint-editor");
  QApplication::setWindowIcon(QIcon::fromTheme("text-x-generic-template", QIcon::fromTheme("accessories-text-editor")));
  // The PDF viewer's and the mail client's objects, as the desktop would offer them.
  pdfauto::RegisterViewer();
  outlook::RegisterStandIn(0);
  outlook::HandDisplaysTo(MailClientCommand(argv[0]));
  CvlrBlueDlg window;
  window.Start();
  window.show();
  const int status = window.exec();
  (void)status;
  return 0;
}
