/*
 * Shows desktop notifications by calling the notification service over the D-Bus session bus,
 * using libdbus functions resolved at run time. The DbusApi table is filled once by the loader;
 * Open, Show and the destructor each fetch it through Dbus. Open must come first: it makes the
 * private connection kept in bus_ and asks the service for its capabilities to set markup_, which
 * Show reads to decide whether to escape the body. Show builds one Notify call, turns its strings
 * into valid UTF-8 and waits at most kReplyTimeoutMs for the reply.
 */
#include "cli/desktopnotices.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/win/lazylibrary.h"

namespace {

// libdbus, loaded when a watch first opens the session bus rather than when vlr starts: it pulls
// in half a dozen libraries (systemd's, a crypto library, compressors) that every other command
// would load for nothing.
struct DbusApi {
  decltype(&::dbus_error_init) error_init;
  decltype(&::dbus_error_free) error_free;
  decltype(&::dbus_error_is_set) error_is_set;
  decltype(&::dbus_bus_get_private) bus_get_private;
  decltype(&::dbus_connection_set_exit_on_disconnect) set_exit_on_disconnect;
  decltype(&::dbus_connection_send_with_reply_and_block) send_with_reply_and_block;
  decltype(&::dbus_connection_close) connection_close;
  decltype(&::dbus_connection_unref) connection_unref;
  decltype(&::dbus_message_new_method_call) new_method_call;
  decltype(&::dbus_message_unref) message_unref;
  decltype(&::dbus_message_iter_init) iter_init;
  decltype(&::dbus_message_iter_init_append) iter_init_append;
  decltype(&::dbus_message_iter_get_arg_type) iter_get_arg_type;
  decltype(&::dbus_message_iter_recurse) iter_recurse;
  decltype(&::dbus_message_iter_get_basic) iter_get_basic;
  decltype(&::dbus_message_iter_next) iter_next;
  decltype(&::dbus_message_iter_append_basic) iter_append_basic;
  decltype(&::dbus_message_iter_open_container) iter_open_container;
  decltype(&::dbus_message_iter_close_container) iter_close_container;
  decltype(&::dbus_validate_utf8) validate_utf8;
};

// constinit makes the loader exist from compile time, so a call to Dbus can never find it unbuilt.
constinit lazylib::Loader<DbusApi> loader("libdbus-1.so.3", "libdbus-1-3");

// Resolves the twenty entry points in order and stops at the first that fails, so the table counts
// as loaded only when all of them resolve.
bool Fill(lazylib::Loader<DbusApi>& l, DbusApi& api) {
  return l.Resolve("dbus_error_init", api.error_init) &&
         l.Resolve("dbus_error_free", api.error_free) &&
         l.Resolve("dbus_error_is_set", api.error_is_set) &&
         l.Resolve("dbus_bus_get_private", api.bus_get_private) &&
         l.Resolve("dbus_connection_set_exit_on_disconnect", api.set_exit_on_disconnect) &&
         l.Resolve("dbus_connection_send_with_reply_and_block", api.send_with_reply_and_block) &&
         l.Resolve("dbus_connection_close", api.connection_close) &&
         l.Resolve("dbus_connection_unref", api.connection_unref) &&
         l.Resolve("dbus_message_new_method_call", api.new_method_call) &&
         l.Resolve("dbus_message_unref", api.message_unref) &&
         l.Resolve("dbus_message_iter_init", api.iter_init) &&
         l.Resolve("dbus_message_iter_init_append", api.iter_init_append) &&
         l.Resolve("dbus_message_iter_get_arg_type", api.iter_get_arg_type) &&
         l.Resolve("dbus_message_iter_recurse", api.iter_recurse) &&
         l.Resolve("dbus_message_iter_get_basic", api.iter_get_basic) &&
         l.Resolve("dbus_message_iter_next", api.iter_next) &&
         l.Resolve("dbus_message_iter_append_basic", api.iter_append_basic) &&
         l.Resolve("dbus_message_iter_open_container", api.iter_open_container) &&
         l.Resolve("dbus_message_iter_close_container", api.iter_close_container) &&
         l.Resolve("dbus_validate_utf8", api.validate_utf8);
}

// The library once loaded; null, with the reason in `problem`, when it cannot be.
const DbusApi* Dbus(std::string& problem) {
  const DbusApi* loaded = loader.Get(Fill);
  if (!loaded) problem = loader.Problem();
  return loaded;
}

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kReplyTimeoutMs = 3000;  // a service that does not answer never holds the caller up long

// Pairs error_init with error_free for one DBusError. Text returns the error's message, or "no
// answer" when none was set, as after a call that returned null without filling in the error.
struct ErrorScope {
  const DbusApi& dbus;
  DBusError error;
  explicit ErrorScope(const DbusApi& api) : dbus(api) { dbus.error_init(&error); }
  ~ErrorScope() { dbus.error_free(&error); }
  std::string Text() const { return dbus.error_is_set(&error) && error.message ? error.message : "no answer"; }
};

// std::unique_ptr never calls its deleter for a null pointer, so a failed new_method_call or send
// needs no check before release.
struct MessageUnref {
  const DbusApi* dbus;
  void operator()(DBusMessage* m) const { dbus->message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// The text as markup reads it: the three characters markup gives a meaning written as entities.
std::string EscapeMarkup(const std::string& text) {
  // Example: "a<b & c" becomes "a&lt;b &amp; c".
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
std::string ValidUtf8(const DbusApi& dbus, const std::string& text) {
  // validate_utf8 is given a C string, so it stops at the first NUL; the find sends a string with
  // an embedded NUL to the fallback as well.
  if (dbus.validate_utf8(text.c_str(), nullptr) && text.find('\0') == std::string::npos) return text;
  std::string out;
  for (unsigned char c : text) out += c < 0x80 && c != 0 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

// There is nothing to release when Open never connected. Otherwise Open already loaded the
// library, so Dbus returns the same table here. The private connection is closed before its last
// reference is dropped.
CDesktopNotices::~CDesktopNotices() {
  if (!bus_) return;
  std::string problem;
  const DbusApi* dbus = Dbus(problem);
  dbus->connection_close(bus_);
  dbus->connection_unref(bus_);
}

bool CDesktopNotices::Open(std::string& problem) {
  // Without an address libdbus would try to start a bus of its own (X11 autolaunch): never here.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) {
    problem = "no desktop session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    return false;
  }
  const DbusApi* dbus = Dbus(problem);
  if (!dbus) return false;
  ErrorScope e(*dbus);
  // A private connection is not shared with other users of libdbus in the process, which is why
  // this object may close it.
  bus_ = dbus->bus_get_private(DBUS_BUS_SESSION, &e.error);
  if (!bus_) {
    problem = "the desktop session bus cannot be reached: " + e.Text();
    return false;
  }
  // Without this, libdbus would end the whole process when the bus goes away.
  dbus->set_exit_on_disconnect(bus_, FALSE);

  // Whether the service reads markup in the body decides how the body is written.
  Message call(dbus->new_method_call(kService, kPath, kService, "GetCapabilities"), MessageUnref{dbus});
  ErrorScope ce(*dbus);
  // A failed new_method_call leaves call null, and that is reported as no service. A reply to
  // GetCapabilities also shows that a service is listening.
  Message reply(call ? dbus->send_with_reply_and_block(bus_, call.get(), kReplyTimeoutMs, &ce.error) : nullptr,
                MessageUnref{dbus});
  if (!reply) {
    problem = "no notification service on the desktop session bus: " + ce.Text();
    return false;
  }
  DBusMessageIter args, list;
  // The reply should begin with an array of strings; any other shape leaves markup_ false, so the
  // body is sent unescaped.
  if (dbus->iter_init(reply.get(), &args) && dbus->iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) {
    dbus->iter_recurse(&args, &list);
    while (dbus->iter_get_arg_type(&list) == DBUS_TYPE_STRING) {
      const char* capability = nullptr;
      dbus->iter_get_basic(&list, &capability);
      if (capability && std::string(capability) == "body-markup") markup_ = true;
      dbus->iter_next(&list);
    }
  }
  return true;
}

bool CDesktopNotices::Show(const std::string& summary, const std::string& body, const char* icon,
                           std::string& problem) {
  // Before a successful Open, bus_ is null and the library is not even fetched; the call fails
  // with the generic problem.
  const DbusApi* dbus = bus_ ? Dbus(problem) : nullptr;
  if (!dbus) {
    if (problem.empty()) problem = "no desktop session bus";
    return false;
  }
  Message call(dbus->new_method_call(kService, kPath, kService, "Notify"), MessageUnref{dbus});
  if (!call) {
    problem = "out of memory";
    return false;
  }
  // Every value lives in a named local because append_basic takes the address of the pointer or
  // number, and that address must stay valid through the appends.
  const std::string app = "Vellora", summaryText = ValidUtf8(*dbus, summary);
  const std::string bodyText = ValidUtf8(*dbus, markup_ ? EscapeMarkup(body) : body);
  const char* appName = app.c_str();
  const char* iconName = icon ? icon : "";
  const char* summaryChars = summaryText.c_str();
  const char* bodyChars = bodyText.c_str();
  const dbus_uint32_t replaces = 0;
  const dbus_int32_t expire = -1;  // as long as the desktop keeps its notifications

  DBusMessageIter args, actions, hints;
  dbus->iter_init_append(call.get(), &args);
  // The order and types follow the Notify signature: app name, replaces id, icon, summary, body,
  // an array of action strings, a dictionary of hints, then the timeout. Actions and hints are
  // sent empty.
  bool ok = dbus->iter_append_basic(&args, DBUS_TYPE_STRING, &appName) &&
            dbus->iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) &&
            dbus->iter_append_basic(&args, DBUS_TYPE_STRING, &iconName) &&
            dbus->iter_append_basic(&args, DBUS_TYPE_STRING, &summaryChars) &&
            dbus->iter_append_basic(&args, DBUS_TYPE_STRING, &bodyChars);
  ok = ok && dbus->iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
       dbus->iter_close_container(&args, &actions);
  ok = ok && dbus->iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints) &&
       dbus->iter_close_container(&args, &hints);
  ok = ok && dbus->iter_append_basic(&args, DBUS_TYPE_INT32, &expire);
  if (!ok) {
    problem = "out of memory";
    return false;
  }
  ErrorScope e(*dbus);
  // The call waits for a reply even though the returned id is never read, so a refusal by the
  // service is reported as a failure.
  Message reply(dbus->send_with_reply_and_block(bus_, call.get(), kReplyTimeoutMs, &e.error), MessageUnref{dbus});
  if (!reply) {
    problem = "the notification service did not take it: " + e.Text();
    return false;
  }
  return true;
}
