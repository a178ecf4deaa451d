/*
 * Loads libcurl the first time a caller asks for it and resolves every entry point the transport
 * uses into one CurlApi table, then runs libcurl's global initialisation. Curl() hands out that
 * table, or nullptr, and CurlLoadProblem() holds the reason when it is nullptr.
 */
#include "transport/curlapi.h"

#include "platform/win/lazylibrary.h"

namespace {

// The name the library is installed under by the package the project builds with.
constinit lazylib::Loader<CurlApi> loader("libcurl.so.4", "libcurl4");

// Because of the && chain, resolving stops at the first name that is not found, and Fill then
// reports failure without initialising anything.
bool Fill(lazylib::Loader<CurlApi>& l, CurlApi& api) {
  const bool all = l.Resolve("curl_global_init", api.global_init) &&
                   l.Resolve("curl_easy_init", api.easy_init) &&
                   l.Resolve("curl_easy_cleanup", api.easy_cleanup) &&
                   l.Resolve("curl_easy_reset", api.easy_reset) &&
                   l.Resolve("curl_easy_setopt", api.easy_setopt) &&
                   l.Resolve("curl_easy_getinfo", api.easy_getinfo) &&
                   l.Resolve("curl_easy_pause", api.easy_pause) &&
                   l.Resolve("curl_easy_strerror", api.easy_strerror) &&
                   l.Resolve("curl_multi_init", api.multi_init) &&
                   l.Resolve("curl_multi_cleanup", api.multi_cleanup) &&
                   l.Resolve("curl_multi_add_handle", api.multi_add_handle) &&
                   l.Resolve("curl_multi_remove_handle", api.multi_remove_handle) &&
                   l.Resolve("curl_multi_perform", api.multi_perform) &&
                   l.Resolve("curl_multi_poll", api.multi_poll) &&
                   l.Resolve("curl_multi_info_read", api.multi_info_read) &&
                   l.Resolve("curl_slist_append", api.slist_append) &&
                   l.Resolve("curl_slist_free_all", api.slist_free_all);
  if (!all) return false;
  // A failed global init is handed to Refuse with the library's name, and Refuse's result becomes
  // Fill's result.
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return l.Refuse(std::string(l.Name()) + " could not be initialised");
  return true;
}

}  // namespace

const CurlApi* Curl() { return loader.Get(Fill); }

const std::string& CurlLoadProblem() { return loader.Problem(); }
