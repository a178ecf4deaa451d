#include "foundation/base64.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/diaglog.h"
#include "foundation/fileptr.h"
#include "foundation/guard.h"
#include "foundation/tempfile.h"
#include "platform/win/folders.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: half the lookups of a per-character table.
constexpr auto kPairs = [] {
  std::array<std::array<char, 2>, 4096> t{};
  for (size_t i = 0; i < t.size(); ++i) t[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return t;
}();

constexpr std::uint8_t kPad = 64;
constexpr std::uint8_t kSpace = 0xFE;
constexpr std::uint8_t kInvalid = 0xFF;

// Alphabet characters (also with the top bit set, as older mailers sent them) map to their
// value, "=" to kPad; bytes 7 to 13 and 32 are white space.
constexpr auto kDecode = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = i;
    t[static_cast<unsigned char>(kAlphabet[i]) | 0x80] = i;
  }
  t['='] = t['=' | 0x80] = kPad;
  for (int c = 7; c <= 13; ++c) t[c] = kSpace;
  t[' '] = kSpace;
  return t;
}();

constexpr size_t EncodedSize(size_t n) { return (n + 2) / 3 * 4; }

char* EncodeGroup(std::uint32_t v, char* out) {
  std::memcpy(out, kPairs[v >> 12].data(), 2);
  std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
  return out + 4;
}

#if defined(__x86_64__)
bool HasVbmi();
char* EncodeBlocksVbmi(const unsigned char*& in, const unsigned char* end, char* out);
#endif

// Encodes `n` bytes with padding; returns the end of the output.
char* EncodeBytes(const unsigned char* in, size_t n, char* out) {
#if defined(__x86_64__)
  if (n >= 48 && HasVbmi()) {
    const unsigned char* const end = in + n;
    out = EncodeBlocksVbmi(in, end, out);
    n = static_cast<size_t>(end - in);
  }
#endif
  size_t i = 0;
  for (; i + 3 <= n; i += 3)
    out = EncodeGroup(std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2], out);
  if (i < n) {
    const size_t rest = n - i;
    std::uint32_t v = std::uint32_t(in[i]) << 16;
    if (rest == 2) v |= std::uint32_t(in[i + 1]) << 8;
    out = EncodeGroup(v, out);
    out[-1] = '=';
    if (rest == 1) out[-2] = '=';
  }
  return out;
}

}  // namespace

char* EncodeLines(const unsigned char* in, size_t n, char* out) {
  for (size_t at = 0; at < n; at += kBase64LineBytes) {
    out = EncodeBytes(in + at, std::min(kBase64LineBytes, n - at), out);
    *out++ = '\n';
  }
  return out;
}

namespace {

std::atomic<Base64Vectors> widest{Base64Vectors::Avx512Vbmi};

// 32 characters at a time where the processor has AVX2: each byte is classed by its two nibbles
// (a character outside the plain alphabet stops the run, for the caller to judge), moved to its
// six bits, and four of them packed into three bytes. Returns where the run stopped; `out`
// advances by 24 bytes a block and needs 8 bytes of room beyond them.
#if defined(__x86_64__)
__attribute__((target("avx2"))) const unsigned char* DecodeBlocksAvx2(const unsigned char* in,
                                                                      const unsigned char* end,
                                                                      const std::uint16_t* pairs,
                                                                      unsigned char*& out) {
  const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What each class adds to a character to make its value: "/" (found apart), "+", digits,
  // capitals, small letters.
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                           -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  const __m256i twoSixes = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10,
                                         9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  while (end - in >= 32) {
    // A line's end where a block would start (lines of a whole number of blocks) is passed over
    // here, not in a block of its own.
    in += *in == '\n';
    if (end - in < 32) break;
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i lo = _mm256_and_si256(text, nibble);
    const __m256i classLo = _mm256_shuffle_epi8(lutLo, lo);
    const __m256i classHi = _mm256_shuffle_epi8(lutHi, hi);
    if (!_mm256_testz_si256(classLo, classHi)) {
      // A line's end after whole groups: the groups before it by pairs, the end passed over.
      // Anything else stops the run. (`end` leaves 16 bytes beyond: in[first + 1] is there.)
      const __m256i outside = _mm256_and_si256(classLo, classHi);
      const unsigned plain = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(outside, _mm256_setzero_si256())));
      const int first = __builtin_ctz(~plain);
      const int skip = in[first] == '\n' ? 1 : in[first] == '\r' && in[first + 1] == '\n' ? 2 : 0;
      if (skip == 0 || first % 4 != 0) break;
      for (int at = 0; at < first; at += 4) {
        std::uint16_t ab, cd;
        std::memcpy(&ab, in + at, 2);
        std::memcpy(&cd, in + at + 2, 2);
        const std::uint32_t v = std::uint32_t(pairs[ab]) << 12 | pairs[cd];
        out[0] = static_cast<unsigned char>(v >> 16);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v);
        out += 3;
      }
      in += first + skip;
      continue;
    }
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), hi));
    const __m256i values = _mm256_add_epi8(text, roll);
    const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, twoSixes), quads);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, order), gather);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    out += 24;
    in += 32;
  }
  return in;
}

