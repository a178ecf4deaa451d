#pragma once
// A system library loaded when a command first needs it rather than when the program starts
// (SQLite when the first store is opened, libcurl at the first connection, libdbus when a watch
// opens the session bus): commands that never use it start without it and the libraries it
// pulls in.
#include <dlfcn.h>

#include <string>

namespace lazylib {

// Opens `name`; null, with `problem` saying why and which package gives it, when it cannot be.
inline void* Open(const char* name, const char* package, std::string& problem) {
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    problem = std::string(name) + " cannot be loaded (" + (why ? why : "unknown reason") + "); install the " +
              package + " package";
  }
  return library;
}

// Looks `symbol` up into `function`; false, with `problem`, when the library lacks it.
template <class Function>
bool Resolve(void* library, const char* name, const char* symbol, Function& function, std::string& problem) {
  function = reinterpret_cast<Function>(::dlsym(library, symbol));
  if (!function) problem = std::string(name) + " lacks " + symbol;
  return function != nullptr;
}

}  // namespace lazylib
