// The grid edited in place: which clicks open an editor, how an edit ends (focus lost, Enter,
// Escape, a choice, a scroll) and what the grid hears, and that an editor's Enter and Escape
// stay out of the dialog around it.
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "foundation/ui/dynamiclistctrl.h"
#include "tests/support/guitest.h"

namespace {

// Column 0 edits text, 1 chooses from a list, 2 a date, 3 is too narrow for an editor.
class Grid : public CDynamicListCtrl {
 public:
  // Fills every cell with "r<row>c<column>", so the default three rows run from "r0c0" to "r2c3".
  explicit Grid(int rows = 3) {
    setColumnCount(4);
    setRowCount(rows);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < 4; ++c) setItem(r, c, new QTableWidgetItem(QString("r%1c%2").arg(r).arg(c)));
    // Without a 1-pixel minimum section size, the header would clamp column 3 above 8 pixels, and
    // the narrow-column case would never arise.
    horizontalHeader()->setMinimumSectionSize(1);
    setColumnWidth(3, 8);
  }
  // One record per OnEndEdit call; a text of nullopt marks a cancelled edit, which the endings
  // test expects from Escape.
  struct Ended {
    int row, column;
    std::optional<QString> text;
  };
  std::vector<Ended> ended;
  // Key codes passed to OnEditorKey, in arrival order.
  std::vector<int> keys;

 protected:
  // Column 3 asks for a text editor just like column 0, so that refusing a too-narrow column is
  // left to the grid itself. The list editor preselects index 1, "Carbon Copy".
  void OnCellClicked(int row, int column) override {
    const QString text = item(row, column)->text();
    if (column == 0 || column == 3) OpenTextEditor(row, column, text);
    if (column == 1) OpenListEditor(row, column, {"Signer", "Carbon Copy"}, 1);
    if (column == 2) OpenDateEditor(row, column, "2027-01-31");
  }
  void OnEndEdit(int row, int column, const std::optional<QString>& text) override {
    ended.push_back({row, column, text});
    // The cell is rewritten only when text arrives, so a cancelled edit keeps the old text
    // ("before" in the endings test).
    if (text) item(row, column)->setText(*text);
  }
  void OnEditorKey(int, int key) override { keys.push_back(key); }
};

void Click(Grid& grid, int row, int column) {
  // Clicks the centre of the cell's visual rectangle in viewport coordinates, which is where the
  // table receives its mouse events.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(row, column)).center());
}

class GridTest : public ::testing::Test {
 protected:
  // The grid shares a dialog with a default button, so a Return that leaked out of an editor would
  // accept the dialog and hide it.
  void SetUp() override {
    auto* layout = new QVBoxLayout(&dialog_);
    layout->addWidget(grid_ = new Grid);
    layout->addWidget(ok_ = new QPushButton("Next"));
    ok_->setDefault(true);
    dialog_.resize(500, 300);
    dialog_.show();
    // Making the dialog the active window is what lets the editor take focus and later lose it to
    // the button.
    QApplication::setActiveWindow(&dialog_);
    QApplication::processEvents();
  }
  QDialog dialog_;
  Grid* grid_ = nullptr;
  QPushButton* ok_ = nullptr;
};

TEST_F(GridTest, AClickOpensTheEditorTheGridChoosesExactlyOverTheCell) {
  Click(*grid_, 1, 0);
  auto* edit = qobject_cast<QLineEdit*>(grid_->OpenEditor());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "r1c0");
  // Opening a text editor selects all of its text.
  EXPECT_EQ(edit->selectedText(), "r1c0") << "all the text selected";
  const QRect cell = grid_->visualRect(grid_->model()->index(1, 0));
  // The editor covers the cell exactly, with the same top-left corner and the same width.
  EXPECT_EQ(edit->geometry().topLeft(), cell.topLeft());
  EXPECT_EQ(edit->width(), cell.width());
  EXPECT_TRUE(edit->hasFocus());
  grid_->EndEdit();

  Click(*grid_, 0, 1);
  auto* list = qobject_cast<QComboBox*>(grid_->OpenEditor());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->currentText(), "Carbon Copy") << "the preselected choice";
  grid_->EndEdit(true);

  Click(*grid_, 2, 2);
  auto* date = qobject_cast<QDateEdit*>(grid_->OpenEditor());
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->date(), QDate(2027, 1, 31));
  // The date editor is the one editor allowed to be taller than its row.
  EXPECT_GT(date->height(), grid_->rowHeight(2)) << "half a row taller";
  grid_->EndEdit(true);

  // Opened directly rather than by a click; column 3 is 8 pixels wide, so no editor appears.
  grid_->OpenTextEditor(0, 3, "x");
  EXPECT_EQ(grid_->OpenEditor(), nullptr) << "a column narrower than 10 pixels";
  // Three pixels above the bottom of the viewport lies below the third and last row, so the click
  // hits no cell and HitTestCell reports row -1.
  QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, QPoint(5, grid_->viewport()->height() - 3));
  EXPECT_EQ(grid_->OpenEditor(), nullptr) << "below the rows";
  EXPECT_EQ(grid_->HitTestCell(QPoint(5, grid_->viewport()->height() - 3)).first, -1);
}