// 64 characters at a time where the processor has AVX-512 VBMI: one byte permutation over a
// 128-entry table turns each character into its six bits (anything else gets the top bit), and a
// second one packs the 48 bytes. A line's end after whole groups stores the groups before it and
// is passed over, so lines of 64 take one step each. Returns where the run stopped; `end` leaves
// 16 bytes beyond it, and nothing is written beyond the bytes decoded.
// GCC 12's permutation intrinsic starts from an "undefined" vector, which its own warning takes
// for an uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) const unsigned char* DecodeBlocksVbmi(const unsigned char* in,
                                                                                              const unsigned char* end,
                                                                                              unsigned char*& out) {
  alignas(64) static const auto table = [] {
    std::array<std::uint8_t, 128> t{};
    for (std::size_t c = 0; c < t.size(); ++c) t[c] = kDecode[c] < 64 ? kDecode[c] : 0x80;
    return t;
  }();
  alignas(64) static const auto order = [] {
    std::array<std::uint8_t, 64> t{};
    for (std::size_t j = 0; j < 48; ++j) t[j] = static_cast<std::uint8_t>(j / 3 * 4 + 2 - j % 3);
    return t;
  }();
  const __m512i low = _mm512_load_si512(table.data());
  const __m512i high = _mm512_load_si512(table.data() + 64);
  const __m512i pack = _mm512_load_si512(order.data());
  const __m512i twoSixes = _mm512_set1_epi32(0x01400140);
  const __m512i quads = _mm512_set1_epi32(0x00011000);
  while (end - in >= 64) {
    in += *in == '\n';  // as in the AVX2 blocks
    if (end - in < 64) break;
    const __m512i text = _mm512_loadu_si512(in);
    const __m512i values = _mm512_permutex2var_epi8(low, text, high);
    const std::uint64_t outside = _mm512_movepi8_mask(_mm512_or_si512(text, values));
    const __m512i merged = _mm512_madd_epi16(_mm512_maddubs_epi16(values, twoSixes), quads);
    const __m512i packed = _mm512_permutexvar_epi8(pack, merged);
    if (outside == 0) {
      _mm512_mask_storeu_epi8(out, (std::uint64_t{1} << 48) - 1, packed);
      out += 48;
      in += 64;
      continue;
    }
    const int first = __builtin_ctzll(outside);
    const int skip = in[first] == '\n' ? 1 : in[first] == '\r' && in[first + 1] == '\n' ? 2 : 0;
    if (skip == 0 || first % 4 != 0) break;
    const int bytes = first / 4 * 3;
    _mm512_mask_storeu_epi8(out, (std::uint64_t{1} << bytes) - 1, packed);
    out += bytes;
    in += first + skip;
  }
  return in;
}

// 48 bytes into 64 characters a block where the processor has AVX-512 VBMI: each group's three
// bytes are laid out twice in a 32-bit lane, a multishift takes its four 6-bit fields, and a
// byte permutation over the alphabet (which reads the low six bits of each) makes them
// characters. Only whole blocks; `in` advances past them. Nothing is read beyond the 48 bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) char* EncodeBlocksVbmi(const unsigned char*& in,
                                                                               const unsigned char* end, char* out) {
  const __m512i spread = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                                           0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                                           0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  const __m512i fields = _mm512_set1_epi64(0x3036242a1016040a);
  const __m512i alphabet = _mm512_loadu_si512(kAlphabet);
  constexpr __mmask64 kBlock = (std::uint64_t{1} << 48) - 1;
  while (end - in >= 48) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(kBlock, in);
    const __m512i indices = _mm512_multishift_epi64_epi8(fields, _mm512_permutexvar_epi8(spread, bytes));
    _mm512_storeu_si512(out, _mm512_permutexvar_epi8(indices, alphabet));
    in += 48;
    out += 64;
  }
  return out;
}
#pragma GCC diagnostic pop

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has && widest.load(std::memory_order_relaxed) >= Base64Vectors::Avx2;
}

