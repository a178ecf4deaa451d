// vlr config: list, get and set the settings of the settings key and its "Advanced" subkey.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/output.h"
#include "cli/verbs.h"
#include "foundation/config.h"
#include "foundation/settingnames.h"
#include "platform/win/registry.h"
#include "wire/servicenames.h"

namespace {

// Printed to stdout for help and to stderr when config gets no arguments; UsageError prints only
// its first paragraph.
const char* const kHelp =
    "usage: vlr config list [--json]\n"
    "       vlr config get NAME\n"
    "       vlr config set NAME VALUE\n"
    "\n"
    "Settings live in HKEY_CURRENT_USER\\Software\\Attestra\\Attestra for Outlook (LogXML, Diagnose\n"
    "and Flags in its Advanced subkey). A setting missing there comes from vlrDefaults.xml beside\n"
    "the programs, else from its built-in default. 'list' shows each value and where it came from.\n"
    "Integer settings take integers; Credentials is set by 'vlr login --remember'.\n";

// source stays "none" when no reading gave a value, and Get reports such a setting as not set.
struct Effective {
  std::string value;
  const char* source = "none";
};

std::string Describe(const win::RegValue& v) {
  switch (v.type) {
    case win::RegType::String: return v.text;
    // DWORDs are shown as signed 32-bit numbers, so 4294967295 prints as -1.
    case win::RegType::Dword: return std::to_string(static_cast<std::int32_t>(v.number));
    case win::RegType::Binary: return "(" + std::to_string(v.bytes.size()) + " bytes)";
  }
  return {};
}

std::string BuiltIn(const setting::Info& info) {
  // Host and BlueprintFolder have computed built-ins: the production host constant, and the folder
  // that CConfig's getter gives.
  if (info.name == std::string(setting::Host)) return attestra::kProductionHost;
  if (info.name == std::string(setting::BlueprintFolder)) {
    CConfig config;
    std::string folder;
    config.GetBlueprintFolder(folder);
    return folder;
  }
  return info.builtIn ? info.builtIn : "";
}

// Reads a setting the way its getter does, and says where the value came from.
Effective Lookup(CConfig& config, const setting::Info& info) {
  Effective e;
  std::string path = config.KeyPath();
  // Advanced settings live in the AdvancedKey subkey of the settings key; Set builds the same path
  // to write them.
  if (info.lookup == setting::Lookup::Advanced) path += std::string("\\") + setting::AdvancedKey;
  win::RegValue stored;
  if (win::RegGetValue(win::Hive::CurrentUser, path, info.name, stored) == ERROR_SUCCESS) {
    // A stored value of the wrong registry type is ignored as if absent: text needs a string,
    // binary needs binary data, and every other kind needs a DWORD.
    const bool typeFits = info.kind == setting::Kind::Text   ? stored.type == win::RegType::String
                          : info.kind == setting::Kind::Binary ? stored.type == win::RegType::Binary
                                                               : stored.type == win::RegType::Dword;
    if (typeFits) {
      // Binary values are never printed, only their size.
      e.value = info.kind == setting::Kind::Binary ? "(set, " + std::to_string(stored.bytes.size()) + " bytes)"
                                                   : Describe(stored);
      e.source = "registry";
    }
  }
  // The defaults file is consulted only for settings whose lookup is KeyAndDefaults; Advanced ones
  // skip it.
  if (e.source == std::string("none") && info.lookup == setting::Lookup::KeyAndDefaults) {
    std::string text;
    long n = 0;
    if (info.kind == setting::Kind::Text ? config.GetDefaultValue(info.name, text) == S_OK
                                         : config.GetDefaultValue(info.name, n) == S_OK) {
      e.value = info.kind == setting::Kind::Text ? text : std::to_string(n);
      e.source = "vlrDefaults";
    }
  }
  if (e.source == std::string("none") && (info.builtIn || info.name == std::string(setting::Host) ||
                                          info.name == std::string(setting::BlueprintFolder))) {
    e.value = BuiltIn(info);
    e.source = "built-in";
  }
  // The getters' own readings of out-of-range values.
  if (info.kind == setting::Kind::Switch && e.source != std::string("none"))
    e.value = std::atol(e.value.c_str()) != 0 ? "1" : "0";
  // SyncDirection and DocSrc always show what CConfig's getters return, whatever source was found.
  if (info.name == std::string(setting::SyncDirection)) e.value = std::to_string(config.GetSyncDirection());
  if (info.name == std::string(setting::DocSrc)) e.value = std::to_string(config.GetDocSrc());
  return e;
}

bool ParseInteger(const std::string& text, long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // Base 0 reads "0x10" as hex and "010" as octal. The range INT32_MIN..UINT32_MAX lets a DWORD be
  // given signed or unsigned, and any trailing text fails.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno || *end || v < INT32_MIN || v > UINT32_MAX) return false;
  out = static_cast<long>(v);
  return true;
}

// Unknown names are reported here, so callers only need to return kExitUsage.
const setting::Info* FindOrComplain(const std::string& name) {
  const setting::Info* info = setting::Find(name.c_str());
  if (!info) std::fprintf(stderr, "vlr config: unknown setting '%s' (see 'vlr config list')\n", name.c_str());
  return info;
}

int List(bool json) {
  CConfig config;
  if (!json) std::printf("%-20s %-12s %s\n", "NAME", "SOURCE", "VALUE");
  std::vector<std::string> records;
  for (const setting::Info& info : setting::All()) {
    const Effective e = Lookup(config, info);
    // Advanced settings are listed with an "Advanced\" prefix that marks the subkey.
    std::string name = info.lookup == setting::Lookup::Advanced ? std::string("Advanced\\") + info.name : info.name;
    if (json)
      records.push_back("{\"name\":" + JsonString(name) + ",\"source\":" + JsonString(e.source) +
                        ",\"value\":" + JsonString(e.value) + "}");
    else
      std::printf("%-20s %-12s %s\n", name.c_str(), e.source, Shown(e.value).c_str());
  }
  if (json) PrintJsonArray(records);
  return kExitOk;
}

int Get(const std::string& name) {
  const setting::Info* info = FindOrComplain(name);
  if (!info) return kExitUsage;
  CConfig config;
  const Effective e = Lookup(config, *info);
  // A setting with no value anywhere prints nothing to stdout and exits 1.
  if (e.source == std::string("none")) {
    std::fprintf(stderr, "vlr config: %s is not set\n", info->name);
    return kExitFailure;
  }
  std::printf("%s\n", e.value.c_str());
  return kExitOk;
}

// Why a value cannot be stored for the setting; empty when it can. What a setting is read as
// must be what is stored: a mistake here would only show at the next connection.
std::string ValueProblem(const setting::Info& info, const std::string& value, long number) {
  const std::string name = info.name;
  if (name == setting::Host) {
    // Checks run in order: scheme, path, empty name, then the port after the last colon.
    // "example:8443" passes, while "example:0" and ":80" do not.
    if (value.find("://") != std::string::npos) return "Host takes a name and a port, without a scheme (not '" + value + "')";
    if (value.find('/') != std::string::npos) return "Host takes a name and a port, without a path (not '" + value + "')";
    const auto colon = value.rfind(':');
    if (value.empty() || colon == 0) return "Host needs a name";
    if (colon != std::string::npos) {
      long port = 0;
      if (!ParseInteger(value.substr(colon + 1), port) || port < 1 || port > 65535)
        return "the port of Host is a number from 1 to 65535 (not '" + value.substr(colon + 1) + "')";
    }
  }
  // RequestTimeout is the only setting that gets a range check beyond the integer parse.
  if (name == setting::RequestTimeout && number < 0) return "RequestTimeout is a number of seconds, 0 or more";
  return {};
}

int Set(const std::string& name, const std::string& value) {
  const setting::Info* info = FindOrComplain(name);
  if (!info) return kExitUsage;
  // Binary settings cannot be written here; the message points to login --remember instead.
  if (info->kind == setting::Kind::Binary) {
    std::fprintf(stderr, "vlr config: %s cannot be set here (use 'vlr login --remember')\n", info->name);
    return kExitUsage;
  }
  long number = 0;
  if (info->kind != setting::Kind::Text && !ParseInteger(value, number)) {
    std::fprintf(stderr, "vlr config: %s takes an integer, not '%s'\n", info->name, value.c_str());
    return kExitUsage;
  }
  if (const std::string problem = ValueProblem(*info, value, number); !problem.empty()) {
    std::fprintf(stderr, "vlr config: %s\n", problem.c_str());
    return kExitUsage;
  }
  CConfig config;
  std::string path = config.KeyPath();
  if (info->lookup == setting::Lookup::Advanced) path += std::string("\\") + setting::AdvancedKey;
  win::RegKey key;
  LONG err = win::RegKey::Create(win::Hive::CurrentUser, path, "Application Global Data", key);
  if (err == ERROR_SUCCESS)
    err = info->kind == setting::Kind::Text ? key.SetString(info->name, value)
                                            : key.SetDword(info->name, static_cast<DWORD>(number));
  if (err != ERROR_SUCCESS) {
    std::fprintf(stderr, "vlr config: cannot write %s (error %d)\n", info->name, err);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int RunConfigVerb(const Args& args) {
  if (args.empty()) {
    std::fputs(kHelp, stderr);
    return kExitUsage;
  }
  // --help or -h anywhere in the arguments wins over everything else.
  for (const std::string& a : args)
    if (IsHelp(a)) {
      std::fputs(kHelp, stdout);
      return kExitOk;
    }
  const std::string& sub = args[0];
  // Each command is matched with its exact argument count; anything else, such as "get" without a
  // name, is a usage error.
  if (sub == "list" && args.size() == 1) return List(false);
  if (sub == "list" && args.size() == 2 && args[1] == "--json") return List(true);
  if (sub == "get" && args.size() == 2) return Get(args[1]);
  if (sub == "set" && args.size() == 3) return Set(args[1], args[2]);
  return UsageError("config", "bad arguments", kHelp);
}
