#pragma once
// Receipt documents as the broadcast agent writes them, for the import's tests.
#include <string>
#include <vector>

namespace vlrtest {

// A document of an envelope with two documents (lease.pdf, annex.pdf), the recipients' addresses
// in order, a tab and a custom field with names of their own, and the results (with the receipt
// subject "[Signer] Attestra Receipt" when asked).
std::string ReceiptDocument(const std::string& subject, const std::vector<std::string>& emails, bool withReceiptSubject);

}  // namespace vlrtest
