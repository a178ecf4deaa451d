// vlr regsvr: registers an in-process server (a shared library exporting DllRegisterServer) in
// the registry hives, or unregisters it, as the system's registration tool does: a gateway
// component, for instance, becomes creatable by its class id.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/verbs.h"
#include "platform/com/classregistry.h"

namespace {

constexpr const char* kVerb = "regsvr";

const char* const kHelp =
    "usage: vlr regsvr [-u] LIBRARY\n"
    "\n"
    "Calls the library's DllRegisterServer (with -u: DllUnregisterServer), which writes (or\n"
    "removes) its classes in HKEY_CLASSES_ROOT with the library's full path.\n"
    "\n"
    "Exit status: 0 done; 1 the library refused; 2 usage, or no such library or entry point.\n";

}  // namespace

int RunRegsvrVerb(const Args& args) {
  bool unregister = false;
  std::string library;
  for (const std::string& a : args) {
    if (IsHelp(a)) {
      std::fputs(kHelp, stdout);
      return kExitOk;
    }
    if (a == "-u") unregister = true;
    else if (library.empty()) library = a;
    else return UsageError(kVerb, "unexpected argument '" + a + "'", kHelp);
  }
  if (library.empty()) return UsageError(kVerb, "name the library", kHelp);
  // The library records the path it was loaded from: a full one.
  char full[PATH_MAX];
  if (!::realpath(library.c_str(), full)) return Refuse(kVerb, "no library '" + library + "'");
  void* handle = ::dlopen(full, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Refuse(kVerb, std::string("'") + full + "' cannot be loaded: " + ::dlerror());
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto call = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, entry));
  if (!call) {
    ::dlclose(handle);
    return Refuse(kVerb, std::string("'") + full + "' has no " + entry);
  }
  const HRESULT hr = call();
  // The library stays loaded: what it registered may still be in use by this process's state.
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return Refuse(kVerb, std::string(entry) + " failed with " + code, kExitFailure);
  }
  return kExitOk;
}
