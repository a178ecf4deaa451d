#include "mailclient/mailclient.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

#include "foundation/launcher.h"
#include "foundation/tempfile.h"
#include "platform/com/classregistry.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatchobject.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/directory.h"
#include "platform/outlook/events.h"
#include "platform/outlook/item.h"
#include "platform/outlook/session.h"
#include "platform/outlook/standin.h"
#include "platform/outlook/ui/inspectorwindow.h"
#include "platform/ui/desktopicons.h"
#include "platform/ui/qtwindows.h"
#include "platform/win/registry.h"

namespace {

constexpr int kPollMs = 400;  // items another process saved show within a second
// This is passed to RegisterStandIn only when no CurVer value exists; otherwise 0 is passed.
constexpr int kCurrentVersion = 16;

}  // namespace

MailClient::MailClient() {
  poll_.setInterval(kPollMs);
  // The timer is only configured here; it first runs after Start succeeds.
  connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
}

// Quit's quit_ guard makes this harmless after an explicit Quit.
MailClient::~MailClient() { Quit(); }

bool MailClient::Start(const std::string& profile) {
  UseDesktopIcons();
  // The version is the mail client's setting; one that was never set becomes the current one.
  win::RegValue recorded;
  const bool versionKnown =
      win::RegGetValue(win::Hive::ClassesRoot, "Outlook.Application\\CurVer", "", recorded) == ERROR_SUCCESS;
  if (FAILED(outlook::RegisterStandIn(versionKnown ? 0 : kCurrentVersion))) {
    problem_ = "the mail client's classes could not be registered";
    return false;
  }
  app_ = outlook::ApplicationObject::Running();
  if (FAILED(app_->EnsureSession(profile))) {
    problem_ = app_->LastLogonFailure().message;
    return false;
  }
  // The add-in host receives the application through its IDispatch.
  host_ = std::make_unique<outlook::AddinHost>(com::ComPtr<IDispatch>(static_cast<IDispatch*>(app_.Get())));
  host_->Startup();  // an add-in that fails is left out; the others load
  // The windows open after the add-ins heard of them (and decorated them), as in Outlook.
  inspectorsSink_ = com::Make<com::FunctionSink>(outlook::IID_InspectorsEvents,
                                                 [this](DISPID id, const com::DispParams& args) {
                                                   if (id == outlook::DISPID_NewInspector) OnNewInspector(args[0].Dispatch());
                                                 });
  // The sink is connected before any window exists, so every inspector opened later gets a window
  // in OnNewInspector.
  inspectorsSink_->Connect(static_cast<IDispatch*>(app_->Inspectors().Get()));
  outlook::ExplorerObject* explorer = app_->Explorers()->Active();
  // When no explorer is active, the first in the list is used.
  if (!explorer && !app_->Explorers()->List().empty()) explorer = app_->Explorers()->List().front().Get();
  if (!explorer) {
    problem_ = "the profile has no Inbox to show";
    return false;
  }
  outlook::ui::ExplorerWindow::Commands commands{[this] { NewMail(); }, [this] { ShowOptions(); },
                                                  [this] { ShowAddins(); },
                                                  [this](std::int64_t id) { OpenItem(id); }};
  main_ = std::make_unique<outlook::ui::ExplorerWindow>(com::ComPtr<outlook::ExplorerObject>(explorer), *host_,
                                                        std::move(commands));
  // The generation is recorded now, so Poll refreshes only after a later change.
  generation_ = explorer->GetSession().Generation();
  desk_ = outlook::DisplayDesk::Claim(explorer->GetSession().ProfileName());
  // The timer starts last, after main_ exists.
  poll_.start();
  return true;
}

void MailClient::Quit() {
  if (quit_) return;
  quit_ = true;
  // The timer stops first, so Poll cannot run against half-released objects. Add-ins shut down
  // while the windows they decorated still exist.
  poll_.stop();
  if (host_) host_->Shutdown();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (dynamic_cast<outlook::ui::InspectorWindow*>(window))
      window->close();
  if (inspectorsSink_) inspectorsSink_->Disconnect();
  main_.reset();
  host_.reset();
  desk_.reset();
  // These are the saved attachment copies from OpenAttachment.
  for (const std::string& path : openedFiles_) RemoveTempFile(path);
}

