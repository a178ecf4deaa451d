/*
 * Checks each API call and hands it to the handler registered for its body element's local name.
 * Handlers are added through Register before requests arrive. Handle parses the body file, reads
 * the envelope and runs the security and action checks. Only then does it look up the handler and
 * give it an ApiCall that bundles the request, the parsed pieces and the endpoint's shared state.
 * The two reply helpers build the shapes that handlers return.
 */
#include "service-sim/apiendpoint.h"

#include "service-sim/enveloperequest.h"
#include "service-sim/soapfault.h"
#include "service-sim/wssecurity.h"
#include "wire/servicenames.h"
#include "wire/soapnames.h"

namespace sim {

SoapReply ApiResultReply(std::string_view operation, std::string_view result) {
  // The api namespace is fixed here, so a handler passes only its operation name and the inner
  // result markup.
  return EnvelopeReply(ResultElement(attestra::kApiNamespace, operation, result));
}

SoapReply ApiTextReply(std::string_view operation, std::string_view text) {
  // Differs from ApiResultReply only in the trailing true passed to ResultElement, which marks the
  // result as a single text value.
  return EnvelopeReply(ResultElement(attestra::kApiNamespace, operation, text, true));
}

ApiEndpoint::ApiEndpoint(Store& store, std::filesystem::path dataDir)
    : store_(store), dataDir_(std::move(dataDir)) {}

void ApiEndpoint::Register(std::string operation, ApiHandler handler) {
  handlers_[std::move(operation)] = std::move(handler);
}

SoapReply ApiEndpoint::Handle(const ServiceRequest& request) {
  // Documents are decoded while the request streams in; the handler that keeps them moves
  // the files, and the rest go with the document.
  auto document = XmlDocument::ParseFile(request.bodyFile, request.textFileStem,
                                         DocumentSinkChoice(request.textFileStem));
  // The header blocks this endpoint declares it handles when reading the envelope. The list is
  // static, so it is built once and shared by every call.
  static const std::vector<SoapEnvelope::Block> understood = {
      {soapns::kWsse, "Security"}, {soapns::kWsa, "Action"}, {soapns::kWsa, "MessageID"},
      {soapns::kWsa, "ReplyTo"},   {soapns::kWsa, "To"}};
  // The checks run in a fixed order: envelope, then security (which yields the account), then
  // action. A failure at any step throws out of Handle before any handler runs.
  SoapEnvelope envelope = SoapEnvelope::Read(*document, understood);
  Account account = CheckSecurity(envelope, store_, request.received);
  CheckAction(envelope);

  const XmlElement& op = *envelope.operation;
  auto handler = handlers_.find(op.name);
  // Both the name and the namespace must match. A registered name sent in another namespace is
  // still an unknown operation.
  if (op.ns != attestra::kApiNamespace || handler == handlers_.end())
    throw SoapFault(faultcode::kClient, "Unknown operation \"" + op.name + "\" (" + op.ns + ").");
  // ApiCall holds references to document, envelope and account, which are locals of Handle, so it
  // is valid only while the handler runs.
  ApiCall call{request, *document, envelope, op, account, store_, dataDir_, baseUrl_};
  return handler->second(call);
}

}  // namespace sim
