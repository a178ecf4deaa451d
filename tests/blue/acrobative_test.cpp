// Form fields read through the PDF viewer's automation objects (the stand-in over qpdf): each
// field once, with its value, flags and kind; files that are no readable PDF say so.
#include "blue/acrobative.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/pdfauto/pdfauto.h"
#include "tests/support/pdfbuilder.h"
#include "tests/support/testenv.h"

namespace {

using vlrtest::PdfField;

// Field flag bits in the PDF form standard's numbering (bit 1 read-only, bit 2 required, bits 16
// to 18 radio, push button and combo box), passed to the builder as each field's flags.
constexpr int kReadOnly = 1, kRequired = 2, kRadio = 1 << 15, kPush = 1 << 16, kCombo = 1 << 17;

// SetUp registers the viewer before every test and TearDown revokes it, so a test that revokes it
// early leaves nothing behind for the next one.
class AcrobativeTest : public vlrtest::HomeTest {
 protected:
  void SetUp() override { ASSERT_EQ(pdfauto::RegisterViewer(), S_OK); }
  void TearDown() override { pdfauto::RevokeViewer(); }

  // The path is returned separately from the title later given to FindFields, so a test can vary
  // either one alone.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = home_.Root() + "/" + name;
    vlrtest::WriteFile(path, content);
    return path;
  }

  // A repeated keyword would keep only its last field here, so the size check in the test is what
  // proves each field comes once. The pointers stay valid only while `acrobat` and its Fields are
  // unchanged.
  std::map<std::string, const CKeywordValue*> ByName(const CAcrobative& acrobat) {
    std::map<std::string, const CKeywordValue*> out;
    for (const CKeywordValue& f : acrobat.Fields) out[f.Keyword] = &f;
    return out;
  }
};

TEST_F(AcrobativeTest, EachFieldComesOnceWithItsValueFlagsAndKind) {
  // Nine fields are written, but eight are expected: the radio group has two widgets yet counts
  // once, and the nameless field is dropped.
  const std::string pdf = Write(
      "Sale.pdf",
      vlrtest::PdfWithFields(
          {"Sale of the boat", "Page two"},
          {{.name = "buyer", .flags = kRequired, .value = "(Anna Berg)"},
           {.name = "agree", .type = "/Btn", .value = "/Yes"},
           {.name = "payment", .type = "/Btn", .flags = kRadio, .defaultValue = "/Cash", .widgets = 2},
           {.name = "seller.address.street", .flags = kReadOnly, .page = 1},
           {.name = "send", .type = "/Btn", .flags = kPush},
           {.name = "colour", .type = "/Ch", .flags = kCombo, .value = "(Red)"},
           {.name = "size", .type = "/Ch"},
           {.name = "signature", .type = "/Sig"},
           {.name = "", .value = "(nameless)"}}));
  CAcrobative acrobat;
  ASSERT_EQ(acrobat.FindFields(pdf, "Sale.pdf"), S_OK) << acrobat.Failure;
  ASSERT_EQ(acrobat.Fields.size(), 8u);  // the radio group once, the nameless field not at all
  auto fields = ByName(acrobat);
  struct Expected {
    const char* name;
    const char* kind;
    const char* value;
    int required, editable;
  };
  // Each row lists name, kind, value, required and editable. Only `buyer` carries the required
  // flag, and only the street carries read-only.
  const Expected table[] = {
      {"buyer", "text", "Anna Berg", 1, 1},
      {"agree", "List", "Yes", 0, 1},  // a check box is a choice
      {"payment", "radiobutton", "Cash", 0, 1},  // no value: the default value
      {"seller.address.street", "text", "", 0, 0},
      {"send", "button", "", 0, 1},
      {"colour", "combobox", "Red", 0, 1},
      {"size", "listbox", "", 0, 1},
      {"signature", "signature", "", 0, 1},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(fields.count(e.name));
    const CKeywordValue& f = *fields[e.name];
    EXPECT_EQ(f.Kind, e.kind);
    EXPECT_EQ(f.Value, e.value);
    EXPECT_EQ(f.Required, e.required);
    EXPECT_EQ(f.Editable, e.editable);
    EXPECT_EQ(f.ByLabel, 1);
  }
  // The check box's value is "Yes", but it still reports Selected as 0.
  EXPECT_EQ(fields["agree"]->Selected, 0);
}