void MailClient::Poll() {
  // Store changes are delivered before the main_ check, so they run even once the window is gone.
  outlook::DeliverStoreChanges(static_cast<IDispatch*>(app_.Get()));
  if (!main_) return;
  if (desk_)
    for (const std::string& entryId : desk_->TakeRequests())
      if (!OpenEntry(entryId)) std::fprintf(stderr, "vlrMail: no item %s to show\n", entryId.c_str());
  const std::uint64_t generation = main_->Explorer()->GetSession().Generation();
  // With the same generation there is nothing to redraw: 5 against 5 returns here.
  if (generation == generation_) return;
  generation_ = generation;
  main_->Refresh();
}

void MailClient::NewMail() {
  com::Variant item;
  // A failure in either CreateItem or Display gives the same warning.
  if (FAILED(com::CallMethod(static_cast<IDispatch*>(app_.Get()), "CreateItem", {com::Variant(0)}, &item)) ||
      FAILED(com::CallMethod(item.Dispatch(), "Display")))
    QMessageBox::warning(main_.get(), "New Mail", "A new mail could not be made.");
}

void MailClient::OpenItem(std::int64_t itemId) {
  com::ComPtr<outlook::ItemObject> item;
  com::ComPtr<IDispatch> inspector;
  // Only S_OK counts, so S_FALSE is also reported. item is dereferenced only after S_OK, thanks to
  // short-circuiting.
  if (main_->Explorer()->GetSession().OpenItem(itemId, item) != S_OK ||
      FAILED(outlook::OpenInspector(*item, true, inspector)))
    QMessageBox::warning(main_.get(), "Open", "The item cannot be opened: another program may have removed it.");
}

bool MailClient::ShowFolderNamed(const std::string& name) {
  outlook::ProfileStore& store = main_->Explorer()->GetSession().Store();
  // This is a depth-first search with an explicit stack. Every child is compared before any of
  // them is descended into. The root itself is never compared, and the first exact match wins.
  std::vector<std::int64_t> todo{store.RootFolder().id};
  while (!todo.empty()) {
    const std::int64_t id = todo.back();
    todo.pop_back();
    for (const outlook::FolderRecord& f : store.ChildFolders(id)) {
      if (f.name == name) {
        main_->ShowFolder(f.id);
        return true;
      }
      todo.push_back(f.id);
    }
  }
  return false;
}

bool MailClient::OpenEntry(const std::string& entryId) {
  const std::optional<std::int64_t> id = main_->Explorer()->GetSession().Store().ItemIdByEntryId(entryId);
  // An unknown entry id gives false; Poll logs it.
  if (!id) return false;
  OpenItem(*id);
  return true;
}

void MailClient::OnNewInspector(IDispatch* dispatch) {
  auto* inspector = dynamic_cast<outlook::InspectorObject*>(dispatch);
  // Only the application's own inspector objects get a window; any other dispatch is ignored.
  if (!inspector) return;
  outlook::ui::InspectorWindow::Commands commands{
      [this](IDispatch* attachment, const std::string& name) { OpenAttachment(attachment, name); }, Addresses()};
  auto* window = new outlook::ui::InspectorWindow(com::ComPtr<outlook::InspectorObject>(inspector), *host_,
                                                  std::move(commands));
  window->show();
}

// The names the address lines complete: contacts first, then the directory's people and lists.
QStringList MailClient::Addresses() {
  QStringList names;
  outlook::ProfileStore& store = main_->Explorer()->GetSession().Store();
  if (const std::optional<outlook::FolderRecord> contacts = store.DefaultFolder(outlook::olFolderContacts))
    for (const std::int64_t id : store.ItemIds(contacts->id))
      if (const std::optional<outlook::ItemRecord> c = store.LoadItem(id)) {
        const auto name = c->props.find("FullName"), mail = c->props.find("Email1Address");
        if (name != c->props.end() && mail != c->props.end())
          names << QString::fromStdString(name->second.AsText() + " <" + mail->second.AsText() + ">");
      }
  if (outlook::Directory directory(store); directory.HasExchange())
    for (const outlook::DirectoryEntry& entry : directory.All()) {
      const std::string address = entry.PrimarySmtp();
      // Entries without an SMTP address complete to the display name alone.
      names << QString::fromStdString(address.empty() ? entry.displayName : entry.displayName + " <" + address + ">");
    }
  // removeDuplicates keeps the first occurrence, so a contact line wins over an equal directory
  // line.
  names.removeDuplicates();
  return names;
}

