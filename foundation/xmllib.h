#pragma once
// libxml2, loaded when the first document is read rather than when the program starts: it
// pulls in ICU and with it a large part of a command's start-up, which commands that read no
// XML (`vlr config`, `vlr mail list`) then go without. Only the XML reader and the document
// (sax.cpp, xmldoc.cpp) call it.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <string>

struct XmlLib {
  decltype(&::xmlInitParser) InitParser;
  decltype(&::xmlCreatePushParserCtxt) CreatePushParserCtxt;
  decltype(&::xmlCreateMemoryParserCtxt) CreateMemoryParserCtxt;
  decltype(&::xmlCtxtUseOptions) CtxtUseOptions;
  decltype(&::xmlParseChunk) ParseChunk;
  decltype(&::xmlParseDocument) ParseDocument;
  decltype(&::xmlStopParser) StopParser;
  decltype(&::xmlFreeParserCtxt) FreeParserCtxt;
  decltype(&::xmlSAX2GetLineNumber) SAX2GetLineNumber;
  decltype(&::xmlNewDoc) NewDoc;
  decltype(&::xmlFreeDoc) FreeDoc;
  decltype(&::xmlDocCopyNode) DocCopyNode;
  decltype(&::xmlDocSetRootElement) DocSetRootElement;
  decltype(&::xmlUnlinkNode) UnlinkNode;
  decltype(&::xmlFreeNode) FreeNode;
  decltype(&::xmlNodeGetSpacePreserve) NodeGetSpacePreserve;
  decltype(&::xmlXPathCmpNodes) XPathCmpNodes;
  decltype(&::xmlBufferCreate) BufferCreate;
  decltype(&::xmlBufferFree) BufferFree;
  decltype(&::xmlBufferContent) BufferContent;
  decltype(&::xmlBufferLength) BufferLength;
  decltype(&::xmlSaveToBuffer) SaveToBuffer;
  decltype(&::xmlSaveTree) SaveTree;
  decltype(&::xmlSaveClose) SaveClose;
};

// The library, loaded and initialised once (xmlInitParser); nullptr when it cannot be, with the
// reason in XmlLoadProblem(). Its functions may be called only after a non-null answer.
const XmlLib* LibXml();
const std::string& XmlLoadProblem();
