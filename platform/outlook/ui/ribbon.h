#pragma once
// The mail client's ribbon: its own commands and the add-ins' customUI documents, drawn as tabs
// of groups of large buttons. An add-in's button calls the add-in back (onAction, getImage)
// with the window as the control's context, as the ribbon does.
#include <QIcon>
#include <QTabWidget>
#include <QToolButton>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/outlook/addin.h"
#include "platform/outlook/commandbars.h"

class QMainWindow;
class QToolBar;

namespace outlook::ui {

struct RibbonButton {
  std::string id, label, screentip, imageMso, getImage, onAction;
  bool large = false;
};
struct RibbonGroup {
  std::string id, label;
  std::vector<RibbonButton> buttons;
};
struct RibbonTab {
  std::string idMso;  // a built-in tab the groups go on ("TabTasks"), or empty
  std::string id, label;
  std::vector<RibbonGroup> groups;
};

// The tabs of a customUI document. False (and no tabs) for text that is not one; an empty text
// is an empty ribbon.
bool ParseCustomUi(std::string_view xml, std::vector<RibbonTab>& tabs);
// The first of the names the theme has (themes differ in what they name); an empty icon when none.
QIcon ThemeIcon(std::initializer_list<const char*> names);
// A built-in image name as an icon of the desktop's theme (a generic one when it has none).
QIcon IconForImageMso(const std::string& name);
// The label of a built-in tab ("TabTasks" is "Tasks").
QString BuiltInTabLabel(const std::string& idMso);

// Before the ribbon: the Office command bars the add-ins made on a window, each drawn as a
// toolbar while it is visible; a click on a button is a click on its control.
class CommandBarToolbars {
 public:
  // Draws the bars as they are now (call again after anything may have changed them).
  void Show(QMainWindow* window, CommandBarsObject& bars);

 private:
  std::map<std::string, QToolBar*> shown_;
};

class RibbonBar;
// A window's content under its ribbon, as its central widget.
QWidget* UnderRibbon(RibbonBar* ribbon, QWidget* content);

class RibbonBar : public QTabWidget {
 public:
  // `ribbonId` names the window kind ("Microsoft.Outlook.Explorer"); `context` is the window
  // object the add-ins' callbacks get.
  RibbonBar(std::string ribbonId, com::ComPtr<IDispatch> context, QWidget* parent = nullptr);

  // One of the window's own commands, in a group of a built-in tab (made when new).
  QToolButton* AddCommand(const std::string& tabIdMso, const QString& group, const QString& objectName,
                          const QString& label, const QIcon& icon, const QString& tip, std::function<void()> run);
  // The add-ins' tabs and groups for this ribbon, asked of each loaded add-in.
  void LoadAddins(AddinHost& host);
  // Only the built-in tabs named stay visible (an explorer shows the tab of its folder's kind);
  // the add-ins' own tabs always show.
  void ShowBuiltInTabs(const std::vector<std::string>& idMsos);
  // Runs before every add-in callback (a compose window writes what was typed into the item).
  void SetBeforeAction(std::function<void()> before) { before_ = std::move(before); }
  // The button of an id (a command's object name, or an add-in button's id); null when none.
  QToolButton* Button(const QString& id) const;

 private:
  QWidget* Tab(const std::string& idMso, const QString& label);
  QWidget* Group(QWidget* tab, const QString& label);
  void AddAddinButton(AddinHost& host, const std::string& addin, QWidget* group, const RibbonButton& b);

  std::string ribbonId_;
  com::ComPtr<IDispatch> context_;
  std::map<std::string, QWidget*> tabs_;  // by idMso or id
  std::function<void()> before_;
};

}  // namespace outlook::ui
