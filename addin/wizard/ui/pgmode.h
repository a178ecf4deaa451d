#pragma once
// The mode page, "Signature Locations": signers place their signatures where they see fit, the
// sender places tabs in the browser after the upload, or a blueprint of the library governs
// the envelope (its attributes shown). Shown when the mail has documents to sign.
#include "addin/wizard/ui/wizsheet.h"

class QComboBox;
class QPlainTextEdit;
class QRadioButton;
class CKVList;

class CPgMode : public CWizPage {
 public:
  explicit CPgMode(CWizSheet& sheet);

  void OnSetActive(bool first) override;
  bool IsPageComplete() const override;

  QRadioButton* FreeButton() const { return free_; }
  QRadioButton* BrowserButton() const { return browser_; }
  QRadioButton* BlueprintButton() const { return blueprint_; }
  QComboBox* Blueprints() const { return combo_; }
  CKVList* Attributes() const { return attributes_; }

  // Applies the library's blueprint of that name (as a choice in the drop-down does); false
  // when it cannot be applied (the choice before stays).
  bool ChooseBlueprint(const QString& name);

 private:
  void ChooseMode(int mode);
  void FillBlueprints();
  void PlaceholderShown(bool shown);

  QRadioButton *free_, *browser_, *blueprint_;
  QComboBox* combo_;
  CKVList* attributes_;
  QPlainTextEdit* explanation_;
  bool attributesDrawn_ = false;
};
