/*
 * Shows one role's anchor slots in a two-column table and writes every change straight back into
 * that role's Anchors. Show binds the role and two callbacks, and Fill rebuilds the rows from the
 * role. Ticking a check box in column 0 reaches Switch through the itemChanged handler. Clicking
 * column 1 opens the inherited text editor, and OnEndEdit stores the typed text. The filling_ flag
 * is set while the code itself writes items, so those writes are not taken for user clicks.
 */
#include "blue/ui/anchorlist.h"

#include <QHeaderView>

// Row height is the font height plus 8. The minimum height is the header plus kAnchorSlots rows
// plus 4 pixels of frame.
CAnchorList::CAnchorList(QWidget* parent) : CDynamicListCtrl(parent) {
  setColumnCount(2);
  setHorizontalHeaderLabels({"Tab", "Anchor text"});
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->hide();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // All six slots in sight.
  const int row = fontMetrics().height() + 8;
  verticalHeader()->setDefaultSectionSize(row);
  setMinimumHeight(horizontalHeader()->sizeHint().height() + static_cast<int>(CRole::kAnchorSlots) * row + 4);
  // Only column 0 carries a check box, so only it can switch a slot. Changes made while filling_
  // is set come from Fill or Switch, not from the user, and are ignored.
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || !role_ || item->column() != 0) return;
    Switch(item->row(), item->checkState() == Qt::Checked);
  });
}

void CAnchorList::Show(CRole* role, TextOf textOf, std::function<void()> changed) {
  role_ = role;
  textOf_ = std::move(textOf);
  changed_ = std::move(changed);
  Fill();
}

// Rebuilds the rows from the role. With no role the table is left empty. setItem and setCheckState
// raise itemChanged, hence filling_ is held for the whole rebuild.
void CAnchorList::Fill() {
  filling_ = true;
  setRowCount(0);
  if (role_) {
    setRowCount(static_cast<int>(CRole::kAnchorSlots));
    for (int i = 0; i < static_cast<int>(CRole::kAnchorSlots); ++i) {
      const CAnchor& slot = role_->Anchors[static_cast<std::size_t>(i)];
      auto* type = new QTableWidgetItem(QString::fromStdString(std::string(AnchorType(i))));
      type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
      type->setCheckState(slot.Present ? Qt::Checked : Qt::Unchecked);
      setItem(i, 0, type);
      auto* text = new QTableWidgetItem(QString::fromStdString(slot.Text));
      text->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      setItem(i, 1, text);
    }
    resizeColumnToContents(0);
  }
  filling_ = false;
}

// A slot whose stored Index differs from its position is reset first, so it describes this
// position. Switching off clears the text. Switching on takes the text from textOf_, or an empty
// text when no textOf_ was given. UseAnchors is set in either case. Only the text cell is updated,
// so this assumes Fill has already built the rows for this role.
void CAnchorList::Switch(int index, bool on) {
  if (index < 0 || index >= static_cast<int>(CRole::kAnchorSlots)) return;
  CAnchor& slot = role_->Anchors[static_cast<std::size_t>(index)];
  if (slot.Index != index) ResetSlot(*role_, index, 0);
  slot.Present = on ? 1 : 0;
  slot.Text = on && textOf_ ? textOf_(*role_, index) : std::string();
  role_->UseAnchors = 1;
  filling_ = true;
  item(index, 1)->setText(QString::fromStdString(slot.Text));
  filling_ = false;
  if (changed_) changed_();
}

// Calls Switch for each slot in use, so each one gets a freshly computed text, and changed_ fires
// once per such slot.
void CAnchorList::Recompute() {
  if (!role_) return;
  for (int i = 0; i < static_cast<int>(CRole::kAnchorSlots); ++i)
    if (role_->Anchors[static_cast<std::size_t>(i)].Present) Switch(i, true);
}

void CAnchorList::OnCellClicked(int row, int column) {
  if (column == 1 && role_ && isEnabled()) OpenTextEditor(row, column, item(row, 1)->text());
}

// A nullopt text leaves the slot untouched. Typed text is trimmed before it is stored, so text
// made only of spaces empties the slot and takes it out of use. Fill then redraws the check box to
// match.
void CAnchorList::OnEndEdit(int row, int column, const std::optional<QString>& text) {
  if (!text || column != 1 || !role_) return;
  CAnchor& slot = role_->Anchors[static_cast<std::size_t>(row)];
  if (slot.Index != row) ResetSlot(*role_, row, 0);
  slot.Text = text->trimmed().toStdString();
  // A text typed into a slot puts it in use; an emptied slot is out of use.
  slot.Present = slot.Text.empty() ? 0 : 1;
  Fill();
  if (changed_) changed_();
}
