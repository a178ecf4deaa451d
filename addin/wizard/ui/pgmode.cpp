/*
 * The wizard page where the signature placement mode is chosen: free, browser, or a blueprint from
 * the library. Each radio button calls ChooseMode. ChooseMode stores the mode in the wizard data,
 * drops any applied blueprint, resets the working data when a blueprint had been applied and the
 * new mode is not governed, and shows the matching explanation. Picking a real combo entry calls
 * ChooseBlueprint, which applies it through the wizard data and shows its attributes in the
 * keyword grid. OnSetActive fills the combo when needed and enables the options that fit.
 * IsPageComplete lets the wizard go on once governed mode has a blueprint.
 */
#include "addin/wizard/ui/pgmode.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "addin/wizard/ui/kvlist.h"
#include "foundation/stringtable.h"
#include "foundation/ui/resstring.h"

CPgMode::CPgMode(CWizSheet& sheet)
    : CWizPage(sheet, "Signature Locations", "How would you like to position signatures within your Attestra document?") {
  setObjectName("pgMode");
  auto* layout = new QVBoxLayout(this);
  free_ = new QRadioButton("Let  signers place their signatures where they see fit.");
  free_->setObjectName("modeFree");
  browser_ = new QRadioButton("I want to place 'sign here' tabs on this document as I send it (launch my browser).");
  browser_->setObjectName("modeBrowser");
  blueprint_ = new QRadioButton("Use Blueprint:");
  blueprint_->setObjectName("modeBlueprint");
  auto* group = new QButtonGroup(this);
  // The group keeps the three buttons exclusive; each click still goes through ChooseMode.
  for (QRadioButton* b : {free_, browser_, blueprint_}) group->addButton(b);
  combo_ = new QComboBox;
  combo_->setObjectName("blueprints");
  auto* row = new QHBoxLayout;
  row->addWidget(blueprint_);
  row->addWidget(combo_, 1);
  layout->addWidget(free_);
  layout->addWidget(browser_);
  layout->addLayout(row);
  attributes_ = new CKVList("Blueprint Attribute", "Value");
  attributes_->setObjectName("attributes");
  layout->addWidget(attributes_, 1);
  explanation_ = new QPlainTextEdit;
  explanation_->setObjectName("explanation");
  explanation_->setReadOnly(true);
  explanation_->setMaximumHeight(72);
  layout->addWidget(explanation_);

  connect(free_, &QRadioButton::clicked, this, [this] { ChooseMode(CWizData::kModeFree); });
  connect(browser_, &QRadioButton::clicked, this, [this] { ChooseMode(CWizData::kModeBrowser); });
  connect(blueprint_, &QRadioButton::clicked, this, [this] { ChooseMode(CWizData::kModeGoverned); });
  // Real blueprints carry true as item data and the placeholder carries false, so activating the
  // placeholder does nothing.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    if (combo_->itemData(index).toBool()) ChooseBlueprint(combo_->itemText(index));
  });
  // Edited attributes can change whether Next is allowed, so the buttons are checked again.
  attributes_->OnChanged([this] { Sheet().UpdateButtons(); });
  free_->setChecked(true);
  // ChooseMode runs here as well, so the data and the explanation match the checked button.
  ChooseMode(CWizData::kModeFree);
}

void CPgMode::ChooseMode(int mode) {
  Data().SendMode = mode;
  // A blueprint applied before goes; the names checked on the mail's recipients stay.
  const bool applied = Data().Chosen != nullptr;
  Data().Chosen = nullptr;
  if (mode != CWizData::kModeGoverned && applied) Data().ResetWorking();
  attributesDrawn_ = false;
  // Emptying the grid and clearing attributesDrawn_ keeps the page incomplete until a blueprint is
  // chosen again.
  attributes_->SetRows(nullptr);
  combo_->setEnabled(mode == CWizData::kModeGoverned);
  attributes_->setEnabled(mode == CWizData::kModeGoverned);
  // Governed mode without a blueprint shows the placeholder selected.
  if (mode == CWizData::kModeGoverned) PlaceholderShown(true);
  explanation_->setPlainText(LoadResString(mode == CWizData::kModeFree      ? ids::kModeFree
                                           : mode == CWizData::kModeBrowser ? ids::kModeBrowser
                                                                            : ids::kModeBlueprint));
  Sheet().UpdateButtons();
}

// The library's blueprints that take a document from the mail's attachments and apply to its
// recipients, in library order.
void CPgMode::FillBlueprints() {
  CWizData& data = Data();
  data.Library.LoadFolder();
  // Each applicable blueprint with a name is added with true item data; blueprints without a name
  // are skipped.
  data.Library.FindApplicable(data.Mail, ResText(ids::kOutlookAttachment), {}, [this](CBlueprint& b) {
    if (!b.Name.empty()) combo_->addItem(QString::fromStdString(b.Name), true);
  });
}

void CPgMode::PlaceholderShown(bool shown) {
  const QString placeholder = LoadResString(ids::kSelectBlueprint);
  const int at = combo_->findText(placeholder);
  // The placeholder is inserted at the top only once, and its false item data keeps it from being
  // taken for a blueprint.
  if (shown && at < 0) combo_->insertItem(0, placeholder, false);
  if (shown) combo_->setCurrentIndex(combo_->findText(placeholder));
  if (!shown && at >= 0) combo_->removeItem(at);
}

void CPgMode::OnSetActive(bool first) {
  browser_->setEnabled(!Data().Broadcast);  // a browser positioning sends one envelope
  // The combo is filled only when it is empty or holds just the placeholder, so a revisit keeps
  // the list.
  if (combo_->count() == 0 || (combo_->count() == 1 && !combo_->itemData(0).toBool())) FillBlueprints();
  const bool any = combo_->findData(true) >= 0;
  blueprint_->setEnabled(any);
  // When no blueprint applies, a checked blueprint mode falls back to free mode.
  if (!any && blueprint_->isChecked()) {
    free_->setChecked(true);
    ChooseMode(CWizData::kModeFree);
  }
  // The placeholder is shown whenever governed mode lacks a chosen blueprint; outside governed
  // mode the combo stays disabled.
  if (any && !(Data().SendMode == CWizData::kModeGoverned && Data().Chosen)) {
    if (Data().SendMode != CWizData::kModeGoverned) combo_->setEnabled(false);
    PlaceholderShown(true);
  }
  CWizPage::OnSetActive(first);
}

bool CPgMode::ChooseBlueprint(const QString& name) {
  CWizData& data = Data();
  // If applying the blueprint fails, the mode and the controls stay unchanged.
  if (!data.ApplyBlueprint(name.toStdString())) return false;
  data.SendMode = CWizData::kModeGoverned;
  blueprint_->setChecked(true);
  combo_->setEnabled(true);
  PlaceholderShown(false);
  combo_->setCurrentIndex(combo_->findText(name));
  attributes_->SetRows(&data.WorkingBlueprint.Keywords);
  attributesDrawn_ = true;  // a blueprint without attribute rows lets the wizard go on too
  Sheet().UpdateButtons();
  return true;
}

bool CPgMode::IsPageComplete() const {
  // For example, governed mode with a chosen blueprint and its attributes shown is complete, while
  // governed mode with only the placeholder is not.
  return Data().SendMode != CWizData::kModeGoverned || (Data().Chosen && attributesDrawn_);
}
