/*
 * A Qt dialog for editing the blueprints of a library that editor_ holds. Start loads the library
 * and lists it in a combo box. Choosing an entry calls Display, which selects it in editor_ and
 * fills every control from editor_.Working() while filling_ is set, so those writes don't mark the
 * blueprint modified. Some edits go straight into the working blueprint (sequence, positioning,
 * documents, participants). The other controls are copied in by ReadControls before a save or a
 * new participant. Toolbar actions are stored by resource id in commands_ and enabled by
 * EnableCommands, and every message box, file dialog and modal run goes through prompts_.
 */
#include "blue/ui/bluedlg.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "blue/bluemailer.h"
#include "blue/bluetexts.h"
#include "blue/ui/dlgdelete.h"
#include "blue/ui/dlgeditanchors.h"
#include "blue/ui/dlgnewblue.h"
#include "blue/ui/dlgopenpdf.h"
#include "blue/ui/dlgsigner.h"
#include "blue/ui/fieldlist.h"
#include "blue/ui/pageview.h"
#include "foundation/launcher.h"
#include "foundation/ui/resstring.h"
#include "platform/ui/desktopicons.h"

namespace {

constexpr const char* kCaption = "Vellora Blueprint Editor";
// Stored under Qt::UserRole on tree items. OnEditTabs and EnableCommands act only on participant
// items, never on anchor items.
constexpr int kParticipantItem = 1, kAnchorItem = 2;  // the tree's images
constexpr const char* kDocumentFilter = "PDF Files (*.pdf);;All Files (*)";
constexpr const char* kBlueprintFilter = "Transaction Files (*.xml);;All Files (*)";

// Kinds of document the desktop may open for the person; a name's other endings (a program,
// a launcher, a script) are never handed to the opener.
const std::set<std::string> kOpenableTypes = {"pdf", "doc", "docx", "odt", "rtf", "txt", "xls", "xlsx", "ods",
                                              "ppt", "pptx", "odp", "csv", "htm", "html", "png", "jpg",
                                              "jpeg", "gif", "tif", "tiff", "bmp"};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The tool tip of a command: the text after the status line's.
QString TipOf(int id) { return LoadResString(id).section('\n', 1); }
// Status text is the resource string up to its first line feed, and TipOf takes what follows it.
// For example "Save the blueprint\nSave" gives status "Save the blueprint" and tip "Save".
QString StatusOf(int id) { return LoadResString(id).section('\n', 0, 0); }

// Trimmed text parsed as an integer, with anything not positive read as 0. For example " 14 "
// gives 14, while "-3", "0" and "abc" all give 0, which the options treat as off.
int Number(const QLineEdit* edit) {
  bool ok = false;
  const int n = edit->text().trimmed().toInt(&ok);
  return ok && n > 0 ? n : 0;
}

QIcon Icon(const char* name) { return QIcon::fromTheme(name); }

// Named-source documents get a mail icon. A PDF is recognised only by an all-lower or all-upper
// "pdf" ending, so "Pdf" gets the generic document icon. Each fromTheme call falls back to its
// second icon when the theme lacks the first name.
QIcon DocumentIcon(const CeDoc& document) {
  if (document.Source == CeDoc::kSourceNamed) return QIcon::fromTheme("mail-message", QIcon::fromTheme("mail-unread"));
  const std::string ext = document.FileExtension();
  if (ext == "pdf" || ext == "PDF") return QIcon::fromTheme("application-pdf", QIcon::fromTheme("x-office-document"));
  return QIcon::fromTheme("x-office-document", QIcon::fromTheme("text-x-generic"));
}

}  // namespace

// The default prompts are modal message boxes and the open-file dialog, all parented to this
// window. Build must run before Display(nullptr), because Display enables, disables and fills the
// widgets Build creates.
CvlrBlueDlg::CvlrBlueDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("dlg102");
  setWindowTitle(kCaption);
  setWindowFlag(Qt::WindowMinMaxButtonsHint);
  prompts_.ask = [this](const QString& q) {
    QMessageBox box(QMessageBox::Question, kCaption, q, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("blueQuestion");
    return box.exec() == QMessageBox::Yes;
  };
  prompts_.tell = [this](const QString& t) {
    QMessageBox box(QMessageBox::Warning, kCaption, t, QMessageBox::Ok, this);
    box.setObjectName("blueMessage");
    box.exec();
  };
  prompts_.openFile = [this](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(this, title, {}, filter);
  };
  prompts_.run = [](QDialog& dialog) { return dialog.exec(); };
  Build();
  Display(nullptr);
}

CvlrBlueDlg::~CvlrBlueDlg() = default;

// Only non-empty functions replace the current ones, so a caller can swap a single prompt and keep
// the others.
void CvlrBlueDlg::SetPrompts(Prompts prompts) {
  if (prompts.ask) prompts_.ask = std::move(prompts.ask);
  if (prompts.tell) prompts_.tell = std::move(prompts.tell);
  if (prompts.openFile) prompts_.openFile = std::move(prompts.openFile);
  if (prompts.run) prompts_.run = std::move(prompts.run);
}

