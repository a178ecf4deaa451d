/*
 * Turns the JSON answers of the simulator's control interface into the plain records of
 * simenvelope.h. ReadSettings walks the "settings" array into name and value pairs in their order.
 * ReadEnvelope copies an envelope's scalar fields, then its notification blocks, documents,
 * recipients, tabs and custom fields. The helpers map a JSON null to an empty optional, so a flag
 * or number the request left out stays distinct from false or zero.
 */
#include "tests/service-sim/simenvelope.h"

#include "tests/service-sim/simjson.h"

namespace vlrtest {
namespace {

// A null value means the flag was left out and gives nullopt; anything else is read with Bool(),
// so an explicit false stays false.
std::optional<bool> OptionalBool(const JsonValue& v) {
  if (v.IsNull()) return std::nullopt;
  return v.Bool();
}

// Same rule for numbers: null gives nullopt, so a 0 that was sent is kept apart from a missing
// value.
std::optional<long long> OptionalInt(const JsonValue& v) {
  if (v.IsNull()) return std::nullopt;
  return v.Int();
}

// Copies each member of a JSON object as text into a sorted map, so the JSON's member order is
// lost, and a later member with the same name overwrites an earlier one.
std::map<std::string, std::string> TextMap(const JsonValue& v) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : v.Members()) out[name] = value.Str();
  return out;
}

}  // namespace

SimSettings ReadSettings(const std::string& json) {
  SimSettings out;
  const JsonValue answer = JsonValue::Parse(json);
  // A vector keeps the answer's order and any repeated names, which a map would not.
  for (const JsonValue& s : answer["settings"].Items()) out.emplace_back(s["name"].Str(), s["value"].Str());
  return out;
}

SimEnvelope ReadEnvelope(const std::string& json) {
  JsonValue v = JsonValue::Parse(json);
  SimEnvelope e;
  e.envelopeId = v["envelope_id"].Str();
  e.accountId = v["account_id"].Str();
  e.senderEmail = v["sender_email"].Str();
  e.senderUserId = v["sender_user_id"].Str();
  e.action = v["action"].Str();
  e.status = v["status"].Str();
  e.subject = v["subject"].Str();
  e.emailBlurb = v["email_blurb"].Str();
  e.created = v["created"].Str();
  // sent is a plain string, not an optional, so a null leaves it empty instead of being read with
  // Str().
  if (!v["sent"].IsNull()) e.sent = v["sent"].Str();
  e.activate = OptionalBool(v["activate"]);
  e.options = TextMap(v["options"]);
  const JsonValue& n = v["notification"];
  e.notification.useAccountDefaults = OptionalBool(n["use_account_defaults"]);
  // A present reminders object sets reminders to true even when all its members are null, which
  // lets a test tell an empty block from no block.
  if (const JsonValue& r = n["reminders"]; !r.IsNull()) {
    e.notification.reminders = true;
    e.notification.reminderEnabled = OptionalBool(r["enabled"]);
    e.notification.reminderDelay = OptionalInt(r["delay"]);
    e.notification.reminderFrequency = OptionalInt(r["frequency"]);
  }
  if (const JsonValue& x = n["expirations"]; !x.IsNull()) {
    e.notification.expirations = true;
    e.notification.expireEnabled = OptionalBool(x["enabled"]);
    e.notification.expireAfter = OptionalInt(x["after"]);
    e.notification.expireWarn = OptionalInt(x["warn"]);
  }
  // Numbers come back as long long and are narrowed to the record's int and uint64_t fields; the
  // brace order must match SimEnvelopeDocument's member order.
  for (const JsonValue& d : v["documents"].Items())
    e.documents.push_back({static_cast<int>(d["index"].Int()), d["id"].Str(), d["name"].Str(), d["file_extension"].Str(),
                           d["description"].Str(), static_cast<int>(d["template_sequence"].Int()),
                           OptionalBool(d["transform_pdf_fields"]), static_cast<uint64_t>(d["size"].Int()),
                           d["sha256"].Str()});
  for (const JsonValue& r : v["recipients"].Items())
    e.recipients.push_back({r["id"].Str(), r["user_name"].Str(), r["email"].Str(), r["type"].Str(),
                            r["routing_order"].Str(), r["access_code"].Str(), r["note"].Str(), r["status"].Str(),
                            r["decline_reason"].Str(), OptionalBool(r["require_id_lookup"]),
                            OptionalBool(r["default_recipient"])});
  for (const JsonValue& t : v["tabs"].Items()) {
    // anchor starts as nullopt and is set only when the JSON has one, so an empty map means an
    // anchor block with no elements.
    SimEnvelopeTab tab{static_cast<int>(t["template_sequence"].Int()), t["recipient_id"].Str(), t["type"].Str(),
                       t["document_id"].Str(), TextMap(t["fields"]), std::nullopt};
    if (!t["anchor"].IsNull()) tab.anchor = TextMap(t["anchor"]);
    e.tabs.push_back(std::move(tab));
  }
  for (const JsonValue& c : v["custom_fields"].Items())
    e.customFields.push_back({c["name"].Str(), c["show"].Str(), c["value"].Str(), c["required"].Str()});
  return e;
}


}  // namespace vlrtest
