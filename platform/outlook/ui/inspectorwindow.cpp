/*
 * Shows one item of the object model in its own window: an editable compose form for unsent mail,
 * otherwise a read-only form for mail, tasks or contacts, each under a ribbon chosen by the item's
 * class. While composing, the To, Cc, Bcc, Subject and body widgets hold the text until PushToItem
 * copies it into the item, and ribbon actions, Save and Send all call it first. Edits set edited_,
 * which closeEvent uses to offer saving. A window closes either on the item's Close event from the
 * sink or on the user's close, which asks add-ins through FireCloseEvent and then closes the
 * inspector; closingByItem_ keeps each path from repeating the other.
 */
#include "platform/outlook/ui/inspectorwindow.h"

#include <QCloseEvent>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QHeaderView>
#include <QVBoxLayout>

#include "platform/com/connection.h"
#include "platform/com/dispatch.h"
#include "platform/outlook/codes.h"
#include "platform/outlook/events.h"
#include "platform/outlook/item.h"
#include "platform/outlook/ui/folderitems.h"
#include "platform/ui/qtwindows.h"

namespace outlook::ui {
namespace {

QString Text(ItemObject& item, const char* name) { return QString::fromStdString(item.Text(name)); }

// The recipients of one kind as a line the user can edit and that reads back the same: a
// recipient with an address of its own shows it ("Bob Baker <bob@example.com>").
QString RecipientLine(ItemObject& item, int type) {
  QStringList parts;
  for (const auto& r : item.Record().recipients) {
    if (r->type != type) continue;
    // An address is shown only for an SMTP recipient whose address is set and differs from its
    // name, so a recipient named by its own address appears once.
    const bool ownAddress = r->addressType == "SMTP" && !r->address.empty() && r->address != r->name;
    parts << QString::fromStdString(ownAddress ? r->name + " <" + r->address + ">" : r->name);
  }
  return parts.join("; ");
}

QPlainTextEdit* ReadOnlyBody(ItemObject& item) {
  auto* body = new QPlainTextEdit(Text(item, "Body"));
  body->setObjectName("body");
  body->setReadOnly(true);
  return body;
}

QLabel* Value(const QString& text) {
  // Empty values show as an em dash so the row is not blank; the text can be selected with the
  // mouse.
  auto* label = new QLabel(text.isEmpty() ? QString("—") : text);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

}  // namespace

InspectorWindow::InspectorWindow(com::ComPtr<InspectorObject> inspector, AddinHost& host, Commands commands,
                                 QWidget* parent)
    : QMainWindow(parent), inspector_(std::move(inspector)), host_(host), commands_(std::move(commands)) {
  // Qt deletes the window when it closes, and the destructor then disconnects the close sink.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("inspector");
  ItemObject& item = *inspector_->Item();
  const int kind = item.ObjectClass();
  // Only unsent mail is editable; sent mail, tasks and contacts open read-only.
  composing_ = kind == olMail && !item.Prop("Sent").AsBool();
  // Any class other than mail or task gets the contact ribbon and, below, the contact form.
  const char* ribbonId = composing_ ? "Microsoft.Outlook.Mail.Compose"
                         : kind == olMail ? "Microsoft.Outlook.Mail.Read"
                         : kind == olTask ? "Microsoft.Outlook.Task"
                                          : "Microsoft.Outlook.Contact";
  ribbon_ = new RibbonBar(ribbonId, com::ComPtr<IDispatch>(inspector_.Get()), this);
  // Every ribbon action first copies the edited lines into the item, so add-in buttons see what
  // the user typed.
  ribbon_->SetBeforeAction([this] { PushToItem(); });
  QWidget* form = nullptr;
  if (composing_) {
    ribbon_->AddCommand("TabNewMailMessage", "Send", "send", "Send", QIcon::fromTheme("mail-send"),
                        "Send the mail (Ctrl+Enter)", [this] { Send(); });
    ribbon_->AddCommand("TabNewMailMessage", "Include", "attachFile", "Attach File", QIcon::fromTheme("mail-attachment"),
                        "Attach files (or drop them on the window)", [this] { ChooseFiles(); });
    ribbon_->AddCommand("TabNewMailMessage", "Include", "save", "Save", QIcon::fromTheme("document-save"),
                        "Save the mail in Drafts (Ctrl+S)", [this] { Save(); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this, [this] { Send(); });
    new QShortcut(QKeySequence::Save, this, [this] { Save(); });
    // Drops are accepted only while composing; dragEnterEvent checks the same flag.
    setAcceptDrops(true);
    form = ComposeForm();
    resize(820, 640);
  } else {
    const char* tab = kind == olMail ? "TabReadMessage" : kind == olTask ? "TabTask" : "TabContact";
    ribbon_->AddCommand(tab, "Actions", "close", "Close", QIcon::fromTheme("window-close"), "Close the window",
                        [this] { close(); });
    form = kind == olMail ? ReadForm() : kind == olTask ? TaskForm() : ContactForm();
    resize(760, 600);
  }
  // Add-in ribbon parts are added after the built-in commands, and only when the host reports
  // inspector ribbons.
  if (host_.InspectorRibbons()) ribbon_->LoadAddins(host_);
  setCentralWidget(UnderRibbon(ribbon_, form));
  setWindowTitle(QString::fromStdString(inspector_->Caption()));
  statusBar();

  // The item closing (the add-in sends it, or deletes it) closes its window.
  closeSink_ = com::Make<com::FunctionSink>(IID_InspectorEvents, [this](DISPID id, const com::DispParams&) {
    // closingByItem_ is set before close() so closeEvent neither asks to save nor fires the item's
    // Close event again; a second Close event is ignored.
    if (id != DISPID_InspectorClose || closingByItem_) return;
    closingByItem_ = true;
    close();
  });
  // Connected to the inspector's IDispatch so the sink receives the inspector's events.
  closeSink_->Connect(static_cast<IDispatch*>(inspector_.Get()));
  BindWindowWidget(inspector_->Window(), this);
  // The add-ins decorated the inspector when they heard of it, before its window was made.
  UpdateCommandBars();
}

void InspectorWindow::UpdateCommandBars() { bars_.Show(this, *inspector_->CommandBars()); }

InspectorWindow::~InspectorWindow() {
  // Disconnects the sink, whose handler captures this, so no event reaches the window after it is
  // gone.
  if (closeSink_) closeSink_->Disconnect();
}

QWidget* InspectorWindow::ComposeForm() {
  ItemObject& item = *inspector_->Item();
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 10, 12, 10);
  auto* fields = new QFormLayout;
  fields->setLabelAlignment(Qt::AlignRight);
  // Each line edit is made, named and added to the form, and marks the mail edited when the user
  // types; textEdited does not fire for changes made in code.
  auto field = [&](QLineEdit*& edit, const char* name, const QString& label, const QString& value) {
    edit = new QLineEdit(value);
    edit->setObjectName(name);
    fields->addRow(label, edit);
    connect(edit, &QLineEdit::textEdited, this, [this] { edited_ = true; });
  };
  field(to_, "to", "To", RecipientLine(item, olTo));
  field(cc_, "cc", "Cc", RecipientLine(item, olCC));
  field(bcc_, "bcc", "Bcc", RecipientLine(item, olBCC));
  field(subject_, "subject", "Subject", Text(item, "Subject"));
  for (QLineEdit* address : {to_, cc_, bcc_}) {
    // Completes from commands_.addresses, matching any part of a name regardless of case.
    auto* completer = new QCompleter(commands_.addresses, address);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    address->setCompleter(completer);
    address->setPlaceholderText("Names or addresses, separated by ;");
  }
  // The title follows the subject as typed; an empty subject shows Untitled.
  connect(subject_, &QLineEdit::textEdited, this, [this](const QString& text) {
    setWindowTitle((text.isEmpty() ? QString("Untitled") : text) + " - Message");
  });
  layout->addLayout(fields);
  layout->addWidget(AttachmentList(true));
  body_ = new QPlainTextEdit(Text(item, "Body"));
  body_->setObjectName("body");
  // Connected after the body is filled, so the initial text does not count as an edit.
  connect(body_, &QPlainTextEdit::textChanged, this, [this] { edited_ = true; });
  layout->addWidget(body_, 1);
  return page;
}

QWidget* InspectorWindow::ReadForm() {
  ItemObject& item = *inspector_->Item();
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 10, 12, 10);
  auto* heading = new QLabel("<h2>" + Text(item, "Subject").toHtmlEscaped() + "</h2>");
  layout->addWidget(heading);
  auto* fields = new QFormLayout;
  fields->addRow("From", Value(Text(item, "SenderName")));
  fields->addRow("To", Value(QString::fromStdString(item.RecipientText(olTo))));
  // The Cc row appears only when the item has Cc recipients.
  if (!item.RecipientText(olCC).empty()) fields->addRow("Cc", Value(QString::fromStdString(item.RecipientText(olCC))));
  layout->addLayout(fields);
  layout->addWidget(AttachmentList(false));
  layout->addWidget(ReadOnlyBody(item), 1);
  return page;
}

QWidget* InspectorWindow::TaskForm() {
  ItemObject& item = *inspector_->Item();
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->addWidget(new QLabel("<h2>" + Text(item, "Subject").toHtmlEscaped() + "</h2>"));
  auto* fields = new QFormLayout;
  fields->addRow("Status", Value(TaskStatusText(item.Prop("Status").AsInt())));
  fields->addRow("% Complete", Value(QString::number(item.Prop("PercentComplete").AsInt())));
  // An empty DueDate becomes 0, an invalid date, which Value shows as a dash.
  const QDateTime due = FromAutomationDate(item.Prop("DueDate").IsEmpty() ? 0 : item.Prop("DueDate").AsDate());
  fields->addRow("Due date", Value(due.isValid() ? QLocale().toString(due.date(), QLocale::LongFormat) : QString()));
  layout->addLayout(fields);
  // The add-in's properties (envelope, its link, signers), as the receipt's form page shows them.
  auto* props = new QTableWidget(0, 2);
  props->setObjectName("properties");
  props->setHorizontalHeaderLabels({"Property", "Value"});
  props->horizontalHeader()->setStretchLastSection(true);
  props->verticalHeader()->hide();
  props->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // One row per user property, name and value as text; the table is hidden when there are none.
  for (const auto& p : item.Record().userProps) {
    const int row = props->rowCount();
    props->insertRow(row);
    props->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(p->name)));
    props->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(p->value.AsText())));
  }
  props->resizeColumnToContents(0);
  props->setMaximumHeight(200);
  props->setVisible(props->rowCount() > 0);
  layout->addWidget(props);
  layout->addWidget(AttachmentList(false));
  layout->addWidget(ReadOnlyBody(item), 1);
  return page;
}

