#pragma once
// The window of one item, over an inspector of the object model: a mail being written (To, Cc,
// Bcc with completion, subject, text, attachments by button or by dropping files; Send, Save),
// a mail that was sent or received, a task (a receipt: its properties, the sent mail and the
// signed copy), a contact. What the user types is in the item at once, as the add-ins read it.
#include <QMainWindow>

#include <functional>
#include <string>

#include "platform/outlook/addin.h"
#include "platform/outlook/inspector.h"
#include "platform/outlook/ui/ribbon.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStringListModel;

namespace outlook::ui {

class InspectorWindow : public QMainWindow {
 public:
  struct Commands {
    // Opens an attachment with the desktop's program (the program saves it to a file first).
    std::function<void(IDispatch* attachment, const std::string& fileName)> openAttachment;
    // The names the address fields complete.
    QStringList addresses;
  };
  InspectorWindow(com::ComPtr<InspectorObject> inspector, AddinHost& host, Commands commands,
                  QWidget* parent = nullptr);
  ~InspectorWindow() override;

  InspectorObject* Inspector() const { return inspector_.Get(); }
  RibbonBar* Ribbon() const { return ribbon_; }
  bool Composing() const { return composing_; }
  // Adds a file as an attachment of the mail being written.
  bool AttachFile(const QString& path);
  // Writes what is on the screen into the item (the add-ins' buttons read the item).
  void PushToItem();
  bool Send();
  bool Save();
  // The command bars the add-ins put on the window (before the ribbon), drawn as toolbars.
  void UpdateCommandBars();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* ComposeForm();
  QWidget* ReadForm();
  QWidget* TaskForm();
  QWidget* ContactForm();
  QWidget* AttachmentList(bool editable);
  void FillAttachments();
  void OpenAttachment(int index);
  void ChooseFiles();
  void Fail(const QString& what);

  com::ComPtr<InspectorObject> inspector_;
  AddinHost& host_;
  Commands commands_;
  bool composing_ = false;
  bool closingByItem_ = false;
  bool edited_ = false;
  RibbonBar* ribbon_ = nullptr;
  QLineEdit *to_ = nullptr, *cc_ = nullptr, *bcc_ = nullptr, *subject_ = nullptr;
  QPlainTextEdit* body_ = nullptr;
  QListWidget* attachments_ = nullptr;
  com::ComPtr<com::FunctionSink> closeSink_;
  CommandBarToolbars bars_;
};

}  // namespace outlook::ui
