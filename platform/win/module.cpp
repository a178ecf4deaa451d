#include "platform/win/module.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#ifndef VLR_FILE_VERSION
#define VLR_FILE_VERSION "0.0.0.0"
#endif

namespace win {

// A loaded module stays where it was found: its resolved path is kept per load address and
// name (a module unloaded and another loaded there is looked up again), since settings ask for
// the program's folder on every read.
std::string GetModulePath(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  static std::mutex lock;
  static std::map<std::pair<const void*, std::string>, std::string> known;
  std::lock_guard<std::mutex> guard(lock);
  const std::pair<const void*, std::string> key(info.dli_fbase, info.dli_fname);
  if (auto found = known.find(key); found != known.end()) return found->second;
  std::string path = info.dli_fname;
  // The main program reports the name it was started with, which may lack a folder.
  if (path.find('/') == std::string::npos) path = "/proc/self/exe";
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) path = resolved;
  known[key] = path;
  return path;
}

std::string GetModuleFolder(const void* address) {
  std::string path = GetModulePath(address);
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string GetFileVersion() { return VLR_FILE_VERSION; }

}  // namespace win
