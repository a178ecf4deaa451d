#pragma once
// The mail client's main window over an explorer of the object model: the ribbon (its own
// commands and the add-ins'), the command bars of older versions as toolbars, the folder tree,
// the folder's items and a reading pane. Choosing a folder or items goes through the explorer,
// so that the add-ins hear of it as in the real mail client.
#include <QMainWindow>
#include <QPointer>

#include <functional>

#include "platform/outlook/addin.h"
#include "platform/outlook/explorer.h"
#include "platform/outlook/ui/folderitems.h"
#include "platform/outlook/ui/ribbon.h"

class QSplitter;
class QTableView;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace outlook::ui {

class ExplorerWindow : public QMainWindow {
 public:
  struct Commands {
    std::function<void()> newMail, options, addins;
    std::function<void(std::int64_t itemId)> open;
  };
  ExplorerWindow(com::ComPtr<ExplorerObject> explorer, AddinHost& host, Commands commands, QWidget* parent = nullptr);
  ~ExplorerWindow() override;

  // Goes to a folder as the user would (the explorer's events fire).
  void ShowFolder(std::int64_t folderId);
  // Items other processes saved, and changes of this one: the list reads the folder again.
  void Refresh();
  // The command bars as the add-ins left them (visibility changes with the folder).
  void UpdateCommandBars();
  RibbonBar* Ribbon() const { return ribbon_; }
  // Draws the ribbon again (an add-in was loaded or unloaded).
  void RebuildRibbon();
  QTableView* ItemList() const { return list_; }
  FolderItemsModel* Items() const { return model_; }
  ExplorerObject* Explorer() const { return explorer_.Get(); }

 private:
  void BuildRibbon();
  void BuildFolders();
  void AddFolders(QTreeWidgetItem* parent, std::int64_t folderId);
  void OnSelection();
  void DeleteSelection();
  void ToggleOffline();
  void ShowReading(std::int64_t itemId);

  com::ComPtr<ExplorerObject> explorer_;
  AddinHost& host_;
  Commands commands_;
  RibbonBar* ribbon_ = nullptr;
  QTreeWidget* folders_ = nullptr;
  QTableView* list_ = nullptr;
  FolderItemsModel* model_ = nullptr;
  QTextBrowser* reading_ = nullptr;
  CommandBarToolbars bars_;
  bool switching_ = false;
};

}  // namespace outlook::ui
