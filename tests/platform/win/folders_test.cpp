/*
 * Checks the folder helpers against the fixture's test home: where the configuration and data
 * folders live, how temporary file names are made and protected, and how existing files are taken
 * over as private ones. The longest test clears TMPDIR and points XDG_RUNTIME_DIR at folders it
 * builds, so the temporary folder must be found, made private or skipped. It changes environment
 * variables for the whole process and puts them back at its end.
 */
#include "platform/win/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "tests/support/testenv.h"

namespace {

using FoldersTest = vlrtest::HomeTest;

TEST_F(FoldersTest, FoldersLiveUnderVlrHome) {
  // The configuration folder is a fixed subfolder of the test home and already exists, so callers
  // may write into it at once.
  EXPECT_EQ(win::ConfigFolder(), home_.Home() + "/config");
  EXPECT_EQ(win::AppDataFolder(), home_.Home() + "/data");
  EXPECT_TRUE(win::DirectoryExists(win::ConfigFolder()));
  // TempFolder ends with a slash, so callers can append a file name directly.
  EXPECT_EQ(win::TempFolder(), home_.Tmp() + "/");
}

TEST_F(FoldersTest, TempFileNamesAreUniquePrivateAndKeepThreePrefixCharacters) {
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    std::string path;
    // The prefix is passed as four characters, but only the first three reach the file name, as
    // the checks below show.
    ASSERT_EQ(win::GetTempFileName(win::TempFolder(), "ATgn", path), ERROR_SUCCESS);
    // insert returns false for a name already in the set, so 200 calls must give 200 distinct
    // paths.
    EXPECT_TRUE(names.insert(path).second) << path;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    EXPECT_EQ(name.substr(0, 3), "ATg");
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The low nine permission bits must be exactly owner read and write, whatever the process
    // umask allows.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(FoldersTest, TempFileInMissingFolderFails) {
  std::string path;
  EXPECT_NE(win::GetTempFileName(home_.Root() + "/no/such/dir", "ATgn", path), ERROR_SUCCESS);
}

TEST_F(FoldersTest, PrivateFileReplacesContentAndMode) {
  const std::string path = home_.Root() + "/shared.txt";
  vlrtest::WriteFile(path, "old content");
  chmod(path.c_str(), 0644);
  // An existing 0644 file holding data is taken over: its content is cut to zero bytes and its
  // mode becomes 0600.
  const int fd = win::CreatePrivateFile(path);
  ASSERT_GE(fd, 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

// Without TMPDIR, temporary files go to a folder nobody else can enter.
TEST_F(FoldersTest, WithoutTmpdirTheTemporaryFolderIsPrivate) {
  const char* oldTmp = std::getenv("TMPDIR");
  // The old values are copied into strings because later setenv calls may invalidate the pointers
  // getenv returned.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = oldRuntime ? oldRuntime : "";
  // With TMPDIR gone, the folder must come from XDG_RUNTIME_DIR.
  unsetenv("TMPDIR");
  const std::string runtime = home_.Root() + "/run";
  ::mkdir(runtime.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto mode = [](const std::string& path) {
    struct stat st {};
    // lstat reports a symbolic link itself rather than its target, so a planted link is not
    // mistaken for a private folder; a missing path yields 0.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };

  EXPECT_EQ(win::TempFolder(), runtime + "/vellora/");
  EXPECT_EQ(mode(runtime + "/vellora"), 0700u);

  // One that others may read is made private again.
  ::chmod((runtime + "/vellora").c_str(), 0755);
  // This runtime folder already holds a 0755 subfolder, which must be tightened rather than
  // refused.
  const std::string other = home_.Root() + "/run2";
  ::mkdir(other.c_str(), 0700);
  ::mkdir((other + "/vellora").c_str(), 0755);
  setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  EXPECT_EQ(win::TempFolder(), other + "/vellora/");
  EXPECT_EQ(mode(other + "/vellora"), 0700u);

  // A runtime folder open to others, or a link planted in place of ours, is passed over.
  for (const std::string& bad : {std::string("open"), std::string("link")}) {
    SCOPED_TRACE(bad);
    const std::string dir = home_.Root() + "/" + bad;
    ::mkdir(dir.c_str(), bad == "open" ? 0777 : 0700);
    ::chmod(dir.c_str(), bad == "open" ? 0777 : 0700);
    if (bad == "link") {
      // The link points at the test root, which is a real folder, so only a check on the link
      // itself can tell it from ours.
      ASSERT_EQ(::symlink(home_.Root().c_str(), (dir + "/vellora").c_str()), 0);
    }
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    const std::string chosen = win::TempFolder();
    // rfind with position 0 tests for a prefix: the chosen folder must not lie under the rejected
    // runtime folder.
    EXPECT_EQ(chosen.rfind(dir, 0), std::string::npos) << chosen;
    EXPECT_FALSE(chosen.empty());
    // The trailing slash is dropped so that lstat examines the folder itself, which must be 0700.
    EXPECT_EQ(mode(chosen.substr(0, chosen.size() - 1)), 0700u) << chosen;
  }

  // Each variable goes back to what it was at the start; TMPDIR was unset above, so it needs no
  // action when it was absent before.
  if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
  if (oldRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(FoldersTest, CreateDirectoriesMakesParents) {
  const std::string deep = home_.Root() + "/a/b/c";
  // Every missing parent of a/b/c is made in one call.
  EXPECT_TRUE(win::CreateDirectories(deep));
  EXPECT_TRUE(win::DirectoryExists(deep));
  // The path is a folder, so FileExists reports false for it.
  EXPECT_FALSE(win::FileExists(deep));
}

}  // namespace
