// The send-time questions on the offscreen platform: the invalid-attachments warning and the
// document-source choice, their buttons, Escape and their check boxes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "addin/send/ui/dlgbadattach.h"
#include "addin/send/ui/dlgdocsrc.h"
#include "tests/support/guitest.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::Child;

class QuestionsTest : public vlrtest::HomeTest {};

QStringList Listed(QListWidget* list) {
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  return names;
}

TEST_F(QuestionsTest, TheWarningListsWholeNamesLastFirstAndRemembersItsBox) {
  struct Case {
    const char* what;
    const char* control;  // the button pressed, or "" for Escape
    bool check;
    int result;
  };
  const Case cases[] = {{"Yes", "id1", false, QDialog::Accepted},
                        {"No with the box checked", "id2", true, QDialog::Rejected},
                        {"Escape with the box checked", "", true, QDialog::Rejected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDlgBadAttach dialog(nullptr);
    dialog.SetRejected({"first.exe", "Smith, J.docm", "third.ocx"});
    QStringList shown;
    vlrtest::WhenModal<CDlgBadAttach>([&](CDlgBadAttach* d) {
      shown = Listed(Child<QListWidget>(d, "id1024"));
      if (c.check) Child<QCheckBox>(d, "id1023")->setChecked(true);
      if (*c.control)
        Child<QPushButton>(d, c.control)->click();
      else
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), c.result);
    EXPECT_EQ(shown, (QStringList{"third.ocx", "Smith, J.docm", "first.exe"}));
    EXPECT_EQ(dialog.DontShowAgain(), c.check);
  }
}

TEST_F(QuestionsTest, TheDocumentSourceIsChosenOnlyWithOk) {
  {
    CDlgDocSrc dialog(nullptr);
    QStringList offered;
    vlrtest::WhenModal<CDlgDocSrc>([&](CDlgDocSrc* d) {
      auto* list = Child<QComboBox>(d, "id10084");
      for (int i = 0; i < list->count(); ++i) offered << list->itemText(i);
      EXPECT_EQ(list->currentIndex(), 0);
      list->setCurrentIndex(1);
      Child<QCheckBox>(d, "id10083")->setChecked(true);
      Child<QPushButton>(d, "id1")->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(offered, (QStringList{"Template", "EMail Body"}));
    EXPECT_EQ(dialog.Chosen(), CDlgDocSrc::kEmailBody);
    EXPECT_TRUE(dialog.AlwaysAssume());
  }
  CDlgDocSrc cancelled(nullptr);
  vlrtest::WhenModal<CDlgDocSrc>([](CDlgDocSrc* d) {
    Child<QComboBox>(d, "id10084")->setCurrentIndex(1);
    Child<QCheckBox>(d, "id10083")->setChecked(true);
    Child<QPushButton>(d, "id2")->click();
  });
  EXPECT_EQ(cancelled.exec(), QDialog::Rejected);
  EXPECT_EQ(cancelled.Chosen(), CDlgDocSrc::kTemplate);  // Cancel records nothing
  EXPECT_FALSE(cancelled.AlwaysAssume());
}

}  // namespace
