#include "model/sender.h"

#include <cctype>
#include <utility>

#include "foundation/config.h"
#include "foundation/diaglog.h"
#include "foundation/guard.h"

namespace {

// The sending user, once known.
struct Identity {
  std::string name;
  std::string address;
  CurrentUserLookup lookup;
};

Identity& KnownIdentity() {
  static Identity identity;
  return identity;
}

}  // namespace

HRESULT NormalizeSmtpAddr(std::string& address) {
  if (address.find('@') == std::string::npos) return E_FAIL;
  std::string text = address;
  // The first bracket pair that holds an address; a name such as "Jane (Sales)" before the
  // address in angle brackets must not win over it.
  constexpr std::pair<char, char> kBrackets[] = {{'[', ']'}, {'(', ')'}, {'<', '>'}};
  for (const auto& [open, close] : kBrackets) {
    const std::size_t at = text.find(open);
    if (at == std::string::npos) continue;
    std::string inner = text.substr(at + 1);
    const std::size_t end = inner.find(close);
    if (end != std::string::npos) inner.erase(end);
    if (inner.find('@') == std::string::npos) continue;
    text = std::move(inner);
    break;
  }
  const char* kSpace = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return E_FAIL;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  address = std::move(text);
  return S_OK;
}

// "Jane Doe <jane@example.com>" names the sender too; a bare address names nobody.
std::string DisplayPart(const std::string& identity) {
  const std::size_t open = identity.find('<');
  if (open == std::string::npos) return {};
  std::string name = identity.substr(0, open);
  const char* kSpace = " \t\"";
  const std::size_t first = name.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(kSpace) - first + 1);
}

HRESULT IdentifyUser(std::string& name, std::string& address) {
  Identity& known = KnownIdentity();
  if (known.address.empty()) {
    const HRESULT hr = Guarded("CBlueprint::IdentifyUser", [&] {
      std::string foundName;
      const std::string identity = CConfig().GetIdentity();
      std::string foundAddress = identity;
      if (foundAddress.empty()) {
        // Without a mail system to ask there is no sender.
        CheckTrue(static_cast<bool>(known.lookup), E_FAIL);
        Check(known.lookup(foundName, foundAddress));
      } else {
        // The setting gives the address; the name is its display part, else the mail profile
        // user's name (a signer without a name is refused by the service).
        foundName = DisplayPart(identity);
        std::string profileAddress;
        if (foundName.empty() && known.lookup && known.lookup(foundName, profileAddress) != S_OK) foundName.clear();
      }
      DiagLog().CommentText("IdentifyUser: %s", foundAddress.c_str());
      Check(NormalizeSmtpAddr(foundAddress));
      DiagLog().CommentText("NormalizeSmtpAddr: %s", foundAddress.c_str());
      known.name = std::move(foundName);
      known.address = std::move(foundAddress);
    });
    if (FAILED(hr)) return hr;
  }
  name = known.name;
  address = known.address;
  return S_OK;
}

void SetCurrentUserLookup(CurrentUserLookup lookup) { KnownIdentity().lookup = std::move(lookup); }

void ForgetIdentity() {
  KnownIdentity().name.clear();
  KnownIdentity().address.clear();
}
