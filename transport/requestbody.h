#pragma once
// A request body that is put together while it is sent: texts held in memory, files copied as
// they are, and files Base64-encoded on the way (lines of 64 characters and a line feed, as the
// file coder writes them). Nothing is written to disk first, and the encoding of a document
// overlaps its transfer. The size is known before the first byte goes (HTTP announces it), so
// each file is opened and measured when it is added and read from that same open file later: a
// file renamed meanwhile still sends, and a file that shrinks fails the read instead of sending
// less than was announced.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/hresult.h"

class CRequestBody {
 public:
  CRequestBody();
  ~CRequestBody();
  CRequestBody(const CRequestBody&) = delete;
  CRequestBody& operator=(const CRequestBody&) = delete;

  // Appends text (joined to the text before it when that was text too).
  void AddText(std::string_view text);
  // Appends the file's bytes as they are. S_OK, or the open failure (the file is not added).
  HRESULT AddFile(const std::string& path);
  // Appends the file's bytes Base64-encoded in lines. S_OK, or the open failure.
  HRESULT AddEncodedFile(const std::string& path);

  // The bytes of the whole body.
  unsigned long long Size() const { return size_; }
  // Fills `buffer` with up to `capacity` further bytes; 0 at the end or after a failure.
  std::size_t Read(char* buffer, std::size_t capacity);
  // A file could not be read as measured; Error() names it.
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // Back to the first byte (the same request is sent again).
  void Rewind();

 private:
  struct Piece;
  bool Refill(Piece& piece);

  std::vector<std::unique_ptr<Piece>> pieces_;
  unsigned long long size_ = 0;
  std::size_t current_ = 0;
  std::string error_;
  // Encoded text waiting to be read.
  std::vector<char> staged_;
  std::size_t stagedPos_ = 0, stagedEnd_ = 0;
  std::vector<unsigned char> raw_;
};
