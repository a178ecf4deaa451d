// The send-time questions on the offscreen platform: the invalid-attachments warning and the
// document-source choice, their buttons, Escape and their check boxes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "addin/send/ui/dlgbadattach.h"
#include "addin/send/ui/dlgconfirmcast.h"
#include "addin/wizard/ui/dlgtipcommon.h"
#include "addin/send/ui/dlgdocsrc.h"
#include "tests/support/guitest.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::Child;

// Uses the HomeTest fixture as it is; the subclass only gives these tests their own suite name.
class QuestionsTest : public vlrtest::HomeTest {};

// Reads the rows from top to bottom, so the list comes back in the order the dialog shows it. That
// order is what the warning test compares.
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
  // Yes (id1) accepts with the box left clear, while No (id2) and Escape both reject with it
  // checked. DontShowAgain is read after a rejection too, so the Escape case shows the box is kept
  // however the dialog ends.
  const Case cases[] = {{"Yes", "id1", false, QDialog::Accepted},
                        {"No with the box checked", "id2", true, QDialog::Rejected},
                        {"Escape with the box checked", "", true, QDialog::Rejected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh dialog for each case, so a box checked in one case cannot carry into the next.
    CDlgBadAttach dialog(nullptr);
    // The comma in "Smith, J.docm" shows that names are listed whole, not split. The three names
    // given first to third must come back third to first.
    dialog.SetRejected({"first.exe", "Smith, J.docm", "third.ocx"});
    QStringList shown;
    // The callback acts on the dialog while exec() below runs it. It has to end the dialog with a
    // click or Escape, or exec() would not return.
    vlrtest::WhenModal<CDlgBadAttach>([&](CDlgBadAttach* d) {
      shown = Listed(Child<QListWidget>(d, "id1024"));
      if (c.check) Child<QCheckBox>(d, "id1023")->setChecked(true);
      // An empty control name means the case is ended with Escape.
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
    // The block ends this dialog's life before the cancelled one is built.
    CDlgDocSrc dialog(nullptr);
    QStringList offered;
    vlrtest::WhenModal<CDlgDocSrc>([&](CDlgDocSrc* d) {
      auto* list = Child<QComboBox>(d, "id10084");
      for (int i = 0; i < list->count(); ++i) offered << list->itemText(i);
      // The box opens on index 0, "Template". Index 1 is "EMail Body", which Chosen() reports as
      // kEmailBody.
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
  // The same choices, ended with id2: Chosen() keeps kTemplate and AlwaysAssume() stays false.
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

TEST_F(QuestionsTest, TheBroadcastIsConfirmedWithItsDetails) {
  for (const bool ok : {true, false}) {
    CDlgConfirmCast dialog(nullptr);
    // The subject carries "&" and angle brackets, and the line edit must show them as typed. The
    // two documents come back joined by ", " and the two targets one per line.
    dialog.SetTexts("Q&A <v2>", {"lease.pdf", "annex.pdf"}, {"Tia <t1@x.test>", "Tom <t2@x.test>"}, {"Cora <c@x.test>"});
    QString subject, documents, targets, commons;
    vlrtest::WhenModal<CDlgConfirmCast>([&](CDlgConfirmCast* d) {
      subject = Child<QLineEdit>(d, "id10077")->text();
      documents = Child<QLineEdit>(d, "id10078")->text();
      targets = Child<QPlainTextEdit>(d, "id10079")->toPlainText();
      commons = Child<QPlainTextEdit>(d, "id10081")->toPlainText();
      EXPECT_TRUE(Child<QLineEdit>(d, "id10077")->isReadOnly());
      // What is shown to be confirmed is no input box waiting for typing: OK has the focus.
      EXPECT_EQ(d->focusWidget(), Child<QPushButton>(d, "id1"));
      // QPixmap::save does not create folders, so the artifacts folder is made first.
      QDir().mkpath(VLR_ARTIFACTS);
      d->grab().save(QString(VLR_ARTIFACTS) + "/confirm-broadcast.png");
      Child<QPushButton>(d, ok ? "id1" : "id2")->click();
    });
    EXPECT_EQ(dialog.exec(), ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(subject, "Q&A <v2>");
    EXPECT_EQ(documents, "lease.pdf, annex.pdf");
    EXPECT_EQ(targets, "Tia <t1@x.test>\nTom <t2@x.test>");
    EXPECT_EQ(commons, "Cora <c@x.test>");
  }
}

TEST_F(QuestionsTest, TheCommonRecipientTipMayBeTurnedOff) {
  // Both runs close with id1 and are accepted; only DontShowAgain() differs, following the box.
  for (const bool check : {false, true}) {
    CDlgTipCommon tip(nullptr);
    vlrtest::WhenModal<CDlgTipCommon>([check](CDlgTipCommon* d) {
      if (check) Child<QCheckBox>(d, "dontShow")->setChecked(true);
      Child<QPushButton>(d, "id1")->click();
    });
    EXPECT_EQ(tip.exec(), QDialog::Accepted);
    EXPECT_EQ(tip.DontShowAgain(), check);
  }
}

}  // namespace
