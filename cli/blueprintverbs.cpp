// vlr blueprint: list the blueprint library, show one blueprint, check a blueprint file.
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "foundation/diaglog.h"
#include "foundation/fileptr.h"
#include "model/bluepers.h"
#include "model/blueprint.h"

namespace {

constexpr const char* kVerb = "blueprint";

// The first paragraph, the three usage lines, is what UsageError prints after a problem; the rest
// is printed only when help is asked for.
const char* const kHelp =
    "usage: vlr blueprint list [--json]\n"
    "       vlr blueprint show NAME|PATH [--json]\n"
    "       vlr blueprint check PATH\n"
    "\n"
    "Blueprints are the XML files of the folder named by the BlueprintFolder setting.\n"
    "'list' prints one line per blueprint of that folder: its name, its number of documents\n"
    "and its number of signers, separated by tabs. The folder is read in name order, and a\n"
    "file that cannot be read ends it, as it does in Outlook.\n"
    "'show' prints one blueprint in readable form, found by its name in the folder or read\n"
    "from a path. 'check' reads a file and tells what it holds or why it cannot be read.\n"
    "--json: the same as JSON (list: an array of objects with name, file, documents and\n"
    "signers; show: one object with every setting, the documents and the signers).\n"
    "Exit status: 0 done, 1 a blueprint cannot be read or found, 2 wrong usage.\n";

// Every usage problem of this verb goes through UsageError with this help, so each one exits with
// kExitUsage.
int Usage(const std::string& problem) { return UsageError(kVerb, problem, kHelp); }

// The arguments after the command: its operands, and whether --json was among them; false
// (said) for any other option.
bool TakeOperands(const Args& args, std::vector<std::string>& operands, bool& json, int& status) {
  // Starts at 1 to skip the command word. A lone "-" counts as an operand, and status is set only
  // when an option other than --json makes this return false.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      status = Usage("unexpected argument '" + args[i] + "'");
      return false;
    } else {
      operands.push_back(args[i]);
    }
  }
  return true;
}

bool IsFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts; directories and missing paths
  // do not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What a failed read says about itself.
std::string Reason(const CBlueprint& bp, HRESULT hr) {
  const CSAXError& error = bp.LoadError();
  // Uses the loader's own message and line when it has them. The HRESULT in hex is added only when
  // the diagnostic log is enabled, as with -v.
  std::string reason = error.message.empty() ? "unreadable" : error.message;
  if (error.line > 0) reason += " (line " + std::to_string(error.line) + ")";
  if (!DiagLog().IsEnabled()) return Shown(reason);  // the code is for -v
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return Shown(reason) + " [" + code + "]";
}

// The size of the document a Base64 file holds, without decoding it.
std::uint64_t DecodedSize(const std::string& path) {
  FilePtr in(std::fopen(path.c_str(), "rb"));
  if (!in) return 0;
  // Whitespace and line breaks are skipped; only Base64 symbols and '=' are counted.
  std::uint64_t symbols = 0, padding = 0;
  char block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, in.get())) > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(block[i]);
      if (c == '=') ++padding;
      if (std::isalnum(c) || c == '+' || c == '/') ++symbols;
    }
  }
  // Every 4 counted characters give 3 bytes, and each '=' removes one. For example, 10 symbols and
  // 2 padding give 12/4*3 = 9, less 2, which is 7 bytes. A file that cannot be opened gives 0.
  const std::uint64_t total = (symbols + padding) / 4 * 3;
  return total > padding ? total - padding : 0;
}

std::string Person(const CRecip& signer) {
  // A signer without a name shows "(no name)"; the address is added in angle brackets only when
  // there is one.
  std::string text = signer.Name.empty() ? "(no name)" : signer.Name;
  if (!signer.Email.empty()) text += " <" + signer.Email + ">";
  return text;
}

const char* PositioningText(std::int32_t positioning) {
  // Any value other than the three constants reads "unknown", in both the text and the JSON form.
  switch (positioning) {
    case CBlueprint::kPositionBySigners: return "let the signers decide";
    case CBlueprint::kPositionInBrowser: return "launch my browser";
    case CBlueprint::kPositionByAnchors: return "use the anchor tags below";
  }
  return "unknown";
}