// Saved privately, then handed to the desktop's program for its kind; the copy goes when the
// mail client ends.
void MailClient::OpenAttachment(IDispatch* attachment, const std::string& fileName) {
  // The file's own name after a unique part, so that its program knows its kind; nothing of the
  // name reaches a path but its plain characters.
  std::string safe;
  // "Q3 report.pdf" becomes "Q3_report.pdf". Every byte of a non-ASCII character becomes "_".
  for (const char c : fileName) safe += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  std::string path;
  if (MakeTempFile("%s-" + (safe.empty() ? std::string("attachment") : safe), path) != 0 ||
      FAILED(com::CallMethod(attachment, "SaveAsFile", {com::Variant(path)}))) {
    // A name MakeTempFile already created is removed when SaveAsFile fails.
    if (!path.empty()) RemoveTempFile(path);
    QMessageBox::warning(QApplication::activeWindow(), "Open", "The attachment could not be saved to open it.");
    return;
  }
  // The path is recorded before the launch, so Quit removes it even when no program opens it.
  openedFiles_.push_back(path);
  if (FAILED(CLauncher::OpenDocument(path)))
    QMessageBox::warning(QApplication::activeWindow(), "Open",
                         "No program to open '" + QString::fromStdString(fileName) + "' was found (xdg-open).");
}

// A tab for each page the add-ins add. A page is a control object whose window ("hWnd") is a
// widget of its module; a page that cannot be made says so in its tab.
namespace {

// What the Options dialog gives each page: told of every change the page makes.
class PageSite : public com::DispatchObject {
 public:
  explicit PageSite(std::function<void()> changed) {
    // The handler ignores its arguments and only calls changed.
    Method("OnStatusChange", 0, 1, [changed = std::move(changed)](const com::DispParams&) { changed(); });
  }
};

}  // namespace

void MailClient::ShowOptions() {
  QDialog dialog(main_.get());
  dialog.setObjectName("options");
  dialog.setWindowTitle("Options");
  auto* tabs = new QTabWidget;
  auto* general = new QWidget;
  auto* generalLayout = new QVBoxLayout(general);
  auto* offline = new QCheckBox("Work offline");
  // The box starts from the session's state; the session changes only if the dialog is accepted.
  offline->setChecked(main_->Explorer()->GetSession().Offline());
  generalLayout->addWidget(offline);
  generalLayout->addStretch(1);
  tabs->addTab(general, "Mail");
  const com::ComPtr<outlook::PropertyPagesObject> pages = app_->ShowOptions();  // held while its list is read
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
  QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
  apply->setEnabled(false);
  // A page says when it changed through its site: Apply follows.
  auto site = com::Make<PageSite>([apply] { apply->setEnabled(true); });
  // A module's page shows its own window; the page keeps owning that widget.
  std::vector<std::pair<com::ComPtr<IDispatch>, QWidget*>> embedded;
  for (const auto& page : pages->Pages()) {
    QWidget* widget = nullptr;
    com::ComPtr<IDispatch> control;
    if (page.page.IsObject()) control = page.page.Dispatch();
    else com::CreateInstance(page.page.AsText(), control);
    com::Variant window;
    if (control && SUCCEEDED(com::GetProperty(control.Get(), "hWnd", window)))
      widget = WindowWidget(static_cast<win::HWND>(window.AsDouble()));
    if (widget) {
      embedded.emplace_back(control, widget);
      // Only embedded pages get the site, and the loop after exec clears it again.
      com::CallMethod(control.Get(), "SetClientSite", {com::Variant(static_cast<IDispatch*>(site.Get()))});
    } else {
      widget = new QLabel("The page \"" + QString::fromStdString(page.page.AsText()) +
                          "\" is not installed: its module is not registered.");
      static_cast<QLabel*>(widget)->setAlignment(Qt::AlignCenter);
    }
    tabs->addTab(widget, QString::fromStdString(page.title));
  }
  // Every page keeps what it changed, or says why it could not; then the dialog stays open.
  auto applyAll = [&embedded, apply] {
    bool all = true;
    // The call stands first in the &&, so every page is applied even after an earlier failure.
    // Apply stays enabled while any page failed.
    for (auto& [control, widget] : embedded) all = SUCCEEDED(com::CallMethod(control.Get(), "Apply")) && all;
    apply->setEnabled(!all);
    return all;
  };
  connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // OK closes the dialog only when every page applied.
    if (applyAll()) dialog.accept();
  });
  connect(apply, &QPushButton::clicked, &dialog, [&] { applyAll(); });
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  dialog.resize(620, 560);
  // embedded and the lambdas' references stay valid because exec blocks until the dialog ends.
  const bool accepted = dialog.exec() == QDialog::Accepted;
  if (accepted) main_->Explorer()->GetSession().SetOffline(offline->isChecked());
  for (auto& [control, widget] : embedded) {
    com::CallMethod(control.Get(), "SetClientSite", {com::Variant(static_cast<IDispatch*>(nullptr))});
    widget->hide();
    // Detaching keeps the dialog's destruction from deleting the pages' widgets.
    widget->setParent(nullptr);  // the dialog goes; the page's widget stays its own
  }
}

