// The line-log gateway: a gateway component shipped with Vellora, an in-process server like any
// other maker's. It appends each notification it hears of to a file, as one JSON line
// {"received":TIME,"senddocs":NOTIFICATION}, and answers with a <result> line. The file is named
// by its own setting: HKEY_CURRENT_USER\Software\Attestra\Gateways\LineLog, value "File";
// without it every notification fails (the sender passes the gateway over).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "addin/send/igateway.h"
#include "platform/com/categories.h"
#include "platform/com/object.h"
#include "platform/com/server.h"
#include "platform/win/module.h"
#include "platform/win/registry.h"
#include "wire/jsonstring.h"

namespace {

constexpr CLSID kClsid = com::GuidLiteral("5B1C7E2A-8F34-4C61-9D2E-3A7B0C4E9F12");
constexpr const char* kName = "Vellora Line Log Gateway";
constexpr const char* kSettingKey = "Software\\Attestra\\Gateways\\LineLog";

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The whole line in one write to a file opened for appending: lines of two senders do not mix.
bool AppendLine(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  const bool closed = ::close(fd) == 0;
  return written == static_cast<ssize_t>(line.size()) && closed;
}

class LineLog : public gateway::DispatchLess<com::Object<IGateway>> {
 public:
  LineLog() { com::ModuleAddRef(); }

  HRESULT GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = com::AllocBstr(kName);
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Reserved(BSTR, BSTR* output) override {
    if (output) *output = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Notify(BSTR document, BSTR* reply) override {
    if (!reply) return E_POINTER;
    *reply = nullptr;
    win::RegKey key;
    std::string file;
    if (win::RegKey::Open(win::Hive::CurrentUser, kSettingKey, key) != ERROR_SUCCESS ||
        key.QueryString("File", file) != ERROR_SUCCESS || file.empty())
      return E_FAIL;
    const std::string line = "{\"received\":" + wire::JsonString(UtcNow()) +
                             ",\"senddocs\":" + wire::JsonString(com::BstrText(document)) + "}\n";
    if (!AppendLine(file, line)) return E_FAIL;
    *reply = com::AllocBstr("<reply><result>Recorded by the line-log gateway.</result></reply>");
    return *reply ? S_OK : E_OUTOFMEMORY;
  }

 protected:
  ~LineLog() override { com::ModuleRelease(); }
};

com::ServerRegistration Registration() {
  com::ServerRegistration reg;
  reg.clsid = kClsid;
  reg.name = kName;
  reg.path = win::GetModulePath(reinterpret_cast<const void*>(&Registration));
  reg.progId = "Vellora.LineLogGateway.1";
  reg.versionIndependentProgId = "Vellora.LineLogGateway";
  reg.threadingModel = "Both";
  return reg;
}

}  // namespace

VLR_COM_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return com::MakeClassFactory<LineLog>()->QueryInterface(iid, out);
}

VLR_COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCount() == 0 ? S_OK : S_FALSE; }
// Registered among the gateways, so that the options page offers it.
VLR_COM_EXPORT HRESULT DllRegisterServer() {
  HRESULT hr = com::RegisterInprocServer(Registration());
  if (SUCCEEDED(hr)) hr = com::RegisterCategory(gateway::kCategory, "Vellora Gateways");
  if (SUCCEEDED(hr)) hr = com::RegisterClassImplCategory(kClsid, gateway::kCategory);
  return hr;
}
VLR_COM_EXPORT HRESULT DllUnregisterServer() {
  com::UnregisterClassImplCategory(kClsid, gateway::kCategory);
  return com::UnregisterInprocServer(Registration());
}
