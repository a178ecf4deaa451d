#pragma once
// New Participant (dialog 149): one more participant of a blueprint, its role, type and mode,
// fixed name and address or not, and its anchor slots.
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

class CDlgSigner : public QDialog {
 public:
  // `number` is the participant's designation number (participants + 1); `roleProblem` says
  // why a role name cannot be used.
  CDlgSigner(const CBlueprint& blueprint, int number, std::function<std::string(const std::string&)> roleProblem,
             QWidget* parent = nullptr);
  ~CDlgSigner() override;

  std::unique_ptr<CRecip> TakeRecipient() { return std::move(recipient_); }
  void accept() override;

 private:
  bool IsSenderType() const;
  std::string Designation() const;
  void Update();

  std::string syntax_;
  int number_;
  std::function<std::string(const std::string&)> roleProblem_;
  CRole role_;
  std::unique_ptr<CRecip> recipient_;

  QLineEdit* roleName_;
  QComboBox* type_;
  QComboBox* mode_;
  QCheckBox* hardCoded_;
  QLineEdit* name_;
  QLineEdit* email_;
  CAnchorList* anchors_;
  QLabel* problem_;
  QPushButton* ok_;
};