bool HasVbmi() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has && widest.load(std::memory_order_relaxed) >= Base64Vectors::Avx512Vbmi;
}
#endif

}  // namespace

void LimitBase64Vectors(Base64Vectors limit) { widest.store(limit, std::memory_order_relaxed); }

namespace {

// Two plain alphabet characters, as they lie in memory, to their 12 bits; anything else (padding,
// white space, a byte with the top bit set) to 0xFFFF.
const std::uint16_t* PairTable() {
  static const std::unique_ptr<std::uint16_t[]> table = [] {
    auto t = std::make_unique<std::uint16_t[]>(65536);
    for (unsigned i = 0; i < 65536; ++i) {
      unsigned char two[2];
      const std::uint16_t index = static_cast<std::uint16_t>(i);
      std::memcpy(two, &index, 2);
      const std::uint8_t a = kDecode[two[0]], b = kDecode[two[1]];
      t[i] = (two[0] | two[1]) & 0x80 || (a | b) & 0xC0 ? 0xFFFF : static_cast<std::uint16_t>(a << 6 | b);
    }
    return t;
  }();
  return table.get();
}

// Decodes a stream of characters in any number of pieces. Groups of four may straddle
// pieces and line breaks; a group with padding carries only the bytes of its characters
// before the first "=".
class StreamDecoder {
 public:
  // Writes at most (n + 3) / 4 * 3 bytes; returns the end of the output.
  unsigned char* Feed(const unsigned char* in, size_t n, unsigned char* out) {
    size_t i = 0;
    while (i < n) {
      if (have_ == 0) {
        // The common case: four alphabet characters in a row.
        for (; i + 4 <= n; i += 4) {
          const std::uint8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                             d = kDecode[in[i + 3]];
          if ((a | b | c | d) & 0xC0) break;
          const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | c << 6 | d;
          out[0] = static_cast<unsigned char>(v >> 16);
          out[1] = static_cast<unsigned char>(v >> 8);
          out[2] = static_cast<unsigned char>(v);
          out += 3;
        }
        if (i >= n) break;
      }
      const std::uint8_t t = kDecode[in[i++]];
      if (t > kPad) continue;  // white space, or not Base64 at all
      group_[have_++] = t;
      if (have_ == 4) out = Flush(out);
    }
    return out;
  }

  // As Feed, but nullptr at a character outside the alphabet, "=" and white space (also an
  // alphabet character with the top bit set): text that is not Base64 is refused, not skipped.
  unsigned char* FeedStrict(const unsigned char* in, size_t n, unsigned char* out) {
    size_t i = 0;
    while (i < n) {
      if (have_ == 0) {
        // Two characters a lookup: a pair outside the plain alphabet ends the fast run.
        const std::uint16_t* pairs = PairTable();
        while (i + 4 <= n) {
#if defined(__x86_64__)
          // Blocks of 64, else of 32 while there is room for their 8 spare bytes of output.
          if (n - i >= 80 && HasVbmi()) {
            const std::size_t before = i;
            i = static_cast<std::size_t>(DecodeBlocksVbmi(in + i, in + n - 16, out) - in);
            if (i != before) continue;
          }
          if (n - i >= 48 && HasAvx2()) {
            const std::size_t before = i;
            i = static_cast<std::size_t>(DecodeBlocksAvx2(in + i, in + n - 16, pairs, out) - in);
            if (i != before) continue;
          }
#endif
          std::uint16_t ab, cd;
          std::memcpy(&ab, in + i, 2);
          std::memcpy(&cd, in + i + 2, 2);
          const std::uint32_t p = pairs[ab], q = pairs[cd];
          if ((p | q) & 0xF000) {
            // A line's end between groups is passed over without leaving the fast run.
            if (in[i] != '\n' && in[i] != '\r') break;
            ++i;
            continue;
          }
          const std::uint32_t v = p << 12 | q;
          out[0] = static_cast<unsigned char>(v >> 16);
          out[1] = static_cast<unsigned char>(v >> 8);
          out[2] = static_cast<unsigned char>(v);
          out += 3;
          i += 4;
        }
        if (i >= n) break;
      }
      if (in[i] >= 0x80) return nullptr;
      const std::uint8_t t = kDecode[in[i++]];
      if (t == kInvalid) return nullptr;
      if (t == kSpace) continue;
      group_[have_++] = t;
      if (have_ == 4) out = Flush(out);
    }
    return out;
  }

