#pragma once
// Confirm Delete (dialog 148): a question, Yes or No.
#include <QDialog>

class CDlgDelete : public QDialog {
 public:
  explicit CDlgDelete(const QString& text = "Are you sure you want to delete the selected item?",
                      QWidget* parent = nullptr);
};
