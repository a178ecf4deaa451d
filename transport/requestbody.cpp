/*
 * Serves a body made of text, raw-file and encoded-file pieces through Read, which fills the
 * caller's buffer from the pieces in order. Text is copied from memory, and a raw file is read
 * with pread at the piece's own offset. An encoded file is read in whole kBase64LineBytes groups
 * that are encoded straight into the buffer. When not even one line fits, a chunk is encoded into
 * staged_ and handed out over later calls instead. The first failed file read sets error_, which
 * stops this Read and every later one until Rewind.
 */
#include "transport/requestbody.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/base64.h"

namespace {

// Source bytes encoded at a time: 16384 lines of 48 bytes (about a megabyte of text).
constexpr std::size_t kChunk = kBase64LineBytes * 16384;
// Read turns its room into whole lines: 1000 free bytes hold 1000 / 65 = 15 lines, so 15 *
// kBase64LineBytes source bytes are encoded.
constexpr std::size_t kLineText = 65;  // 64 characters and a line feed

}  // namespace

struct CRequestBody::Piece {
  enum class Kind { Text, File, Encoded };
  Kind kind = Kind::Text;
  std::string text;  // Text: the bytes; File, Encoded: the path, for messages
  int fd = -1;
  unsigned long long sourceSize = 0;  // File, Encoded: the bytes measured when added
  unsigned long long done = 0;        // source bytes (or text bytes) consumed so far

  ~Piece() {
    if (fd >= 0) ::close(fd);
  }
  // For an encoded piece, done and Left count source bytes, not encoded characters.
  unsigned long long Left() const { return (kind == Kind::Text ? text.size() : sourceSize) - done; }
};

CRequestBody::CRequestBody() = default;
CRequestBody::~CRequestBody() = default;

void CRequestBody::AddText(std::string_view text) {
  if (text.empty()) return;
  // Text that follows text is joined into the same piece, and empty text adds no piece at all.
  if (pieces_.empty() || pieces_.back()->kind != Piece::Kind::Text) pieces_.push_back(std::make_unique<Piece>());
  pieces_.back()->text.append(text);
  size_ += text.size();
}

HRESULT CRequestBody::AddFile(const std::string& path) {
  auto piece = std::make_unique<Piece>();
  piece->kind = Piece::Kind::File;
  piece->text = path;
  piece->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // On failure the unique_ptr discards the piece, and its destructor closes any descriptor that
  // was opened.
  if (piece->fd < 0 || ::fstat(piece->fd, &st) != 0) return HrFromErrno(errno, ERROR_ACCESS_DENIED);
  // Only regular files are accepted, because size_ is taken from st_size before any byte is read.
  if (!S_ISREG(st.st_mode)) return E_INVALIDARG;
  piece->sourceSize = static_cast<unsigned long long>(st.st_size);
  size_ += piece->sourceSize;
  pieces_.push_back(std::move(piece));
  return S_OK;
}

HRESULT CRequestBody::AddEncodedFile(const std::string& path) {
  if (const HRESULT hr = AddFile(path); FAILED(hr)) return hr;
  Piece& piece = *pieces_.back();
  piece.kind = Piece::Kind::Encoded;
  // AddFile already added the raw size, so adding the difference leaves size_ holding the encoded
  // length.
  size_ += EncodedLinesSize(piece.sourceSize) - piece.sourceSize;
  return S_OK;
}

void CRequestBody::Rewind() {
  // The files stay open, so sending again rereads the same measured files from offset 0.
  for (auto& piece : pieces_) piece->done = 0;
  current_ = 0;
  stagedPos_ = stagedEnd_ = 0;
  error_.clear();
}

namespace {

// Reads exactly `n` bytes at `offset`; false when the file ends sooner or cannot be read.
bool ReadAt(int fd, unsigned char* into, std::size_t n, unsigned long long offset, std::string& why) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, into, n, static_cast<off_t>(offset));
    // An interrupted read is retried; a zero return means the file ended before the measured size.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      why = got == 0 ? "it became shorter while it was being sent" : std::strerror(errno);
      return false;
    }
    into += got;
    offset += static_cast<unsigned long long>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

// Encodes the next chunk of the piece into the staging buffer.
bool CRequestBody::Refill(Piece& piece) {
  const std::size_t take = static_cast<std::size_t>(std::min<unsigned long long>(piece.Left(), kChunk));
  raw_.resize(std::max(raw_.size(), take));
  staged_.resize(std::max<std::size_t>(staged_.size(), EncodedLinesSize(take)));
  std::string why;
  if (!ReadAt(piece.fd, raw_.data(), take, piece.done, why)) {
    error_ = "The file '" + piece.text + "' cannot be sent: " + why + ".";
    return false;
  }
  // done moves forward by the whole chunk at once; Read hands out the staged text before it looks
  // at Left again.
  piece.done += take;
  stagedPos_ = 0;
  stagedEnd_ = static_cast<std::size_t>(EncodeLines(raw_.data(), take, staged_.data()) - staged_.data());
  return true;
}

std::size_t CRequestBody::Read(char* buffer, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity && current_ < pieces_.size() && error_.empty()) {
    Piece& piece = *pieces_[current_];
    const std::size_t room = capacity - filled;
    // Staged text comes first, because its source bytes are already counted in done.
    if (stagedPos_ < stagedEnd_) {
      const std::size_t n = std::min(room, stagedEnd_ - stagedPos_);
      std::memcpy(buffer + filled, staged_.data() + stagedPos_, n);
      stagedPos_ += n;
      filled += n;
      continue;
    }
    if (piece.Left() == 0) {
      ++current_;
      continue;
    }
    if (piece.kind == Piece::Kind::Text) {
      const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(room, piece.Left()));
      std::memcpy(buffer + filled, piece.text.data() + piece.done, n);
      piece.done += n;
      filled += n;
    } else if (piece.kind == Piece::Kind::File) {
      const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(room, piece.Left()));
      std::string why;
      if (!ReadAt(piece.fd, reinterpret_cast<unsigned char*>(buffer + filled), n, piece.done, why)) {
        error_ = "The file '" + piece.text + "' cannot be sent: " + why + ".";
        // The bytes filled so far are still returned; later calls return 0, because error_ is now
        // set.
        break;
      }
      piece.done += n;
      filled += n;
    } else {
      // Whole lines straight into the caller's buffer when they fit; the rest through staging.
      std::size_t take = std::min<std::size_t>(room / kLineText * kBase64LineBytes, kChunk);
      // When the rest of the piece fits, all of it is taken, including a final partial line.
      if (piece.Left() <= take) take = static_cast<std::size_t>(piece.Left());
      // Take is zero when fewer than kLineText bytes are free. The next chunk then goes through
      // staging, and its first bytes are copied on the next pass.
      if (take == 0) {
        if (!Refill(piece)) break;
        continue;
      }
      raw_.resize(std::max(raw_.size(), take));
      std::string why;
      if (!ReadAt(piece.fd, raw_.data(), take, piece.done, why)) {
        error_ = "The file '" + piece.text + "' cannot be sent: " + why + ".";
        break;
      }
      piece.done += take;
      // EncodeLines returns the end of what it wrote, so the difference is the number of
      // characters added.
      filled += static_cast<std::size_t>(EncodeLines(raw_.data(), take, buffer + filled) - (buffer + filled));
    }
  }
  return filled;
}
