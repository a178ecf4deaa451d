// vlrMail: the mail client. Options: --profile NAME (a profile of this machine; the default
// one without it), --headless (no screen: the offscreen platform, for scripts and tests).
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/tempfile.h"
#include "mailclient/mailclient.h"

namespace {

constexpr const char* kUsage = "usage: vlrMail [--profile NAME] [--headless]\n";

}  // namespace

int main(int argc, char** argv) {
  std::string profile;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "vlrMail: unknown argument '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (headless) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  InstallTempFileCleanup();
  QApplication application(argc, argv);
  QApplication::setApplicationName("vlrMail");
  QApplication::setApplicationDisplayName("Vellora Mail");
  QApplication::setWindowIcon(QIcon::fromTheme("internet-mail"));
  MailClient client;
  if (!client.Start(profile)) {
    const std::string text = "The mail client cannot start: " + client.Problem();
    std::fprintf(stderr, "vlrMail: %s\n", text.c_str());
    if (!headless) QMessageBox::critical(nullptr, "Vellora Mail", QString::fromStdString(text));
    return 1;
  }
  client.MainWindow()->show();
  QObject::connect(&application, &QApplication::lastWindowClosed, [&client] { client.Quit(); });
  const int status = application.exec();
  client.Quit();
  return status;
}
