#pragma once
// Base64 with the standard alphabet and padding (as in MIME). Documents travel to and from the
// service as Base64 text, so the file coder streams: its memory stays flat whatever the size.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The decoded bytes, readable as bytes or as zero-terminated text.
class DecodedBytes {
 public:
  explicit DecodedBytes(const unsigned char* bytes) : bytes_(bytes) {}
  operator const unsigned char*() const { return bytes_; }
  operator const char*() const { return reinterpret_cast<const char*>(bytes_); }
  operator const void*() const { return bytes_; }
  unsigned char operator[](size_t i) const { return bytes_[i]; }

 private:
  const unsigned char* bytes_;
};

// Documents travel as lines of 64 characters, each ending in a line feed (48 bytes a line; the
// last line shorter). EncodeLines writes `n` bytes so; `n` must be a multiple of 48 unless it
// holds the source's end. It returns the end of the output, which needs EncodedLinesSize(n).
char* EncodeLines(const unsigned char* in, std::size_t n, char* out);
constexpr std::size_t kBase64LineBytes = 48;
constexpr unsigned long long EncodedLinesSize(unsigned long long n) {
  const unsigned long long chars = (n + 2) / 3 * 4;
  return chars + (chars + 63) / 64;
}

class Base64Coder {
 public:
  Base64Coder() = default;
  virtual ~Base64Coder();
  Base64Coder(const Base64Coder&) = delete;
  Base64Coder& operator=(const Base64Coder&) = delete;

  // The text's bytes, without a terminator. The result is GetEncoded, GetEncodedLength long.
  virtual void Encode(const std::string& text);
  virtual void Encode(const void* bytes, size_t length);
  // White space (bytes 7 to 13 and 32) is left out; so is anything outside the alphabet.
  // The result is GetDecoded, GetDecodedLength long.
  virtual void Decode(const std::string& text);
  virtual void Decode(const void* bytes, size_t length);
  // Both outputs are zero-terminated, so text can be read without the length.
  virtual DecodedBytes GetDecoded() const;
  virtual const char* GetEncoded() const;

  size_t GetDecodedLength() const { return decodedLength_; }
  size_t GetEncodedLength() const { return encodedLength_; }

 protected:
  // Grow to `size` rounded up to the next multiple of 4096 above it; the contents are zero
  // afterwards. Throw std::bad_alloc when memory runs out.
  virtual void AllocEncode(size_t size);
  virtual void AllocDecode(size_t size);
  // Copies the input of a decode into the encoded buffer, leaving out white space and
  // characters outside the alphabet.
  virtual void SetEncodeBuffer(const unsigned char* bytes, size_t length);
  // Copies the input of an encode into the decoded buffer.
  virtual void SetDecodeBuffer(const unsigned char* bytes, size_t length);

  std::unique_ptr<unsigned char[]> decoded_;
  std::unique_ptr<char[]> encoded_;
  size_t decodedCapacity_ = 0;
  size_t encodedCapacity_ = 0;
  size_t decodedLength_ = 0;
  size_t encodedLength_ = 0;
};

// The widest vector instructions the stream decoder may use where the processor has them (all
// by default); narrower ones let one machine try every road.
enum class Base64Vectors { None, Avx2, Avx512Vbmi };
void LimitBase64Vectors(Base64Vectors widest);

// Base64 text decoded as it comes, in pieces of any size (a document read out of an answer while
// it arrives). Strict: a character outside the alphabet, "=" and white space fails it.
class Base64Stream {
 public:
  Base64Stream();
  ~Base64Stream();
  Base64Stream(const Base64Stream&) = delete;
  Base64Stream& operator=(const Base64Stream&) = delete;

  // Decodes `text` into `out`, which has room for (text.size() + 3) / 4 * 3 bytes (groups may
  // straddle pieces); the number of bytes written, or -1 when `text` holds a character that is
  // not Base64.
  long long Decode(std::string_view text, unsigned char* out);
  // The bytes of an unpadded last group (at most 2) into `out`; their number.
  long long Finish(unsigned char* out);

 private:
  class Decoder;
  std::unique_ptr<Decoder> decoder_;
};

class File64Coder : public Base64Coder {
 public:
  File64Coder() = default;
  ~File64Coder() override;

  // Writes the source as lines of 64 characters (the last one shorter), each ending in a line
  // feed; an empty source gives an empty target. True on success.
  bool EncodeFile(const std::string& source, const std::string& target);
  // Accepts line-broken text of any line length (LF or CRLF) as well as one long line.
  // The target is created (or replaced) with mode 0600 and removed again when decoding fails.
  // A character outside the alphabet is passed over (Base64Stream is the strict reading).
  bool DecodeFile(const std::string& source, const std::string& target);
};