  // An unpadded last group of two or three characters still carries one or two bytes.
  unsigned char* Finish(unsigned char* out) { return have_ ? Flush(out) : out; }

 private:
  unsigned char* Flush(unsigned char* out) {
    size_t chars = 0;
    while (chars < have_ && group_[chars] != kPad) ++chars;
    std::uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 6 | (k < chars ? group_[k] : 0);
    const unsigned char bytes[3] = {static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v)};
    const size_t count = chars < 2 ? 0 : chars - 1;
    std::memcpy(out, bytes, count);
    have_ = 0;
    return out + count;
  }

  std::uint8_t group_[4] = {};
  size_t have_ = 0;
};

// Grows to the next multiple of 4096 above `size`, so there is always room for a terminator,
// and leaves the buffer all zeros. Only the first `used` bytes can be non-zero beforehand.
template <class T>
void Reserve(std::unique_ptr<T[]>& buffer, size_t& capacity, size_t used, size_t size) {
  if (size > SIZE_MAX - 8192) throw std::bad_alloc();
  const size_t want = (size / 4096 + 1) * 4096;
  if (want > capacity) {
    buffer = std::make_unique<T[]>(want);
    capacity = want;
  } else {
    std::memset(buffer.get(), 0, std::min(used + 1, capacity));
  }
}

// The caller's input may be our own buffer (re-encoding what was just decoded into it...):
// keep a copy of it before the buffer is cleared or replaced.
template <class T>
const unsigned char* Detach(const void* bytes, size_t length, const std::unique_ptr<T[]>& buffer,
                            size_t capacity, std::vector<unsigned char>& copy) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  const auto* begin = reinterpret_cast<const unsigned char*>(buffer.get());
  const std::less_equal<const unsigned char*> le;
  if (length == 0 || !begin || !le(begin, p) || !le(p, begin + capacity)) return p;
  copy.assign(p, p + length);
  return copy.data();
}

constexpr unsigned char kNothing[1] = {0};

// Sizes of the file coder's pieces: whole lines of 48 bytes in, 65 characters out.
constexpr size_t kLineBytes = 48;
constexpr size_t kLinesPerPiece = 2048;
constexpr size_t kDecodePiece = 256 * 1024;

using File = FilePtr;

