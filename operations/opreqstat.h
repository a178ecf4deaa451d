#pragma once
// "RequestStatus": the envelope's status and the status of each of its recipients.
#include <string>

#include "foundation/credentials.h"
#include "operations/envstat.h"
#include "transport/opattestra.h"

class OpReqStat : public OpAttestra {
 public:
  // `url`: the API 3.0 endpoint held by the connected API object.
  OpReqStat(std::string url, const CCredentials& credentials);
  ~OpReqStat() override;

  // The envelope asked about (not owned; it must outlive the run).
  void SetEnvelopeId(const std::string* envelopeId) { envelopeId_ = envelopeId; }

  // Fails without an envelope id; otherwise the request file.
  bool PrepareData() override;
  // Reads the status text and the recipients into Status(). An answer without recipients is a
  // success with none.
  bool ParseResponse() override;

  CEnvStat& Status() { return status_; }
  const CEnvStat& Status() const { return status_; }

 private:
  const std::string* envelopeId_ = nullptr;
  CEnvStat status_;
};