// A blueprint's texts come from a file: each line is shown as Shown makes it safe for a terminal,
// and continuation lines of a long text line up under the first.
void Line(const char* label, const std::string& value) {
  std::string text, line;
  // The appended newline flushes the last line. Carriage returns are dropped, so CRLF files show
  // like LF ones.
  for (char c : value + "\n") {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    // The 21 spaces are the width of the "%-20s " label column, so continuation lines start under
    // the value.
    text += (text.empty() ? "" : "\n                     ") + Shown(line);
    line.clear();
  }
  std::printf("%-20s %s\n", label, text.c_str());
}

void ShowDocuments(const CBlueprint& bp) {
  std::printf("\nDocuments (%zu):\n", bp.Documents.size());
  int n = 0;
  for (const CeDoc& doc : bp.Documents) {
    std::printf("  %d. %s\n", ++n, Shown(doc.Name).c_str());
    // An embedded document shows the size its Base64 file at FilePath decodes to, read from disk
    // each time it is shown.
    if (doc.Source == CeDoc::kSourceEmbedded)
      std::printf("     embedded, %llu bytes (from %s)\n",
                  static_cast<unsigned long long>(DecodedSize(doc.FilePath)), Shown(doc.Key).c_str());
    else if (doc.Source == CeDoc::kSourceNamed)
      std::printf("     the mail's attachment of that name\n");
    else
      std::printf("     key %s\n", Shown(doc.Key).c_str());
    // A form field with an empty Value is shown as filled in by nobody.
    for (const CKeywordValue& field : doc.Fields)
      std::printf("     form field \"%s\", filled in by %s\n", Shown(field.Keyword).c_str(),
                  field.Value.empty() ? "nobody" : Shown(field.Value).c_str());
  }
}

void ShowSigners(const CBlueprint& bp) {
  std::printf("\nSigners (%zu):\n", bp.Recipients.size());
  int n = 0;
  for (const CRecip& signer : bp.Recipients) {
    std::printf("  %d. %s\n", ++n, Shown(Person(signer)).c_str());
    std::string about = "role " + (signer.RoleName.empty() ? std::string("(none)") : signer.RoleName) +
                        ", " + signer.Type;
    // A negative sequence is left out of the text form; the JSON form still prints it.
    if (signer.Sequence >= 0) about += ", sequence " + std::to_string(signer.Sequence);
    if (signer.Sender) about += ", the sending user";
    if (signer.HardCoded) about += ", always this person";
    std::printf("     %s\n", Shown(about).c_str());
    // Anchors are listed only when the signer has a role with UseAnchors set, and only the slots
    // marked present are listed.
    if (!signer.Role || !signer.Role->UseAnchors) continue;
    std::string anchors;
    for (const CAnchor& slot : signer.Role->Anchors) {
      if (!slot.Present) continue;
      if (!anchors.empty()) anchors += ", ";
      anchors += slot.Type + " \"" + slot.Text + "\"";
    }
    std::printf("     anchors (label %s): %s\n",
                signer.Role->AnchorLabel.empty() ? "none" : Shown(signer.Role->AnchorLabel).c_str(),
                Shown(anchors).c_str());
  }
}

void Show(const CBlueprint& bp) {
  Line("Name:", bp.Name);
  if (!bp.Description.empty()) Line("Description:", bp.Description);
  Line("File:", bp.Path);
  Line("Subject:", bp.Subject);
  if (!bp.Message.empty()) Line("Message:", bp.Message);
  // Any SendMode other than broadcast reads as normal.
  Line("Mode:", bp.SendMode == CBlueprint::kModeBroadcast ? "broadcast" : "normal");
  Line("Positioning:", PositioningText(bp.Positioning));
  Line("Anchor syntax:", bp.Syntax);
  Line("Signing order:", bp.SequenceSignatures ? "in sequence" : "any order");
  // An ExpiresIn or RemindIn of 0 reads as never or none here, while the JSON form gives the raw
  // numbers.
  Line("Expires:", bp.ExpiresIn ? "after " + std::to_string(bp.ExpiresIn) + " days, warning " +
                                      std::to_string(bp.WarnIn) + " days before"
                                : std::string("never"));
  Line("Reminders:", bp.RemindIn ? "after " + std::to_string(bp.RemindIn) + " days, then every " +
                                       std::to_string(bp.RemindFreq) + " days"
                                 : std::string("none"));
  ShowDocuments(bp);
  ShowSigners(bp);
}

