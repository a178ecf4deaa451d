/*
 * Turns SAX parse events into model objects. CSAXModelHandler keeps a stack of elements and asks
 * its OpenElement hook whether each start tag pushes something. On the matching end tag it pops
 * that element, then either finishes it as a leaf value or hands it to CloseElement. CSAXValue is
 * such a leaf: it gathers an element's text in memory or streams it to a temporary file, then
 * passes the text or the file path to its Deliver callback when the element closes. CDocFiles
 * keeps shared ownership of temporary document files, one entry per path, and CSAXLoadState runs a
 * parse and records why it failed.
 */
#include "model/saxreader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

#include "foundation/guard.h"
#include "foundation/tempfile.h"

// Parses like atoi but never fails. It skips leading whitespace and one sign, reads digits up to
// the first non-digit, and saturates. " -99999999999x" is capped at 2147483648 while reading, then
// negated to -2147483648 and kept. "+3000000000" caps to 2147483648 and clamps to 2147483647. Text
// with no digits gives 0.
std::int32_t LenientInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // The cap is one past INT32_MAX so the negative side can reach INT32_MIN. Capping at every step
  // also keeps value * 10 far inside int64.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  if (negative) value = -value;
  value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(value);
}

CSAXValue::CSAXValue(std::string_view name, Kind kind, Deliver deliver)
    : CXMLElem(std::string(name)), kind_(kind), deliver_(std::move(deliver)) {
  if (kind_ == Kind::kText) {
    SetTextTarget(&text_);
    SetCollectText(true);
  }
}

// A file value that never delivered its path still owns its temporary file and deletes it here.
// That happens when the element never closed or closing the file failed. Once the path is
// delivered, the receiver owns the file.
CSAXValue::~CSAXValue() {
  if (kind_ == Kind::kFile && !delivered_ && !TempFilePath().empty()) {
    CloseTempFile();
    RemoveTempFile(TempFilePath());
  }
}

// delivered_ is set before deliver_ runs, so the destructor leaves a delivered file alone. If
// CloseTempFile fails, nothing is delivered, and the destructor removes the file.
HRESULT CSAXValue::Finish() {
  if (kind_ == Kind::kFile) {
    if (FAILED(CloseTempFile())) return E_FAIL;
    delivered_ = true;
    deliver_(std::string(TempFilePath()));
  } else {
    delivered_ = true;
    deliver_(std::move(text_));
  }
  return S_OK;
}

// Records, for each start tag, whether the stack really grew. endElement then pops only for tags
// that pushed something. OpenElement returning true without a push counts as not pushed.
HRESULT CSAXModelHandler::startElement(std::string_view name, const CSAXAttributes&) {
  const std::size_t before = stack_.Size();
  const bool pushed = OpenElement(name);
  pushed_.push_back(pushed && stack_.Size() > before);
  return S_OK;
}

// pushed_ pairs end tags with start tags in LIFO order, and an end tag with no recorded start is
// ignored. The raw top is read before Pop because CloseElement gets both the raw element and what
// Pop hands back.
HRESULT CSAXModelHandler::endElement(std::string_view name) {
  if (pushed_.empty()) return S_OK;
  const bool pushed = pushed_.back();
  pushed_.pop_back();
  if (!pushed) return S_OK;
  CXMLElem* top = stack_.Top();
  std::unique_ptr<CXMLElem> owned = stack_.Pop();
  // owned is destroyed at this return, after Finish has set delivered_, so a delivered file
  // survives the value's destructor.
  if (auto* value = dynamic_cast<CSAXValue*>(top)) return value->Finish();
  CloseElement(name, top, std::move(owned));
  return S_OK;
}

// The root is pushed by reference. sawRoot_ lets callers tell a real result from a response that
// never had one.
void CSAXModelHandler::PushRoot(CXMLElem& target) {
  stack_.Push(&target);
  sawRoot_ = true;
}

void CSAXModelHandler::PushText(std::string_view name, CSAXValue::Deliver deliver) {
  stack_.Push(std::make_unique<CSAXValue>(name, CSAXValue::Kind::kText, std::move(deliver)));
}

void CSAXModelHandler::PushText(std::string_view name, std::string& target) {
  // The lambda captures target by reference, so target must outlive the parse.
  PushText(name, [&target](std::string&& text) { target = std::move(text); });
}

void CSAXModelHandler::PushNumber(std::string_view name, std::int32_t& target) {
  // Non-numeric text becomes 0 through LenientInt instead of failing the parse.
  PushText(name, [&target](std::string&& text) { target = LenientInt(text); });
}

void CSAXModelHandler::PushFile(std::string_view name, CSAXValue::Deliver deliver) {
  auto value = std::make_unique<CSAXValue>(name, CSAXValue::Kind::kFile, std::move(deliver));
  // The file is opened before the push; on failure CheckOk is reached and the value is never
  // pushed.
  CheckOk(value->OpenTempFile());
  stack_.Push(std::move(value));
}

void CDocFiles::Keep(std::string path) {
  // Empty paths and paths already held are ignored, so each path has a single entry however often
  // it is kept.
  if (path.empty() || Holds(path)) return;
  files_.push_back(std::make_shared<TempFile>(std::move(path)));
}

void CDocFiles::Share(const CDocFiles& other) {
  // Copies the shared pointers, so both holders keep each file alive. Paths this list already
  // holds are skipped, and sharing with itself does nothing.
  if (&other == this) return;
  for (const auto& file : other.files_)
    if (!Holds(file->Path())) files_.push_back(file);
}

bool CDocFiles::Holds(std::string_view path) const {
  for (const auto& file : files_)
    if (file->Path() == path) return true;
  return false;
}

HRESULT CSAXLoadState::ReadFile(const std::string& path, CSAXModelHandler& handler) {
  // The previous error is cleared first. After a failure the error always has a nonzero code and a
  // message: a code of 0 becomes -1 and an empty message gets a fixed text.
  loadError_ = {};
  CSAXReader reader(handler);
  const HRESULT hr = reader.ParseFile(path);
  if (FAILED(hr)) {
    loadError_ = reader.Error();
    if (loadError_.code == 0) loadError_.code = -1;
    if (loadError_.message.empty()) loadError_.message = "reading stopped";
  }
  return hr;
}

void CSAXLoadState::SetLoadError(std::string why) {
  loadError_.code = -1;
  loadError_.message = std::move(why);
}
