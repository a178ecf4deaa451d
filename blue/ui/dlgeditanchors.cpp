/*
 * Builds the Edit Anchors dialog around a clone of the given role, so the caller's role is
 * untouched until it copies Edited() back after OK. Slots not in use are reset before the list
 * shows them. Each slot's text depends on the blueprint's syntax and on whether the role has a
 * designation.
 */
#include "blue/ui/dlgeditanchors.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "blue/bluetexts.h"
#include "blue/ui/anchorlist.h"
#include "blue/ui/okcancel.h"
#include "foundation/ui/resstring.h"
#include "model/anchor.h"

CDlgEditAnchors::CDlgEditAnchors(const CRole& role, std::string syntax, QWidget* parent)
    : QDialog(parent), copy_(role.Clone()), syntax_(std::move(syntax)) {
  setObjectName("dlg158");
  setWindowTitle("Edit Anchors");
  // Only slots whose Index is -1 are passed to ResetSlot with 0 before the list displays them; the
  // others keep what the role already had.
  for (int i = 0; i < static_cast<int>(CRole::kAnchorSlots); ++i)
    if (copy_->Anchors[static_cast<std::size_t>(i)].Index == -1) ResetSlot(*copy_, i, 0);
  auto* label = new QLabel(QString::fromStdString(ResFill(blueids::kAnchorsOf, {copy_->RoleName})));
  label->setObjectName("id1065");
  list_ = new CAnchorList;
  list_->setObjectName("id1002");
  list_->Show(copy_.get(), [this](const CRole& r, int index) {
    // A designated role in a designated syntax gets that syntax's tag, others the bracket tag.
    if (!r.AnchorLabel.empty() && syntax_ != kSyntaxCustom) return MakeAnchorText(syntax_, r, index);
    return MakeAnchorText(kSyntaxCustom, r.RoleName, {}, index);
  });
  QDialogButtonBox* buttons = OkCancelButtons(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(list_);
  layout->addWidget(buttons);
  resize(460, 300);
}

CDlgEditAnchors::~CDlgEditAnchors() = default;
