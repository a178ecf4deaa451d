#pragma once
// "GetAuthenticationToken": a one-time sign-in address that opens an envelope in the service's
// web pages without a second login (the browser step of the send, a receipt's envelope).
#include <string>

#include "foundation/credentials.h"
#include "transport/opattestra.h"

class OpGetAuthToken : public OpAttestra {
 public:
  // `url`: the API 3.0 endpoint held by the connected API object.
  OpGetAuthToken(std::string url, const CCredentials& credentials);
  ~OpGetAuthToken() override;

  // Where the envelope id is read when the request is written (not owned): the send's step
  // runner points it at the envelope id that the step before filled in.
  void SetEnvelopeId(const std::string* envelopeId) { envelopeId_ = envelopeId; }

  // Fails without an envelope id; otherwise the request file.
  bool PrepareData() override;
  // Reads the token; an answer without one (or with an empty one) fails.
  bool ParseResponse() override;

  // The sign-in address, once the run succeeded. A browser step reads it through this reference.
  const std::string& Token() const { return token_; }

 private:
  const std::string* envelopeId_ = nullptr;
  std::string token_;
};
