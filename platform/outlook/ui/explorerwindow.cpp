/*
 * Builds the main window around one explorer object: a ribbon, a folder tree, an item table backed
 * by FolderItemsModel and an HTML reading pane. Choosing a tree entry calls ShowFolder, which
 * switches the explorer's folder, reloads the model, sizes the columns, shows the ribbon tab for
 * the folder's item type and redraws the command bars. Selecting rows opens the items through the
 * session, hands them to the explorer and fills the reading pane. The switching_ flag stops
 * ShowFolder's own tree update from calling ShowFolder again.
 */
#include "platform/outlook/ui/explorerwindow.h"

#include <QAction>
#include <QHeaderView>
#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/com/dispatch.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/commandbars.h"
#include "platform/outlook/item.h"
#include "platform/outlook/session.h"
#include "platform/ui/qtwindows.h"

namespace outlook::ui {
namespace {

// Data role under which each tree entry keeps its folder id; ShowFolder and the tree's change
// handler both read it back as a long long.
constexpr int kFolderIdRole = Qt::UserRole + 1;

// Picks a theme icon by the folder's default-folder kind; every list ends with the generic folder
// name, and folders of no listed kind get only that name.
QIcon FolderIcon(const FolderRecord& f) {
  switch (f.defaultFolder) {
    case olFolderInbox: return ThemeIcon({"mail-folder-inbox", "emblem-mail", "folder"});
    case olFolderSentMail: return ThemeIcon({"mail-folder-sent", "mail-send", "folder"});
    case olFolderOutbox: return ThemeIcon({"mail-folder-outbox", "mail-send-receive", "folder"});
    case olFolderDeletedItems: return ThemeIcon({"user-trash", "folder"});
    case olFolderDrafts: return ThemeIcon({"document-edit", "document-properties", "folder"});
    case olFolderTasks: return ThemeIcon({"view-task", "task-due", "folder"});
    case olFolderContacts: return ThemeIcon({"x-office-address-book", "folder"});
    case olFolderCalendar: return ThemeIcon({"x-office-calendar", "folder"});
    default: return ThemeIcon({"folder"});
  }
}

// The built-in tab an explorer shows for a folder of that kind.
std::string TabOf(int itemType) {
  // Any item type other than task or contact, mail included, gets the mail tab.
  return itemType == olTaskItem ? "TabTasks" : itemType == olContactItem ? "TabContacts" : "TabMail";
}

// Escapes before turning newlines into <br>, so the inserted tags stay markup: a<b, a newline,
// then c becomes a&lt;b<br>c.
QString Html(const QString& text) { return text.toHtmlEscaped().replace('\n', "<br>"); }

}  // namespace

ExplorerWindow::ExplorerWindow(com::ComPtr<ExplorerObject> explorer, AddinHost& host, Commands commands,
                               QWidget* parent)
    : QMainWindow(parent), explorer_(std::move(explorer)), host_(host), commands_(std::move(commands)) {
  setObjectName("explorer");
  resize(1100, 720);
  BuildRibbon();

  folders_ = new QTreeWidget;
  folders_->setObjectName("folders");
  folders_->setHeaderHidden(true);
  folders_->setMinimumWidth(200);
  model_ = new FolderItemsModel(explorer_->GetSession().Store(), this);
  list_ = new QTableView;
  list_->setObjectName("items");
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setShowGrid(false);
  list_->setAlternatingRowColors(true);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  reading_ = new QTextBrowser;
  reading_->setObjectName("readingPane");
  reading_->setOpenExternalLinks(true);

  auto* right = new QSplitter(Qt::Vertical);
  right->addWidget(list_);
  right->addWidget(reading_);
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 2);
  auto* main = new QSplitter(Qt::Horizontal);
  main->addWidget(folders_);
  main->addWidget(right);
  main->setStretchFactor(1, 1);
  main->setSizes({220, 880});

  setCentralWidget(UnderRibbon(ribbon_, main));
  statusBar();

  // The tree is filled before the change signal is connected; the ShowFolder call at the end of
  // the constructor selects the current entry.
  BuildFolders();
  connect(folders_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // switching_ is true while ShowFolder moves the tree's current entry itself; without the check
    // that move would call ShowFolder again and reload the list.
    if (item && !switching_) ShowFolder(item->data(0, kFolderIdRole).toLongLong());
  });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnSelection(); });
  connect(list_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { commands_.open(model_->ItemIdAt(index.row())); });
  new QShortcut(QKeySequence::New, this, [this] { commands_.newMail(); });
  new QShortcut(QKeySequence::Delete, list_, [this] { DeleteSelection(); });
  // F9 presses the visible tab's sync button, whichever add-in put it there.
  new QShortcut(QKeySequence(Qt::Key_F9), this, [this] {
    // Only the first visible of the two buttons is clicked; when neither exists or is visible, F9
    // does nothing.
    for (const char* id : {"vlrSyncTasks", "vlrSyncContacts"})
      if (QToolButton* sync = ribbon_->Button(id); sync && sync->isVisibleTo(this)) return sync->click();
  });

  BindWindowWidget(explorer_->Window(), this);
  // The folder already equals the explorer's current one, so ShowFolder skips SwitchFolder and
  // only fills the list, tab and command bars.
  ShowFolder(explorer_->CurrentFolder());
}