// Returns null for an id that no Bar call registered. The About action is not registered and can't
// be found this way.
QAction* CvlrBlueDlg::Command(int id) const {
  const auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : it->second;
}

// A small bar of commands over the part of the window they act on.
QToolBar* CvlrBlueDlg::Bar(const char* name, std::initializer_list<Tool> tools, bool large) {
  // The button text is the given label, or the tool tip when no label is given. Each action is
  // stored in commands_ under its id, which EnableCommands and Command look up later.
  auto* bar = new QToolBar;
  bar->setObjectName(name);
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bar->setIconSize(large ? QSize(22, 22) : QSize(16, 16));
  for (const Tool& c : tools) {
    QAction* a = bar->addAction(Icon(c.icon), c.label ? QString(c.label) : TipOf(c.id));
    a->setObjectName(QString("cmd%1").arg(c.id));
    a->setToolTip(TipOf(c.id));
    a->setStatusTip(StatusOf(c.id));
    connect(a, &QAction::triggered, this, c.run);
    commands_[c.id] = a;
  }
  return bar;
}

// pageView_ is created before the panels are built because their signal handlers call ShowPage,
// which draws into it. The splitter keeps all three panes from collapsing to nothing.
void CvlrBlueDlg::Build() {
  UseDesktopIcons();
  toolbar_ = Bar("toolbar",
                 {{blueids::kCmdOpen, "document-open", [this] { OnOpen(); }},
                  {blueids::kCmdNew, "document-new", [this] { OnNew(); }},
                  {blueids::kCmdSave, "document-save", [this] { OnSave(); }},
                  {blueids::kCmdSend, "mail-send", [this] { OnSend(); }},
                  {blueids::kCmdDelete, "edit-delete", [this] { OnDeleteBlueprint(); }}},
                 true);
  toolbar_->addSeparator();
  // Not put in commands_, so EnableCommands never disables it.
  QAction* about = toolbar_->addAction(Icon("help-about"), "About");
  about->setObjectName("about");
  about->setToolTip(LoadResString(blueids::kAbout).remove('&'));
  connect(about, &QAction::triggered, this, [this] {
    QMessageBox::about(this, "About Blueprint Editor",
                       "Vellora Blueprint Editor\n\nBlueprints describe how a mail's documents go out for "
                       "e-signature: who signs, where, and what they are told.");
  });

  pageView_ = new CPageView;
  pageView_->setObjectName("pageView");
  auto* splitter = new QSplitter;
  splitter->addWidget(BuildLeft());
  splitter->addWidget(BuildMiddle());
  auto* pageBox = new QGroupBox("What the participants will see");
  (new QVBoxLayout(pageBox))->addWidget(pageView_);
  splitter->addWidget(pageBox);
  splitter->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolbar_);
  layout->addWidget(splitter, 1);
  resize(1240, 760);
}

QWidget* CvlrBlueDlg::BuildLeft() {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  blueprints_ = new QComboBox;
  blueprints_->setObjectName("id1000");
  // activated fires only on a user choice. Row 0 holds data -1 only when the placeholder row is
  // present, and then combo rows sit one above offered_ indexes. For example row 3 becomes
  // offered_[2]. Choosing the placeholder itself gives -1, which ChooseBlueprint ignores.
  connect(blueprints_, &QComboBox::activated, this, [this](int row) {
    // Row 0 is string 106 while nothing is chosen.
    const bool placeholder = blueprints_->itemData(0).toInt() == -1;
    ChooseBlueprint(row - (placeholder ? 1 : 0));
  });
  documents_ = new QListWidget;
  documents_->setObjectName("id1046");
  documents_->setIconSize(QSize(24, 24));
  // Ignored while filling_ is set, because FillDocuments calls FillFields and ShowPage itself once
  // the list is built.
  connect(documents_, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_) {
      FillFields();
      EnableCommands();
      ShowPage();
    }
  });
  fields_ = new CFieldList;
  fields_->setObjectName("id1068");
  connect(fields_, &QTableWidget::itemSelectionChanged, this, [this] {
    if (!filling_) ShowPage();
  });
  normal_ = new QRadioButton("Normal");
  normal_->setObjectName("id1019");
  broadcast_ = new QRadioButton("Broadcast");
  broadcast_->setObjectName("id1020");
  auto* mode = new QGroupBox("Mode");
  auto* modeRow = new QHBoxLayout(mode);
  modeRow->addWidget(normal_);
  modeRow->addWidget(broadcast_);
  // Only the button being switched on marks the blueprint modified, so a change of mode marks it
  // once. The mode itself is read later by ReadControls.
  for (QRadioButton* r : {normal_, broadcast_})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on && !filling_) MarkModified();
    });

  layout->addWidget(new QLabel("Blueprint:"));
  layout->addWidget(blueprints_);
  layout->addWidget(new QLabel("Documents:"));
  layout->addWidget(Bar("documentBar", {{blueids::kCmdAddDocument, "list-add", [this] { OnAddDocument(); }, "Add"},
                                        {blueids::kCmdDeleteDocument, "list-remove", [this] { OnDeleteDocument(); }, "Remove"},
                                        {blueids::kCmdOpenDocument, "document-open", [this] { OnOpenDocument(); }, "Open"},
                                        {blueids::kCmdImportFields, "document-import", [this] { OnImportFields(); }, "Fields"}}));
  layout->addWidget(documents_, 1);
  layout->addWidget(new QLabel("Form Fields"));
  layout->addWidget(fields_, 2);
  layout->addWidget(mode);
  return panel;
}

