/*
 * Hands item displays from a windowless process to the profile's mail client through a shared
 * folder. The client claims the folder at start, holding an exclusive flock on its lock file, and
 * calls TakeRequests to read and delete request files. A displaying process writes one request
 * file per entry id, starts the configured client when no lock holder is seen, and waits for the
 * file to disappear. The hand-over program and last problem text are process-wide, guarded by one
 * mutex.
 */
#include "platform/outlook/handover.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/outlook/session.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"

namespace outlook {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRequestSuffix = ".display";
// A running client polls every quarter second; one being started needs its start-up too.
constexpr auto kRunningWait = std::chrono::seconds(5);
constexpr auto kStartingWait = std::chrono::seconds(20);

std::string DeskFolder(std::string_view profileName) { return ProfilePath(profileName) + ".desk"; }

// Errors from creating the folder and from chmod are ignored; only the open result, -1 on failure,
// reports a problem.
int OpenLock(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  return ::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// True while a mail client holds the desk.
bool ClientRuns(const std::string& folder) {
  const int fd = OpenLock(folder);
  if (fd < 0) return false;
  // A shared non-blocking lock fails with EWOULDBLOCK only while another descriptor holds the
  // exclusive lock; any other error, or getting the lock, counts as not running. Closing releases
  // the probe lock.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::mutex handLock;
std::vector<std::string> handTo;
std::string lastProblem;

}  // namespace

// Closing the descriptor releases the exclusive lock, after which ClientRuns reports false.
DisplayDesk::~DisplayDesk() {
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::unique_ptr<DisplayDesk> DisplayDesk::Claim(std::string_view profileName) {
  std::string folder = DeskFolder(profileName);
  const int fd = OpenLock(folder);
  if (fd < 0) return nullptr;
  // A second client of the same profile shares the desk's requests; the lock only says that
  // one runs.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return std::unique_ptr<DisplayDesk>(new DisplayDesk(std::move(folder), fd));
}

std::vector<std::string> DisplayDesk::TakeRequests() {
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder_, ec))
    if (e.path().extension() == kRequestSuffix) found.emplace_back(e.last_write_time(ec), e.path());
  // Sorting by modification time, then path, yields oldest first. An id is returned only by the
  // call whose remove succeeded, so two clients sharing the desk never both take one request.
  std::sort(found.begin(), found.end());
  std::vector<std::string> ids;
  for (const auto& [when, path] : found) {
    std::ifstream in(path);
    std::string id;
    std::getline(in, id);
    // Taken is gone: the requester waits for the file to vanish.
    if (fs::remove(path, ec) && !id.empty()) ids.push_back(id);
  }
  return ids;
}

void HandDisplaysTo(std::vector<std::string> mailClient) {
  std::lock_guard<std::mutex> hold(handLock);
  handTo = std::move(mailClient);
}

bool HandsDisplaysOver() {
  std::lock_guard<std::mutex> hold(handLock);
  return !handTo.empty();
}

std::string LastHandOverProblem() {
  std::lock_guard<std::mutex> hold(handLock);
  return lastProblem;
}

void SetHandOverProblem(std::string problem) {
  std::lock_guard<std::mutex> hold(handLock);
  lastProblem = std::move(problem);
}

HRESULT HandOverDisplay(std::string_view profileName, const std::string& entryId, std::string& problem) {
  std::vector<std::string> program;
  {
    std::lock_guard<std::mutex> hold(handLock);
    // Copied under the lock so a concurrent HandDisplaysTo cannot change it mid-call.
    program = handTo;
  }
  const std::string folder = DeskFolder(profileName);
  const bool running = ClientRuns(folder);
  static std::atomic<int> counter{0};
  // The process id plus a per-process counter keeps names from different threads and processes
  // apart.
  const std::string name = folder + "/" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  std::error_code ec;
  {
    // A name of our own, made here and nowhere else: never a file or link someone left there.
    const int fd = ::open((name + ".part").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && win::WriteAll(fd, entryId + "\n");
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
      if (fd >= 0) fs::remove(name + ".part", ec);
      problem = "the request could not be written into " + folder;
      return E_ACCESSDENIED;
    }
  }
  // Writing under .part and renaming means TakeRequests, which looks only for the request suffix,
  // never reads a half-written file.
  fs::rename(name + ".part", name + kRequestSuffix, ec);
  if (ec) {
    fs::remove(name + ".part", ec);
    problem = "the request could not be written into " + folder;
    return E_ACCESSDENIED;
  }
  const std::string request = name + kRequestSuffix;
  if (!running) {
    if (program.empty()) {
      fs::remove(request, ec);
      problem = "no mail client runs for this profile";
      return E_FAIL;
    }
    std::vector<std::string> argv = program;
    // The configured program and arguments, plus --profile and the name when a profile is named.
    if (!profileName.empty()) {
      argv.push_back("--profile");
      argv.push_back(std::string(profileName));
    }
    if (!win::CreateDetachedProcess(argv)) {
      fs::remove(request, ec);
      problem = "the mail client " + program.front() + " could not be started: " +
                win::SystemMessage(win::GetLastError());
      return E_FAIL;
    }
  }
  // A running client gets 5 seconds and a freshly started one 20; the loop polls every 50 ms until
  // the file is gone.
  const auto deadline = std::chrono::steady_clock::now() + (running ? kRunningWait : kStartingWait);
  while (fs::exists(request, ec)) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Taken now or never: a request left behind would open the mail at a later start.
      if (!fs::remove(request, ec)) return S_OK;
      // Reaching here means this call removed the request itself, so no client took it.
      problem = running ? "the mail client did not take the mail (is it showing a dialog?)"
                        : "the mail client was started but did not open the mail";
      return E_FAIL;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return S_OK;
}

}  // namespace outlook
