#pragma once
// What the defaults file (vlrDefaults.xml) gives, cached in the user's config folder beside the
// settings (vlrDefaults.cache), so that a program reads its defaults without parsing the file:
// without loading the XML library, a command that reads no other XML starts in about two
// thirds of the time. The cache is keyed by the file's path and stamp (device, inode, size,
// modification time): a file edited, replaced or moved is read again. Only a usable file is
// cached; one that cannot be used is read, and said, every time.
#include <map>
#include <string>

#include "platform/win/folders.h"

namespace defaultscache {

// Setting name -> the text the file gives it.
using Values = std::map<std::string, std::string>;

// The values cached for the file at `path` with `stamp`; false when none are (or the cache is
// damaged).
bool Read(const std::string& path, const win::FileStamp& stamp, Values& values);
// Caches them. A folder that cannot be written costs the next program a parse, nothing more.
void Write(const std::string& path, const win::FileStamp& stamp, const Values& values);

}  // namespace defaultscache