QWidget* CvlrBlueDlg::BuildMiddle() {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  participants_ = new QTableWidget;
  participants_->setObjectName("id1003");
  participants_->setSelectionBehavior(QAbstractItemView::SelectRows);
  participants_->setSelectionMode(QAbstractItemView::SingleSelection);
  participants_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  participants_->verticalHeader()->hide();
  participants_->horizontalHeader()->setStretchLastSection(true);
  const int row = fontMetrics().height() + 8;
  participants_->verticalHeader()->setDefaultSectionSize(row);
  // Leaves room for four participant rows under the header.
  participants_->setMinimumHeight(participants_->horizontalHeader()->sizeHint().height() + 4 * row + 4);
  connect(participants_, &QTableWidget::itemSelectionChanged, this, [this] { EnableCommands(); });
  sequence_ = new QCheckBox("Sequence");
  sequence_->setObjectName("id1066");
  // Written straight into the working blueprint. The list is refilled because the "#" column
  // appears or disappears with this setting.
  connect(sequence_, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_ || !editor_.Working()) return;
    editor_.Working()->SequenceSignatures = on ? 1 : 0;
    FillParticipants();
    MarkModified();
  });
  auto* people = new QGroupBox("Participants and Roles");
  auto* peopleLayout = new QVBoxLayout(people);
  peopleLayout->addWidget(Bar("participantBar",
                              {{blueids::kCmdNewParticipant, "contact-new", [this] { OnNewParticipant(); }, "Add"},
                               {blueids::kCmdDeleteParticipant, "list-remove", [this] { OnDeleteParticipant(); }, "Remove"},
                               {blueids::kCmdMoveUp, "go-up", [this] { OnMove(-1); }, "Up"},
                               {blueids::kCmdMoveDown, "go-down", [this] { OnMove(+1); }, "Down"}}));
  peopleLayout->addWidget(participants_);
  peopleLayout->addWidget(sequence_);

  subject_ = new QLineEdit;
  subject_->setObjectName("id1005");
  message_ = new QPlainTextEdit;
  message_->setObjectName("id1006");
  message_->setMaximumHeight(90);
  // textEdited fires only for typing, not for setText, so no filling_ check is needed. The message
  // box uses textChanged, which setPlainText also raises, hence its check.
  connect(subject_, &QLineEdit::textEdited, this, [this] { MarkModified(); });
  connect(message_, &QPlainTextEdit::textChanged, this, [this] {
    if (!filling_) MarkModified();
  });
  auto* invitation = new QGroupBox("Invitation");
  auto* invitationForm = new QFormLayout(invitation);
  invitationForm->addRow("Subject:", subject_);
  invitationForm->addRow("Message:", message_);

  positioning_ = new QComboBox;
  positioning_->setObjectName("id1018");
  positioning_->addItems({"let the signers decide", "launch my browser", "use the anchor tags below"});
  // Stores the combo index as Positioning. FillTree then enables and fills the tree only when
  // Positioning equals kPositionByAnchors.
  connect(positioning_, &QComboBox::activated, this, [this](int index) {
    if (!editor_.Working()) return;
    editor_.Working()->Positioning = index;
    FillTree();
    MarkModified();
  });
  tree_ = new QTreeWidget;
  tree_->setObjectName("id1002");
  tree_->setHeaderHidden(true);
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { EnableCommands(); });

  expires_ = new QLineEdit;
  expires_->setObjectName("id1027");
  // Ticking or clearing a box empties its number and enables or disables the edit. A cleared box
  // is later saved as 0 by ReadControls, whatever the edit holds.
  auto option = [this](QCheckBox*& box, QLineEdit*& edit, const char* text, const char* boxId, const char* editId) {
    box = new QCheckBox(text);
    box->setObjectName(boxId);
    edit = new QLineEdit;
    edit->setObjectName(editId);
    edit->setMaximumWidth(60);
    connect(box, &QCheckBox::toggled, this, [this, edit](bool on) {
      if (filling_) return;
      edit->clear();
      edit->setEnabled(on);
      MarkModified();
    });
    connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
  };
  option(warnBox_, warn_, "Send Warning in:", "id1014", "id1028");
  option(remindBox_, remind_, "Send First Reminder in:", "id1015", "id1029");
  option(repeatBox_, repeat_, "Resend every", "id1016", "id1017");
  expires_->setMaximumWidth(60);
  connect(expires_, &QLineEdit::textEdited, this, [this] { MarkModified(); });
  auto* options = new QGroupBox("Options");
  auto* grid = new QGridLayout(options);
  grid->addWidget(new QLabel("Expires in:"), 0, 0);
  grid->addWidget(expires_, 0, 1);
  grid->addWidget(new QLabel("Days"), 0, 2);
  grid->addWidget(warnBox_, 1, 0);
  grid->addWidget(warn_, 1, 1);
  grid->addWidget(new QLabel("Days"), 1, 2);
  grid->addWidget(remindBox_, 2, 0);
  grid->addWidget(remind_, 2, 1);
  grid->addWidget(new QLabel("Days"), 2, 2);
  grid->addWidget(repeatBox_, 3, 0);
  grid->addWidget(repeat_, 3, 1);
  grid->addWidget(new QLabel("Days until complete"), 3, 2);

  auto* tabs = new QGroupBox("Position Sticky Tabs:");
  auto* tabsLayout = new QVBoxLayout(tabs);
  tabsLayout->addWidget(positioning_);
  tabsLayout->addWidget(Bar("tabsBar", {{blueids::kCmdEditTabs, "document-edit", [this] { OnEditTabs(); }}}));
  tabsLayout->addWidget(tree_);

  layout->addWidget(people, 2);
  layout->addWidget(invitation);
  layout->addWidget(tabs, 2);
  layout->addWidget(options);
  return panel;
}

