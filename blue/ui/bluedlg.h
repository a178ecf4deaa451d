#pragma once
// The Blueprint Editor's main window (dialog 102): the library's blueprints, and for the one
// chosen its documents and their form fields, its participants and their anchor tabs, the
// invitation and the options; the toolbar's commands; a page of the document as the
// participants will see it. Edits go into the working copy; only Save writes the file.
#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "blue/blueeditor.h"
#include "foundation/tempfile.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class CDynamicListCtrl;
class CPageView;
class CFieldList;

class CvlrBlueDlg : public QDialog {
 public:
  // What the window asks the person; tests and scripts put their own answers in.
  struct Prompts {
    std::function<bool(const QString& question)> ask;  // Yes or No
    std::function<void(const QString& text)> tell;
    std::function<QString(const QString& title, const QString& filter)> openFile;  // empty: cancelled
    std::function<int(QDialog& dialog)> run;  // a modal dialog of the editor
  };

  explicit CvlrBlueDlg(QWidget* parent = nullptr);
  ~CvlrBlueDlg() override;

  void SetPrompts(Prompts prompts);
  // Loads the library from the blueprint folder and fills the Blueprint list.
  void Start(const std::string& folder = {});
  CBlueEditor& Editor() { return editor_; }

  // Shows a blueprint (or nothing).
  void Display(CBlueprint* blueprint);
  void MarkModified();
  // True when the window may go: nothing changed, the person said No, or Save succeeded.
  bool AskToSave();

  // The toolbar's commands.
  void OnOpen();
  void OnNew();
  bool OnSave();
  void OnSend();
  void OnDeleteBlueprint();
  void OnAddDocument();
  void OnDeleteDocument();
  void OnOpenDocument();
  void OnImportFields();
  void OnNewParticipant();
  void OnDeleteParticipant();
  void OnMove(int direction);
  void OnEditTabs();
  // Choosing entry `index` of the Blueprint list (the blueprints as offered, from 0).
  void ChooseBlueprint(int index);

  QAction* Command(int id) const;
  CPageView* PageView() const { return pageView_; }

  void reject() override;  // closing the window asks to save first

 private:
  struct Tool {
    int id;
    const char* icon;
    std::function<void()> run;
    const char* label = nullptr;  // a short text for crowded bars; the tool tip's text otherwise
  };
  QToolBar* Bar(const char* name, std::initializer_list<Tool> tools, bool large = false);
  void Build();
  QWidget* BuildLeft();
  QWidget* BuildMiddle();
  void FillBlueprintList(CBlueprint* select);
  void FillDocuments();
  void FillFields();
  void FillParticipants();
  void FillTree();
  void ShowOptions();
  void EnableCommands();
  void ReadControls();
  void RunFieldDiscovery(CeDoc& document);
  void ShowPage();
  CeDoc* CurrentDocument() const;
  CRecip* CurrentParticipant() const;
  std::string DocumentFile(const CeDoc& document);
  bool Ask(const QString& q) { return prompts_.ask(q); }
  void Tell(const QString& t) { prompts_.tell(t); }

  CBlueEditor editor_;
  Prompts prompts_;
  std::vector<CBlueprint*> offered_;  // the Blueprint list's entries after string 106
  std::map<int, QAction*> commands_;
  std::map<std::string, TempFile> decoded_;  // embedded documents written out, by their Base64 file
  bool filling_ = false;
  bool fieldsFound_ = false;          // the last discovery found fields
  std::string fieldOwner_;            // and gave them this owner

  QToolBar* toolbar_;
  QComboBox* blueprints_;
  QListWidget* documents_;
  CFieldList* fields_;
  QRadioButton* normal_;
  QRadioButton* broadcast_;
  QTableWidget* participants_;
  QCheckBox* sequence_;
  QLineEdit* subject_;
  QPlainTextEdit* message_;
  QComboBox* positioning_;
  QTreeWidget* tree_;
  QLineEdit* expires_;
  QCheckBox* warnBox_;
  QLineEdit* warn_;
  QCheckBox* remindBox_;
  QLineEdit* remind_;
  QCheckBox* repeatBox_;
  QLineEdit* repeat_;
  CPageView* pageView_;
};
