// The remembered e-mail address and password: one scrambled binary value "Credentials" in the
// settings key, the UTF-16 text "e-mail<TAB>password" zero-padded and Blowfish-encrypted.
#include "foundation/credentials.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/blowfish.h"
#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/settingnames.h"
#include "platform/win/folders.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"

namespace {

// Room for 128 UTF-16 characters; reading accepts twice that, as older values may be longer.
constexpr std::size_t kStoreBytes = 256;
constexpr std::size_t kReadBytes = 512;

// Rounds up to a multiple of 8, Blowfish's block size: 5 UTF-16 units are 10 bytes, and (10 + 7) &
// ~7 gives 16.
constexpr std::size_t RoundUp8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// The built-in scrambling key, put together at run time so that it does not sit in the binary
// as one readable string.
std::array<std::uint8_t, 8> BuiltInKey() {
  // Each key byte is its seed byte XORed with a running byte, stepped as mix * 29 + 11 (mod 256)
  // before each use, so every run derives the same key.
  constexpr std::uint8_t kSeed[8] = {0x3d, 0x91, 0x5a, 0xc4, 0x27, 0xe8, 0x6b, 0x0f};
  std::array<std::uint8_t, 8> key{};
  std::uint8_t mix = 0xa7;
  for (std::size_t i = 0; i < key.size(); ++i) {
    mix = static_cast<std::uint8_t>(mix * 29 + 11);
    key[i] = static_cast<std::uint8_t>(kSeed[i] ^ mix);
  }
  return key;
}

// The configuration object's scrambler, keyed on first use.
const CBlowfish& Keyed(std::unique_ptr<CBlowfish>& scrambler, const std::string& keySource) {
  // Keying happens once per configuration object: a non-empty key source is used as the key bytes
  // as they stand, otherwise the built-in key.
  if (!scrambler) {
    scrambler = std::make_unique<CBlowfish>();
    if (keySource.empty()) {
      const auto key = BuiltInKey();
      scrambler->SetKey(key.data(), key.size());
    } else {
      scrambler->SetKey(keySource.data(), keySource.size());
    }
  }
  return *scrambler;
}

}  // namespace