QWidget* InspectorWindow::ContactForm() {
  ItemObject& item = *inspector_->Item();
  auto* page = new QWidget;
  auto* fields = new QFormLayout(page);
  fields->setContentsMargins(16, 12, 16, 12);
  fields->addRow(new QLabel("<h2>" + Text(item, "FullName").toHtmlEscaped() + "</h2>"));
  fields->addRow("E-mail", Value(Text(item, "Email1Address")));
  fields->addRow("Company", Value(Text(item, "CompanyName")));
  fields->addRow("Job title", Value(Text(item, "JobTitle")));
  fields->addRow("Business", Value(Text(item, "BusinessTelephoneNumber")));
  fields->addRow("Mobile", Value(Text(item, "MobileTelephoneNumber")));
  fields->addRow("Home", Value(Text(item, "HomeTelephoneNumber")));
  return page;
}

QWidget* InspectorWindow::AttachmentList(bool editable) {
  // Each form makes one list and keeps it in attachments_, which FillAttachments and
  // OpenAttachment use.
  attachments_ = new QListWidget;
  attachments_->setObjectName("attachments");
  attachments_->setFlow(QListView::LeftToRight);
  attachments_->setWrapping(true);
  attachments_->setMaximumHeight(64);
  attachments_->setToolTip(editable ? "Drop files here to attach them" : "Double-click to open");
  // The entry's row is passed as the index into both the item's attachment record and its
  // collection.
  connect(attachments_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* entry) { OpenAttachment(attachments_->row(entry)); });
  FillAttachments();
  return attachments_;
}

