// The remembered credentials: one scrambled binary value in the settings key.
#include "foundation/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/blowfish.h"
#include "foundation/config.h"
#include "platform/win/folders.h"
#include "platform/win/registry.h"
#include "platform/win/text.h"
#include "tests/support/testenv.h"

namespace {

// The per-user settings key whose "Credentials" binary value every test here reads or overwrites
// directly, without going through CConfig.
constexpr const char* kSettingsKey = "Software\\Attestra\\Attestra for Outlook";

// Reads the raw stored bytes straight from the registry so tests can check their size and content.
// A key that cannot be opened yields an empty vector.
std::vector<std::uint8_t> StoredValue() {
  win::RegKey key;
  std::vector<std::uint8_t> bytes;
  if (win::RegKey::Open(win::Hive::CurrentUser, kSettingsKey, key) == ERROR_SUCCESS)
    key.QueryBinary("Credentials", bytes);
  return bytes;
}

// Writes the bytes as the value and creates the key if needed, so a test can plant values CConfig
// never wrote. A failed ASSERT here only returns from this helper, not from the calling test.
void StoreRaw(const std::vector<std::uint8_t>& bytes) {
  win::RegKey key;
  ASSERT_EQ(win::RegKey::Create(win::Hive::CurrentUser, kSettingsKey, "", key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetBinary("Credentials", bytes.data(), bytes.size()), ERROR_SUCCESS);
}

// Builds a record with only the e-mail and password set; every other field keeps its default.
CCredentials Record(std::string email, std::string password) {
  CCredentials c;
  c.email = std::move(email);
  c.password = std::move(password);
  return c;
}

class CredentialsTest : public vlrtest::HomeTest {};

struct RoundTrip {
  const char* name;
  std::string email, password;
  size_t storedBytes;  // e-mail, tab and password in UTF-16, rounded up to 8
};

TEST_F(CredentialsTest, ReadsBackWhatWasStored) {
  const std::string longest = std::string(60, 'a') + "@example.com";  // 72 + 1 + 55 = 128
  // Worked sizes: "plain" is 15 + 1 + 6 = 22 UTF-16 units, which is 44 bytes padded to 48. "both
  // empty" is the tab alone, 2 bytes padded to 8. "one character each" is 3 units, 6 bytes padded
  // to 8.
  const std::vector<RoundTrip> cases = {
      {"plain", "ann@example.com", "secret", 48},
      {"tab in password", "ann@example.com", "se\tcr\tet", 48},
      {"both empty", "", "", 8},
      {"one character each", "a", "b", 8},
      {"non-ASCII", "jos\xC3\xA9@example.com", "p\xC3\xA4ss\xE2\x82\xAC", 48},
      {"exactly 128 characters", longest, std::string(55, 'p'), 256},
  };
  // Each case writes through one CConfig and reads through a fresh one, so the value must survive
  // in the registry and not just in object state.
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    CConfig config;
    EXPECT_EQ(config.SetCredentials(Record(c.email, c.password)), S_OK);
    EXPECT_EQ(StoredValue().size(), c.storedBytes);
    // The record is prefilled so a read that left the fields alone would fail. The "kept"
    // accountId shows GetCredentials only overwrites e-mail and password.
    CCredentials back = Record("old", "old");
    back.accountId = "kept";
    EXPECT_EQ(CConfig().GetCredentials(back), S_OK);
    EXPECT_EQ(back.email, c.email);
    EXPECT_EQ(back.password, c.password);
    EXPECT_EQ(back.accountId, "kept");
  }
}

TEST_F(CredentialsTest, StoredValueIsNotReadable) {
  CConfig().SetCredentials(Record("ann@example.com", "secret"));
  const std::vector<std::uint8_t> stored = StoredValue();
  const std::u16string text = win::Utf8ToUtf16("ann@example.com\tsecret");
  std::vector<std::uint8_t> plain;
  for (char16_t u : text) {
    plain.push_back(static_cast<std::uint8_t>(u & 0xFF));
    plain.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  ASSERT_EQ(stored.size(), 48u);
  // The first 44 bytes must differ from the UTF-16LE plaintext, and the first three plaintext
  // characters (6 bytes) must not appear anywhere in the value.
  EXPECT_NE(std::vector<std::uint8_t>(stored.begin(), stored.begin() + 44), plain);
  EXPECT_EQ(std::search(stored.begin(), stored.end(), plain.begin(), plain.begin() + 6), stored.end());
}

TEST_F(CredentialsTest, TooLongIsRefusedAndTheOldValueStays) {
  CConfig config;
  ASSERT_EQ(config.SetCredentials(Record("ann@example.com", "secret")), S_OK);
  const std::string email = std::string(60, 'a') + "@example.com";
  // 72 + 1 + 56 = 129 UTF-16 units, one past the 128 accepted in the round-trip case. The call is
  // refused, and the read below still finds the earlier value.
  EXPECT_EQ(config.SetCredentials(Record(email, std::string(56, 'p'))), E_INVALIDARG);
  CCredentials back;
  ASSERT_EQ(config.GetCredentials(back), S_OK);
  EXPECT_EQ(back.email, "ann@example.com");
}

TEST_F(CredentialsTest, NothingStoredGivesTheRegistryError) {
  CCredentials back = Record("keep", "me");
  // With no value stored, the Win32 not-found code comes back wrapped as an HRESULT and the record
  // is left untouched.
  EXPECT_EQ(CConfig().GetCredentials(back), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(back.email, "keep");
  EXPECT_EQ(back.password, "me");
}

// A configuration whose scrambler takes the key from its key source, so that a test can write
// values of its own under a known key.
class KeyedConfig : public CConfig {
 public:
  explicit KeyedConfig(std::string key) { keySource_ = std::move(key); }
};

// Builds a stored value by hand: UTF-16LE units zero-padded to a multiple of 8 and encrypted in
// place with CBlowfish under the given key. For example, "a\tb" is 3 units, 6 bytes, padded to 8.
std::vector<std::uint8_t> Scrambled(const std::string& key, const std::string& text) {
  const std::u16string units = win::Utf8ToUtf16(text);
  std::vector<std::uint8_t> bytes((units.size() * 2 + 7) / 8 * 8, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
  }
  CBlowfish cipher;
  cipher.SetKey(key.data(), key.size());
  cipher.Encrypt(bytes.data(), bytes.data(), bytes.size());
  return bytes;
}

TEST_F(CredentialsTest, ValueWithoutTabIsRefusedAndTheRecordStays) {
  // The separator is a space, not a tab, so the decrypted text has no split point. GetCredentials
  // returns E_FAIL and leaves the record as it was.
  StoreRaw(Scrambled("test key", "ann@example.com secret"));
  CCredentials back = Record("keep", "me");
  EXPECT_EQ(KeyedConfig("test key").GetCredentials(back), E_FAIL);
  EXPECT_EQ(back.email, "keep");
  EXPECT_EQ(back.password, "me");
}

TEST_F(CredentialsTest, TheLayoutIsUtf16LittleEndianWithTabUnderTheScrambler) {
  // The text is split at its first tab only, so the second tab stays inside the password.
  StoreRaw(Scrambled("test key", "ann@example.com\tse\tcret"));
  CCredentials back;
  ASSERT_EQ(KeyedConfig("test key").GetCredentials(back), S_OK);
  EXPECT_EQ(back.email, "ann@example.com");
  EXPECT_EQ(back.password, "se\tcret");
  KeyedConfig("test key").SetCredentials(Record("a", "b"));
  // Byte-for-byte equality shows SetCredentials uses the same encoding, padding and cipher as
  // Scrambled.
  EXPECT_EQ(StoredValue(), Scrambled("test key", "a\tb"));
}

TEST_F(CredentialsTest, OverlongStoredValueIsReadUpTo512Bytes) {
  // A value of 600 bytes: only the first 512 are decrypted; the text still ends at its
  // terminator inside them.
  CConfig config;
  ASSERT_EQ(config.SetCredentials(Record("ann@example.com", "secret")), S_OK);
  std::vector<std::uint8_t> stored = StoredValue();
  // The 48 genuine bytes are followed by 552 bytes of 0xAB filler, making 600 in all.
  stored.resize(600, 0xAB);
  StoreRaw(stored);
  CCredentials back;
  ASSERT_EQ(CConfig().GetCredentials(back), S_OK);
  EXPECT_EQ(back.password, "secret");
}

}  // namespace

namespace {

// Credentials handed to another program for one run: a private file, scrambled, gone once taken;
// the stored credentials stay as the user set them.
TEST_F(CredentialsTest, HandedOverCredentialsAreTakenOnceAndLeaveTheStoredOnesAlone) {
  CConfig config;
  CCredentials handed;
  handed.email = "ann@example.com";
  handed.password = "s3cret & <pass>";
  std::string path;
  // The returned path names the file holding the handed-over record.
  ASSERT_EQ(config.HandOverCredentials(handed, path), S_OK);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(path.rfind(win::PrivateTempFolder(), 0), 0u) << path;
  // The password must not appear as plain text in the file.
  EXPECT_EQ(vlrtest::ReadFile(path).find("s3cret"), std::string::npos);
  CCredentials stored;
  EXPECT_TRUE(FAILED(config.GetCredentials(stored)));  // nothing went to the registry

  CCredentials taken;
  // A separate CConfig takes the file over, so the hand-over depends only on the file, not on the
  // object that wrote it.
  ASSERT_EQ(CConfig().TakeOverCredentials(path, taken), S_OK);
  EXPECT_EQ(taken.email, handed.email);
  EXPECT_EQ(taken.password, handed.password);
  // Taking the credentials deletes the file, so a second take of the same path fails.
  EXPECT_NE(::stat(path.c_str(), &st), 0);  // gone at once
  EXPECT_TRUE(FAILED(CConfig().TakeOverCredentials(path, taken)));
}

}  // namespace