HRESULT CConfig::Scramble(const CCredentials& record, std::vector<std::uint8_t>& out) {
  // Unscramble splits at the first tab, so everything after it becomes the password.
  const std::u16string text = win::Utf8ToUtf16(record.email + "\t" + record.password);
  // Counts UTF-16 units, not characters: 128 units (256 bytes) is the limit, so e-mail 100 + tab +
  // password 27 = 128 passes and one unit more fails.
  if (text.size() * 2 > kStoreBytes) {
    DiagLog().Error("CConfig::SetCredentials: the credentials are too long to be stored");
    return E_INVALIDARG;
  }
  // Zero-initialised, so the bytes after the text and the padding up to the 8-byte boundary are
  // zero, which ends the text when it is read back.
  std::array<std::uint8_t, kStoreBytes> buffer{};
  for (std::size_t i = 0; i < text.size(); ++i) {  // little-endian, as the value was always kept
    buffer[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  // Only the rounded length is encrypted and stored: "a@b<TAB>pw" is 6 units, 12 bytes, stored as
  // 16.
  const std::size_t length = RoundUp8(text.size() * 2);
  Keyed(scrambler_, keySource_).Encrypt(buffer.data(), buffer.data(), length);
  out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
  // Clears the plaintext copy on the stack before returning.
  std::fill(buffer.begin(), buffer.end(), 0);
  return S_OK;
}

HRESULT CConfig::Unscramble(std::vector<std::uint8_t> stored, CCredentials& record) {
  // Longer values are cut to kReadBytes, so the decrypted bytes always fit in plain with two zero
  // bytes to spare.
  stored.resize(std::min(stored.size(), kReadBytes));
  // Two zero bytes beyond the largest value terminate the text whatever was stored.
  std::array<std::uint8_t, kReadBytes + 2> plain{};
  Keyed(scrambler_, keySource_).Decrypt(stored.data(), plain.data(), stored.size());
  std::u16string text;
  // Reads little-endian pairs up to the first zero unit; a full 512-byte value has no zero of its
  // own and stops at the two extra zero bytes.
  for (std::size_t i = 0; i + 1 < plain.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(plain[i] | (plain[i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  std::fill(plain.begin(), plain.end(), 0);
  std::fill(stored.begin(), stored.end(), 0);
  const std::string narrow = win::Utf16ToUtf8(text);
  const auto tab = narrow.find('\t');
  // Without a tab the decrypted text is not an e-mail/password pair; the record is left as it was.
  if (tab == std::string::npos) {
    DiagLog().Error("CConfig::GetCredentials: the stored value is not readable");
    return E_FAIL;
  }
  record.email = narrow.substr(0, tab);
  record.password = narrow.substr(tab + 1);
  return S_OK;
}

HRESULT CConfig::SetCredentials(const CCredentials& record) {
  DiagLog().Comment("CConfig::SetCredentials");
  std::vector<std::uint8_t> scrambled;
  if (const HRESULT hr = Scramble(record, scrambled); FAILED(hr)) return hr;
  // The scrambled bytes are cleared whatever the write's result.
  const HRESULT hr = SetKey(setting::Credentials, scrambled.data(), scrambled.size());
  std::fill(scrambled.begin(), scrambled.end(), 0);
  return hr;
}

HRESULT CConfig::GetCredentials(CCredentials& record) {
  DiagLog().Comment("CConfig::GetCredentials");
  win::RegKey key;
  std::vector<std::uint8_t> stored;
  // Read straight from the registry, not through GetKey, so the defaults file can never supply
  // credentials.
  LONG err = win::RegKey::Open(win::Hive::CurrentUser, KeyPath(), key);
  if (err == ERROR_SUCCESS) err = key.QueryBinary(setting::Credentials, stored);
  // A missing key or value comes back as the registry's own error, turned into an HRESULT.
  if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
  return Unscramble(std::move(stored), record);
}

HRESULT CConfig::HandOverCredentials(const CCredentials& record, std::string& path) {
  std::vector<std::uint8_t> scrambled;
  if (const HRESULT hr = Scramble(record, scrambled); FAILED(hr)) return hr;
  std::string made;
  if (const LONG err = win::GetTempFileName(win::PrivateTempFolder(), "ATc", made); err != ERROR_SUCCESS)
    return HRESULT_FROM_WIN32(err);
  const int fd = win::CreatePrivateFile(made);
  // A short write counts as failure; the path is handed out only when both the write and the close
  // succeed, and otherwise the file is removed.
  const bool written = fd >= 0 && ::write(fd, scrambled.data(), scrambled.size()) == static_cast<ssize_t>(scrambled.size());
  const bool closed = fd >= 0 && ::close(fd) == 0;
  std::fill(scrambled.begin(), scrambled.end(), 0);
  if (!written || !closed) {
    ::unlink(made.c_str());
    return E_FAIL;
  }
  path = made;
  return S_OK;
}

HRESULT CConfig::TakeOverCredentials(const std::string& path, CCredentials& record) {
  // O_NOFOLLOW refuses a symbolic link at the path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Read once, gone at once: the file is for this run only.
  ::unlink(path.c_str());
  // Unlinked before the open's result is checked, so even a file that cannot be opened is removed.
  if (fd < 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  std::vector<std::uint8_t> stored(kReadBytes);
  // A single read of at most 512 bytes; an empty file gives E_FAIL.
  const ssize_t n = ::read(fd, stored.data(), stored.size());
  ::close(fd);
  if (n <= 0) return E_FAIL;
  stored.resize(static_cast<std::size_t>(n));
  return Unscramble(std::move(stored), record);
}