// The blueprint as one JSON object: every setting, the documents with their form fields, the
// signers with their anchors.
std::string JsonOf(const CBlueprint& bp) {
  // The object is built by concatenation: texts go through JsonString, and numbers and booleans
  // are written bare.
  auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
  std::string out = "{\"name\":" + JsonString(bp.Name) + ",\"description\":" + JsonString(bp.Description) +
                    ",\"file\":" + JsonString(bp.Path) + ",\"subject\":" + JsonString(bp.Subject) +
                    ",\"message\":" + JsonString(bp.Message) +
                    ",\"mode\":" + (bp.SendMode == CBlueprint::kModeBroadcast ? "\"broadcast\"" : "\"normal\"") +
                    ",\"positioning\":" + JsonString(PositioningText(bp.Positioning)) +
                    ",\"anchor_syntax\":" + JsonString(bp.Syntax) +
                    ",\"in_sequence\":" + boolean(bp.SequenceSignatures) +
                    ",\"expires_after_days\":" + std::to_string(bp.ExpiresIn) +
                    ",\"expiry_warning_days\":" + std::to_string(bp.WarnIn) +
                    ",\"reminder_after_days\":" + std::to_string(bp.RemindIn) +
                    ",\"reminder_every_days\":" + std::to_string(bp.RemindFreq) + ",\"documents\":[";
  // first, and firstField and firstAnchor below, put a comma before every element except the
  // first.
  bool first = true;
  for (const CeDoc& doc : bp.Documents) {
    out += first ? "" : ",";
    first = false;
    const char* source = doc.Source == CeDoc::kSourceEmbedded ? "embedded"
                         : doc.Source == CeDoc::kSourceNamed  ? "attachment"
                                                              : "key";
    out += "{\"name\":" + JsonString(doc.Name) + ",\"source\":\"" + source + "\",\"key\":" + JsonString(doc.Key);
    // bytes appears only for embedded documents and is computed from the file, as in the text
    // form.
    if (doc.Source == CeDoc::kSourceEmbedded) out += ",\"bytes\":" + std::to_string(DecodedSize(doc.FilePath));
    out += ",\"fields\":[";
    bool firstField = true;
    for (const CKeywordValue& field : doc.Fields) {
      out += (firstField ? "" : ",") + std::string("{\"name\":") + JsonString(field.Keyword) +
             ",\"filled_in_by\":" + JsonString(field.Value) + "}";
      firstField = false;
    }
    out += "]}";
  }
  out += "],\"signers\":[";
  first = true;
  for (const CRecip& signer : bp.Recipients) {
    out += first ? "" : ",";
    first = false;
    out += "{\"name\":" + JsonString(signer.Name) + ",\"email\":" + JsonString(signer.Email) +
           ",\"role\":" + JsonString(signer.RoleName) + ",\"type\":" + JsonString(signer.Type) +
           ",\"sequence\":" + std::to_string(signer.Sequence) + ",\"sender\":" + boolean(signer.Sender) +
           ",\"always_this_person\":" + boolean(signer.HardCoded) + ",\"anchors\":[";
    bool firstAnchor = true;
    // Without a role, or with UseAnchors off, the anchors array stays empty.
    if (signer.Role && signer.Role->UseAnchors)
      for (const CAnchor& slot : signer.Role->Anchors) {
        if (!slot.Present) continue;
        out += (firstAnchor ? "" : ",") + std::string("{\"type\":") + JsonString(slot.Type) +
               ",\"text\":" + JsonString(slot.Text) + "}";
        firstAnchor = false;
      }
    out += "]}";
  }
  return out + "]}";
}

int List(const Args& args) {
  std::vector<std::string> operands;
  bool json = false;
  int status = kExitOk;
  if (!TakeOperands(args, operands, json, status)) return status;
  if (!operands.empty()) return Usage("list takes no operand ('" + operands[0] + "')");
  CBluepers library;
  // LoadFolder fills Folder and Blueprints. An empty Folder ends with exit 1 before anything is
  // printed.
  library.LoadFolder();
  if (library.Folder.empty()) return Refuse(kVerb, "the blueprint folder cannot be had", kExitFailure);
  std::vector<std::string> records;
  for (const CBlueprint& bp : library.Blueprints) {
    if (json)
      records.push_back("{\"name\":" + JsonString(bp.Name) + ",\"file\":" + JsonString(bp.Path) +
                        ",\"documents\":" + std::to_string(bp.Documents.size()) +
                        ",\"signers\":" + std::to_string(bp.Recipients.size()) + "}");
    else
      std::printf("%s\t%zu\t%zu\n", Shown(bp.Name).c_str(), bp.Documents.size(), bp.Recipients.size());
  }
  // The JSON array is printed even when a file failed, so the blueprints read before that file
  // appear before the refusal.
  if (json) PrintJsonArray(records);
  if (library.FailedPath.empty()) return kExitOk;
  // FailedPath names the file that stopped the folder read. It is loaded again here only to get
  // its error for Reason, and the exit status is 1 even though the earlier blueprints were listed.
  CBlueprint broken;
  const HRESULT hr = broken.Load(library.FailedPath);
  return Refuse(kVerb,
                Shown(library.FailedPath) + ": cannot be read: " + Reason(broken, hr) +
                    "; the files after it were not read",
                kExitFailure);
}