// The problem from loading is reported after the list and the empty display are set up, so the
// window shows its nothing-chosen state behind the message.
void CvlrBlueDlg::Start(const std::string& folder) {
  editor_.LoadLibrary(folder);
  FillBlueprintList(nullptr);
  Display(nullptr);
  if (!editor_.Problem.empty()) Tell(Q(editor_.Problem));
}

// offered_ is a snapshot that maps combo rows to blueprints. The placeholder row is added only
// when nothing is to be selected, so with a selection, combo row equals offered_ index. A select
// not found in offered_ falls back to row 0.
void CvlrBlueDlg::FillBlueprintList(CBlueprint* select) {
  filling_ = true;
  offered_ = editor_.Offered();
  blueprints_->clear();
  if (!select) blueprints_->addItem(LoadResString(blueids::kClickToSelect), -1);
  for (std::size_t i = 0; i < offered_.size(); ++i) blueprints_->addItem(Q(offered_[i]->Name), static_cast<int>(i));
  const auto at = std::find(offered_.begin(), offered_.end(), select);
  blueprints_->setCurrentIndex(select && at != offered_.end() ? static_cast<int>(at - offered_.begin()) : 0);
  filling_ = false;
}

// Choosing the current blueprint again does nothing. If the user cancels saving the current one,
// the list is rebuilt on the current selection to undo the combo's visible change. With nothing
// selected this rebuild brings the placeholder row back.
void CvlrBlueDlg::ChooseBlueprint(int index) {
  if (index < 0 || index >= static_cast<int>(offered_.size())) return;
  CBlueprint* chosen = offered_[static_cast<std::size_t>(index)];
  if (chosen == editor_.Selected()) return;
  if (!AskToSave()) {
    FillBlueprintList(editor_.Selected());
    return;
  }
  FillBlueprintList(chosen);
  Display(chosen);
}

// editor_.Select comes first because Working() is only valid after it. Controls are set while
// filling_ is held so their signals don't mark the blueprint modified. Positioning is clamped to
// the combo's three rows. FillDocuments manages filling_ itself, which is why the fills run after
// filling_ is cleared.
void CvlrBlueDlg::Display(CBlueprint* blueprint) {
  editor_.Select(blueprint);
  CBlueprint* w = editor_.Working();
  filling_ = true;
  for (QWidget* control : std::initializer_list<QWidget*>{documents_, fields_, normal_, broadcast_, participants_,
                                                          sequence_, subject_, message_, positioning_, tree_,
                                                          expires_, warnBox_, remindBox_, repeatBox_})
    control->setEnabled(w != nullptr);
  if (w) editor_.RefreshChoices();
  normal_->setChecked(!w || w->SendMode != CBlueprint::kModeBroadcast);
  broadcast_->setChecked(w && w->SendMode == CBlueprint::kModeBroadcast);
  subject_->setText(w ? Q(w->Subject) : QString());
  message_->setPlainText(w ? Q(w->Message) : QString());
  positioning_->setCurrentIndex(w ? std::clamp(w->Positioning, 0, 2) : 0);
  sequence_->setChecked(w && w->SequenceSignatures);
  ShowOptions();
  filling_ = false;
  FillDocuments();
  FillParticipants();
  FillTree();
  EnableCommands();
}

// ExpiresIn is always shown, 0 included. Each day option counts as on only at 1 or more. For
// example RemindIn 0 gives an unchecked box with an empty, disabled edit, while WarnIn 5 gives a
// checked box showing "5". Display calls this under filling_, so the toggled handlers do nothing
// here.
void CvlrBlueDlg::ShowOptions() {
  CBlueprint* w = editor_.Working();
  expires_->setText(w ? QString::number(w->ExpiresIn) : QString());
  const std::pair<QCheckBox*, QLineEdit*> rows[] = {{warnBox_, warn_}, {remindBox_, remind_}, {repeatBox_, repeat_}};
  const int values[] = {w ? w->WarnIn : 0, w ? w->RemindIn : 0, w ? w->RemindFreq : 0};
  for (int i = 0; i < 3; ++i) {
    const bool on = values[i] >= 1;
    rows[i].first->setChecked(on);
    rows[i].second->setText(on ? QString::number(values[i]) : QString());
    rows[i].second->setEnabled(on);
  }
}

