/*
 * Reads and replaces the names and the reserved flag kept for an e-mail address, in two store
 * tables both keyed by the address in ASCII lower case. Each call takes the store's lock, and Set
 * rewrites both tables inside one transaction.
 */
#include "service-sim/knownnames.h"

namespace sim {

KnownRecipient KnownNames::Get(std::string_view email) {
  const std::string key = AsciiLower(email);
  auto lock = store_.Lock();
  KnownRecipient known;
  // Names come back in the order Set was given them, through their stored position.
  Statement n(store_.Handle(), "SELECT name FROM known_names WHERE email_key = ?1 ORDER BY position");
  n.Bind(1, key);
  while (n.Step()) known.names.push_back(n.Text(0));
  Statement r(store_.Handle(), "SELECT 1 FROM reserved_emails WHERE email_key = ?1");
  known.reserved = r.Bind(1, key).Step();
  return known;
}

void KnownNames::Set(std::string_view email, const std::vector<std::string>& names, bool reserved) {
  const std::string key = AsciiLower(email);
  auto lock = store_.Lock();
  sqlite3* db = store_.Handle();
  Transaction t(db);
  Statement(db, "DELETE FROM known_names WHERE email_key = ?1").Bind(1, key).Run();
  Statement(db, "DELETE FROM reserved_emails WHERE email_key = ?1").Bind(1, key).Run();
  // Each name's index becomes its position, which Get sorts on.
  for (std::size_t i = 0; i < names.size(); ++i)
    Statement(db, "INSERT INTO known_names (email_key, position, name) VALUES (?1, ?2, ?3)")
        .Bind(1, key).Bind(2, static_cast<int64_t>(i)).Bind(3, names[i]).Run();
  if (reserved) Statement(db, "INSERT INTO reserved_emails (email_key) VALUES (?1)").Bind(1, key).Run();
  t.Commit();
}

}  // namespace sim
