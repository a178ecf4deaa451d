/*
 * Writes a broadcast directive as escaped XML elements, reads one back while checking MakeReceipt
 * and Endpoint, and clears old leftovers from the temporary folder. Write builds the whole text
 * before a single write to a private file. Read requires the four main pieces and collects the
 * templates. SweepTempLeftovers joins these: every directive in the folder keeps itself, its
 * journal and, when it reads cleanly, every file its Files lists from deletion.
 */
#include "operations/directive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/xmldoc.h"
#include "foundation/xmlio.h"
#include "platform/win/folders.h"

namespace {

std::string Element(const char* name, const std::string& value) { return MarkupElement(name, value) + "\n"; }

}  // namespace

HRESULT CBroadcastDirective::Write(const std::string& path) const {
  std::string text = "<vlrBroadcast>";
  text += Element("Head", Head) + Element("Recips", Recips) + Element("Tail", Tail) + Element("Options", Options);
  for (const Template& t : Templates) text += "<Template>" + Element("Head", t.Head) + Element("Tail", t.Tail) + "</Template>";
  // MakeReceipt goes out as its decimal number, and Read accepts only "0" or "1" back, so any
  // other value set here makes a file that Read rejects.
  text += Element("MakeReceipt", std::to_string(MakeReceipt)) + Element("EntryID", EntryID) +
          Element("ReceiptCategory", ReceiptCategory) + Element("ReceiptSubject", ReceiptSubject) +
          Element("Endpoint", Endpoint) + Element("Credentials", Credentials) + "</vlrBroadcast>";
  const int fd = win::CreatePrivateFile(path);
  // Close is tried even after a failed write, so the descriptor is released; any failure unlinks
  // the path.
  const bool written = fd >= 0 && win::WriteAll(fd, text);
  const bool closed = fd >= 0 && ::close(fd) == 0;
  if (written && closed) return S_OK;
  ::unlink(path.c_str());
  return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
}

HRESULT CBroadcastDirective::Read(const std::string& path, std::string& problem) {
  CXMLDoc doc;
  if (doc.LoadFile(path) != S_OK) {
    problem = "the directive " + path + " cannot be read";
    return E_FAIL;
  }
  if (doc.GotoNode("/vlrBroadcast") != S_OK) {
    problem = "the directive " + path + " is no broadcast directive";
    return E_FAIL;
  }
  const std::pair<const char*, std::string*> required[] = {
      {"Head", &Head}, {"Recips", &Recips}, {"Tail", &Tail}, {"Options", &Options}};
  for (const auto& [name, value] : required) {
    if (doc.GetSingleNodeValue(name, *value) != S_OK || value->empty()) {
      problem = std::string("the directive names no ") + name + " piece";
      return E_FAIL;
    }
  }
  // Only what the writer writes: a value it never writes means the file is not its own.
  std::string makeReceipt = "1";
  // The value starts as "1", the default the header promises; anything read must be exactly "0" or
  // "1", so "true" or " 1" fails.
  doc.GetSingleNodeValue("MakeReceipt", makeReceipt);
  if (makeReceipt != "0" && makeReceipt != "1") {
    problem = "the directive's MakeReceipt is \"" + makeReceipt + "\", not 0 or 1";
    return E_FAIL;
  }
  MakeReceipt = makeReceipt == "1";
  const std::pair<const char*, std::string*> optional[] = {{"EntryID", &EntryID},
                                                           {"ReceiptCategory", &ReceiptCategory},
                                                           {"ReceiptSubject", &ReceiptSubject},
                                                           {"Endpoint", &Endpoint},
                                                           {"Credentials", &Credentials}};
  for (const auto& [name, value] : optional) doc.GetSingleNodeValue(name, *value);
  // An empty Endpoint passes; any other value must name one of the two calls a broadcast makes.
  if (!Endpoint.empty() && Endpoint != "CreateAndSendEnvelope" && Endpoint != "CreateEnvelopeFromTemplatesAndForms") {
    problem = "the directive names the service call \"" + Endpoint + "\", which a broadcast does not make";
    return E_FAIL;
  }
  long count = 0;
  // With no Template elements there are no templates; once one exists, each needs both Head and
  // Tail or the whole read fails.
  if (doc.LoadNodesByName("Template") == S_OK && doc.GetNodeCount(count) == S_OK) {
    for (long i = 0; i < count; ++i) {
      Template t;
      if (doc.GotoNodeAt(i) != S_OK || doc.GetSingleNodeValue("Head", t.Head) != S_OK ||
          doc.GetSingleNodeValue("Tail", t.Tail) != S_OK) {
        problem = "a template of the directive lacks its Head or Tail piece";
        return E_FAIL;
      }
      Templates.push_back(std::move(t));
    }
  }
  return S_OK;
}

std::vector<std::string> CBroadcastDirective::Files() const {
  // The main pieces come first, then each template's Head and Tail in order, then the credentials
  // file only when named.
  std::vector<std::string> files = {Head, Recips, Tail, Options};
  for (const Template& t : Templates) {
    files.push_back(t.Head);
    files.push_back(t.Tail);
  }
  if (!Credentials.empty()) files.push_back(Credentials);
  return files;
}

namespace {

constexpr std::string_view kDirectiveStart = "<vlrBroadcast>";

// A file counts when its name starts with "ATg", lstat (which does not follow links) shows a
// regular file, and the effective user owns it; st is filled for the age check.
bool IsOurTempFile(const std::filesystem::directory_entry& entry, struct stat& st) {
  const std::string name = entry.path().filename().string();
  return name.rfind("ATg", 0) == 0 && ::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == ::geteuid();
}

// Only the first bytes are read: a piece may hold hundreds of megabytes of documents.
bool LooksLikeDirective(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string start(kDirectiveStart.size(), '\0');
  return in.read(start.data(), static_cast<std::streamsize>(start.size())) && start == kDirectiveStart;
}

// Lexical only: "/tmp/./ATg1" and "/tmp/ATg1" match, but links are not resolved.
std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

}  // namespace

// Two passes: every directive is read before anything goes, since a directive listed late may name
// a file listed early.
void SweepTempLeftovers(std::chrono::seconds age) {
  std::string folder = win::TempFolder();
  if (folder.empty()) return;
  std::error_code ec;
  std::set<std::string> live;
  std::vector<std::pair<std::string, struct stat>> ours;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    struct stat st {};
    if (!IsOurTempFile(entry, st)) continue;
    const std::string path = entry.path().string();
    ours.emplace_back(path, st);
    if (!LooksLikeDirective(path)) continue;
    CBroadcastDirective directive;
    std::string problem;
    live.insert(Normal(path));
    live.insert(Normal(path + ".journal"));
    if (directive.Read(path, problem) != S_OK) continue;  // not ours to judge: left as it is
    for (const std::string& file : directive.Files()) live.insert(Normal(file));
  }
  // With the default 24 hours, a file last modified 25 hours ago lies before the cutoff and is
  // removed unless live; one modified 23 hours ago stays.
  const auto before = std::chrono::system_clock::now() - age;
  const auto cutoff = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(before));
  for (const auto& [path, st] : ours)
    if (st.st_mtime < cutoff && !live.count(Normal(path))) ::unlink(path.c_str());
}
