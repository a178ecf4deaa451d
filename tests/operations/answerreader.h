#pragma once
// An operation that reads a given answer as the engine's last stage does: the fault check, then
// ParseResponse (which every operation runs on a fault too, to say what it said).
#include <string>

#include "tests/support/testenv.h"

namespace optest {

template <class Op>
class AnswerReader : public Op {
 public:
  using Op::Op;
  bool Read(const std::string& answer) {
    this->responseText_ = answer;
    this->CheckFault();
    return this->ParseResponse();
  }
  // The answer in a file of the test's data folder.
  bool ReadFile(const std::string& name) { return Read(vlrtest::ReadFile(std::string(VLR_TEST_DATA_DIR) + "/" + name)); }
  const std::string& SoapAction() const { return this->soapAction_; }
};

}  // namespace optest
