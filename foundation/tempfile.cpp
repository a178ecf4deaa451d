#include "foundation/tempfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win/folders.h"

namespace {

// The noted files, in fixed slots that a signal handler may read: a slot is filled before it is
// marked used, and marked free before it is reused. Paths too long for a slot, or files beyond
// the slots, are not noted (they still go on every normal path).
constexpr std::size_t kSlots = 512;
constexpr std::size_t kPathMax = 1024;
struct Slot {
  volatile std::sig_atomic_t used;
  char path[kPathMax];
};
Slot noted[kSlots];
std::mutex notedLock;

void Note(const std::string& path) {
  if (path.size() >= kPathMax) return;
  std::lock_guard<std::mutex> guard(notedLock);
  for (Slot& slot : noted) {
    if (slot.used) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used = 1;
    return;
  }
}

void Forget(const std::string& path) {
  std::lock_guard<std::mutex> guard(notedLock);
  for (Slot& slot : noted)
    if (slot.used && path == slot.path) slot.used = 0;
}

extern "C" void RemoveNotedFiles(int signal) {
  // Files first, then the (now empty) folders noted to hold them.
  for (Slot& slot : noted)
    if (slot.used) ::unlink(slot.path);
  for (Slot& slot : noted)
    if (slot.used) ::rmdir(slot.path);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The name the pattern makes of a reserved name.
std::string PatternName(const std::string& dir, const std::string& made, std::string_view pattern) {
  std::string bare = made.substr(made.find_last_of('/') + 1);
  bare.erase(bare.size() - 4);  // ".tmp"
  if (pattern.find('%') != std::string_view::npos) {
    // The pattern is the caller's fixed format with one %s; format it ourselves so that a
    // stray conversion can never read past the arguments.
    std::string name;
    const std::string p(pattern);
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == '%' && i + 1 < p.size() && p[i + 1] == 's') {
        name += bare;
        ++i;
      } else if (p[i] == '%' && i + 1 < p.size() && p[i + 1] == '%') {
        name += '%';
        ++i;
      } else {
        name += p[i];
      }
    }
    return dir + name;
  }
  return made.substr(0, made.size() - 4) + std::string(pattern);
}

}  // namespace

// The file is made here, exclusively and without following a link: whoever can write into the
// folder cannot have us write through a name they planted.
LONG MakeTempFile(std::string_view pattern, std::string& path) {
  const std::string dir = win::TempFolder();
  if (dir.empty()) return ERROR_PATH_NOT_FOUND;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string made;
    if (LONG err = win::GetTempFileName(dir, "ATgn", made); err != ERROR_SUCCESS) return err;
    if (pattern.empty()) {
      path = made;
      Note(path);
      return ERROR_SUCCESS;
    }
    const std::string named = PatternName(dir, made, pattern);
    const int fd = ::open(named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int err = errno;
    std::remove(made.c_str());
    if (fd >= 0) {
      ::close(fd);
      path = named;
      Note(path);
      return ERROR_SUCCESS;
    }
    if (err != EEXIST) return err == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  return 80;  // ERROR_FILE_EXISTS
}

void RemoveTempFile(const std::string& path) {
  if (path.empty()) return;
  std::remove(path.c_str());
  Forget(path);
}

void NoteTempFile(const std::string& path) { Note(path); }

void KeepTempFile(const std::string& path) { Forget(path); }

void InstallTempFileCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveNotedFiles;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

TempFile::~TempFile() { Remove(); }

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

LONG TempFile::Make(std::string_view pattern) {
  Remove();
  return MakeTempFile(pattern, path_);
}

std::string TempFile::Release() {
  std::string p = std::move(path_);
  path_.clear();
  return p;
}

void TempFile::Remove() {
  RemoveTempFile(path_);
  path_.clear();
}
