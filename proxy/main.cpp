// vlrProxy, the broadcast agent: carries out the broadcast its command line names (everything
// after the program name is the directive's path). With VLR_UNATTENDED=1 it runs without a
// window. The exit status is the number of targets not sent.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/config.h"
#include "foundation/tempfile.h"
#include "operations/directive.h"
#include "proxy/proxydlg.h"
#include "proxy/unattended.h"

namespace {

constexpr const char* kHelp =
    "usage: vlrProxy [--resend TARGET | --give-up TARGET] DIRECTIVE\n"
    "\n"
    "The broadcast agent: sends the envelope of every target of the broadcast that DIRECTIVE\n"
    "(a directive file, made by the add-in or 'vlr send --broadcast') names, one after the\n"
    "other, in a window with a tray icon, or without a window when VLR_UNATTENDED=1. A target\n"
    "whose envelope may have gone out in an earlier run that ended is settled first: --resend\n"
    "sends it again, --give-up leaves it (TARGET is its name or address); the run then goes\n"
    "on without a window. The add-in and vlr start it; people rarely need to.\n"
    "\n"
    "Exit status: the number of targets not sent (at most 125); 126 the directive cannot be\n"
    "used.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  InstallTempFileCleanup();
  SweepTempLeftovers();  // what killed runs of vlr or of the agent left behind
  // vlrProxy [--resend TARGET | --give-up TARGET] DIRECTIVE: the target (name or address) that
  // may have been sent is settled first, then the run goes on without a window.
  Settlement settle;
  int first = 1;
  if (argc > 2 && (std::string(argv[1]) == "--resend" || std::string(argv[1]) == "--give-up")) {
    settle = {argv[2], std::string(argv[1]) == "--resend"};
    first = 3;
  }
  std::string directive;
  for (int i = first; i < argc; ++i) directive += (i > first ? " " : "") + std::string(argv[i]);
  const char* unattended = std::getenv("VLR_UNATTENDED");
  if ((unattended && std::string(unattended) == "1") || !settle.who.empty()) {
    if (directive.empty()) {
      std::fprintf(stderr, "vlrProxy: no broadcast directive was given\n");
      return 126;
    }
    return RunUnattended(directive, settle);
  }
  QApplication app(argc, argv);
  CvlrProxyDlg dialog(directive);
  if (!dialog.Prepare()) return 126;
  dialog.exec();
  return static_cast<int>(std::min<std::size_t>(dialog.Unsent(), 125));
}
