/*
 * Writes a blueprint (documents, options, signers with their anchors) as an XML file, reads it
 * back and applies it to a transaction. Save and WriteTo both use WriteFileAtomically, which
 * streams through FileWriter into a uniquely named partial file and renames it over the target
 * only after flush, fsync and close succeed. Load drives CSAXBlueprint, which keeps a stack of
 * open elements and, in CloseElement, attaches each finished Document, Field, Anchor and Signer to
 * the blueprint. Embedded document bytes stay as Base64 files that DocFiles tracks. ApplyTo copies
 * options, documents, tabs and roles into a transaction and pairs its recipients with the
 * blueprint's signers.
 */
#include "model/blueprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "foundation/base64.h"
#include "foundation/config.h"
#include "foundation/fileptr.h"
#include "foundation/guard.h"
#include "model/anchor.h"

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // An empty path is refused without calling stat; a missing path or a directory also gives false.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A blueprint's name becomes its file name, so it must not lead out of the folder.
bool IsPlainFileName(std::string_view name) {
  // The three-character view includes the NUL, so names with '/', '\\' or an embedded NUL are
  // refused, as are "" and ".."; "..x" passes.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Writes the file; any failed write raises E_FAIL.
class FileWriter {
 public:
  explicit FileWriter(std::FILE* file) : file_(file) {}

  void Raw(std::string_view text) {
    // A short write raises E_FAIL; WriteFileAtomically catches it and keeps the partial file from
    // replacing the target.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
      Raise(E_FAIL);
  }
  void Element(std::string_view name, std::string_view value, bool omitWhenEmpty = false) {
    if (value.empty() && omitWhenEmpty) return;
    std::string line;
    line.reserve(name.size() * 2 + value.size() + 8);
    line.append("<").append(name).append(">");
    // The one escaping rule: the file is pure 7-bit, so its ISO-8859-1 declaration stays true.
    line += XmlEscape(value);
    line.append("</").append(name).append(">\n");
    Raw(line);
  }
  void Number(std::string_view name, std::int32_t value) {
    // Numbers are always written, even zero or negative; -1 becomes "<Order>-1</Order>".
    Element(name, std::to_string(value));
  }
  // Copies a file's bytes in blocks, so a large document never sits in memory.
  void CopyFrom(const std::string& path) {
    FilePtr in(std::fopen(path.c_str(), "rb"));
    if (!in) Raise(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    char block[512];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, in.get())) > 0) Raw({block, n});
    // A zero read ends the loop on both end of file and error; ferror tells them apart.
    if (std::ferror(in.get())) Raise(HRESULT_FROM_WIN32(ERROR_READ_FAULT));
  }

 private:
  std::FILE* file_;
};

