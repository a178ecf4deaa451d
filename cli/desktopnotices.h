#pragma once
// Desktop notifications: the freedesktop notification service, reached over the session bus.
// Where there is no session bus (a server, a terminal over ssh) Open says so and nothing is shown.
#include <string>

struct DBusConnection;

class CDesktopNotices {
 public:
  CDesktopNotices() = default;
  ~CDesktopNotices();
  CDesktopNotices(const CDesktopNotices&) = delete;
  CDesktopNotices& operator=(const CDesktopNotices&) = delete;

  // Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS; false, with the reason in
  // `problem`, when there is none or it cannot be reached.
  bool Open(std::string& problem);
  // Shows one notification; `icon` is a theme icon name. The summary is plain text; the body
  // is escaped where the notification service reads markup, so a subject's "<b>" stays text.
  bool Show(const std::string& summary, const std::string& body, const char* icon, std::string& problem);

 private:
  DBusConnection* bus_ = nullptr;
  bool markup_ = false;  // the service reads the body as markup
};
