/*
 * Provides helpers for a test environment. TestHome makes a temporary root with home and tmp
 * directories, points VLR_HOME and TMPDIR at them and clears three VLR variables; its destructor
 * restores every one of them and deletes the tree. RunCommand runs a shell command through popen,
 * keeping stdout and, on request, stderr through a temporary file. RerunWithDiagnostics sets a
 * registry value and reruns the current test binary for the current test alone; the child calls
 * EnterDiagnosticsChild to take over the parent's home. RegistryText joins the exports of three
 * hives.
 */
#include "tests/support/testenv.h"

#include "platform/win/registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>

namespace vlrtest {
namespace {

// had tells an unset variable apart from one set to an empty value, so Restore can unset instead
// of setting "".
std::string Getenv(const char* name, bool& had) {
  const char* v = std::getenv(name);
  had = v != nullptr;
  return v ? v : "";
}

void Restore(const char* name, bool had, const std::string& value) {
  if (had)
    setenv(name, value.c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

TestHome::TestHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vlrtest-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so root_ gets the real name.
  char* made = mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  root_ = made;
  home_ = root_ + "/home";
  tmp_ = root_ + "/tmp";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(tmp_);
  oldHome_ = Getenv("VLR_HOME", hadHome_);
  oldTmp_ = Getenv("TMPDIR", hadTmp_);
  setenv("VLR_HOME", home_.c_str(), 1);
  setenv("TMPDIR", tmp_.c_str(), 1);
  // A test that wants one of them says so on its command line.
  for (const char* name : {"VLR_UNATTENDED", "VLR_EMAIL", "VLR_PASSWORD"}) {
    // Only variables that were set go into cleared_, and the destructor sets them again.
    if (const char* value = std::getenv(name)) cleared_[name] = value;
    unsetenv(name);
  }
}

TestHome::~TestHome() {
  Restore("VLR_HOME", hadHome_, oldHome_);
  Restore("TMPDIR", hadTmp_, oldTmp_);
  for (const auto& [name, value] : cleared_) setenv(name.c_str(), value.c_str(), 1);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> FilesIn(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  // An unreadable directory sets ec and yields no entries. The names are sorted so callers see a
  // stable order.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline, so a trailing newline does not produce an empty last line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int RunCommand(const std::string& command, std::string* out, std::string* err) {
  std::string errPath;
  std::string full = command;
  if (err) {
    char tmpl[] = "/tmp/vlrtest-err-XXXXXX";
    // mkstemp creates the file under a unique name. Its descriptor is closed at once because the
    // shell reopens the file by name through the 2> redirection.
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    errPath = tmpl;
    full += " 2>" + errPath;
  }
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = pclose(pipe);
  if (out) *out = text;
  if (err) {
    *err = ReadFile(errPath);
    std::remove(errPath.c_str());
  }
  // Gives the command's exit code. It gives -1 when the shell did not exit normally or popen
  // failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
constexpr const char* kChildHome = "VLR_DIAGNOSTICS_CHILD_HOME";
}  // namespace

bool EnterDiagnosticsChild() {
  const char* parentHome = std::getenv(kChildHome);
  // Outside a diagnostics child the variable is absent, and the test runs normally.
  if (!parentHome) return false;
  setenv("VLR_HOME", parentHome, 1);  // where the parent switched diagnostics on
  return true;
}

int RerunWithDiagnostics(const TestHome& home, std::string* out, std::string* err) {
  win::RegKey key;
  // Writes Diagnose = 1 under the current user's Advanced key before the rerun, so the child
  // starts with diagnostics on. Any registry failure gives -1.
  if (win::RegKey::Create(win::Hive::CurrentUser, "Software\\Attestra\\Attestra for Outlook\\Advanced", "", key) !=
          ERROR_SUCCESS ||
      key.SetDword("Diagnose", 1) != ERROR_SUCCESS)
    return -1;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = 0;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter "Suite.Name" makes the child binary run only the test that is currently running.
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  // The home path and the binary path are single-quoted, so spaces in them survive the shell.
  return RunCommand(std::string(kChildHome) + "='" + home.Home() + "' '" + self + "' --gtest_filter=" + filter, out,
                    err);
}

}  // namespace vlrtest

std::string vlrtest::RegistryText() {
  std::string all;
  // Each hive is exported from its root, an empty key path, and the texts are joined in the order
  // ClassesRoot, CurrentUser, LocalMachine.
  for (const win::Hive hive : {win::Hive::ClassesRoot, win::Hive::CurrentUser, win::Hive::LocalMachine}) {
    std::string text;
    win::RegExport(hive, "", text);
    all += text;
  }
  return all;
}