// The first document is made current under filling_, so currentRowChanged does no work. The field
// list and page are then shown once, explicitly.
void CvlrBlueDlg::FillDocuments() {
  filling_ = true;
  documents_->clear();
  if (CBlueprint* w = editor_.Working())
    for (const CeDoc& d : w->Documents) documents_->addItem(new QListWidgetItem(DocumentIcon(d), Q(d.Name)));
  if (documents_->count() > 0) documents_->setCurrentRow(0);
  filling_ = false;
  FillFields();
  ShowPage();
}

// An empty list gives current row -1, and this returns null.
CeDoc* CvlrBlueDlg::CurrentDocument() const {
  CBlueprint* w = editor_.Working();
  const int row = documents_->currentRow();
  return w && row >= 0 ? w->Documents.At(static_cast<std::size_t>(row)) : nullptr;
}

// Each edit in the field list marks the blueprint modified.
void CvlrBlueDlg::FillFields() {
  fields_->Show(CurrentDocument(), [this] { MarkModified(); });
}

// With Sequence on, a leading "#" column shows each RoutingOrder. The name column shows the sender
// text for the sender, the recipient text for a participant who is not hard-coded, and otherwise
// the name, or the email when the name is empty. clear() drops the selection, which is why OnMove
// reselects its row.
void CvlrBlueDlg::FillParticipants() {
  const bool numbered = editor_.Working() && editor_.Working()->SequenceSignatures;
  participants_->clear();
  participants_->setColumnCount(numbered ? 3 : 2);
  participants_->setHorizontalHeaderLabels(numbered ? QStringList{"#", "Participant", "Role"}
                                                    : QStringList{"Participant", "Role"});
  const std::vector<CRecip*> list = editor_.Participants();
  participants_->setRowCount(static_cast<int>(list.size()));
  for (int row = 0; row < static_cast<int>(list.size()); ++row) {
    const CRecip& r = *list[static_cast<std::size_t>(row)];
    QString who = r.Sender ? LoadResString(blueids::kSender)
                  : !r.HardCoded ? LoadResString(blueids::kRecipient)
                  : Q(r.Name.empty() ? r.Email : r.Name);
    int column = 0;
    if (numbered) participants_->setItem(row, column++, new QTableWidgetItem(Q(r.RoutingOrder)));
    participants_->setItem(row, column++, new QTableWidgetItem(who));
    participants_->setItem(row, column, new QTableWidgetItem(Q(r.RoleName)));
  }
  if (numbered) participants_->resizeColumnToContents(0);
}

// A current row can survive with nothing selected, so a participant counts as current only when
// some item is also selected and the row is within the editor's list.
CRecip* CvlrBlueDlg::CurrentParticipant() const {
  const std::vector<CRecip*> list = editor_.Participants();
  const int row = participants_->currentRow();
  if (participants_->selectedItems().isEmpty() || row < 0 || row >= static_cast<int>(list.size())) return nullptr;
  return list[static_cast<std::size_t>(row)];
}

// Filled only when positioning by anchors. Each participant item stores its kind and its CRecip
// pointer as an integer, which OnEditTabs reads back. Under it the tree lists the texts of the
// slots in use. The page is redrawn too, since it marks the same anchor texts.
void CvlrBlueDlg::FillTree() {
  tree_->clear();
  CBlueprint* w = editor_.Working();
  const bool anchors = w && w->Positioning == CBlueprint::kPositionByAnchors;
  tree_->setEnabled(anchors);
  if (anchors) {
    auto* root = new QTreeWidgetItem(tree_, {Q(w->Name)});
    root->setIcon(0, Icon("text-x-generic-template"));
    for (CRecip* r : editor_.Participants()) {
      auto* person = new QTreeWidgetItem(root, {Q(r->RoleName)});
      person->setIcon(0, Icon("avatar-default"));
      person->setData(0, Qt::UserRole, kParticipantItem);
      person->setData(0, Qt::UserRole + 1, QVariant::fromValue(reinterpret_cast<quintptr>(r)));
      if (r->Role)
        for (const CAnchor& slot : r->Role->Anchors)
          if (slot.Present) {
            auto* anchor = new QTreeWidgetItem(person, {Q(slot.Text)});
            anchor->setData(0, Qt::UserRole, kAnchorItem);
          }
    }
    tree_->expandAll();
  }
  ShowPage();
  EnableCommands();
}

