/*
 * Builds the button pictures in memory. Bitmap24 writes a complete 16 by 16, 24-bit .bmp from a
 * colour function, and LoadButtonBitmap picks the shape and colours by bitmap number.
 * CButtonPicture offers such bytes as Type, Width, Height and Bitmap properties.
 * PutFaceOnClipboard turns a face into the DIB and one-bit mask formats that PasteFace reads.
 * CClipBack saves the clipboard before this and puts it back afterwards.
 */
#include "addin/host/buttonpicture.h"

#include <cstring>

namespace {

constexpr int kSize = 16;
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

// Bytes are written little-endian, as the .bmp headers need: Put16(out, 0x0102) appends 0x02, then
// 0x01.
void Put16(std::string& out, std::uint16_t v) { out.append({char(v & 0xFF), char(v >> 8)}); }
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
std::uint32_t Get32(const std::string& in, std::size_t at) {
  std::uint32_t v = 0;
  // Reads from the highest byte down, so the result is the little-endian value stored at `at`.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// The 40-byte info header used by both faces and masks. `colours` is the palette size: 0 for 24
// bits, 2 for the mask.
std::string InfoHeader(int bits, std::uint32_t imageBytes, std::uint32_t colours) {
  std::string h;
  Put32(h, kInfoHeader);
  Put32(h, kSize);
  Put32(h, kSize);
  Put16(h, 1);
  Put16(h, static_cast<std::uint16_t>(bits));
  Put32(h, 0);  // uncompressed
  Put32(h, imageBytes);
  Put32(h, 2835);
  Put32(h, 2835);
  Put32(h, colours);
  Put32(h, 0);
  return h;
}

// A .bmp of 16 by 16 pixels, 24 bits, bottom-up rows; `colour(x, y)` from the top-left.
template <class Colour>
std::string Bitmap24(Colour colour) {
  // Each row is 48 bytes, already a multiple of 4, so no padding is written. The whole file is 14
  // + 40 + 768 = 822 bytes.
  const std::uint32_t image = kSize * kSize * 3;
  std::string bmp = "BM";
  Put32(bmp, static_cast<std::uint32_t>(kFileHeader + kInfoHeader + image));
  Put32(bmp, 0);
  Put32(bmp, kFileHeader + kInfoHeader);
  bmp += InfoHeader(24, image, 0);
  for (int y = kSize - 1; y >= 0; --y)
    for (int x = 0; x < kSize; ++x) {
      const std::uint32_t rgb = colour(x, y);
      // Each pixel is stored blue, green, red: 0x1F4E9A is written as 0x9A, 0x4E, 0x1F.
      bmp.push_back(char(rgb & 0xFF));
      bmp.push_back(char((rgb >> 8) & 0xFF));
      bmp.push_back(char((rgb >> 16) & 0xFF));
    }
  return bmp;
}

constexpr std::uint32_t kBackground = 0xC0C0C0;  // the transparent colour: the top-left pixel's

// A pen over a line (send), two arrows (sync); masks black where the face shows.
bool SendShape(int x, int y) { return (x + y >= 12 && x + y <= 15 && x >= 4) || (y == 14 && x >= 2 && x <= 13); }
// Two horizontal strokes, at y = 4 and y = 11, each with an arrowhead. The upper head sits at x =
// 10 for y = 2 and at x = 12 for y = 4; the lower head is mirrored at the left, at x = 3 for y =
// 11.
bool SyncShape(int x, int y) {
  return ((y == 4 || y == 11) && x >= 3 && x <= 12) || (y >= 2 && y <= 6 && x == 12 - (y > 4 ? y - 4 : 4 - y)) ||
         (y >= 9 && y <= 13 && x == 3 + (y > 11 ? y - 11 : 11 - y));
}

}  // namespace

std::string LoadButtonBitmap(int id) {
  switch (id) {
    case bitmaps::kSendFace:
      return Bitmap24([](int x, int y) { return SendShape(x, y) ? 0x1F4E9A : kBackground; });
    case bitmaps::kSendMask:
      return Bitmap24([](int x, int y) { return SendShape(x, y) ? 0x000000 : 0xFFFFFF; });
    case bitmaps::kSyncFace:
      return Bitmap24([](int x, int y) { return SyncShape(x, y) ? 0x2E7D32 : kBackground; });
    case bitmaps::kSyncMask:
      return Bitmap24([](int x, int y) { return SyncShape(x, y) ? 0x000000 : 0xFFFFFF; });
    default:
      return {};
  }
}

CButtonPicture::CButtonPicture(int bitmapId) : CButtonPicture(LoadButtonBitmap(bitmapId), kSize, kSize) {}

CButtonPicture::CButtonPicture(std::string bitmap, int width, int height)
    : bitmap_(std::move(bitmap)), width_(width), height_(height) {
  // The lambdas capture this, so each property answers with this object's own members.
  Property("Type", [] { return 1; });  // a bitmap
  Property("Width", [this] { return width_; });
  Property("Height", [this] { return height_; });
  Property("Bitmap", [this] { return bitmap_; });
}

CClipBack::CClipBack() {
  if (!win::OpenClipboard()) return;
  for (win::UINT f = win::EnumClipboardFormats(0); f != 0; f = win::EnumClipboardFormats(f)) {
    // Handles of bitmaps and palettes, owner-drawn data and private formats cannot be copied.
    if (f == win::CF_BITMAP || f == win::CF_METAFILEPICT || f == win::CF_PALETTE || f == win::CF_OWNERDISPLAY ||
        f == win::CF_DSPBITMAP || f == win::CF_DSPMETAFILEPICT || (f >= 512 && f <= 767))
      continue;
    // Standard formats (14 and below) keep their number. Registered formats are kept by name,
    // because Restore registers them again.
    Entry entry{f, f > 14 ? win::GetClipboardFormatName(f) : std::string(), {}};
    if (win::GetClipboardData(f, entry.data)) entries_.push_back(std::move(entry));
  }
  win::CloseClipboard();
}

CClipBack::~CClipBack() { Restore(); }

bool CClipBack::Restore() {
  if (restored_) return true;
  // When the clipboard cannot be opened, restored_ stays false, so the destructor tries once more.
  if (!win::OpenClipboard()) return false;
  win::EmptyClipboard();
  for (Entry& e : entries_)
    win::SetClipboardData(e.name.empty() ? e.format : win::RegisterClipboardFormat(e.name), std::move(e.data));
  win::CloseClipboard();
  entries_.clear();
  restored_ = true;
  return true;
}

bool PutFaceOnClipboard(const std::string& face) {
  // A buffer shorter than a full 822-byte face is refused; this also covers the empty result for
  // an unknown bitmap number.
  if (face.size() < kFileHeader + kInfoHeader + kSize * kSize * 3) return false;
  const std::string dib = face.substr(kFileHeader);
  // The mask: one bit a pixel, rows of 4 bytes, bottom-up; set (clear) where the face has the
  // top-left pixel's colour.
  const std::size_t pixels = Get32(face, 10);
  auto at = [&](int x, int row) { return pixels + (static_cast<std::size_t>(row) * kSize + x) * 3; };
  // Row numbers follow the file's bottom-up order, so the top-left pixel is column 0 of the last
  // stored row.
  const std::size_t topLeft = at(0, kSize - 1);
  std::string mask = InfoHeader(1, kSize * 4, 2);
  // Palette entry 0 is black and entry 1 is white, so a set bit shows white.
  Put32(mask, 0x000000);
  Put32(mask, 0xFFFFFF);
  for (int row = 0; row < kSize; ++row) {
    std::uint8_t bits[4] = {0, 0, 0, 0};
    for (int x = 0; x < kSize; ++x)
      if (std::memcmp(&face[at(x, row)], &face[topLeft], 3) == 0) bits[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    mask.append(reinterpret_cast<const char*>(bits), 4);
  }
  if (!win::OpenClipboard()) return false;
  // The face goes on twice, as CF_DIB and under the registered face name. The first failure stops
  // the chain, but the clipboard is still closed.
  const bool ok = win::EmptyClipboard() && win::SetClipboardData(win::CF_DIB, dib) &&
                  win::SetClipboardData(win::RegisterClipboardFormat("Toolbar Button Face"), dib) &&
                  win::SetClipboardData(win::RegisterClipboardFormat("Toolbar Button Mask"), mask);
  win::CloseClipboard();
  return ok;
}