void InspectorWindow::FillAttachments() {
  attachments_->clear();
  for (const auto& a : inspector_->Item()->Record().attachments) {
    const std::string name = a->displayName.empty() ? a->fileName : a->displayName;
    auto* entry = new QListWidgetItem(QIcon::fromTheme("mail-attachment"), QString::fromStdString(name));
    // The size tooltip is set only for a positive size.
    if (a->size > 0) entry->setToolTip(QLocale().formattedDataSize(a->size));
    attachments_->addItem(entry);
  }
  // While composing, the list stays visible as a drop target even when empty; otherwise it is
  // hidden when there are no attachments.
  attachments_->setVisible(composing_ || attachments_->count() > 0);
}

void InspectorWindow::OpenAttachment(int index) {
  // Nothing happens without an openAttachment command or for a negative index.
  if (!commands_.openAttachment || index < 0) return;
  com::Variant attachments;
  com::ComPtr<IDispatch> attachment;
  com::Variant found;
  // The Attachments collection counts from 1, so row 0 asks for Item(1).
  if (FAILED(com::GetProperty(inspector_->Item(), "Attachments", attachments)) ||
      FAILED(com::CallMethod(attachments.Dispatch(), "Item", {com::Variant(index + 1)}, &found)))
    return Fail("The attachment cannot be read.");
  const auto& record = inspector_->Item()->Record().attachments[static_cast<std::size_t>(index)];
  // The attachment object and the file name of the record at the same index go to the caller's
  // command.
  commands_.openAttachment(found.Dispatch(), record->fileName);
}