// Send, Delete, Add Document and New Participant need only a chosen blueprint, and Save also needs
// unsaved changes. Open Document is for real files, while Import Fields is for the named
// placeholder only. Up and Down need Sequence on and a participant not already at that end. Edit
// Tabs needs a selected participant item in an enabled tree.
void CvlrBlueDlg::EnableCommands() {
  const bool chosen = editor_.Working() != nullptr;
  for (int id : {blueids::kCmdSend, blueids::kCmdDelete, blueids::kCmdAddDocument, blueids::kCmdNewParticipant})
    commands_[id]->setEnabled(chosen);
  commands_[blueids::kCmdSave]->setEnabled(chosen && editor_.Modified());
  const CeDoc* document = CurrentDocument();
  const bool placeholder = document && document->Source == CeDoc::kSourceNamed;
  commands_[blueids::kCmdDeleteDocument]->setEnabled(document != nullptr);
  commands_[blueids::kCmdOpenDocument]->setEnabled(document && !placeholder);
  commands_[blueids::kCmdImportFields]->setEnabled(placeholder);
  const CRecip* person = chosen ? CurrentParticipant() : nullptr;
  const std::vector<CRecip*> list = editor_.Participants();
  const bool ordered = person && editor_.Working()->SequenceSignatures;
  commands_[blueids::kCmdDeleteParticipant]->setEnabled(person != nullptr);
  commands_[blueids::kCmdMoveUp]->setEnabled(ordered && person != list.front());
  commands_[blueids::kCmdMoveDown]->setEnabled(ordered && person != list.back());
  const QTreeWidgetItem* item = tree_->currentItem();
  commands_[blueids::kCmdEditTabs]->setEnabled(tree_->isEnabled() && item && item->isSelected() &&
                                                item->data(0, Qt::UserRole).toInt() == kParticipantItem);
}

// Ignored while controls are being filled. Save follows the editor's modified flag.
void CvlrBlueDlg::MarkModified() {
  if (filling_) return;
  editor_.MarkModified();
  commands_[blueids::kCmdSave]->setEnabled(editor_.Modified());
}

// True means the caller may go on. That is the case with no changes, or when the user declines to
// save, which discards the changes. Otherwise the save's own result is returned, so a failed or
// cancelled save stops the caller.
bool CvlrBlueDlg::AskToSave() {
  if (!editor_.Modified()) return true;
  if (!Ask(LoadResString(blueids::kAskToSave))) return true;
  return OnSave();
}

// Needs a working blueprint. Every control is copied in, with unchecked options and empty or
// invalid numbers stored as 0.
void CvlrBlueDlg::ReadControls() {
  CBlueprint* w = editor_.Working();
  w->ExpiresIn = Number(expires_);
  w->WarnIn = warnBox_->isChecked() ? Number(warn_) : 0;
  w->RemindIn = remindBox_->isChecked() ? Number(remind_) : 0;
  w->RemindFreq = repeatBox_->isChecked() ? Number(repeat_) : 0;
  w->Subject = subject_->text().toStdString();
  w->Message = message_->toPlainText().toStdString();
  w->Positioning = positioning_->currentIndex();
  w->SequenceSignatures = sequence_->isChecked() ? 1 : 0;
  w->SendMode = broadcast_->isChecked() ? CBlueprint::kModeBroadcast : CBlueprint::kModeNormal;
}

// Save receives an ask callback. S_FALSE means the user said no to one of its questions, so this
// returns false without a message. On success the list is rebuilt on the selected entry, which
// removes any placeholder row.
bool CvlrBlueDlg::OnSave() {
  if (!editor_.Working()) return false;
  ReadControls();
  const HRESULT hr = editor_.Save({[this](const std::string& q) { return Ask(Q(q)); }});
  if (hr == S_FALSE) return false;
  if (FAILED(hr)) {
    Tell(Q(editor_.Problem));
    return false;
  }
  FillBlueprintList(editor_.Selected());
  EnableCommands();
  return true;
}

// The file is picked before asking to save, so cancelling the picker leaves everything untouched.
// The entry to display is whatever Import left selected.
void CvlrBlueDlg::OnOpen() {
  const QString path = prompts_.openFile("Open Vellora Transaction", kBlueprintFilter);
  if (path.isEmpty() || !AskToSave()) return;
  if (FAILED(editor_.Import(path.toStdString()))) {
    Tell(Q(editor_.Problem));
    return;
  }
  CBlueprint* entry = editor_.Selected();
  FillBlueprintList(entry);
  Display(entry);
  // Not in the library's folder until saved: the work is kept only by a Save.
  MarkModified();
}

// Names are checked through editor_ while the dialog is open, and saving the current blueprint is
// asked only after the dialog is accepted. For a PDF, fields are found on the working blueprint's
// first document and copied back into the entry's document, so both hold them. The new entry is
// then saved at once.
void CvlrBlueDlg::OnNew() {
  CDlgNewBlue dialog([this](const std::string& name) { return editor_.BlueprintNameProblem(name); },
                     [this] { return prompts_.openFile("Open e-Signature Document", kDocumentFilter).toStdString(); },
                     this);
  if (prompts_.run(dialog) != QDialog::Accepted) return;
  if (!AskToSave()) return;
  std::unique_ptr<CBlueprint> made = dialog.TakeBlueprint();
  std::unique_ptr<CeDoc> document = dialog.TakeDocument();
  std::string path;
  // A file of that name that the library did not list (one it could not read) is not replaced
  // without asking.
  if (SUCCEEDED(made->LibraryPath(path)) && QFileInfo::exists(Q(path)) &&
      !Ask(Q("A blueprint file named \"" + made->Name + ".xml\" is already in the blueprint folder.\n\n"
             "Would you like to replace it?")))
    return;
  CBlueprint& entry = editor_.AddNew(std::move(made));
  if (document) {
    const bool pdf = document->FileExtension() == "pdf" || document->FileExtension() == "PDF";
    CeDoc* placed = entry.Documents.Prepend(std::move(document));
    editor_.Select(&entry);
    if (pdf) {
      CeDoc* working = editor_.Working()->Documents.First();
      RunFieldDiscovery(*working);
      placed->Copy(*working);
    }
  }
  FillBlueprintList(&entry);
  Display(&entry);
  editor_.MarkModified();
  OnSave();
}

