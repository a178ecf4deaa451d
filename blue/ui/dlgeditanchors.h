#pragma once
// Edit Anchors (dialog 158): a participant's six anchor slots switched on and off and their
// texts edited. The dialog edits a copy of the role; OK hands it back.
#include <QDialog>

#include <memory>

#include "model/role.h"

class CAnchorList;

class CDlgEditAnchors : public QDialog {
 public:
  CDlgEditAnchors(const CRole& role, std::string syntax, QWidget* parent = nullptr);
  ~CDlgEditAnchors() override;

  // The edited slots, for the caller to copy into the role after OK.
  const CRole& Edited() const { return *copy_; }

 private:
  std::unique_ptr<CRole> copy_;
  std::string syntax_;
  CAnchorList* list_;
};
