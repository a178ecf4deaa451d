#pragma once
// A command button's image: its bitmaps (the face and its mask, by resource number), as a
// picture object that Office controls take as Picture and Mask, and as the clipboard formats
// that PasteFace reads; and a saved copy of the clipboard that puts the user's contents back.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/dispatchobject.h"
#include "platform/win/clipboard.h"

// The button bitmaps: 16 by 16 pixels, 24 bits (faces) or black and white (masks).
namespace bitmaps {
inline constexpr int kSendFace = 10012;
inline constexpr int kSendMask = 10014;
inline constexpr int kSyncFace = 10019;
inline constexpr int kSyncMask = 10020;
}  // namespace bitmaps

// The bitmap resource as a .bmp file's bytes; empty for an unknown number.
std::string LoadButtonBitmap(int id);

// A bitmap picture: Type 1, its Width and Height (in pixels), and the bitmap itself.
class CButtonPicture : public com::DispatchObject {
 public:
  explicit CButtonPicture(int bitmapId);
  // A picture of any bitmap (a .bmp file's bytes) and size.
  CButtonPicture(std::string bitmap, int width, int height);
  bool Valid() const { return !bitmap_.empty(); }
  const std::string& Bitmap() const { return bitmap_; }

 private:
  std::string bitmap_;
  int width_, height_;
};

// Everything on the clipboard but the formats that cannot be copied as bytes (bitmap and
// palette handles, owner-drawn and private ones), restored by Restore or at the end of the
// object's life, whichever comes first.
class CClipBack {
 public:
  CClipBack();
  ~CClipBack();
  CClipBack(const CClipBack&) = delete;
  CClipBack& operator=(const CClipBack&) = delete;
  // Empties the clipboard and puts the saved entries back in their order.
  bool Restore();

 private:
  struct Entry {
    win::UINT format;
    std::string name;  // registered formats (above 14): re-registered by name
    std::string data;
  };
  std::vector<Entry> entries_;
  bool restored_ = false;
};

// What PasteFace takes from the clipboard: the face as a device-independent bitmap (also under
// "Toolbar Button Face") and a one-bit mask in which the face's top-left colour is clear.
bool PutFaceOnClipboard(const std::string& faceBitmap);