TEST_F(AcrobativeTest, APdfWithoutAFormHasNoFieldsAndNoFailure) {
  const std::string pdf = Write("Plain.pdf", vlrtest::OnePagePdf("No form here"));
  CAcrobative acrobat;
  EXPECT_EQ(acrobat.FindFields(pdf, "Plain.pdf"), S_OK);
  EXPECT_TRUE(acrobat.Fields.empty());
  EXPECT_TRUE(acrobat.Failure.empty());
}

// A valid form is used throughout, so each refusal comes from the name alone. ".PDF" passes, while
// endings such as ".pdf.txt" are refused.
TEST_F(AcrobativeTest, TheEndingPdfCountsInAnyLetterCaseAndOthersAreRefusedBeforeOpening) {
  const std::string form = vlrtest::PdfWithFields({"x"}, {{.name = "a"}});
  CAcrobative acrobat;
  EXPECT_EQ(acrobat.FindFields(Write("Upper.PDF", form), "Upper.PDF"), S_OK);
  EXPECT_EQ(acrobat.Fields.size(), 1u);
  // The same object is reused, and each refusal must set a Failure that mentions ".pdf".
  for (const char* name : {"form.pdf.txt", "formpdf", "form.xml"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(acrobat.FindFields(Write(name, form), name), E_INVALIDARG);
    EXPECT_NE(acrobat.Failure.find(".pdf"), std::string::npos);
  }
  // The path ends in .pdf but the title is empty, so the title decides the refusal.
  EXPECT_EQ(acrobat.FindFields(Write("t.pdf", form), ""), E_INVALIDARG);  // no title
}

TEST_F(AcrobativeTest, FilesThatAreNoReadablePdfSaySoAndGiveNoField) {
  const std::string form = vlrtest::PdfWithFields({"secret"}, {{.name = "a"}});
  const std::string plain = Write("plain.pdf", form);
  const std::string locked = home_.Root() + "/locked.pdf";
  // qpdf enciphers a copy with 256-bit keys and a user password, so it opens only with that
  // password. A nonzero exit aborts the test.
  ASSERT_EQ(vlrtest::RunCommand("qpdf --encrypt open sesame 256 -- '" + plain + "' '" + locked + "'"), 0);
  struct Case {
    const char* what;
    std::string path;
  };
  // The damaged case keeps only the first 40 bytes of a valid form, and the missing case is a path
  // that is never written.
  const Case cases[] = {
      {"protected by a password", locked},
      {"empty", Write("empty.pdf", "")},
      {"no PDF", Write("text.pdf", "Dear Anna,\nthis is a letter.\n")},
      {"damaged", Write("cut.pdf", form.substr(0, 40))},
      {"missing", home_.Root() + "/nowhere.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object per case, so fields or a failure from one case cannot hide another.
    CAcrobative acrobat;
    EXPECT_TRUE(FAILED(acrobat.FindFields(c.path, "doc.pdf")));
    EXPECT_TRUE(acrobat.Fields.empty());
    EXPECT_NE(acrobat.Failure.find("could not be read"), std::string::npos) << acrobat.Failure;
  }
}

TEST_F(AcrobativeTest, WithoutTheViewerTheSearchFailsAndSaysWhy) {
  // The viewer is revoked before the search; TearDown revokes it once more.
  pdfauto::RevokeViewer();
  CAcrobative acrobat;
  EXPECT_TRUE(FAILED(acrobat.FindFields(Write("a.pdf", vlrtest::OnePagePdf("x")), "a.pdf")));
  EXPECT_NE(acrobat.Failure.find("viewer"), std::string::npos);
}

}  // namespace
