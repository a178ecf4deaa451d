#include "cli/desktopnotices.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kReplyTimeoutMs = 3000;  // a service that does not answer never holds the caller up long

struct ErrorScope {
  DBusError error;
  ErrorScope() { dbus_error_init(&error); }
  ~ErrorScope() { dbus_error_free(&error); }
  std::string Text() const { return dbus_error_is_set(&error) && error.message ? error.message : "no answer"; }
};

struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The text as markup reads it: the three characters markup gives a meaning written as entities.
std::string EscapeMarkup(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Strings the bus refuses (not UTF-8) would drop the connection's message; such bytes become "?".
std::string ValidUtf8(const std::string& text) {
  if (dbus_validate_utf8(text.c_str(), nullptr) && text.find('\0') == std::string::npos) return text;
  std::string out;
  for (unsigned char c : text) out += c < 0x80 && c != 0 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

CDesktopNotices::~CDesktopNotices() {
  if (!bus_) return;
  dbus_connection_close(bus_);
  dbus_connection_unref(bus_);
}

bool CDesktopNotices::Open(std::string& problem) {
  // Without an address libdbus would try to start a bus of its own (X11 autolaunch): never here.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) {
    problem = "no desktop session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    return false;
  }
  ErrorScope e;
  bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &e.error);
  if (!bus_) {
    problem = "the desktop session bus cannot be reached: " + e.Text();
    return false;
  }
  dbus_connection_set_exit_on_disconnect(bus_, FALSE);

  // Whether the service reads markup in the body decides how the body is written.
  Message call(dbus_message_new_method_call(kService, kPath, kService, "GetCapabilities"));
  ErrorScope ce;
  Message reply(call ? dbus_connection_send_with_reply_and_block(bus_, call.get(), kReplyTimeoutMs, &ce.error)
                     : nullptr);
  if (!reply) {
    problem = "no notification service on the desktop session bus: " + ce.Text();
    return false;
  }
  DBusMessageIter args, list;
  if (dbus_message_iter_init(reply.get(), &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
    dbus_message_iter_recurse(&args, &list);
    while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING) {
      const char* capability = nullptr;
      dbus_message_iter_get_basic(&list, &capability);
      if (capability && std::string(capability) == "body-markup") markup_ = true;
      dbus_message_iter_next(&list);
    }
  }
  return true;
}

bool CDesktopNotices::Show(const std::string& summary, const std::string& body, const char* icon,
                           std::string& problem) {
  if (!bus_) {
    problem = "no desktop session bus";
    return false;
  }
  Message call(dbus_message_new_method_call(kService, kPath, kService, "Notify"));
  if (!call) {
    problem = "out of memory";
    return false;
  }
  const std::string app = "Vellora", summaryText = ValidUtf8(summary);
  const std::string bodyText = ValidUtf8(markup_ ? EscapeMarkup(body) : body);
  const char* appName = app.c_str();
  const char* iconName = icon ? icon : "";
  const char* summaryChars = summaryText.c_str();
  const char* bodyChars = bodyText.c_str();
  const dbus_uint32_t replaces = 0;
  const dbus_int32_t expire = -1;  // as long as the desktop keeps its notifications

  DBusMessageIter args, actions, hints;
  dbus_message_iter_init_append(call.get(), &args);
  bool ok = dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &appName) &&
            dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &iconName) &&
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summaryChars) &&
            dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &bodyChars);
  ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
       dbus_message_iter_close_container(&args, &actions);
  ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
       dbus_message_iter_close_container(&args, &hints);
  ok = ok && dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire);
  if (!ok) {
    problem = "out of memory";
    return false;
  }
  ErrorScope e;
  Message reply(dbus_connection_send_with_reply_and_block(bus_, call.get(), kReplyTimeoutMs, &e.error));
  if (!reply) {
    problem = "the notification service did not take it: " + e.Text();
    return false;
  }
  return true;
}