// How an edit ends, and what the grid hears.
TEST_F(GridTest, EndingsReachTheGridWithTheirTextAndKey) {
  // Each case pairs an action that ends the edit with the text expected in the notification
  // (nullopt when cancelled) and the key expected to reach OnEditorKey, where 0 means none.
  struct Case {
    const char* what;
    std::function<void(Grid&, QWidget*)> end;
    std::optional<QString> text;
    int key;
  } cases[] = {
      {"focus lost", [this](Grid&, QWidget*) { ok_->setFocus(); }, "typed", 0},
      {"Enter", [](Grid&, QWidget* e) { QTest::keyClick(e, Qt::Key_Return); }, "typed", Qt::Key_Return},
      {"Up", [](Grid&, QWidget* e) { QTest::keyClick(e, Qt::Key_Up); }, "typed", Qt::Key_Up},
      {"Down", [](Grid&, QWidget* e) { QTest::keyClick(e, Qt::Key_Down); }, "typed", Qt::Key_Down},
      {"Escape", [](Grid&, QWidget* e) { QTest::keyClick(e, Qt::Key_Escape); }, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // The notifications and keys are cleared and the cell is reset before each case, so every case
    // starts from the same state.
    grid_->ended.clear();
    grid_->keys.clear();
    grid_->item(1, 0)->setText("before");
    Click(*grid_, 1, 0);
    auto* edit = qobject_cast<QLineEdit*>(grid_->OpenEditor());
    ASSERT_NE(edit, nullptr) << c.what;
    edit->setText("typed");
    c.end(*grid_, edit);
    // Delivers the queued events, such as the focus change, before anything is checked.
    QApplication::processEvents();
    EXPECT_EQ(grid_->OpenEditor(), nullptr) << c.what;
    ASSERT_EQ(grid_->ended.size(), 1u) << c.what << ": one notification";
    EXPECT_EQ(grid_->ended[0].text, c.text) << c.what;
    EXPECT_EQ(grid_->item(1, 0)->text(), c.text ? "typed" : "before") << c.what;
    EXPECT_EQ(grid_->keys, c.key ? std::vector<int>{c.key} : std::vector<int>{}) << c.what;
    // Return and Escape stay with the editor: neither reaches the dialog's default button or its
    // reject.
    EXPECT_TRUE(dialog_.isVisible()) << c.what << ": the dialog neither accepted nor rejected";
  }
}

TEST_F(GridTest, AChoiceEndsTheListEdit) {
  Click(*grid_, 0, 1);
  auto* list = qobject_cast<QComboBox*>(grid_->OpenEditor());
  ASSERT_NE(list, nullptr);
  list->setCurrentIndex(0);
  // Emitting activated stands in for a user's choice; the notification carries the text at index
  // 0, "Signer".
  emit list->activated(0);
  QApplication::processEvents();
  ASSERT_EQ(grid_->ended.size(), 1u);
  EXPECT_EQ(grid_->ended[0].text, QString("Signer"));
  EXPECT_EQ(grid_->ended[0].column, 1);
}

// A date editor over a cell that holds no date shows today; left alone it writes nothing new.
TEST_F(GridTest, AnUnreadableDateLeftAloneKeepsItsText) {
  auto* edit = [&] {
    grid_->OpenDateEditor(0, 2, "soon");
    return qobject_cast<QDateEdit*>(grid_->OpenEditor());
  }();
  ASSERT_NE(edit, nullptr);
  // "soon" cannot be read as a date, so the editor falls back to today.
  EXPECT_EQ(edit->date(), QDate::currentDate());
  grid_->EndEdit();
  ASSERT_EQ(grid_->ended.size(), 1u);
  // Because the date was never touched, the original text comes back rather than today's date.
  EXPECT_EQ(grid_->ended[0].text, QString("soon")) << "unchanged: not today's date";

  grid_->OpenDateEditor(0, 2, "soon");
  edit = qobject_cast<QDateEdit*>(grid_->OpenEditor());
  ASSERT_NE(edit, nullptr);
  edit->setDate(QDate(2027, 3, 1));
  grid_->EndEdit();
  // A chosen date is written in year-month-day form, so 1 March 2027 becomes "2027-03-01".
  EXPECT_EQ(grid_->ended.back().text, QString("2027-03-01")) << "a date chosen is written";
}

TEST(Grid, AScrollEndsTheEditWithItsText) {
  // 200 rows in a 150-pixel-high widget leave room to scroll; moving the scroll bar by 20 ends the
  // edit and keeps the typed text.
  Grid grid(200);
  grid.resize(300, 150);
  grid.show();
  QApplication::processEvents();
  Click(grid, 1, 0);
  auto* edit = qobject_cast<QLineEdit*>(grid.OpenEditor());
  ASSERT_NE(edit, nullptr);
  edit->setText("kept");
  grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + 20);
  QApplication::processEvents();
  EXPECT_EQ(grid.OpenEditor(), nullptr);
  ASSERT_EQ(grid.ended.size(), 1u);
  EXPECT_EQ(grid.ended[0].text, QString("kept"));
}

}  // namespace
