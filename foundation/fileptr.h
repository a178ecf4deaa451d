#pragma once
// An open C file that closes itself: the one holder every layer uses.
#include <cstdio>
#include <memory>

namespace detail {
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
}  // namespace detail
using FilePtr = std::unique_ptr<std::FILE, detail::FileCloser>;
