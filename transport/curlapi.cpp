#include "transport/curlapi.h"

#include <mutex>

#include "platform/win/lazylibrary.h"

namespace {

// The name the library is installed under by the package the project builds with.
constexpr const char* kLibrary = "libcurl.so.4";

CurlApi api;
const CurlApi* loaded = nullptr;
std::string problem;

template <class Function>
bool Resolve(void* library, const char* symbol, Function& function) {
  return lazylib::Resolve(library, kLibrary, symbol, function, problem);
}

void Load() {
  void* library = lazylib::Open(kLibrary, "libcurl4", problem);
  if (!library) return;
  const bool all = Resolve(library, "curl_global_init", api.global_init) &&
                   Resolve(library, "curl_easy_init", api.easy_init) &&
                   Resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                   Resolve(library, "curl_easy_reset", api.easy_reset) &&
                   Resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                   Resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
                   Resolve(library, "curl_easy_pause", api.easy_pause) &&
                   Resolve(library, "curl_easy_strerror", api.easy_strerror) &&
                   Resolve(library, "curl_multi_init", api.multi_init) &&
                   Resolve(library, "curl_multi_cleanup", api.multi_cleanup) &&
                   Resolve(library, "curl_multi_add_handle", api.multi_add_handle) &&
                   Resolve(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
                   Resolve(library, "curl_multi_perform", api.multi_perform) &&
                   Resolve(library, "curl_multi_poll", api.multi_poll) &&
                   Resolve(library, "curl_multi_info_read", api.multi_info_read) &&
                   Resolve(library, "curl_slist_append", api.slist_append) &&
                   Resolve(library, "curl_slist_free_all", api.slist_free_all);
  if (!all) return;  // the library stays loaded: unloading what may have started is no help
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    problem = std::string(kLibrary) + " could not be initialised";
    return;
  }
  loaded = &api;
}

}  // namespace

const CurlApi* Curl() {
  static std::once_flag once;
  std::call_once(once, Load);
  return loaded;
}

const std::string& CurlLoadProblem() { return problem; }
