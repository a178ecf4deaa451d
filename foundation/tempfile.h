#pragma once
// Temporary files as the whole system makes them: a unique name in the temporary folder with
// the prefix "ATgn" (the platform keeps "ATg", adds a unique number and ".tmp"), then the
// caller's pattern applied:
//   no pattern      the created "....tmp" file itself;
//   "%" in pattern  the created file is deleted; the pattern is formatted with its bare name
//                   (no folder, no ".tmp") and put in the temporary folder;
//   otherwise       the created file is deleted and ".tmp" is replaced by the pattern (".xml").
#include <string>
#include <string_view>

#include "platform/win/hresult.h"

// Returns 0 or an error number (never throws). The path is noted among the process's
// temporary files (see below).
LONG MakeTempFile(std::string_view pattern, std::string& path);

// The process notes every temporary file it makes, so that an interrupted run can remove them:
// request files hold the password, and documents are the user's business.
// Deletes the file (when it exists) and forgets it.
void RemoveTempFile(const std::string& path);
// Notes a file made elsewhere (a partial file beside its final name) as temporary; a folder
// noted so goes too, once the noted files in it are gone.
void NoteTempFile(const std::string& path);
// Forgets the file without deleting it: another program owns it now.
void KeepTempFile(const std::string& path);
// On SIGINT, SIGTERM and SIGHUP: remove every noted temporary file (then folder) still there, then
// end as the signal would have ended the process. Programs install it once at start.
void InstallTempFileCleanup();

// A temporary file that deletes itself unless released.
class TempFile {
 public:
  TempFile() = default;
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile();
  TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Makes a new temporary file name (see MakeTempFile); the previous file is deleted.
  LONG Make(std::string_view pattern = {});
  const std::string& Path() const { return path_; }
  std::string Release();
  void Remove();

 private:
  std::string path_;
};
