// The signed copy attached to a receipt once, however many syncs reach it: each reads
// "Attestra PDF" from the receipt as it is just before attaching.
#include "addin/sync/pushpull.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/base64.h"
#include "operations/finalpdf.h"
#include "tests/platform/outlook/outlooktest.h"

namespace {

using com::ComPtr;
using com::Variant;
using outlooktest::OutlookTest;

class PushPullTest : public OutlookTest {
 protected:
  // A signed PDF as the service's answer brings it, read and decoded.
  std::unique_ptr<CFinalPDF> SignedPdf() {
    Base64Coder coder;
    coder.Encode(std::string("%PDF-1.4\n% signed\n"));
    const std::string answer =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><RequestPDFResponse>"
        "<RequestPDFResult><PDFBytes>" +
        std::string(coder.GetEncoded(), coder.GetEncodedLength()) +
        "</PDFBytes></RequestPDFResult></RequestPDFResponse></soap:Body></soap:Envelope>";
    const std::string path = home_.Root() + "/answer.xml";
    vlrtest::WriteFile(path, answer);
    auto pdf = std::make_unique<CFinalPDF>();
    EXPECT_EQ(pdf->ReadFinalPDF(path), S_OK);
    return pdf;
  }
};

TEST_F(PushPullTest, TwoSyncsOfOneReceiptAttachOneSignedCopy) {
  ComPtr<IDispatch> task = Call(app_, "CreateItem", {Variant(3)});
  Put(task, "Subject", Variant("Lease"));
  ASSERT_EQ(CDispatcher::SetUserProp(task.Get(), "Attestra ID", "e-1", true, false), S_OK);
  Do(task, "Save");

  // Both read the row before either attaches.
  CPushPull first(app_, CCredentials{}, "https://api.example.test/api/3.0/api.asmx");
  CPushPull second(app_, CCredentials{}, "https://api.example.test/api/3.0/api.asmx");
  CSyncItem rowOfFirst, rowOfSecond;
  ASSERT_EQ(first.LoadOneItem(rowOfFirst, task.Get()), S_OK);
  ASSERT_EQ(second.LoadOneItem(rowOfSecond, task.Get()), S_OK);
  EXPECT_EQ(rowOfSecond.attestraPdf, "");

  ASSERT_EQ(first.AttachSignedCopy(nullptr, rowOfFirst, *SignedPdf()), S_OK);
  ASSERT_EQ(second.AttachSignedCopy(nullptr, rowOfSecond, *SignedPdf()), S_OK);
  EXPECT_EQ(rowOfSecond.attestraPdf, rowOfFirst.attestraPdf);

  ComPtr<IDispatch> stored = Call(ns_, "GetItemFromID", {Variant(Text(task, "EntryID"))});
  EXPECT_EQ(Int(Obj(stored, "Attachments"), "Count"), 1);
}

}  // namespace
