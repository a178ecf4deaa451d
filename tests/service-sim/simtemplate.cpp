/*
 * Writes a SimTemplate as the XML elements of a template's Envelope, and builds the lease template
 * that tests share. EnvelopeXml emits a run of sibling elements with no enclosing element. It
 * escapes each value through Line and Base64-encodes the document bytes.
 */
#include "tests/service-sim/simtemplate.h"

#include "foundation/base64.h"
#include "foundation/xmlio.h"
#include "tests/support/pdfbuilder.h"

namespace vlrtest {
namespace {

std::string Line(const std::string& name, const std::string& value) {
  return "<" + name + ">" + XmlEscape(value) + "</" + name + ">\n";
}

std::string Base64(const std::string& bytes) {
  // EncodedLinesSize reserves room for the encoded text, and the string is then cut back to where
  // EncodeLines stopped.
  std::string text(EncodedLinesSize(bytes.size()), '\0');
  char* end = EncodeLines(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data());
  text.resize(static_cast<size_t>(end - text.data()));
  return text;
}

const char* TrueFalse(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string SimTemplate::EnvelopeXml() const {
  std::string xml = Line("Subject", subject) + Line("EmailBlurb", blurb);
  // The enabled flags are derived, not stored: ReminderEnabled is "true" only when remindDelay >
  // 0, and ExpireEnabled only when expireAfter > 0. The lease template (expireAfter 30,
  // remindDelay 0) therefore gets expiry on and reminders off.
  xml += "<Notification>\n<Reminders>\n" + Line("ReminderEnabled", TrueFalse(remindDelay > 0)) +
         Line("ReminderDelay", std::to_string(remindDelay)) + Line("ReminderFrequency", std::to_string(remindFrequency)) +
         "</Reminders>\n<Expirations>\n" + Line("ExpireEnabled", TrueFalse(expireAfter > 0)) +
         Line("ExpireAfter", std::to_string(expireAfter)) + Line("ExpireWarn", std::to_string(expireWarn)) +
         "</Expirations>\n</Notification>\n<Documents>\n";
  for (const SimTemplateDocument& d : documents)
    xml += "<Document>\n" + Line("ID", d.id) + Line("Name", d.name) + "<PDFBytes>" + Base64(d.bytes) + "</PDFBytes>\n</Document>\n";
  xml += "</Documents>\n<Recipients>\n";
  for (const SimTemplateRole& r : roles)
    xml += "<Recipient>\n" + Line("ID", r.id) + Line("UserName", r.userName) + Line("Email", r.email) + Line("Type", r.type) +
           Line("RoutingOrder", r.id) + Line("RoleName", r.roleName) + Line("TemplateRequired", TrueFalse(r.required)) +
           "</Recipient>\n";
  xml += "</Recipients>\n<Tabs>\n";
  for (const SimTemplateTab& t : tabs) {
    // Every tab is placed on page 1 at (100, 100), because SimTemplateTab holds no position.
    xml += "<Tab>\n" + Line("DocumentID", t.documentId) + Line("RecipientID", t.recipientId) + Line("PageNumber", "1") +
           Line("XPosition", "100") + Line("YPosition", "100") + Line("Type", t.type) + Line("Name", t.name);
    // Label, value and validation elements are written only for Custom tabs; a SignHere tab
    // carries just its name.
    if (t.type == "Custom")
      xml += Line("TabLabel", t.label) + Line("Value", t.value) + Line("CustomTabType", t.customType) +
             Line("CustomTabRequired", TrueFalse(t.required)) + Line("CustomTabValidationPattern", t.pattern) +
             Line("CustomTabValidationMessage", t.message);
    xml += "</Tab>\n";
  }
  xml += "</Tabs>\n<CustomFields>\n";
  for (const auto& [name, value] : customFields)
    xml += "<CustomField>\n" + Line("Name", name) + Line("Show", "true") + Line("Required", "false") + Line("Value", value) +
           "</CustomField>\n";
  return xml + "</CustomFields>\n";
}

SimTemplate LeaseTemplate() {
  SimTemplate t;
  t.name = "Residential lease";
  t.subject = "Lease for [Unit]";
  t.blurb = "Please sign the lease.";
  t.expireAfter = 30;
  t.expireWarn = 5;
  t.documents = {{"1", "Lease.pdf", OnePagePdf("the lease")}, {"2", "Annex.pdf", OnePagePdf("the annex")}};
  // Fields in order: id, role name, type, email, user name, required. Tenant and Witness are
  // written with empty Email and UserName elements.
  t.roles = {{"1", "Tenant", "Signer", "", "", true},
             {"2", "Witness", "Signer", "", "", true},
             {"3", "Landlord", "Signer", "lee@example.com", "Lee Land", true}};
  // Fields in order: document, recipient, type, name, label, value, custom type, then pattern,
  // message, required. All four tabs belong to recipient 1, the Tenant. The two Radio tabs share
  // the label "SF_Payment", which makes them one choice.
  t.tabs = {{"1", "1", "SignHere", "Sign"},
            {"2", "1", "Custom", "Zip", "SF_Zip", "", "ZIP5", "", "", true},
            {"2", "1", "Custom", "Monthly", "SF_Payment", "", "Radio"},
            {"2", "1", "Custom", "Yearly", "SF_Payment", "", "Radio"}};
  t.customFields = {{"Region", "North"}};
  return t;
}

}  // namespace vlrtest
