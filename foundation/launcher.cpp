/*
 * Starts other programs for the add-in, always detached and without waiting. A command line is
 * started as is. A document goes to an opener program as a separate argument. A URL goes into the
 * browser command read from the ".htm" file type's registry entries, or to the platform's default
 * browser when there is none. A sibling deliverable is started from the folder of the given module
 * path. Failures are written to the diagnostic log; the browser and document paths return
 * HRESULTs, and the process paths return 1 or 0.
 */
#include "foundation/launcher.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/diaglog.h"
#include "foundation/guard.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"

namespace {

// Quotes a path that holds blanks so that the command line splits it as one argument.
std::string QuoteIfNeeded(std::string_view path) {
  // Example: "/opt/my app/x" becomes "\"/opt/my app/x\"", and "/opt/x" is returned unchanged.
  if (path.find_first_of(" \t") == std::string_view::npos) return std::string(path);
  return "\"" + std::string(path) + "\"";
}

}  // namespace

int CLauncher::LaunchProcess(std::string_view commandLine, int keepFd) {
  // Returns 1 or 0 rather than an HRESULT. On failure the system's last error goes to the log
  // under the same name.
  if (win::CreateDetachedProcess(commandLine, keepFd)) return 1;
  DiagLog().Error("CvlrAddinApp::LaunchProcess: Create Process Failed");
  DiagLog().LastError("CvlrAddinApp::LaunchProcess");
  return 0;
}

HRESULT CLauncher::OpenDocument(std::string_view path) {
  if (path.empty()) return E_INVALIDARG;
  const char* opener = std::getenv("VLR_OPENER");
  // The path is one argument whatever it holds (blanks, quotes): it never passes a command line.
  std::vector<std::string> argv = win::SplitCommandLine(opener && *opener ? opener : "xdg-open");
  argv.emplace_back(path);
  if (win::CreateDetachedProcess(argv)) return S_OK;
  DiagLog().CommentText("CLauncher::OpenDocument: cannot start %s", argv.front().c_str());
  // A zero last error becomes ERROR_FILE_NOT_FOUND, so the result is always a failure code.
  return HRESULT_FROM_WIN32(win::GetLastError() ? win::GetLastError() : ERROR_FILE_NOT_FOUND);
}

HRESULT CLauncher::LaunchBrowser(std::string_view url) {
  CDiagLog& log = DiagLog();
  win::RegKey htm;
  // When the ".htm" key cannot be opened, the registry route is not tried at all.
  if (win::RegKey::Open(win::Hive::ClassesRoot, ".htm", htm) != ERROR_SUCCESS) {
    // No file-type associations here: the platform's default browser opens it.
    log.Error("CvlrAddinApp::LaunchBrowser: .htm app not found");
    if (win::OpenUrlInDefaultBrowser(url)) return S_OK;
    log.Error("Exception thrown in CvlrAddinApp::LaunchBrowser");
    return E_FAIL;
  }
  HRESULT hr = Guarded("CvlrAddinApp::LaunchBrowser", [&] {
    std::string fileType;
    // The key's default value names the file type. For a type T, the keys tried are
    // T\shell\opennew\command and then T\shell\open\command.
    if (htm.QueryString("", fileType) != ERROR_SUCCESS || fileType.empty()) {
      log.Error("CvlrAddinApp::LaunchBrowser: .htm file type not found");
      Raise(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
    win::RegKey command;
    if (win::RegKey::Open(win::Hive::ClassesRoot, fileType + "\\shell\\opennew\\command", command) != ERROR_SUCCESS) {
      log.Warning("CvlrAddinApp::LaunchBrowser: open new cmd not found");
      if (win::RegKey::Open(win::Hive::ClassesRoot, fileType + "\\shell\\open\\command", command) != ERROR_SUCCESS) {
        log.Error("CvlrAddinApp::LaunchBrowser: open cmd not found");
        Raise(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
      }
    }
    std::string line;
    if (command.QueryString("", line) != ERROR_SUCCESS || line.empty()) {
      log.Error("CvlrAddinApp::LaunchBrowser: Browser not found");
      Raise(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    }
    log.Comment(line);
    if (auto at = line.find("%1"); at != std::string::npos)
      line.replace(at, 2, url);
    else
      line += " " + std::string(url);
    log.Comment(line);
    // LaunchProcess has already logged the failure; the code comes from the last error, or
    // ERROR_FILE_NOT_FOUND when that is zero.
    if (!LaunchProcess(line)) Raise(HRESULT_FROM_WIN32(win::GetLastError() ? win::GetLastError() : ERROR_FILE_NOT_FOUND));
  });
  // This second log entry also covers failures that were not raised with a message of their own.
  if (FAILED(hr)) log.Error("Exception thrown in CvlrAddinApp::LaunchBrowser");
  return hr;
}

int CLauncher::LaunchSibling(std::string_view modulePath, std::string_view program, std::string_view arguments,
                             int keepFd) {
  // The folder keeps its trailing slash. Example: "/opt/vlr/addin.so" and "viewer" give
  // "/opt/vlr/viewer args". A module path without a slash leaves the program name bare.
  const auto slash = modulePath.find_last_of('/');
  const std::string folder = slash == std::string_view::npos ? std::string() : std::string(modulePath.substr(0, slash + 1));
  return LaunchProcess(QuoteIfNeeded(folder + std::string(program)) + " " + std::string(arguments), keepFd);
}
