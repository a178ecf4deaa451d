// vlrMail: the mail client. Options: --profile NAME (a profile of this machine; the default
// one without it), --headless (no screen: the offscreen platform, for scripts and tests), and
// for scripts --folder NAME and --open ENTRYID (what to show first), --press ID (a ribbon
// button of the newest item window, else of the main window), --answer NAME=BUTTON (a dialog by
// its object name; "NAME=Finish|Next >" presses the first of them that can be pressed, page by
// page through a wizard), --quit-after SECONDS.
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/tempfile.h"
#include "mailclient/icon.h"
#include "mailclient/mailclient.h"
#include "mailclient/script.h"

namespace {

constexpr const char* kUsage =
    "usage: vlrMail [--profile NAME] [--headless] [--folder NAME] [--open ENTRYID] [--press ID]...\n"
    "               [--answer NAME=BUTTON]... [--quit-after SECONDS]\n";

}  // namespace

int main(int argc, char** argv) {
  std::string profile;
  bool headless = false;
  QStringList presses, answers;
  QString folder, open;
  int quitAfter = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--profile" && i + 1 < argc) {
      profile = argv[++i];
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--open" && i + 1 < argc) {
      open = argv[++i];
    } else if (a == "--press" && i + 1 < argc) {
      presses << argv[++i];
    } else if (a == "--answer" && i + 1 < argc) {
      answers << argv[++i];
    } else if (a == "--quit-after" && i + 1 < argc) {
      char* end = nullptr;
      quitAfter = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (*end != '\0' || quitAfter < 0) {
        std::fprintf(stderr, "vlrMail: --quit-after takes a number of seconds\n%s", kUsage);
        return 2;
      }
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
  QPixmap icon;
  icon.loadFromData(kMailIconPng, sizeof kMailIconPng, "PNG");
  QApplication::setWindowIcon(QIcon(icon));
  QApplication::setDesktopFileName("vellora-mail");
  MailClient client;
  if (!client.Start(profile)) {
    const std::string text = "The mail client cannot start: " + client.Problem();
    std::fprintf(stderr, "vlrMail: %s\n", text.c_str());
    if (!headless) QMessageBox::critical(nullptr, "Vellora Mail", QString::fromStdString(text));
    return 1;
  }
  client.MainWindow()->show();
  MailScript script(client);
  for (const QString& rule : answers)
    if (!script.AddAnswer(rule)) {
      std::fprintf(stderr, "vlrMail: --answer takes NAME=BUTTON, not '%s'\n", qPrintable(rule));
      return 2;
    }
  for (const QString& id : presses) script.AddPress(id);
  script.ShowFolder(folder);
  script.OpenItem(open);
  script.QuitAfter(quitAfter);
  script.Start();
  std::printf("vlrMail: ready (profile %s)\n", profile.empty() ? "default" : profile.c_str());
  std::fflush(stdout);
  QObject::connect(&application, &QApplication::lastWindowClosed, [&client] { client.Quit(); });
  const int status = application.exec();
  client.Quit();
  return status;
}
