#pragma once
// A service template as tests seed it into the simulator (SimProcess::AddTemplate): documents,
// roles, tabs (the sender's fields are Custom tabs labelled "SF_..."), custom fields and
// envelope options, written as RequestTemplate's Envelope element.
#include <string>
#include <utility>
#include <vector>

namespace vlrtest {

struct SimTemplateDocument {
  std::string id{}, name{}, bytes{};
};

struct SimTemplateRole {
  std::string id{}, roleName{}, type = "Signer", email{}, userName{};
  bool required = false;
};

struct SimTemplateTab {
  std::string documentId = "1", recipientId = "1", type = "Custom", name{}, label{}, value{}, customType{};
  std::string pattern{}, message{};
  bool required = false;
};

struct SimTemplate {
  std::string name, subject, blurb;
  int expireAfter = 0, expireWarn = 0, remindDelay = 0, remindFrequency = 0;
  std::vector<SimTemplateDocument> documents;
  std::vector<SimTemplateRole> roles;
  std::vector<SimTemplateTab> tabs;
  std::vector<std::pair<std::string, std::string>> customFields;  // name, value

  std::string EnvelopeXml() const;
};

// A residential lease as tests use it: "Lease.pdf" and "Annex.pdf" (one page each), the roles
// Tenant (1), Witness (2) and Landlord (3, fixed: Lee Land <lee@example.com>), all required;
// a signature for the tenant, a required ZIP ("SF_Zip") and a payment plan to choose
// ("SF_Payment": Monthly or Yearly) on the annex; expiry 30 days, a warning 5 days before;
// a custom field "Region" of "North".
SimTemplate LeaseTemplate();

}  // namespace vlrtest
