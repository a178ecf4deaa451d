#include "platform/win/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

namespace win {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : "";
}

std::string HomeDir() {
  std::string home = Env("HOME");
  return home.empty() ? "/tmp" : home;
}

// A folder of this user's that nobody else may enter: made with mode 0700 when missing; an
// existing one must be a real folder (no symbolic link) owned by the user, and is made 0700.
bool OwnPrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// Asked on every settings read: a folder made (or found) once is not looked at again.
std::string Ensure(std::string path) {
  static std::mutex lock;
  static std::set<std::string> made;
  std::lock_guard<std::mutex> guard(lock);
  if (!made.count(path) && CreateDirectories(path)) made.insert(path);
  return path;
}

}  // namespace

std::string ConfigFolder() {
  if (std::string vlr = Env("VLR_HOME"); !vlr.empty()) return Ensure(vlr + "/config");
  std::string xdg = Env("XDG_CONFIG_HOME");
  return Ensure((xdg.empty() ? HomeDir() + "/.config" : xdg) + "/vellora");
}

std::string AppDataFolder() {
  if (std::string vlr = Env("VLR_HOME"); !vlr.empty()) return Ensure(vlr + "/data");
  std::string xdg = Env("XDG_DATA_HOME");
  return Ensure((xdg.empty() ? HomeDir() + "/.local/share" : xdg) + "/vellora");
}

std::string TempFolder() {
  std::string tmp = Env("TMPDIR");
  if (tmp.empty()) tmp = PrivateTempFolder();
  if (!tmp.empty() && tmp.back() != '/') tmp += '/';
  return tmp;
}

std::string PrivateTempFolder() {
  // Looked up once per set of places: every temporary file asks.
  static std::mutex lock;
  static std::string key, found;
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  const std::string place = runtime + '\n' + HomeDir();
  std::lock_guard<std::mutex> guard(lock);
  if (place == key) return found;
  key = place;
  found.clear();
  const uid_t me = ::geteuid();
  struct stat st {};
  if (!runtime.empty() && ::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == me &&
      (st.st_mode & 077) == 0 && OwnPrivateFolder(runtime + "/vellora")) {
    found = runtime + "/vellora";
  } else if (const std::string shared = "/tmp/vellora-" + std::to_string(me); OwnPrivateFolder(shared)) {
    found = shared;
  } else {
    const std::string cache = HomeDir() + "/.cache/vellora";
    CreateDirectories(cache);
    if (OwnPrivateFolder(cache + "/tmp")) found = cache + "/tmp";
  }
  return found;
}

int OpenOwnPrivateFile(const std::string& path, bool& created) {
  created = false;
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    created = fd >= 0;
    return fd;
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0600) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

LONG GetTempFileName(std::string_view dir, std::string_view prefix, std::string& path) {
  std::string base(dir);
  if (base.empty()) base = TempFolder();
  if (base.empty()) return ERROR_PATH_NOT_FOUND;
  if (base.back() != '/') base += '/';
  base += prefix.substr(0, 3);
  static thread_local std::mt19937 gen{std::random_device{}()};
  // The platform's unique number is 16 bits; we allow more so that busy folders never run out.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char num[16];
    std::snprintf(num, sizeof num, "%X", static_cast<unsigned>(gen() & (attempt < 100 ? 0xFFFF : 0xFFFFFF)));
    std::string candidate = base + num + ".tmp";
    int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      path = candidate;
      return ERROR_SUCCESS;
    }
    if (errno != EEXIST) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  return 80;  // ERROR_FILE_EXISTS
}

int CreatePrivateFile(const std::string& path) {
  // A link planted at the path is never followed, and only a plain file of our own is written.
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  // A file that existed keeps its mode through O_CREAT: make it private too. It is emptied only
  // when it holds something: truncating a new empty file makes the file system write it out at
  // close, which costs every temporary file a disk write.
  if (::fchmod(fd, 0600) != 0 || (st.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool CopyFileContent(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = CreatePrivateFile(target);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  // The kernel copies (or shares extents) without passing the bytes through this process.
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      ok = false;
      break;
    }
    // Not possible between these files: copy through a buffer from where it stopped.
    char buffer[1 << 16];
    for (;;) {
      const ssize_t r = ::read(in, buffer, sizeof buffer);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) ok = false;
      if (r <= 0) break;
      if (!WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(r)))) {
        ok = false;
        break;
      }
    }
    break;
  }
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (!ok) std::remove(target.c_str());
  return ok;
}

namespace {

FileStamp StampFrom(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool StampOf(int fd, FileStamp& stamp) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  stamp = StampFrom(st);
  return true;
}

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = StampFrom(st);
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Each folder made here is the user's alone (0700, whatever the umask); folders that exist stay
// as they are.
bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    if (at > 0 && path[at - 1] != '/') ::mkdir(path.substr(0, at).c_str(), 0700);
  ::mkdir(path.c_str(), 0700);
  return DirectoryExists(path);
}

}  // namespace win
