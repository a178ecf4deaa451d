#pragma once
// PDF Form Fields (dialog 163): once shown it reads the document's form fields, gives each to
// an owner, and with two participants or more lets the person choose the owner of the fields
// it found before "Done".
#include <QDialog>

#include <set>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class CBlueEditor;
class CeDoc;

class CDlgOpenPDF : public QDialog {
 public:
  CDlgOpenPDF(CBlueEditor& editor, CeDoc* document, QWidget* parent = nullptr);

  bool FieldsFound() const { return found_ > 0; }
  const std::string& Owner() const { return owner_; }
  // Why no field could be read, when the search failed.
  const std::string& Failure() const { return failure_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Search();
  void Done();

  CBlueEditor& editor_;
  CeDoc* document_;
  std::set<std::string> known_;  // fields the document had before: they keep their owners
  std::string owner_, failure_;
  int found_ = 0;
  bool started_ = false;
  QLabel* text_;
  QLabel* ownerLabel_;
  QComboBox* owners_;
  QPushButton* done_;
};
