#include "foundation/tempfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "platform/win/folders.h"
#include "tests/support/testenv.h"

namespace {

using TempFileTest = vlrtest::HomeTest;

std::string Name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST_F(TempFileTest, PatternsShapeTheName) {
  std::string plain, ext, formatted;
  ASSERT_EQ(MakeTempFile("", plain), ERROR_SUCCESS);
  EXPECT_TRUE(win::FileExists(plain));  // no pattern: the created file itself
  EXPECT_EQ(plain.rfind(home_.Tmp() + "/ATg", 0), 0u);
  EXPECT_EQ(plain.substr(plain.size() - 4), ".tmp");

  ASSERT_EQ(MakeTempFile(".xml", ext), ERROR_SUCCESS);
  struct stat st {};
  ASSERT_EQ(::lstat(ext.c_str(), &st), 0);  // made here, empty and private: nobody's link
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(win::FileExists(ext.substr(0, ext.size() - 4) + ".tmp"));  // the reserved name went
  EXPECT_EQ(ext.substr(ext.size() - 4), ".xml");
  EXPECT_EQ(Name(ext).rfind("ATg", 0), 0u);

  ASSERT_EQ(MakeTempFile("Signed %s copy.pdf", formatted), ERROR_SUCCESS);
  const std::string name = Name(formatted);
  EXPECT_EQ(name.rfind("Signed ATg", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 9), " copy.pdf");
  EXPECT_EQ(formatted.find(".tmp"), std::string::npos);
}

// A link planted where a private file is to be written is not followed: its target stays as it
// was, and the write fails.
TEST_F(TempFileTest, APlantedLinkIsNotWrittenThrough) {
  const std::string victim = home_.Root() + "/victim.txt", planted = home_.Tmp() + "/ATgplanted.xml";
  vlrtest::WriteFile(victim, "the user's own text");
  ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
  EXPECT_LT(win::CreatePrivateFile(planted), 0);
  EXPECT_EQ(vlrtest::ReadFile(victim), "the user's own text");
  ::unlink(planted.c_str());
}

TEST_F(TempFileTest, TempFileDeletesItselfUnlessReleased) {
  std::string kept;
  {
    TempFile a, b;
    ASSERT_EQ(a.Make(), ERROR_SUCCESS);
    ASSERT_EQ(b.Make(), ERROR_SUCCESS);
    EXPECT_TRUE(win::FileExists(a.Path()));
    kept = b.Release();
    TempFile moved = std::move(a);
    EXPECT_TRUE(a.Path().empty());
    EXPECT_TRUE(win::FileExists(moved.Path()));
  }
  EXPECT_TRUE(win::FileExists(kept));
  std::remove(kept.c_str());
}

// An interrupted process takes its temporary files with it (they may hold a password or a
// document), but not a file it handed over or one it made elsewhere.
TEST_F(TempFileTest, ASignalRemovesTheNotedFilesAndStillEndsTheProcess) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string handed = home_.Tmp() + "/handed", list = home_.Root() + "/made";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallTempFileCleanup();
      std::ofstream made(list);
      for (const char* pattern : {"", ".xml", "Copy of %s.pdf"}) {
        std::string path;
        if (MakeTempFile(pattern, path) != ERROR_SUCCESS) _exit(3);
        std::ofstream(path) << "secret";
        made << path << "\n";
      }
      // A folder noted before the file in it (a decoded attachment under its own name).
      std::string folder = home_.Tmp() + "/ATgnXXXXXX";
      if (!::mkdtemp(folder.data())) _exit(5);
      NoteTempFile(folder);
      const std::string inside = folder + "/lease.pdf";
      NoteTempFile(inside);
      std::ofstream(inside) << "the user's document";
      made << inside << "\n" << folder << "\n";
      std::string away;
      MakeTempFile("", away);
      KeepTempFile(away);
      std::rename(away.c_str(), handed.c_str());
      made.close();
      std::raise(signal);
      _exit(4);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    std::ifstream made(list);
    int count = 0;
    for (std::string path; std::getline(made, path); ++count) EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(win::FileExists(handed));
    std::remove(handed.c_str());
  }
}

}  // namespace
