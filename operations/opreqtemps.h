#pragma once
// The account's service templates: "RequestTemplates" lists them (id and name each), and
// "RequestTemplate" downloads one with its documents. The download's answer is read as it
// arrives into a file, which the template's streaming reader then reads: each document's
// Base64 goes to a file of its own, never whole into memory.
#include <memory>
#include <string>
#include <vector>

#include "foundation/credentials.h"
#include "foundation/fileptr.h"
#include "model/template.h"
#include "transport/opattestra.h"

class OpReqTemps : public OpAttestra {
 public:
  // `url`: the API 3.0 endpoint held by the connected API object.
  OpReqTemps(std::string url, const CCredentials& credentials);
  ~OpReqTemps() override;

  // The list body with the credentials' account id (an empty one is sent empty).
  bool PrepareData() override;
  // One template per definition that has a TemplateID, in the answer's order, its name filled;
  // a result without definitions is an empty list.
  bool ParseResponse() override;

  // The caller takes the list after a successful run.
  std::vector<std::unique_ptr<CTemplate>> TakeTemplates() { return std::move(templates_); }
  const std::vector<std::unique_ptr<CTemplate>>& Templates() const { return templates_; }

 private:
  std::vector<std::unique_ptr<CTemplate>> templates_;
};

class OpReqTemp : public OpAttestra {
 public:
  OpReqTemp(std::string url, const CCredentials& credentials);
  ~OpReqTemp() override;

  std::string TemplateID;  // set by the caller

  // Fails without a template id; otherwise the download body, the answer streamed.
  bool PrepareData() override;
  bool TakeAnswerPiece(const char* bytes, std::size_t length) override;
  // Reads the stored answer into a CTemplate. A fault (the engine does not look for one while
  // streaming) fails with its text; so does a status other than 200 or an answer without a
  // template.
  bool ParseResponse() override;

  // The caller takes the template after a successful run.
  std::unique_ptr<CTemplate> TakeTemplate() { return std::move(result_template_); }
  const CTemplate* Template() const { return result_template_.get(); }

 private:
  void DropAnswer();

  std::unique_ptr<CTemplate> result_template_;
  std::string answerPath_;  // the answer as it arrived
  FilePtr answer_;
};