void LogFileError(const char* what, const std::string& path) {
  DiagLog().Error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

File OpenSource(const std::string& path) {
  File f(std::fopen(path.c_str(), "rbe"));
  if (!f) LogFileError("Cannot open", path);
  return f;
}

// Refuses a target that is the source itself: opening it would truncate the input.
bool SameFile(std::FILE* source, const std::string& target) {
  struct stat a, b;
  return ::fstat(fileno(source), &a) == 0 && ::stat(target.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The target is created (or replaced) with mode 0600; `partial` removes it again unless
// the caller releases it after a good close.
File CreateTarget(const std::string& path, TempFile& partial) {
  const int fd = win::CreatePrivateFile(path);
  if (fd < 0) {
    LogFileError("Cannot create", path);
    return nullptr;
  }
  partial = TempFile(path);
  File f(fdopen(fd, "wb"));
  if (!f) ::close(fd);
  return f;
}

size_t ReadPiece(std::FILE* f, unsigned char* buffer, size_t size, bool& failed) {
  const size_t n = std::fread(buffer, 1, size, f);
  failed = n < size && std::ferror(f);
  return n;
}

bool WritePiece(std::FILE* f, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, f) == size;
}

bool CloseTarget(File& f, TempFile& partial, const std::string& path) {
  if (std::fclose(f.release()) != 0) {
    LogFileError("Cannot write", path);
    return false;
  }
  partial.Release();
  return true;
}

}  // namespace

Base64Coder::~Base64Coder() = default;

void Base64Coder::AllocEncode(size_t size) {
  Reserve(encoded_, encodedCapacity_, encodedLength_, size);
  encodedLength_ = 0;
}

void Base64Coder::AllocDecode(size_t size) {
  Reserve(decoded_, decodedCapacity_, decodedLength_, size);
  decodedLength_ = 0;
}

void Base64Coder::SetDecodeBuffer(const unsigned char* bytes, size_t length) {
  AllocDecode(length);
  if (length) std::memcpy(decoded_.get(), bytes, length);
  decodedLength_ = length;
}

void Base64Coder::SetEncodeBuffer(const unsigned char* bytes, size_t length) {
  AllocEncode(length);
  size_t kept = 0;
  for (size_t i = 0; i < length; ++i)
    if (kDecode[bytes[i]] <= kPad) encoded_[kept++] = static_cast<char>(bytes[i]);
  encodedLength_ = kept;
}

void Base64Coder::Encode(const std::string& text) { Encode(text.data(), text.size()); }

void Base64Coder::Encode(const void* bytes, size_t length) {
  if (length > (SIZE_MAX - 8192) / 4 * 3) throw std::bad_alloc();
  std::vector<unsigned char> copy;
  SetDecodeBuffer(Detach(bytes, length, decoded_, decodedCapacity_, copy), length);
  AllocEncode(EncodedSize(length));
  encodedLength_ = static_cast<size_t>(EncodeBytes(decoded_.get(), length, encoded_.get()) - encoded_.get());
}

void Base64Coder::Decode(const std::string& text) { Decode(text.data(), text.size()); }

void Base64Coder::Decode(const void* bytes, size_t length) {
  std::vector<unsigned char> copy;
  SetEncodeBuffer(Detach(bytes, length, encoded_, encodedCapacity_, copy), length);
  AllocDecode(encodedLength_ / 4 * 3 + 3);
  StreamDecoder decoder;
  const auto* text = reinterpret_cast<const unsigned char*>(encoded_.get());
  unsigned char* end = decoder.Feed(text, encodedLength_, decoded_.get());
  end = decoder.Finish(end);
  decodedLength_ = static_cast<size_t>(end - decoded_.get());
}

DecodedBytes Base64Coder::GetDecoded() const {
  return DecodedBytes(decoded_ ? decoded_.get() : kNothing);
}

const char* Base64Coder::GetEncoded() const {
  return encoded_ ? encoded_.get() : reinterpret_cast<const char*>(kNothing);
}

File64Coder::~File64Coder() = default;

bool File64Coder::EncodeFile(const std::string& source, const std::string& target) {
  LogBlock block("File64Coder::EncodeFile");
  File in = OpenSource(source);
  if (!in || SameFile(in.get(), target)) return false;
  TempFile partial;
  File out = CreateTarget(target, partial);
  if (!out) return false;
  constexpr size_t kInSize = kLineBytes * kLinesPerPiece;
  constexpr size_t kOutSize = (EncodedSize(kLineBytes) + 1) * kLinesPerPiece;
  std::vector<unsigned char> bytes(kInSize);
  std::vector<char> text(kOutSize);
  for (;;) {
    bool failed = false;
    const size_t n = ReadPiece(in.get(), bytes.data(), kInSize, failed);
    if (failed) {
      LogFileError("Cannot read", source);
      return false;
    }
    if (n == 0) break;
    // Pieces hold whole lines, so the lines come out as if read 48 bytes at a time.
    char* end = EncodeLines(bytes.data(), n, text.data());
    if (!WritePiece(out.get(), text.data(), static_cast<size_t>(end - text.data()))) {
      LogFileError("Cannot write", target);
      return false;
    }
    if (n < kInSize) break;
  }
  return CloseTarget(out, partial, target);
}


class Base64Stream::Decoder : public StreamDecoder {};

Base64Stream::Base64Stream() : decoder_(std::make_unique<Decoder>()) {}
Base64Stream::~Base64Stream() = default;

long long Base64Stream::Decode(std::string_view text, unsigned char* out) {
  unsigned char* end = decoder_->FeedStrict(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
  return end ? end - out : -1;
}

long long Base64Stream::Finish(unsigned char* out) { return decoder_->Finish(out) - out; }

bool File64Coder::DecodeFile(const std::string& source, const std::string& target) {
  LogBlock block("File64Coder::DecodeFile");
  File in = OpenSource(source);
  if (!in || SameFile(in.get(), target)) return false;
  TempFile partial;
  File out = CreateTarget(target, partial);
  if (!out) return false;
  std::vector<unsigned char> text(kDecodePiece);
  std::vector<unsigned char> bytes(kDecodePiece / 4 * 3 + 3);
  StreamDecoder decoder;
  for (;;) {
    bool failed = false;
    const size_t n = ReadPiece(in.get(), text.data(), text.size(), failed);
    if (failed) {
      LogFileError("Cannot read", source);
      return false;
    }
    unsigned char* end = decoder.Feed(text.data(), n, bytes.data());
    if (n < text.size()) end = decoder.Finish(end);
    if (!WritePiece(out.get(), bytes.data(), static_cast<size_t>(end - bytes.data()))) {
      LogFileError("Cannot write", target);
      return false;
    }
    if (n < text.size()) break;
  }
  return CloseTarget(out, partial, target);
}