ExplorerWindow::~ExplorerWindow() = default;

void ExplorerWindow::BuildRibbon() {
  ribbon_ = new RibbonBar("Microsoft.Outlook.Explorer", com::ComPtr<IDispatch>(explorer_.Get()));
  // The same five commands go on each built-in tab, since ShowFolder shows only one of the three
  // at a time.
  for (const char* tab : {"TabMail", "TabTasks", "TabContacts"}) {
    ribbon_->AddCommand(tab, "New", "newMail", "New Mail", QIcon::fromTheme("mail-message-new"),
                        "Write a new mail (Ctrl+N)", [this] { commands_.newMail(); });
    ribbon_->AddCommand(tab, "Delete", "delete", "Delete", QIcon::fromTheme("edit-delete"),
                        "Delete the selected items (Delete)", [this] { DeleteSelection(); });
    ribbon_->AddCommand(tab, "Tools", "options", "Options", QIcon::fromTheme("preferences-system"),
                        "The mail client's and its add-ins' options", [this] { commands_.options(); });
    ribbon_->AddCommand(tab, "Tools", "addins", "Add-ins", ThemeIcon({"preferences-plugin", "preferences-other"}),
                        "Load and unload add-ins", [this] { commands_.addins(); });
    ribbon_->AddCommand(tab, "Tools", "workOffline", "Work Offline", QIcon::fromTheme("network-offline"),
                        "Work without the network", [this] { ToggleOffline(); });
  }
  // Add-in ribbon parts are loaded after the built-in commands, and only when the host reports an
  // explorer ribbon.
  if (host_.ExplorerRibbon()) ribbon_->LoadAddins(host_);
}

void ExplorerWindow::RebuildRibbon() {
  // The old bar stays in the layout until the new one takes its place, then is deleted; ShowFolder
  // reapplies the tab choice and command bars to the new bar.
  RibbonBar* old = ribbon_;
  BuildRibbon();
  static_cast<QVBoxLayout*>(centralWidget()->layout())->replaceWidget(old, ribbon_);
  delete old;
  ShowFolder(explorer_->CurrentFolder());
}

void ExplorerWindow::BuildFolders() {
  folders_->clear();
  const FolderRecord root = explorer_->GetSession().Store().RootFolder();
  // Starts from the root's children, so the root itself never appears in the tree.
  AddFolders(nullptr, root.id);
  folders_->expandAll();
}

void ExplorerWindow::AddFolders(QTreeWidgetItem* parent, std::int64_t folderId) {
  for (const FolderRecord& f : explorer_->GetSession().Store().ChildFolders(folderId)) {
    // Children of the root become top-level entries; deeper folders hang under their parent,
    // filled depth first by the recursive call.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(folders_);
    item->setText(0, QString::fromStdString(f.name));
    item->setIcon(0, FolderIcon(f));
    item->setData(0, kFolderIdRole, static_cast<qlonglong>(f.id));
    AddFolders(item, f.id);
  }
}

void ExplorerWindow::ShowFolder(std::int64_t folderId) {
  const std::optional<FolderRecord> folder = explorer_->GetSession().Store().FolderById(folderId);
  // An id the store does not know leaves the window as it is.
  if (!folder) return;
  // SwitchFolder, whose events the add-ins hear, runs only on a real change; showing the current
  // folder again just reloads the view.
  if (folderId != explorer_->CurrentFolder()) explorer_->SwitchFolder(folderId);
  switching_ = true;
  for (QTreeWidgetItemIterator it(folders_); *it; ++it)
    if ((*it)->data(0, kFolderIdRole).toLongLong() == folderId) folders_->setCurrentItem(*it);
  switching_ = false;
  // The model resets and picks its columns for the folder's kind before the header below sizes
  // them.
  model_->ShowFolder(*folder);
  // The subject takes the room; the other columns what they need.
  QHeaderView* header = list_->horizontalHeader();
  header->setStretchLastSection(false);
  // Columns are matched by header text: only Subject and Full Name stretch, so renaming those
  // headers in the model changes the layout here.
  for (int c = 0; c < model_->columnCount(); ++c)
    header->setSectionResizeMode(c, model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "Subject" ||
                                            model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "Full Name"
                                        ? QHeaderView::Stretch
                                        : QHeaderView::ResizeToContents);
  // Any selection in the previous folder is gone after the model reset, so the reading pane is
  // cleared.
  reading_->clear();
  ribbon_->ShowBuiltInTabs({TabOf(folder->defaultItemType)});
  setWindowTitle(QString::fromStdString(explorer_->Caption()));
  statusBar()->showMessage(QString("%1 items").arg(model_->rowCount()));
  UpdateCommandBars();
}

