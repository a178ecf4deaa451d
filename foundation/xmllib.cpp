/*
 * Opens libxml2 lazily and fills the XmlLib table with every function the XML reader and document
 * use. The first LibXml call resolves all the symbols, then initialises the parser.
 */
#include "foundation/xmllib.h"

#include "platform/win/lazylibrary.h"

namespace {

// constinit makes the loader constant-initialised, so it exists before any static constructor can
// call LibXml.
constinit lazylib::Loader<XmlLib> loader("libxml2.so.2", "libxml2");

bool Fill(lazylib::Loader<XmlLib>& l, XmlLib& api) {
  // The && chain stops at the first symbol that cannot be resolved, and Fill then reports failure
  // for the whole table.
  const bool all = l.Resolve("xmlInitParser", api.InitParser) &&
                   l.Resolve("xmlCreatePushParserCtxt", api.CreatePushParserCtxt) &&
                   l.Resolve("xmlCreateMemoryParserCtxt", api.CreateMemoryParserCtxt) &&
                   l.Resolve("xmlCtxtUseOptions", api.CtxtUseOptions) &&
                   l.Resolve("xmlParseChunk", api.ParseChunk) &&
                   l.Resolve("xmlParseDocument", api.ParseDocument) &&
                   l.Resolve("xmlStopParser", api.StopParser) &&
                   l.Resolve("xmlFreeParserCtxt", api.FreeParserCtxt) &&
                   l.Resolve("xmlSAX2GetLineNumber", api.SAX2GetLineNumber) &&
                   l.Resolve("xmlNewDoc", api.NewDoc) &&
                   l.Resolve("xmlFreeDoc", api.FreeDoc) &&
                   l.Resolve("xmlDocCopyNode", api.DocCopyNode) &&
                   l.Resolve("xmlDocSetRootElement", api.DocSetRootElement) &&
                   l.Resolve("xmlUnlinkNode", api.UnlinkNode) &&
                   l.Resolve("xmlFreeNode", api.FreeNode) &&
                   l.Resolve("xmlNodeGetSpacePreserve", api.NodeGetSpacePreserve) &&
                   l.Resolve("xmlXPathCmpNodes", api.XPathCmpNodes) &&
                   l.Resolve("xmlBufferCreate", api.BufferCreate) &&
                   l.Resolve("xmlBufferFree", api.BufferFree) &&
                   l.Resolve("xmlBufferContent", api.BufferContent) &&
                   l.Resolve("xmlBufferLength", api.BufferLength) &&
                   l.Resolve("xmlSaveToBuffer", api.SaveToBuffer) &&
                   l.Resolve("xmlSaveTree", api.SaveTree) &&
                   l.Resolve("xmlSaveClose", api.SaveClose);
  // xmlInitParser runs only when every function was found, so a partly filled table is never
  // initialised.
  if (all) api.InitParser();
  return all;
}

}  // namespace

const XmlLib* LibXml() { return loader.Get(Fill); }

const std::string& XmlLoadProblem() { return loader.Problem(); }
