#pragma once
// The template page, "Choose a Blueprint or Template": when the mail has no document to sign,
// the documents come from a blueprint that carries its own or from a template of the account.
// The page lists both in one drop-down, downloads the chosen template, shows its structure
// (documents, roles, tabs) and asks for its parameters.
#include "addin/wizard/ui/wizsheet.h"

class QComboBox;
class QLabel;
class QTreeWidget;
class CKVList;

class CPgTemp : public CWizPage {
 public:
  explicit CPgTemp(CWizSheet& sheet);

  void OnSetActive(bool first) override;
  bool IsPageComplete() const override;
  std::unique_ptr<CWebSvrOp> MakeOp() override;
  bool AcceptOp(CWebSvrOp& op) override;
  void OnOpComplete(CWebSvrOp& op) override;

  QComboBox* Definitions() const { return combo_; }
  QTreeWidget* Structure() const { return tree_; }
  CKVList* Parameters() const { return parameters_; }
  // Chooses the drop-down's entry of that text (as the user does).
  bool Choose(const QString& text);

 private:
  void Chosen(int index);
  void TemplateReceived(std::unique_ptr<CTemplate> received);
  void BuildTree();
  void ShowParameters(bool shown);
  void ToPlaceholder();

  QComboBox* combo_;
  QTreeWidget* tree_;
  QLabel* parametersLabel_;
  CKVList* parameters_;
  std::vector<std::unique_ptr<CTemplate>> summaries_;
  bool summariesAsked_ = false;
  std::string wanted_;  // the template to download next
  bool ready_ = false;  // the chosen definition is here and fits
};