bool InspectorWindow::AttachFile(const QString& path) {
  com::Variant attachments;
  if (FAILED(com::GetProperty(inspector_->Item(), "Attachments", attachments)) ||
      FAILED(com::CallMethod(attachments.Dispatch(), "Add", {com::Variant(path.toStdString())}))) {
    Fail("'" + QFileInfo(path).fileName() + "' cannot be attached: it cannot be read.");
    return false;
  }
  // On success the mail counts as edited and the list is rebuilt from the item's record.
  edited_ = true;
  FillAttachments();
  return true;
}

void InspectorWindow::ChooseFiles() {
  // A cancelled dialog returns no paths; each file is attached on its own, so one failure does not
  // stop the rest.
  for (const QString& path : QFileDialog::getOpenFileNames(this, "Attach Files")) AttachFile(path);
}

void InspectorWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (composing_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void InspectorWindow::dropEvent(QDropEvent* event) {
  // Only local files are attached; other URLs are skipped, and the drop is accepted either way.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) AttachFile(url.toLocalFile());
  event->acceptProposedAction();
}

void InspectorWindow::PushToItem() {
  if (!composing_) return;
  ItemObject& item = *inspector_->Item();
  // A line the user left as it was keeps its recipients as they are (resolved, with addresses).
  const std::pair<int, QLineEdit*> lines[] = {{olTo, to_}, {olCC, cc_}, {olBCC, bcc_}};
  // Comparing with RecipientLine works because that line reads back the same; a changed line goes
  // to SetRecipientText whole.
  for (const auto& [type, line] : lines)
    if (line->text() != RecipientLine(item, type)) item.SetRecipientText(type, line->text().toStdString());
  // Subject and body are always written, changed or not.
  item.SetProp("Subject", com::Variant(subject_->text().toStdString()));
  item.SetProp("Body", com::Variant(body_->toPlainText().toStdString()));
}

bool InspectorWindow::Save() {
  // The edits are pushed first so Save stores what is on screen; edited_ is cleared only when
  // saving succeeds.
  PushToItem();
  if (FAILED(inspector_->Item()->Save())) {
    Fail("The mail could not be saved.");
    return false;
  }
  edited_ = false;
  statusBar()->showMessage("Saved in Drafts", 4000);
  return true;
}

bool InspectorWindow::Send() {
  PushToItem();
  // Any of To, Cc or Bcc is enough; sending is refused only when all three are blank.
  if (to_->text().trimmed().isEmpty() && cc_->text().trimmed().isEmpty() && bcc_->text().trimmed().isEmpty()) {
    Fail("Say whom the mail is for: the To line is empty.");
    return false;
  }
  const HRESULT hr = com::CallMethod(inspector_->Item(), "Send");
  if (FAILED(hr)) {
    // MAPI_E_NOT_FOUND is reported as a recipient that could not be resolved; other failures get a
    // general message.
    Fail(hr == MAPI_E_NOT_FOUND ? "A recipient is neither a contact, nor in the directory, nor an address."
                                : "The mail could not be sent.");
    return false;
  }
  // edited_ is cleared before close() so closeEvent does not ask to save a sent mail.
  edited_ = false;
  close();
  return true;
}

void InspectorWindow::Fail(const QString& what) { QMessageBox::warning(this, windowTitle(), what); }

void InspectorWindow::closeEvent(QCloseEvent* event) {
  // Only an edited compose window asks; Cancel, or a Save that fails, keeps the window open.
  if (composing_ && edited_ && !closingByItem_) {
    const auto answer = QMessageBox::question(this, windowTitle(), "Do you want to save the changes to this mail?",
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !Save())) {
      event->ignore();
      return;
    }
  }
  if (!closingByItem_) {
    if (inspector_->Item()->FireCloseEvent()) {  // an add-in keeps the item open
      event->ignore();
      return;
    }
    // Set before CloseInspectorOf so that, if the inspector's Close event fires during it, the
    // sink ignores it.
    closingByItem_ = true;
    CloseInspectorOf(*inspector_->Item());
  }
  event->accept();
}

}  // namespace outlook::ui