// The dialog's results are kept in fieldsFound_ and fieldOwner_ for later use. Any failure is told
// only after the dialog has closed.
void CvlrBlueDlg::RunFieldDiscovery(CeDoc& document) {
  CDlgOpenPDF dialog(editor_, &document, this);
  prompts_.run(dialog);
  fieldsFound_ = dialog.FieldsFound();
  fieldOwner_ = dialog.Owner();
  if (!dialog.Failure().empty()) Tell(Q(dialog.Failure()));
}

// After deleting, the list goes back to its placeholder and nothing is displayed.
void CvlrBlueDlg::OnDeleteBlueprint() {
  if (!editor_.Selected()) return;
  CDlgDelete dialog(LoadResString(blueids::kDeleteBlueprint), this);
  if (prompts_.run(dialog) != QDialog::Accepted) return;
  if (FAILED(editor_.DeleteSelected())) {
    Tell(Q(editor_.Problem));
    return;
  }
  FillBlueprintList(nullptr);
  Display(nullptr);
}

// Key and FilePath both hold the chosen path. Here the PDF test ignores case, unlike DocumentIcon.
// FillDocuments makes row 0 current, so the last row, the new document, is selected afterwards,
// and that change refreshes fields and page through currentRowChanged.
void CvlrBlueDlg::OnAddDocument() {
  CBlueprint* w = editor_.Working();
  if (!w) return;
  const QString path = prompts_.openFile("Open e-Signature Document", kDocumentFilter);
  if (path.isEmpty()) return;
  auto document = std::make_unique<CeDoc>();
  document->Name = QFileInfo(path).fileName().toStdString();
  document->Key = document->FilePath = path.toStdString();
  document->Source = CeDoc::kSourceEmbedded;
  document->Extension = QFileInfo(path).suffix().toStdString();
  CeDoc* added = w->Documents.Append(std::move(document));
  if (QFileInfo(path).suffix().compare("pdf", Qt::CaseInsensitive) == 0) RunFieldDiscovery(*added);
  FillDocuments();
  documents_->setCurrentRow(documents_->count() - 1);
  MarkModified();
}

// The refill makes the first remaining document current.
void CvlrBlueDlg::OnDeleteDocument() {
  CeDoc* document = CurrentDocument();
  if (!document) return;
  editor_.Working()->Documents.Remove(document);
  FillDocuments();
  MarkModified();
  EnableCommands();
}

// An existing file at Key is used as it is. Otherwise FilePath must name a file, and it is decoded
// once into a temporary file ending in the document's extension, or ".pdf" when there is none. The
// result is cached in decoded_ by FilePath for the dialog's lifetime. An empty string means there
// is nothing to show.
std::string CvlrBlueDlg::DocumentFile(const CeDoc& document) {
  if (QFileInfo(Q(document.Key)).isFile()) return document.Key;
  if (document.FilePath.empty() || !QFileInfo(Q(document.FilePath)).isFile()) return {};
  // Read with the blueprint: Base64 text, written out once with the document's own ending.
  if (const auto known = decoded_.find(document.FilePath); known != decoded_.end()) return known->second.Path();
  TempFile decoded;
  const std::string ext = document.FileExtension();
  if (FAILED(DecodeDocumentFile(document, "." + (ext.empty() ? std::string("pdf") : ext), decoded))) return {};
  return decoded_.emplace(document.FilePath, std::move(decoded)).first->second.Path();
}

// Only embedded documents are opened. The extension is lowercased before the lookup, so "PDF"
// matches "pdf".
void CvlrBlueDlg::OnOpenDocument() {
  const CeDoc* document = CurrentDocument();
  if (!document || document->Source != CeDoc::kSourceEmbedded) return;
  std::string ext = document->FileExtension();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!kOpenableTypes.count(ext)) {
    Tell(Q("\"" + document->Name + "\" is not a document the editor opens (only PDF, office, text and picture files)."));
    return;
  }
  const std::string path = DocumentFile(*document);
  if (path.empty() || FAILED(CLauncher::OpenDocument(path)))
    Tell(Q("\"" + document->Name + "\" could not be opened."));
}

