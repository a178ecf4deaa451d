#pragma once
// Goes through the add-in's dialogs as a person does, for tests of the mail client: a Driver
// acts on whatever dialog is up, one step of a plan at a time, and the helpers press the
// wizard's buttons and edit its grids' cells.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace mailtest {

inline QString PageOf(QWidget* modal);

// Acts on whatever dialog is up, one step of a plan at a time: each step looks at the active
// modal window and returns true once it did its part. Message boxes and error dialogs met on
// the way are noted and closed.
class Driver {
 public:
  using Step = std::function<bool(QWidget* modal)>;
  explicit Driver(std::deque<Step> plan) : plan_(std::move(plan)) {
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
    timer_.start();
  }
  std::vector<std::string> said;  // texts of the message boxes and error dialogs, in order
  bool Done() const { return plan_.empty(); }

 private:
  void Turn() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      said.push_back(box->text().toStdString());
      if (QAbstractButton* yes = box->button(QMessageBox::Yes))
        yes->click();
      else
        box->accept();
      return;
    }
    if (modal && (modal->objectName() == "sendError" || modal->objectName() == "Dlg10002")) {
      auto* text = modal->findChild<QPlainTextEdit*>();
      said.push_back(text ? text->toPlainText().toStdString() : modal->objectName().toStdString());
      static_cast<QDialog*>(modal)->reject();
      return;
    }
    if (plan_.empty()) return;
    if (plan_.front()(modal)) {
      plan_.pop_front();
      stuck_ = 0;
    } else if (++stuck_ > kGiveUpTurns && modal) {
      // A step that never comes: the wizard (or whatever waits) is cancelled, the test fails.
      ADD_FAILURE() << "a step of the plan never came (" << plan_.size() << " left, page "
                    << PageOf(modal).toStdString() << ")";
      plan_.clear();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
  }
  static constexpr int kGiveUpTurns = 500;  // 15 s
  std::deque<Step> plan_;
  int stuck_ = 0;
  QTimer timer_;
};

// The wizard's page now shown, by name; empty when the wizard is not up.
inline QString PageOf(QWidget* modal) {
  if (!modal || modal->objectName() != "wizSheet") return {};
  auto* stack = modal->findChild<QStackedWidget*>();
  return stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QString();
}

// Clicks from the event loop, not from the driver's turn: a click may open a dialog of its own,
// whose loop must not run inside the turn.
inline void ClickLater(QAbstractButton* button) {
  QPointer<QAbstractButton> target(button);
  QTimer::singleShot(0, [target] {
    if (target) target->click();
  });
}

inline bool Press(QWidget* modal, const char* button) {
  auto* b = modal ? modal->findChild<QPushButton*>(button) : nullptr;
  if (!b || !b->isVisibleTo(modal) || !b->isEnabled()) return false;
  ClickLater(b);
  return true;
}

// On page `page`: press `button` once it can be pressed.
inline Driver::Step PressOn(const char* page, const char* button) {
  return [=](QWidget* modal) { return PageOf(modal) == page && Press(modal, button); };
}

inline void ClickCell(QTableWidget* grid, int row, int column) {
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, column)).center());
}

inline QWidget* CellEditor(QTableWidget* grid) { return grid->viewport()->findChild<QWidget*>("cellEditor"); }

// Types into the open text editor of the grid and presses Enter (from the event loop: a value
// refused shows a message box, which must not block the driver's turn).
inline bool TypeInCell(QTableWidget* grid, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(CellEditor(grid));
  if (!edit || !edit->isVisible()) return false;
  edit->setText(text);
  QPointer<QLineEdit> target(edit);
  QTimer::singleShot(0, [target] {
    if (target) QTest::keyClick(target, Qt::Key_Return);
  });
  return true;
}

// Chooses `text` in the open list editor of the grid.
inline bool ChooseInCell(QTableWidget* grid, const QString& text) {
  auto* list = qobject_cast<QComboBox*>(CellEditor(grid));
  if (!list || !list->isVisible() || list->findText(text) < 0) return false;
  list->setCurrentIndex(list->findText(text));
  emit list->activated(list->currentIndex());
  return true;
}

}  // namespace mailtest