void ExplorerWindow::Refresh() {
  // Remembers the current item by id, 0 when none, because rows can shift after the reread; the
  // row is selected again only if the item is still there.
  const std::int64_t selected = list_->currentIndex().isValid() ? model_->ItemIdAt(list_->currentIndex().row()) : 0;
  model_->Refresh();
  if (const int row = model_->RowOf(selected); row >= 0) list_->selectRow(row);
  statusBar()->showMessage(QString("%1 items").arg(model_->rowCount()));
  UpdateCommandBars();
}

void ExplorerWindow::OnSelection() {
  std::vector<com::ComPtr<ItemObject>> items;
  for (const QModelIndex& row : list_->selectionModel()->selectedRows()) {
    com::ComPtr<ItemObject> item;
    // Items that fail to open are left out of the explorer's selection.
    if (explorer_->GetSession().OpenItem(model_->ItemIdAt(row.row()), item) == S_OK) items.push_back(item);
  }
  explorer_->Select(items);
  // The pane shows an item only when exactly one opened; 0 clears it for none or many.
  ShowReading(items.size() == 1 ? model_->ItemIdAt(list_->selectionModel()->selectedRows().front().row()) : 0);
  UpdateCommandBars();
}

void ExplorerWindow::ShowReading(std::int64_t itemId) {
  // An id of 0 skips the store and clears the pane, as does an item the store cannot load.
  const std::optional<ItemRecord> item = itemId ? explorer_->GetSession().Store().LoadItem(itemId) : std::nullopt;
  if (!item) {
    reading_->clear();
    return;
  }
  // Missing properties read as empty text, so the heading is always there, possibly empty, while
  // From appears only when set.
  auto prop = [&](const char* name) {
    const auto found = item->props.find(name);
    return found == item->props.end() ? QString() : QString::fromStdString(found->second.AsText());
  };
  QString html = "<h3>" + Html(prop("Subject")) + "</h3>";
  if (!prop("SenderName").isEmpty()) html += "<p><b>From:</b> " + Html(prop("SenderName")) + "</p>";
  QStringList to;
  for (const auto& r : item->recipients) to << QString::fromStdString(r->name);
  if (!to.isEmpty()) html += "<p><b>To:</b> " + Html(to.join("; ")) + "</p>";
  QStringList files;
  for (const auto& a : item->attachments) files << QString::fromStdString(a->displayName.empty() ? a->fileName : a->displayName);
  if (!files.isEmpty()) html += "<p><b>Attachments:</b> " + Html(files.join(", ")) + "</p>";
  html += "<hr><p>" + Html(prop("Body")) + "</p>";
  reading_->setHtml(html);
}

void ExplorerWindow::DeleteSelection() {
  std::vector<std::int64_t> ids;
  // Collects ids first, then opens and deletes each; Refresh rereads the folder so the deleted
  // rows drop out.
  for (const QModelIndex& row : list_->selectionModel()->selectedRows()) ids.push_back(model_->ItemIdAt(row.row()));
  for (const std::int64_t id : ids) {
    com::ComPtr<ItemObject> item;
    if (explorer_->GetSession().OpenItem(id, item) == S_OK) com::CallMethod(item.Get(), "Delete");
  }
  Refresh();
}

void ExplorerWindow::ToggleOffline() {
  Session& session = explorer_->GetSession();
  session.SetOffline(!session.Offline());
  // The button names the state a click would switch to: while offline it reads Work Online with
  // the wired icon.
  if (QToolButton* button = ribbon_->Button("workOffline")) {
    button->setText(session.Offline() ? "Work Online" : "Work Offline");
    button->setIcon(QIcon::fromTheme(session.Offline() ? "network-wired" : "network-offline"));
  }
  statusBar()->showMessage(session.Offline() ? "Working offline" : "Online");
}

// Redraws the explorer's command bars as toolbars on this window; ShowFolder, Refresh and
// OnSelection call it after each change.
void ExplorerWindow::UpdateCommandBars() { bars_.Show(this, *explorer_->CommandBars()); }

}  // namespace outlook::ui