// Key and Name are pointed at the chosen file only while discovery runs, then restored. The
// placeholder keeps its identity and takes on only the fields that were found.
void CvlrBlueDlg::OnImportFields() {
  CBlueprint* w = editor_.Working();
  if (!w) return;
  CeDoc* placeholder = w->Documents.FindIf([](const CeDoc& d) { return d.Source == CeDoc::kSourceNamed; });
  if (!placeholder) return;
  const QString path = prompts_.openFile("Open e-Signature Document", kDocumentFilter);
  if (path.isEmpty()) return;
  const std::string key = placeholder->Key, name = placeholder->Name;
  placeholder->Key = path.toStdString();
  placeholder->Name = QFileInfo(path).fileName().toStdString();
  RunFieldDiscovery(*placeholder);
  placeholder->Key = key;
  placeholder->Name = name;
  FillFields();
  MarkModified();
}

// Controls are read first so the dialog sees the blueprint as it currently stands. The count plus
// one is the number offered to the new participant, for example 4 when three already exist.
void CvlrBlueDlg::OnNewParticipant() {
  CBlueprint* w = editor_.Working();
  if (!w) return;
  ReadControls();
  const int number = static_cast<int>(editor_.Participants().size()) + 1;
  CDlgSigner dialog(*w, number, [this](const std::string& role) { return editor_.RoleNameProblem(role); }, this);
  if (prompts_.run(dialog) != QDialog::Accepted) return;
  editor_.AddParticipant(dialog.TakeRecipient());
  FillParticipants();
  FillTree();
  FillFields();
  MarkModified();
}

// Every view that shows participants or their roles is refilled after the delete.
void CvlrBlueDlg::OnDeleteParticipant() {
  CRecip* person = CurrentParticipant();
  if (!person) return;
  CDlgDelete dialog(LoadResString(blueids::kDeleteSigner), this);
  if (prompts_.run(dialog) != QDialog::Accepted) return;
  editor_.DeleteParticipant(*person);
  FillParticipants();
  FillTree();
  FillFields();
  MarkModified();
  EnableCommands();
}

// The row is taken before the move because FillParticipants clears the selection. A refused move
// changes nothing. Otherwise the same person is reselected at row plus direction, for example row
// 2 moved up becomes row 1.
void CvlrBlueDlg::OnMove(int direction) {
  CRecip* person = CurrentParticipant();
  if (!person || !editor_.Working()->SequenceSignatures) return;
  const int row = participants_->currentRow();
  if (!editor_.MoveParticipant(*person, direction)) return;
  FillParticipants();
  participants_->selectRow(row + direction);
  FillTree();
  MarkModified();
}

// The pointer read back from the tree is used only if it is still in the editor's list. A
// participant without a role gets a new one named after its RoleName. Edits are copied into the
// role only when the dialog is accepted.
void CvlrBlueDlg::OnEditTabs() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (!item || item->data(0, Qt::UserRole).toInt() != kParticipantItem) return;
  auto* person = reinterpret_cast<CRecip*>(item->data(0, Qt::UserRole + 1).value<quintptr>());
  const std::vector<CRecip*> list = editor_.Participants();
  if (std::find(list.begin(), list.end(), person) == list.end()) return;
  if (!person->Role) {
    person->Role = std::make_unique<CRole>();
    person->Role->RoleName = person->RoleName;
  }
  CDlgEditAnchors dialog(*person->Role, editor_.Working()->Syntax, this);
  if (prompts_.run(dialog) != QDialog::Accepted) return;
  person->Role->Copy(dialog.Edited());
  FillTree();
  MarkModified();
}

// An entry that is modified or has never been saved is saved first. A refused or failed save stops
// the mailing.
void CvlrBlueDlg::OnSend() {
  CBlueprint* entry = editor_.Selected();
  if (!entry) return;
  // What goes out is the library's file as it stands now.
  if ((editor_.Modified() || entry->Path.empty()) && !OnSave()) return;
  CBlueMailer mailer;
  if (FAILED(mailer.Send(entry->Path, entry->Name))) Tell(Q(mailer.Failure));
}

// With no document the view is cleared. A named placeholder gets an explanation instead of a page.
// Anchor texts are marked only when positioning by anchors, and only for slots in use with a
// non-empty text. The selected field's keyword is passed for highlighting.
void CvlrBlueDlg::ShowPage() {
  const CeDoc* document = CurrentDocument();
  if (!document || document->Source == CeDoc::kSourceNamed) {
    pageView_->Clear(document ? "The mail's attachment becomes this document when the blueprint is used."
                              : QString());
    return;
  }
  std::vector<std::string> anchors;
  for (CRecip* r : editor_.Participants())
    if (r->Role && editor_.Working()->Positioning == CBlueprint::kPositionByAnchors)
      for (const CAnchor& slot : r->Role->Anchors)
        if (slot.Present && !slot.Text.empty()) anchors.push_back(slot.Text);
  std::string field;
  const int row = fields_->currentRow();
  if (row >= 0 && !fields_->selectedItems().isEmpty())
    if (const CKeywordValue* f = document->Fields.At(static_cast<std::size_t>(row))) field = f->Keyword;
  pageView_->Show(DocumentFile(*document), anchors, field);
}

// Closing or pressing Escape first asks to save. A save that fails or is refused keeps the window
// open.
void CvlrBlueDlg::reject() {
  if (!AskToSave()) return;  // a failed save keeps the window, and says why
  QDialog::reject();
}
