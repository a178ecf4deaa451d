#pragma once
// "GetRecipientList": the names the service knows for one recipient's e-mail address, and
// whether the address is reserved. The wizard's recipients page offers the names.
#include <string>

#include "foundation/credentials.h"
#include "model/recipient.h"
#include "transport/opattestra.h"

class OpGetRecipList : public OpAttestra {
 public:
  // `url`: the API 3.0 endpoint held by the connected API object.
  OpGetRecipList(std::string url, const CCredentials& credentials);
  ~OpGetRecipList() override;

  // The recipient asked about, which receives the answer (not owned; it must outlive the run).
  void SetRecipient(CRecip* recipient) { recipient_ = recipient; }

  // Fails without a recipient; otherwise the request file.
  bool PrepareData() override;
  // Sets the recipient's Reserved flag when the answer says exactly "true", and appends the
  // non-empty names below the first "RecipientName" element to its Candidates.
  bool ParseResponse() override;

 private:
  CRecip* recipient_ = nullptr;
};
