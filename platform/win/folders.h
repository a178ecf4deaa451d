#pragma once
// Per-user folders and temporary files. With $VLR_HOME set (tests and demos), everything lives
// under it; otherwise under the XDG folders.
#include <string>
#include <string_view>

#include "platform/win/hresult.h"

namespace win {

// $VLR_HOME/config, else $XDG_CONFIG_HOME/vellora (~/.config/vellora). Created when missing.
std::string ConfigFolder();
// $VLR_HOME/data, else $XDG_DATA_HOME/vellora (~/.local/share/vellora). Created when missing.
// It stands for the user's application-data folder.
std::string AppDataFolder();
// $TMPDIR; without it a private folder of the user's (PrivateTempFolder); with a trailing "/",
// as the platform gives it. Empty when no private folder can be had.
std::string TempFolder();
// A folder only this user can enter (mode 0700, owned by the user, not a symbolic link), for
// files that hold secrets or documents: $XDG_RUNTIME_DIR/vellora when that folder is the
// user's own, else /tmp/vellora-<uid> when it is (or can be made) the user's, else
// ~/.cache/vellora/tmp. Empty when none of them can be had.
std::string PrivateTempFolder();
// Opens `path` for reading and writing only when it is a regular file of this user's with mode
// 0600 and not a symbolic link, or creates it so (`created` tells). Returns a descriptor, or -1
// (errno says why; EPERM for a file that is not ours to write).
int OpenOwnPrivateFile(const std::string& path, bool& created);

// Creates a new empty file `dir` + first three characters of `prefix` + unique hex + ".tmp",
// mode 0600, and returns its path. ERROR_SUCCESS or an error number.
LONG GetTempFileName(std::string_view dir, std::string_view prefix, std::string& path);
// Opens (creating or truncating) a file for writing with mode 0600. Returns a descriptor or -1.
int CreatePrivateFile(const std::string& path);

// Writes all of `text` to the descriptor (going on after interruptions). False on failure.
bool WriteAll(int fd, std::string_view text);
// Copies the file's bytes to `target` (created or emptied, mode 0600). False on failure (no
// partial target is left).
bool CopyFileContent(const std::string& source, const std::string& target);

// What identifies one version of a file, for readers that keep what they read: a change that
// lands by rename is a new file, and an editor's change alters the size or the time.
struct FileStamp {
  unsigned long long device = 0, inode = 0;
  long long size = 0, mtimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// False when the file cannot be examined (errno says why).
bool StampOf(int fd, FileStamp& stamp);
bool StampOf(const std::string& path, FileStamp& stamp);

// The folder that holds `path`: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates the folder and every missing parent. True when it exists afterwards.
bool CreateDirectories(const std::string& path);

}  // namespace win
