#include "foundation/xmllib.h"

#include <mutex>

#include "platform/win/lazylibrary.h"

namespace {

// The name the library is installed under by the package the project builds with.
constexpr const char* kLibrary = "libxml2.so.2";

XmlLib api;
const XmlLib* loaded = nullptr;
std::string problem;

template <class Function>
bool Resolve(void* library, const char* symbol, Function& function) {
  return lazylib::Resolve(library, kLibrary, symbol, function, problem);
}

void Load() {
  void* library = lazylib::Open(kLibrary, "libxml2", problem);
  if (!library) return;
  const bool all = Resolve(library, "xmlInitParser", api.InitParser) &&
                   Resolve(library, "xmlCreatePushParserCtxt", api.CreatePushParserCtxt) &&
                   Resolve(library, "xmlCreateMemoryParserCtxt", api.CreateMemoryParserCtxt) &&
                   Resolve(library, "xmlCtxtUseOptions", api.CtxtUseOptions) &&
                   Resolve(library, "xmlParseChunk", api.ParseChunk) &&
                   Resolve(library, "xmlParseDocument", api.ParseDocument) &&
                   Resolve(library, "xmlStopParser", api.StopParser) &&
                   Resolve(library, "xmlFreeParserCtxt", api.FreeParserCtxt) &&
                   Resolve(library, "xmlSAX2GetLineNumber", api.SAX2GetLineNumber) &&
                   Resolve(library, "xmlNewDoc", api.NewDoc) &&
                   Resolve(library, "xmlFreeDoc", api.FreeDoc) &&
                   Resolve(library, "xmlDocCopyNode", api.DocCopyNode) &&
                   Resolve(library, "xmlDocSetRootElement", api.DocSetRootElement) &&
                   Resolve(library, "xmlUnlinkNode", api.UnlinkNode) &&
                   Resolve(library, "xmlFreeNode", api.FreeNode) &&
                   Resolve(library, "xmlNodeGetSpacePreserve", api.NodeGetSpacePreserve) &&
                   Resolve(library, "xmlXPathCmpNodes", api.XPathCmpNodes) &&
                   Resolve(library, "xmlBufferCreate", api.BufferCreate) &&
                   Resolve(library, "xmlBufferFree", api.BufferFree) &&
                   Resolve(library, "xmlBufferContent", api.BufferContent) &&
                   Resolve(library, "xmlBufferLength", api.BufferLength) &&
                   Resolve(library, "xmlSaveToBuffer", api.SaveToBuffer) &&
                   Resolve(library, "xmlSaveTree", api.SaveTree) &&
                   Resolve(library, "xmlSaveClose", api.SaveClose);
  if (!all) return;  // the library stays loaded: nothing of it ran yet, and unloading gains nothing
  api.InitParser();
  loaded = &api;
}

}  // namespace

const XmlLib* LibXml() {
  static std::once_flag once;
  std::call_once(once, Load);
  return loaded;
}

const std::string& XmlLoadProblem() { return problem; }
