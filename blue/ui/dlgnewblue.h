#pragma once
// New Blueprint (dialog 147): a name, a document (browsed for, or the mail's attachment), and
// optional anchor tabs for a customer and a sender who signs too.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "model/blueprint.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CAnchorList;

class CDlgNewBlue : public QDialog {
 public:
  // `nameProblem` says why a name cannot be used (empty when it can); `browse` asks for a
  // document file (empty when cancelled).
  CDlgNewBlue(std::function<std::string(const std::string&)> nameProblem,
              std::function<std::string()> browse, QWidget* parent = nullptr);
  ~CDlgNewBlue() override;

  // After OK: the blueprint made, and the document chosen for the main window.
  std::unique_ptr<CBlueprint> TakeBlueprint() { return std::move(blueprint_); }
  std::unique_ptr<CeDoc> TakeDocument() { return std::move(document_); }

  void accept() override;

 private:
  void Build();
  void OnDocumentChosen(int index);
  void OnAnchorTabs(bool on);
  void OnSenderSigns(bool on);
  void OnSyntax();
  void OnDesignation(bool customer);
  std::string Syntax() const;
  std::string SlotText(const CRole& role, int index) const;
  void Update();

  std::function<std::string(const std::string&)> nameProblem_;
  std::function<std::string()> browse_;
  std::unique_ptr<CBlueprint> blueprint_;
  std::unique_ptr<CeDoc> document_;
  CRole customer_, sender_;
  std::unique_ptr<CeDoc> browsed_;  // the document browsed for, shown third in the list
  int lastDocument_ = -1;

  QLineEdit* name_;
  QComboBox* documents_;
  QCheckBox* anchorTabs_;
  QComboBox* syntax_;
  QComboBox* customerDesignation_;
  QCheckBox* senderSigns_;
  QLineEdit* senderRole_;
  QComboBox* senderDesignation_;
  CAnchorList* customerAnchors_;
  CAnchorList* senderAnchors_;
  QLineEdit* xOffset_;
  QLineEdit* yOffset_;
  QComboBox* units_;
  QLabel* problem_;
  QPushButton* ok_;
};
