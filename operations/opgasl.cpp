/*
 * Reads the account's settings list into the CAcctSets record that settings_ points to, and writes
 * such a record out as XML. The request carries only the account id. The answer's Name/Value pairs
 * are matched by name onto the record's seven fields, and unknown names are ignored. settings_
 * must be set before PrepareData, which otherwise fails with E_INVALIDARG.
 */
#include "operations/opgasl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "foundation/xmldoc.h"
#include "foundation/tempfile.h"

namespace {

constexpr const char* kAction = "GetAccountSettingsList";

}  // namespace

// CAcctSets

CAcctSets::~CAcctSets() = default;

// Copies the seven settings fields one by one; nothing else of the source is taken.
void CAcctSets::CopyFrom(const CAcctSets& source) {
  UserOverrides = source.UserOverrides;
  Reminders = source.Reminders;
  Expirations = source.Expirations;
  RemindDelay = source.RemindDelay;
  RemindFreq = source.RemindFreq;
  ExpiresAfter = source.ExpiresAfter;
  ExpireWarnBuffer = source.ExpireWarnBuffer;
}

bool CAcctSets::Write(CXMLIO& out) const {
  // The elements go out in this fixed order, the flags through XmlBool and the numbers as decimal
  // text.
  const std::pair<const char*, std::string> elements[] = {
      {"UserOverrides", XmlBool(UserOverrides)},     {"Reminders", XmlBool(Reminders)},
      {"Expirations", XmlBool(Expirations)},         {"ExpiresAfter", std::to_string(ExpiresAfter)},
      {"ExpireWarnBuffer", std::to_string(ExpireWarnBuffer)}, {"RemindDelay", std::to_string(RemindDelay)},
      {"RemindFreq", std::to_string(RemindFreq)}};
  // Returns false at the first write that fails, which leaves a partly written element in out.
  if (out.WriteRaw("<AccountSettings>\n") != S_OK) return false;
  for (const auto& [name, value] : elements)
    if (out.WriteElement(name, value, false, false) != S_OK) return false;
  return out.WriteRaw("</AccountSettings>\n") == S_OK;
}

// OpGASL

OpGASL::OpGASL(std::string url, const CCredentials& credentials) : OpAttestra(std::move(url), credentials) {
  kind_ = "OpGASL";
  progress_[0] = "Preparing Data";
  progress_[1] = "Connecting to Attestra";
  progress_[2] = "Requesting Account Settings";
  progress_[3] = "Receiving Response";
  progress_[4] = "Confirming Result";
  progress_[5] = "Account Settings Received";
  action_ = kAction;
  soapAction_ = "http://" + host_ + "/api/3.0/" + kAction;
  parseOnFault_ = true;
  faultElement_ = "soap:Fault";
  bodyPath_ = "/soap:Envelope/soap:Body";
}

// The request file normally goes once it is posted; after a failed transfer it would stay behind
// with the password in it.
OpGASL::~OpGASL() {
  // Only a body written to a file whose path is still held is removed.
  if (bodyFromFile_ && !body_.empty()) RemoveTempFile(body_);
}

bool OpGASL::PrepareData() {
  if (!settings_) {
    result_ = E_INVALIDARG;
    return false;
  }
  return BuildRequest([this](std::FILE* file) {
    return WriteElement("AccountId", MarkupSafe(credentials_.accountId), file, false, false) == S_OK;
  });
}

bool OpGASL::ParseResponse() {
  CXMLDoc* doc = doc_.get();
  if (!doc || !settings_) {
    result_ = E_FAIL;
    return false;
  }
  // A missing response node fails with its code, while a missing result or list below counts as
  // success.
  if ((result_ = doc->GotoNode("GetAccountSettingsListResponse")) != S_OK) return false;
  long count = 0;
  // An answer without settings leaves the record as it was.
  if (doc->GotoNode("GetAccountSettingsListResult") != S_OK || doc->LoadNodesByName("AccountSetting") != S_OK ||
      doc->GetNodeCount(count) != S_OK) {
    result_ = S_OK;
    return true;
  }
  CAcctSets& s = *settings_;
  for (long i = 0; i < count; ++i) {
    // A failed selection stops the loop, and the settings read before it stay applied.
    if ((result_ = doc->GotoNodeAt(i)) != S_OK) return false;
    std::string name, value;
    // A setting that lacks Name or Value is skipped without touching the record.
    if (doc->GetSingleNodeValue("Name", name) != S_OK || doc->GetSingleNodeValue("Value", value) != S_OK) continue;
    long number = 0;
    // Value is read again as a number with its result unchecked; number starts at 0 in case this
    // read does not set it.
    doc->GetSingleNodeValue("Value", number);
    // Clamping keeps out-of-range values within int32: 5000000000 becomes 2147483647.
    const auto n = static_cast<std::int32_t>(std::clamp<long>(number, INT32_MIN, INT32_MAX));
    // Only the exact text "True" turns a flag on; "true" or "1" turn it off.
    const std::int32_t on = value == "True" ? 1 : 0;
    if (name == "UserOverrideEnabled")
      s.UserOverrides = on;
    else if (name == "ReminderEnabled")
      s.Reminders = on;
    else if (name == "ExpireEnabled")
      s.Expirations = on;
    else if (name == "ReminderDelay")
      s.RemindDelay = n;
    else if (name == "ReminderFrequency")
      s.RemindFreq = n;
    else if (name == "ExpireAfter")
      s.ExpiresAfter = n;
    else if (name == "ExpireWarnBuffer")
      s.ExpireWarnBuffer = n;
  }
  result_ = S_OK;
  return true;
}
