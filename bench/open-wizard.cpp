// How long the send wizard takes to open for a mail without attachments, against how long the
// mail client takes to open a compose window, in one process each (bench/wizard-open.sh runs
// them in turn). Prints the milliseconds from the click to a drawn window the user can work
// in: for the wizard, its template page listing the library's blueprints and the account's
// templates; for the compose window, the window drawn with the add-ins' ribbon.
//
//   vlr-open-wizard wizard|compose   (the home's settings; VLR_EMAIL and VLR_PASSWORD, else the
//                                     stored credentials; VLR_BENCH_ENTRIES: the entries to wait for)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

#include "addin/wizard/ui/pgtemp.h"
#include "addin/wizard/ui/wizsheet.h"
#include "foundation/config.h"
#include "foundation/credentials.h"
#include "mailclient/mailclient.h"
#include "operations/protocol.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "transport/webapi.h"

namespace {

// Runs the event loop (without spinning) until `ready` holds; false after a minute.
bool Wait(const std::function<bool()>& ready) {
  if (ready()) return true;
  QEventLoop loop;
  QTimer check;
  QElapsedTimer limit;
  limit.start();
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (ready() || limit.elapsed() > 60000) loop.quit();
  });
  check.start(1);
  loop.exec();
  return ready();
}

int OpenWizard() {
  SetTheProtocol(std::make_unique<CProtocol>());
  CCredentials record;
  if (const char* email = std::getenv("VLR_EMAIL")) record.email = email;
  if (const char* password = std::getenv("VLR_PASSWORD")) record.password = password;
  if ((record.email.empty() && CConfig().GetCredentials(record) != S_OK) || TheProtocol()->Login(record) != S_OK) {
    std::fprintf(stderr, "vlr-open-wizard: no login\n");
    return 1;
  }
  TheProtocol()->Disconnect();
  std::string api;
  if (CConfig().GetServiceUrl(api) != S_OK || TheProtocol()->Connect(api) != S_OK) return 1;
  QElapsedTimer clock;
  clock.start();
  CWizSheet sheet(TheApi(), record);
  auto* page = new CPgTemp(sheet);
  sheet.AddPage(page);
  CRecip& bob = sheet.Data().Mail.Recipients.Emplace();
  bob.Name = "Bob Baker";
  bob.Email = "bob@example.com";
  sheet.Data().ResetWorking();
  sheet.show();
  sheet.Begin();
  const int expected = std::atoi(std::getenv("VLR_BENCH_ENTRIES") ? std::getenv("VLR_BENCH_ENTRIES") : "0");
  if (!Wait([&] { return page->Definitions()->count() >= expected && !sheet.Busy(); })) return 1;
  sheet.repaint();
  std::printf("%.1f\n", clock.nsecsElapsed() / 1e6);
  std::fprintf(stderr, "entries %d\n", page->Definitions()->count());
  SetTheProtocol(nullptr);
  return 0;
}

int OpenCompose() {
  MailClient client;
  if (!client.Start("")) return 1;
  client.MainWindow()->show();
  QApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  client.NewMail();
  outlook::ui::InspectorWindow* compose = nullptr;
  if (!Wait([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* i = dynamic_cast<outlook::ui::InspectorWindow*>(w); i && i->isVisible()) compose = i;
        return compose != nullptr;
      }))
    return 1;
  compose->repaint();
  std::printf("%.1f\n", clock.nsecsElapsed() / 1e6);
  compose->Save();
  client.Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 2 && !std::strcmp(argv[1], "wizard")) return OpenWizard();
  if (argc == 2 && !std::strcmp(argv[1], "compose")) return OpenCompose();
  std::fprintf(stderr, "usage: vlr-open-wizard wizard|compose\n");
  return 2;
}
