#pragma once
// vlrMail, the mail client over the profile store: the Outlook object model of this process,
// the add-ins registered to load at start-up (through the class registry, never linked), the
// main window and a window per open item. Items other processes save appear within a second.
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/connection.h"
#include "platform/outlook/addin.h"
#include "platform/outlook/application.h"
#include "platform/outlook/handover.h"
#include "platform/outlook/ui/explorerwindow.h"

class MailClient : public QObject {
 public:
  MailClient();
  ~MailClient() override;

  // Logs on to the profile (empty: the default one), connects the add-ins and opens the main
  // window. False with Problem() saying why.
  bool Start(const std::string& profile);
  // Shuts the add-ins down (they hear it once) and closes every window.
  void Quit();
  const std::string& Problem() const { return problem_; }

  outlook::ui::ExplorerWindow* MainWindow() const { return main_.get(); }
  outlook::AddinHost& Host() { return *host_; }
  com::ComPtr<outlook::ApplicationObject> Application() const { return app_; }

  void NewMail();
  void OpenItem(std::int64_t itemId);
  // For scripts: a folder of the profile by its name, an item by its entry id. False when none.
  bool ShowFolderNamed(const std::string& name);
  bool OpenEntry(const std::string& entryId);
  void ShowOptions();
  void ShowAddins();

 private:
  void OnNewInspector(IDispatch* inspector);
  void Poll();
  void OpenAttachment(IDispatch* attachment, const std::string& fileName);
  QStringList Addresses();

  com::ComPtr<outlook::ApplicationObject> app_;
  std::unique_ptr<outlook::AddinHost> host_;
  std::unique_ptr<outlook::ui::ExplorerWindow> main_;
  com::ComPtr<com::FunctionSink> inspectorsSink_;
  QTimer poll_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<outlook::DisplayDesk> desk_;  // items other programs display open here
  std::vector<std::string> openedFiles_;  // attachments saved for viewing; removed at the end
  std::string problem_;
  bool quit_ = false;
};