// The Base64 text of an embedded document: the file its key names, encoded now, or else the
// text read with the blueprint (a blueprint received from someone else names files of theirs).
std::string EmbeddedText(const CBlueprint& blueprint, const CeDoc& document, TempFile& encoded) {
  // A key naming an existing regular file is encoded afresh into the caller's TempFile, whose path
  // is returned, so the caller must keep the TempFile alive while the text is copied.
  if (IsRegularFile(document.Key)) {
    if (encoded.Make() != 0) Raise(E_FAIL);
    File64Coder coder;
    if (!coder.EncodeFile(document.Key, encoded.Path())) Raise(E_FAIL);
    return encoded.Path();
  }
  // Otherwise the Base64 text read with the blueprint is used, but only if DocFiles tracks that
  // path and the file is still there.
  if (blueprint.DocFiles().Holds(document.FilePath) && IsRegularFile(document.FilePath))
    return document.FilePath;
  DiagLog().CommentText("Embedded document not found: %s", document.Key.c_str());
  Raise(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

void WriteDocuments(FileWriter& out, const CBlueprint& blueprint) {
  out.Raw("<Documents>");
  for (const CeDoc& document : blueprint.Documents) {
    out.Raw("<Document>");
    out.Element("Key", document.Key);
    out.Element("Name", document.Name);
    out.Raw("<Fields>");
    for (const CKeywordValue& field : document.Fields) {
      out.Raw("<Field>");
      out.Element("Name", field.Keyword);
      out.Element("SetBy", field.Value);
      out.Raw("</Field>");
    }
    out.Raw("</Fields>");
    // Only embedded documents carry FileBytes; other documents are written as key, name and
    // fields.
    if (document.Source == CeDoc::kSourceEmbedded) {
      // The TempFile is scoped to one document, so it outlives the CopyFrom that reads the path it
      // names.
      TempFile encoded;
      const std::string text = EmbeddedText(blueprint, document, encoded);
      out.Raw("<FileBytes>");
      out.CopyFrom(text);
      out.Raw("</FileBytes>");
    }
    out.Raw("</Document>");
  }
  out.Raw("</Documents>");
}

void WriteOptions(FileWriter& out, const CBlueprint& blueprint) {
  out.Raw("<Options>");
  out.Number("SendMode", blueprint.SendMode);
  out.Number("Order", blueprint.Order);
  out.Number("Positioning", blueprint.Positioning);
  out.Number("ExpiresIn", blueprint.ExpiresIn);
  out.Number("WarnIn", blueprint.WarnIn);
  out.Number("RemindIn", blueprint.RemindIn);
  out.Number("RemindFreq", blueprint.RemindFreq);
  out.Element("Syntax", blueprint.Syntax);
  out.Number("SequenceSignatures", blueprint.SequenceSignatures);
  out.Raw("</Options>");
  out.Raw("<Email>");
  out.Element("Subject", blueprint.Subject);
  // Message is left out when empty, while Subject is always written, empty or not.
  out.Element("Message", blueprint.Message, true);
  out.Raw("</Email>");
}

void WriteAnchors(FileWriter& out, const CRole& role) {
  out.Element("AnchorLabel", role.AnchorLabel);
  out.Raw("<Anchors>");
  for (const CAnchor& slot : role.Anchors) {
    // Only slots marked Present are written, together with their array position as Index.
    if (!slot.Present) continue;
    out.Raw("<Anchor>");
    out.Element("Type", slot.Type);
    out.Number("Index", slot.Index);
    out.Element("Text", slot.Text);
    out.Element("XOffset", slot.XOffset);
    out.Element("YOffset", slot.YOffset);
    out.Element("Units", slot.Units);
    out.Raw("</Anchor>");
  }
  out.Raw("</Anchors>");
}

void WriteSigners(FileWriter& out, const CBlueprint& blueprint) {
  out.Raw("<Signers>");
  // The ID written is the signer's 1-based place among non-excluded signers, not a stored value:
  // signers A, excluded B and C are written with IDs 1 and 2.
  std::int32_t number = 0;
  for (const CRecip& signer : blueprint.Recipients) {
    if (signer.Excluded) continue;
    out.Raw("<Signer>");
    out.Element("Name", signer.Name);
    out.Element("Email", signer.Email);
    out.Number("ID", ++number);
    out.Element("Role", signer.RoleName);
    out.Number("Sequence", signer.Sequence);
    out.Number("Sender", signer.Sender);
    out.Number("HardCoded", signer.HardCoded);
    out.Element("Mode", signer.Type);
    // A signer without a Role gets neither AnchorLabel nor Anchors.
    if (signer.Role) WriteAnchors(out, *signer.Role);
    out.Raw("</Signer>");
  }
  out.Raw("</Signers>");
}

void WriteBlueprint(FileWriter& out, const CBlueprint& blueprint) {
  // The sections appear in this order: name, description, documents, options with email, signers.
  // The reader matches element names only.
  out.Raw("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  out.Raw("<vlrBlueprint>");
  out.Element("Name", blueprint.Name);
  out.Element("Description", blueprint.Description, true);
  WriteDocuments(out, blueprint);
  WriteOptions(out, blueprint);
  WriteSigners(out, blueprint);
  out.Raw("</vlrBlueprint>");
}

// The file is written beside its final place and renamed over it at the end, so a failure
// never leaves a half-written blueprint where a good one was.
HRESULT WriteFileAtomically(const std::string& path, const CBlueprint& blueprint) {
  static std::atomic<unsigned> counter{0};
  // The process id plus a per-process counter gives each save its own partial name, for example
  // "x.xml.~4242-1", so two concurrent saves never share one.
  const std::string partial =
      path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  // O_EXCL makes open fail rather than reuse an existing file of that name; any open failure is
  // reported as E_ACCESSDENIED.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return E_ACCESSDENIED;
  // From here the partial file is in the TempFile's keeping on every early return; Release after
  // the rename gives it up, because the name no longer exists.
  TempFile cleanup(partial);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  try {
    FileWriter out(file);
    WriteBlueprint(out, blueprint);
    // Flushing and syncing before the rename makes the new content durable before it replaces the
    // old file.
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) hr = E_FAIL;
  } catch (const HrFailure& failure) {
    hr = failure.code;
  }
  // fclose runs on every path; its failure counts only when nothing failed earlier, so the first
  // error code is the one returned.
  if (std::fclose(file) != 0 && SUCCEEDED(hr)) hr = E_FAIL;
  if (FAILED(hr)) return hr;
  // rename replaces the target in one step, so readers see either the old file or the whole new
  // one.
  if (std::rename(partial.c_str(), path.c_str()) != 0) return E_ACCESSDENIED;
  cleanup.Release();
  return S_OK;
}

std::vector<std::string> SplitChoices(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty pieces are dropped: "A;;B;" gives {"A","B"} and "" gives an empty list. start moves past
  // the end after the last piece, which stops the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The document files of a transaction read from a file (a blueprint or a template).
const CDocFiles* DocFilesOf(const CTransaction& transaction) {
  // Only transactions loaded from a file are CSAXLoadState and have DocFiles; for others this is
  // null and callers skip sharing.
  auto* loaded = dynamic_cast<const CSAXLoadState*>(&transaction);
  return loaded ? &loaded->DocFiles() : nullptr;
}

CDocFiles* DocFilesOf(CTransaction& transaction) {
  auto* loaded = dynamic_cast<CSAXLoadState*>(&transaction);
  return loaded ? &loaded->DocFiles() : nullptr;
}

}  // namespace

// CBlueprint

CBlueprint::CBlueprint() : CTransaction("CBlueprint") {}

CBlueprint::~CBlueprint() = default;

HRESULT CBlueprint::LibraryPath(std::string& path) const {
  // The name must be a plain file name because it becomes one: "Sales" gives folder +
  // "/Sales.xml".
  if (!IsPlainFileName(Name)) return E_INVALIDARG;
  std::string folder;
  if (const HRESULT hr = CConfig().GetBlueprintFolder(folder); FAILED(hr)) return hr;
  path = folder + "/" + Name + ".xml";
  return S_OK;
}

HRESULT CBlueprint::Save() {
  return Guarded("CBlueprint::Save", [&] {
    std::string path;
    Check(LibraryPath(path));
    Check(WriteFileAtomically(path, *this));
  });
}

HRESULT CBlueprint::WriteTo(const std::string& path) const {
  return Guarded("CBlueprint::WriteTo", [&] {
    // WriteTo needs a non-empty name but not a plain one, since the caller supplies the path.
    CheckTrue(!Name.empty() && !path.empty(), E_INVALIDARG);
    Check(WriteFileAtomically(path, *this));
  });
}

HRESULT CBlueprint::Load(const std::string& path) {
  return Guarded("CBlueprint::Load", [&]() -> HRESULT {
    // Path is set before reading, so it is kept even when loading fails.
    Path = path;
    CSAXBlueprint handler(*this);
    const HRESULT hr = ReadFile(path, handler);
    if (FAILED(hr)) return hr;
    // A file that parses but has no vlrBlueprint root fails with a load error.
    if (!handler.SawRoot()) {
      SetLoadError("no vlrBlueprint element");
      return E_FAIL;
    }
    // Runs after every Signer has closed, so the choices list every role read.
    FillRoleChoices();
    return S_OK;
  });
}

HRESULT CBlueprint::Assign(const CTransaction& source) {
  if (&source == this) return S_OK;
  const HRESULT hr = CTransaction::Assign(source);
  // Document files are shared only when the base copy succeeded and the source was read from a
  // file.
  if (SUCCEEDED(hr))
    if (const CDocFiles* files = DocFilesOf(source))
      DocFiles().Share(*files);
  return hr;
}

void CBlueprint::CopyScalars(const CTransaction& source) {
  if (&source == this) return;
  CTransaction::CopyScalars(source);
  // The blueprint-only options are copied only when the source is itself a CBlueprint; any other
  // transaction passes only the base scalars.
  const auto* blueprint = dynamic_cast<const CBlueprint*>(&source);
  if (!blueprint) return;
  SendMode = blueprint->SendMode;
  Order = blueprint->Order;
  Positioning = blueprint->Positioning;
  Applicable = blueprint->Applicable;
  Syntax = blueprint->Syntax;
  SequenceSignatures = blueprint->SequenceSignatures;
}

std::unique_ptr<CBlueprint> CBlueprint::Clone() const {
  auto copy = std::make_unique<CBlueprint>();
  // A failed Assign is reported as std::bad_alloc.
  if (FAILED(copy->Assign(*this))) throw std::bad_alloc();
  return copy;
}

void CBlueprint::FillRoleChoices() {
  std::string text;
  for (const CRecip& signer : Recipients) {
    if (!text.empty()) text += ';';
    text += signer.RoleName;
  }
  // Example: roles "Buyer", "" and "Seller" with no sender give "Buyer;;Seller;Sender", which
  // SplitChoices turns into Buyer, Seller, Sender. Every field of every document gets the same
  // list.
  if (!HasSender(Recipients)) text += text.empty() ? "Sender" : ";Sender";
  const std::vector<std::string> choices = SplitChoices(text);
  for (CeDoc& document : Documents)
    for (CKeywordValue& field : document.Fields) field.Choices = choices;
}

HRESULT CBlueprint::ApplyTo(CTransaction& transaction) {
  return Guarded("CBlueprint::ApplyTo", [&] {
    // The blueprint cannot apply to itself and must have at least one document.
    CheckTrue(&transaction != this && !Documents.empty(), E_INVALIDARG);

    // Options and documents come from the blueprint; recipients added by an earlier
    // blueprint go, and nobody stays paired.
    CDocList documents = CloneItems(Documents);
    // Clones are swapped in, so the blueprint keeps its own documents, tabs and roles.
    CTabList tabs = CloneItems(Tabs);
    CRoleList roles = CloneItems(Roles);
    transaction.CopyScalars(*this);
    transaction.Documents.Swap(documents);
    transaction.Tabs.Swap(tabs);
    transaction.Roles.Swap(roles);
    if (CDocFiles* files = DocFilesOf(transaction)) files->Share(DocFiles());
    // Both sides are unpaired before re-pairing, so pairs left by an earlier ApplyTo do not carry
    // over.
    UnpairAll(transaction.Recipients, true);
    UnpairAll(Recipients, false);

    // Outside broadcast mode, a recipient is paired with a signer whose email is exactly the same.
    if (SendMode != kModeBroadcast) {
      for (CRecip& recip : transaction.Recipients)
        for (CRecip& signer : Recipients)
          if (signer.Email == recip.Email) CRecip::Pair(recip, signer);
    }

    // Signers with a fixed person join the transaction as they are.
    for (CRecip& signer : Recipients) {
      // Only unpaired signers that are the sender or hard-coded are copied in. A sender copy takes
      // the current user's name and address, and a failed IdentifyUser aborts the whole apply.
      if (signer.IsPaired() || !(signer.Sender || signer.HardCoded)) continue;
      auto copy = signer.Clone();
      copy->HardCoded = 1;
      if (signer.Sender) {
        std::string name, address;
        Check(IdentifyUser(name, address));
        copy->Name = name;
        copy->Email = address;
      }
      CRecip* added = transaction.Recipients.Append(std::move(copy));
      CRecip::Pair(*added, signer);
    }

    // The first signer that is neither sender nor hard-coded is used; if there is none, recipients
    // stay unlinked. Broadcast then returns without the count check below.
    if (SendMode == kModeBroadcast) {
      // Every target of a broadcast plays the first free signer.
      CRecip* free = Recipients.FindIf(
          [](const CRecip& signer) { return !signer.Sender && !signer.HardCoded; });
      if (free)
        for (CRecip& recip : transaction.Recipients)
          if (!recip.IsPaired()) recip.SetLink(free);
      Check(MergePaired(transaction.Recipients));
      return;
    }

    const int openRecips = CountUnpaired(transaction.Recipients);
    const int openSigners = CountUnpaired(Recipients);
    // Open recipients and open signers must be equal in number: 2 recipients against 3 signers
    // gives E_INVALIDARG, and zero against zero passes.
    CheckTrue(openRecips == openSigners, E_INVALIDARG);
    // With exactly one on each side, the pair is made here, the signer takes the recipient's
    // FromMail and Sender, and the recipient needs no role choices.
    if (openRecips == 1) {
      auto recipPos = transaction.Recipients.begin();
      auto signerPos = Recipients.begin();
      CRecip* recip = NextUnpaired(transaction.Recipients, recipPos);
      CRecip* signer = NextUnpaired(Recipients, signerPos);
      CRecip::Pair(*recip, *signer);
      signer->FromMail = recip->FromMail;
      signer->Sender = recip->Sender;
      recip->RoleChoices.clear();
    } else if (openRecips > 1) {
      // The user gives each recipient a role in the wizard.
      std::vector<std::string> names;
      // Each unpaired recipient gets the role names of all unpaired signers appended to its
      // existing choices.
      for (const CRecip& signer : Recipients)
        if (!signer.IsPaired()) names.push_back(signer.RoleName);
      for (CRecip& recip : transaction.Recipients)
        if (!recip.IsPaired())
          recip.RoleChoices.insert(recip.RoleChoices.end(), names.begin(), names.end());
    }
    Check(MergePaired(transaction.Recipients));
  });
}

void CBlueprint::BuildSummaryRows() {
  Keywords.Clear();
  // Rows are prepended, so the list reads in reverse order of creation: reminder frequency, mode,
  // expiry, then documents and recipients, each in reverse.
  auto row = [this](std::string keyword, std::string kind) -> CKeywordValue& {
    auto item = std::make_unique<CKeywordValue>();
    item->Keyword = std::move(keyword);
    item->Kind = std::move(kind);
    return *Keywords.Prepend(std::move(item));
  };
  for (const CRecip& recip : Recipients) {
    const std::string keyword = recip.Name.empty() ? recip.Email : recip.Name;
    // A paired recipient or one with a role gets a read-only text row. In broadcast mode an
    // unassigned recipient gets no row at all.
    if (recip.IsPaired() || !recip.RoleName.empty()) {
      CKeywordValue& item = row(keyword, "Text");
      item.Value = recip.RoleName;
      item.Editable = 0;
    } else if (SendMode != kModeBroadcast) {
      CKeywordValue& item = row(keyword, "List");
      item.Choices = recip.RoleChoices;
      item.Prompt = blueprinttext::kSelectRole;
      item.Tag = kRoleRowTag;
    }
  }
  for (const CeDoc& document : Documents) {
    CKeywordValue& item = row("Document", "Text");
    item.Value = document.Name;
    item.Prompt = blueprinttext::kEnterValue;
  }
  row("Expires in (days)", "Text").Value = std::to_string(ExpiresIn);
  CKeywordValue& mode = row("Mode", "List");
  mode.Choices = SplitChoices(blueprinttext::kModes);
  mode.Selected = SendMode;
  row("Reminder frequency", "Text").Value = std::to_string(RemindFreq);
}

// CSAXBlueprint

CSAXBlueprint::CSAXBlueprint(CBlueprint& blueprint) : blueprint_(blueprint) {}

CSAXBlueprint::~CSAXBlueprint() = default;

bool CSAXBlueprint::OpenElement(std::string_view name) {
  if (name == "vlrBlueprint") {
    // The root pushes the blueprint itself; until it is open, every other element is refused.
    PushRoot(blueprint_);
    return true;
  }
  if (stack_.IsEmpty()) return false;
  if (name == "Document") {
    auto document = std::make_unique<CeDoc>();
    // The newest Document is remembered so that Fields closing inside it attach to it.
    document_ = document.get();
    stack_.Push(std::move(document));
    return true;
  }
  if (name == "Field") {
    auto field = std::make_unique<CKeywordValue>("Field");
    field->Kind = "List";
    stack_.Push(std::move(field));
    return true;
  }
  if (name == "Signer") {
    auto signer = std::make_unique<CRecip>("Signer");
    signer_ = signer.get();
    // The label is reset per signer, so one signer's AnchorLabel never reaches the next.
    anchorLabel_.clear();
    stack_.Push(std::move(signer));
    return true;
  }
  if (name == "Anchor") {
    stack_.Push(std::make_unique<CAnchor>());
    return true;
  }
  return OpenValue(name);
}

bool CSAXBlueprint::OpenValue(std::string_view name) {
  // The type of the top element picks the member table; names found in no table return false.
  if (auto* blueprint = TopAs<CBlueprint>()) {
    return PushMember<CBlueprint>(
        name, *blueprint,
        {{"Name", &CBlueprint::Name},
         {"Description", &CBlueprint::Description},
         {"Subject", &CBlueprint::Subject},
         {"Message", &CBlueprint::Message},
         {"Syntax", &CBlueprint::Syntax}},
        {{"SendMode", &CBlueprint::SendMode},
         {"Order", &CBlueprint::Order},
         {"Positioning", &CBlueprint::Positioning},
         {"ExpiresIn", &CBlueprint::ExpiresIn},
         {"WarnIn", &CBlueprint::WarnIn},
         {"RemindIn", &CBlueprint::RemindIn},
         {"RemindFreq", &CBlueprint::RemindFreq},
         {"SequenceSignatures", &CBlueprint::SequenceSignatures}});
  }
  if (auto* document = TopAs<CeDoc>()) {
    if (name == "FileBytes") {
      // The Base64 text stays encoded on disk; whoever needs the file decodes it.
      PushFile(name, [this, document](std::string&& path) {
        // Keeping the path lets EmbeddedText accept it when the blueprint is written again.
        blueprint_.DocFiles().Keep(path);
        document->FilePath = std::move(path);
        document->Source = CeDoc::kSourceEmbedded;
      });
      return true;
    }
    return PushMember<CeDoc>(name, *document, {{"Name", &CeDoc::Name}, {"Key", &CeDoc::Key}});
  }
  if (auto* field = TopAs<CKeywordValue>()) {
    return PushMember<CKeywordValue>(
        name, *field, {{"Name", &CKeywordValue::Keyword}, {"SetBy", &CKeywordValue::Value}});
  }
  if (auto* signer = TopAs<CRecip>()) {
    if (name == "AnchorLabel") {
      // The label is held by the handler until the Signer closes, because the signer's Role may
      // not exist yet.
      PushText(name, anchorLabel_);
      return true;
    }
    if (name == "Sequence") {
      PushText(name, [signer](std::string&& text) {
        // Sequence is stored both as a leniently parsed number and as the raw text in
        // RoutingOrder.
        signer->Sequence = LenientInt(text);
        signer->RoutingOrder = std::move(text);
      });
      return true;
    }
    return PushMember<CRecip>(name, *signer,
                              {{"Name", &CRecip::Name},
                               {"Email", &CRecip::Email},
                               {"Role", &CRecip::RoleName},
                               {"Mode", &CRecip::Type}},
                              {{"ID", &CRecip::ID},
                               {"Sender", &CRecip::Sender},
                               {"HardCoded", &CRecip::HardCoded}});
  }
  if (auto* anchor = TopAs<CAnchor>()) {
    return PushMember<CAnchor>(name, *anchor,
                               {{"Type", &CAnchor::Type},
                                {"Text", &CAnchor::Text},
                                {"XOffset", &CAnchor::XOffset},
                                {"YOffset", &CAnchor::YOffset},
                                {"Units", &CAnchor::Units}},
                               {{"Index", &CAnchor::Index}});
  }
  return false;
}

void CSAXBlueprint::CloseElement(std::string_view name, CXMLElem*,
                                 std::unique_ptr<CXMLElem> owned) {
  if (name == "Document") {
    auto document = OwnedAs<CeDoc>(std::move(owned));
    if (!document) return;
    // An attachment of the mail is named by its key; embedded bytes stay embedded.
    if (document->Key == document->Name && document->Source != CeDoc::kSourceEmbedded)
      document->Source = CeDoc::kSourceNamed;
    blueprint_.Documents.Append(std::move(document));
  } else if (name == "Field") {
    auto field = OwnedAs<CKeywordValue>(std::move(owned));
    // A Field that closes before any Document has opened is dropped.
    if (field && document_) document_->Fields.Append(std::move(field));
  } else if (name == "Anchor") {
    auto anchor = OwnedAs<CAnchor>(std::move(owned));
    if (!anchor || !signer_) return;
    // The Role is created at the signer's first Anchor; a signer without anchors keeps none.
    if (!signer_->Role) signer_->Role = std::make_unique<CRole>();
    // Only the slot and the text count: type, offsets and units follow from the slot.
    const int index = anchor->Index;
    // Slot indexes outside 0 to kAnchorSlots - 1 are ignored.
    if (index < 0 || index >= static_cast<int>(CRole::kAnchorSlots)) return;
    ResetSlot(*signer_->Role, index, 1);
    signer_->Role->Anchors[index].Text = anchor->Text;
  } else if (name == "Signer") {
    auto signer = OwnedAs<CRecip>(std::move(owned));
    // Cleared before the ownership check, so later Anchors never attach to a finished signer.
    signer_ = nullptr;
    if (!signer) return;
    if (signer->Role) {
      // The role takes the signer's role name and the AnchorLabel read inside this Signer.
      signer->Role->RoleName = signer->RoleName;
      signer->Role->AnchorLabel = anchorLabel_;
    }
    blueprint_.Recipients.Append(std::move(signer));
  }
}

// Embedded documents

HRESULT DecodeDocumentFile(const CeDoc& document, std::string_view pattern, TempFile& file) {
  return Guarded("CBlueprint::DecodeDocumentFile", [&] {
    CheckTrue(!document.FilePath.empty(), E_INVALIDARG);
    std::string path;
    // Decodes the Base64 file read with the blueprint into a temporary file named after the
    // pattern; the caller's TempFile takes the path only when decoding succeeds.
    Check(CXMLElem::DecodeToTempFile(document.FilePath, pattern, path));
    file = TempFile(std::move(path));
  });
}