int ShowVerb(const Args& args) {
  std::vector<std::string> operands;
  bool json = false;
  int status = kExitOk;
  if (!TakeOperands(args, operands, json, status)) return status;
  if (operands.size() != 1) return Usage("show takes one blueprint: its name or its file");
  const std::string& wanted = operands[0];
  std::string path;
  // A name containing '/' or naming an existing file is taken as a path. Otherwise FOLDER/NAME.xml
  // is tried first, then a blueprint whose name matches through Find.
  if (wanted.find('/') != std::string::npos || IsFile(wanted)) {
    path = wanted;
  } else {
    CBluepers library;
    library.LoadFolder();
    const std::string named = library.Folder + "/" + wanted + ".xml";
    if (IsFile(named)) {
      path = named;
    } else if (const CBlueprint* found = library.Find(wanted)) {
      path = found->Path;
    } else {
      // When it is neither a file nor a known name, this exits 1 and points to the list command.
      return Refuse(kVerb,
                    "no blueprint named '" + Shown(wanted) + "' in " + Shown(library.Folder) +
                        " ('vlr blueprint list' names them)",
                    kExitFailure);
    }
  }
  CBlueprint bp;
  const HRESULT hr = bp.Load(path);
  if (FAILED(hr)) return Refuse(kVerb, Shown(path) + ": cannot be read: " + Reason(bp, hr), kExitFailure);
  if (json)
    std::printf("%s\n", JsonOf(bp).c_str());
  else
    Show(bp);
  return kExitOk;
}

int Check(const Args& args) {
  // Exactly the command and one path are accepted: --json or any other option here is a usage
  // error.
  if (args.size() != 2) return Usage("check takes one file");
  const std::string& path = args[1];
  CBlueprint bp;
  const HRESULT hr = bp.Load(path);
  if (FAILED(hr)) {
    // Unlike show and list, this failure line carries the path but no "vlr blueprint:" prefix.
    std::fprintf(stderr, "%s: cannot be read: %s\n", Shown(path).c_str(), Reason(bp, hr).c_str());
    return kExitFailure;
  }
  std::size_t embedded = 0, fields = 0, anchors = 0;
  for (const CeDoc& doc : bp.Documents) {
    if (doc.Source == CeDoc::kSourceEmbedded) ++embedded;
    fields += doc.Fields.size();
  }
  // Counts every present anchor slot of a role whether or not the role uses anchors, unlike show,
  // which lists them only when UseAnchors is set.
  for (const CRecip& signer : bp.Recipients)
    if (signer.Role)
      for (const CAnchor& slot : signer.Role->Anchors) anchors += slot.Present ? 1 : 0;
  std::printf("%s: blueprint \"%s\": %zu documents (%zu embedded, %zu form fields), "
              "%zu signers, %zu anchors\n",
              Shown(path).c_str(), Shown(bp.Name).c_str(), bp.Documents.size(), embedded, fields,
              bp.Recipients.size(), anchors);
  return kExitOk;
}

}  // namespace

int RunBlueprintVerb(const Args& args) {
  if (args.empty()) return Usage("say 'list', 'show' or 'check'");
  const std::string& what = args[0];
  // "help", -h and --help given as the command print the whole help to stdout with exit 0.
  if (IsHelp(what) || what == "help") {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (what == "list") return List(args);
  if (what == "show") return ShowVerb(args);
  if (what == "check") return Check(args);
  // The command word comes from the user, so it passes through Shown before it is echoed.
  return Usage("unknown command '" + Shown(what) + "'; say 'list', 'show' or 'check'");
}
