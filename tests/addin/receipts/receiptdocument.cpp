/*
 * Builds the XML text of a receipt document for the import tests. The text holds a SOAP envelope
 * request with two base64-coded PDF documents, the given recipients in order, a tab, the subject,
 * a blurb and a custom field, followed by a Results element with the envelope id, the link, an
 * optional receipt subject and a category. Tests write this text into the receipts folder, and
 * some alter or truncate it first to build cases the import must reject or treat differently.
 */
#include "tests/addin/receipts/receiptdocument.h"

#include "foundation/base64.h"
#include "foundation/xmlio.h"

namespace vlrtest {
namespace {

// Copies exactly GetEncodedLength characters from the coder's buffer rather than reading up to a
// terminator.
std::string Base64(const std::string& bytes) {
  Base64Coder coder;
  coder.Encode(bytes);
  return std::string(coder.GetEncoded(), coder.GetEncodedLength());
}

}  // namespace

// A receipt document as the agent writes it: the request (without security header) and results.
std::string ReceiptDocument(const std::string& subject, const std::vector<std::string>& emails, bool withReceiptSubject) {
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vlrReceipt>\n"
                  "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Header>"
                  "<wsa:Action xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/03/addressing\">x</wsa:Action>"
                  "</SOAP-ENV:Header><SOAP-ENV:Body><CreateAndSendEnvelope xmlns=\"http://api.attestra.net/API/3.0\">"
                  "<Envelope><AccountId>1001</AccountId><Documents>";
  // Each PDFBytes holds the base64 of "%PDF-1.4 " plus the document's name, so the two documents
  // differ. Both carry ID 1.
  for (const char* name : {"lease.pdf", "annex.pdf"})
    d += "<Document><ID>1</ID><Name>" + std::string(name) + "</Name><PDFBytes>\n" + Base64(std::string("%PDF-1.4 ") + name) +
         "\n</PDFBytes></Document>";
  d += "</Documents><Recipients>";
  // The addresses keep the caller's order, which the import test checks against "eSigners". No
  // Type element is written, so a test can insert "<Type>CarbonCopy</Type>" right after one
  // "<Email>…</Email>".
  for (const std::string& e : emails) d += "<Recipient><ID>1</ID><UserName>U</UserName><Email>" + e + "</Email></Recipient>";
  // The subject passes through MarkupSafe, so a subject such as "Lease für Zoë & Co" still gives a
  // well-formed document.
  d += "</Recipients><Tabs><Tab><Name>Initial here</Name></Tab></Tabs><Subject>" + MarkupSafe(subject) +
       "</Subject><EmailBlurb>Please sign.</EmailBlurb><CustomFields><CustomField><Name>Deal</Name></CustomField>"
       "</CustomFields></Envelope></CreateAndSendEnvelope></SOAP-ENV:Body></SOAP-ENV:Envelope>\n"
       "<Results><EnvelopeID>e-42</EnvelopeID><Link>https://x.test/Member/MemberLogin.aspx?e=e-42</Link>";
  if (withReceiptSubject) d += "<ReceiptSubject>[Signer] Attestra Receipt</ReceiptSubject>";
  return d + "<ReceiptCategory>Leases</ReceiptCategory></Results></vlrReceipt>\n";
}

}  // namespace vlrtest
