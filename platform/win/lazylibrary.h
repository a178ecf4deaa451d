#pragma once
// A system library loaded when a command first needs it rather than when the program starts
// (SQLite when the first store is opened, libxml2 when the first document is read, libcurl at
// the first connection, libdbus when a watch opens the session bus): commands that never use it
// start without it and the libraries it pulls in.
//
//   lazylib::Loader<XmlLib> loader("libxml2.so.2", "libxml2");
//   const XmlLib* xml = loader.Get([](auto& l, XmlLib& api) {
//     return l.Resolve("xmlInitParser", api.InitParser) && ...;
//   });
#include <dlfcn.h>

#include <mutex>
#include <string>
#include <utility>

namespace lazylib {

// One library and the table of its functions (`Api`, a struct of function pointers).
template <class Api>
class Loader {
 public:
  // `name`: the file the loader looks for; `package`: the package that installs it (said when
  // it is missing).
  constexpr Loader(const char* name, const char* package) : name_(name), package_(package) {}

  // The table, filled once by `fill(*this, api)` (which resolves each function and may set the
  // library up; true when all went well); nullptr, with Problem() saying why, when the library
  // cannot be loaded or used. Safe to call from any thread.
  template <class Fill>
  const Api* Get(Fill&& fill) {
    std::call_once(once_, [&] {
      library_ = ::dlopen(name_, RTLD_NOW | RTLD_LOCAL);
      if (!library_) {
        const char* why = ::dlerror();
        problem_ = std::string(name_) + " cannot be loaded (" + (why ? why : "unknown reason") + "); install the " +
                   package_ + " package";
        return;
      }
      // A library that fails here stays loaded: unloading what may have started gains nothing.
      if (fill(*this, api_)) loaded_ = &api_;
    });
    return loaded_;
  }

  // Looks `symbol` up into `function`; false, with the problem said, when the library lacks it.
  template <class Function>
  bool Resolve(const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library_, symbol));
    if (!function) problem_ = std::string(name_) + " lacks " + symbol;
    return function != nullptr;
  }
  // For `fill`: the library is there but cannot be used, for this reason.
  bool Refuse(std::string why) {
    problem_ = std::move(why);
    return false;
  }

  const std::string& Problem() const { return problem_; }
  const char* Name() const { return name_; }

 private:
  const char* name_;
  const char* package_;
  std::once_flag once_;
  void* library_ = nullptr;
  Api api_{};
  const Api* loaded_ = nullptr;
  std::string problem_;
};

}  // namespace lazylib