// The add-ins registered with the mail client: a loaded one can be unloaded (it hears that the
// user closed it), an unloaded one loaded.
void MailClient::ShowAddins() {
  QDialog dialog(main_.get());
  dialog.setObjectName("addins");
  dialog.setWindowTitle("Add-ins");
  auto* list = new QListWidget;
  list->setObjectName("addinList");
  // Each entry stores the add-in's name under UserRole and whether it is loaded under UserRole+1.
  // The toggle handlers read both.
  auto fill = [this, list] {
    list->clear();
    const std::vector<std::string> loaded = host_->LoadedAddins();
    for (const std::string& name : outlook::AddinHost::RegisteredAddins()) {
      const bool on = std::find(loaded.begin(), loaded.end(), name) != loaded.end();
      auto* entry = new QListWidgetItem(QString::fromStdString(outlook::AddinHost::FriendlyName(name)) +
                                        (on ? "   (loaded)" : "   (not loaded)"));
      entry->setToolTip(QString::fromStdString(name));
      entry->setData(Qt::UserRole, QString::fromStdString(name));
      entry->setData(Qt::UserRole + 1, on);
      list->addItem(entry);
    }
  };
  fill();
  auto* toggle = new QPushButton("Unload");
  toggle->setObjectName("toggle");
  toggle->setEnabled(false);
  // The button says what it will do to the add-in chosen.
  connect(list, &QListWidget::currentItemChanged, &dialog, [toggle](QListWidgetItem* entry) {
    toggle->setEnabled(entry != nullptr);
    if (entry) toggle->setText(entry->data(Qt::UserRole + 1).toBool() ? "Unload" : "Load");
  });
  connect(toggle, &QPushButton::clicked, &dialog, [this, list, fill, &dialog] {
    QListWidgetItem* entry = list->currentItem();
    if (!entry) return;
    const std::string name = entry->data(Qt::UserRole).toString().toStdString();
    // The stored flag picks the action: loaded means Unload, otherwise Load.
    const HRESULT hr = entry->data(Qt::UserRole + 1).toBool() ? host_->Unload(name) : host_->Load(name);
    if (FAILED(hr))
      QMessageBox::warning(&dialog, "Add-ins", "The add-in could not be changed (" + QString::number(hr, 16) + ").");
    // The ribbon is rebuilt even after a failure, since the set of loaded add-ins may have changed
    // anyway.
    main_->RebuildRibbon();
    // fill clears the list, so the selected row is remembered and restored.
    const int row = list->currentRow();
    fill();
    list->setCurrentRow(row);
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel("Add-ins registered to load when the mail client starts:"));
  layout->addWidget(list);
  layout->addWidget(toggle);
  layout->addWidget(buttons);
  dialog.resize(480, 320);
  dialog.exec();
}
