#pragma once
// The clipboard of the desktop session, as the Win32 calls see it: formats by number (standard
// ones below 0xC000, registered ones by name from 0xC000), each holding a block of bytes. One
// clipboard for the process; open it before reading or changing it, and close it after.
#include <string>
#include <string_view>

namespace win {

using UINT = unsigned;

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_METAFILEPICT = 3;
inline constexpr UINT CF_PALETTE = 9;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_ENHMETAFILE = 14;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_OWNERDISPLAY = 128;
inline constexpr UINT CF_DSPBITMAP = 130;
inline constexpr UINT CF_DSPMETAFILEPICT = 131;
inline constexpr UINT CF_DSPENHMETAFILE = 142;

// False when another caller holds it open.
bool OpenClipboard();
bool CloseClipboard();
// Only while open.
bool EmptyClipboard();
bool SetClipboardData(UINT format, std::string data);
// The formats on the clipboard in the order they were put there: the one after `format` (0:
// the first); 0 at the end.
UINT EnumClipboardFormats(UINT format);
bool GetClipboardData(UINT format, std::string& data);
// The same name always gives the same number (letter case ignored).
UINT RegisterClipboardFormat(std::string_view name);
// The name of a registered format; empty for standard ones.
std::string GetClipboardFormatName(UINT format);

}  // namespace win
