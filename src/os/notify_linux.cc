// Desktop notifications on Linux: the freedesktop Notifications interface on
// the session bus, spoken in process with sd-bus.
//
// libsystemd is loaded with dlopen when a notification is actually sent, not
// linked: loading it costs every run a few milliseconds, and most runs (the
// usage, -register, -unregister, and any machine without a session bus)
// never notify.
#include "os/notify.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "os/library.h"
#include "util/image_cache.h"
#include "util/path.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace fsw {

namespace {

constexpr char kLibrary[] = "libsystemd.so.0";
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kObject[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// The longest we wait for the bus and the server together. A server that
// hangs must not keep the program from ending.
constexpr std::chrono::seconds kTimeout(2);
// From the freedesktop sound theme.
constexpr char kAlertSound[] = "dialog-warning";
// The "urgency" hint: 0 low, 1 normal, 2 critical. Critical notifications
// stay until dismissed on most servers, which a failure to open a document
// does not warrant.
constexpr uint8_t kUrgencyNormal = 1;

// The sd-bus functions we use, looked up in libsystemd at run time.
struct SdBus {
  decltype(&::sd_bus_new) sd_bus_new;
  decltype(&::sd_bus_set_address) sd_bus_set_address;
  decltype(&::sd_bus_set_bus_client) sd_bus_set_bus_client;
  decltype(&::sd_bus_start) sd_bus_start;
  decltype(&::sd_bus_is_ready) sd_bus_is_ready;
  decltype(&::sd_bus_process) sd_bus_process;
  decltype(&::sd_bus_wait) sd_bus_wait;
  decltype(&::sd_bus_close_unref) sd_bus_close_unref;
  decltype(&::sd_bus_message_new_method_call) sd_bus_message_new_method_call;
  decltype(&::sd_bus_message_append) sd_bus_message_append;
  decltype(&::sd_bus_message_open_container) sd_bus_message_open_container;
  decltype(&::sd_bus_message_close_container) sd_bus_message_close_container;
  decltype(&::sd_bus_message_unref) sd_bus_message_unref;
  decltype(&::sd_bus_call) sd_bus_call;
  decltype(&::sd_bus_error_free) sd_bus_error_free;
};

// Owners of the bus's handles. The library is loaded at run time, so each
// frees its handle through the function looked up there.
struct BusCloser {
  decltype(&::sd_bus_close_unref) close_unref;
  void operator()(sd_bus* bus) const { close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  decltype(&::sd_bus_message_unref) unref;
  void operator()(sd_bus_message* m) const { unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An error a call fills in, freed when its owner goes.
class BusError {
 public:
  explicit BusError(decltype(&::sd_bus_error_free) free) : free_(free) {}
  ~BusError() { free_(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  sd_bus_error* get() { return &error_; }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
  decltype(&::sd_bus_error_free) free_;
};

// Opens libsystemd into `*library` and fills `lib` with its functions.
Error LoadSdBus(Library* library, SdBus* lib) {
  Library loaded;
  if (Error err = OpenLibrary(kLibrary, &loaded)) return err;
  void* handle = loaded.get();
  const char* missing = nullptr;
#define FSW_LOOKUP(name) \
  if (!missing && !LookupFunction(handle, #name, &lib->name)) missing = #name;
  FSW_LOOKUP(sd_bus_new)
  FSW_LOOKUP(sd_bus_set_address)
  FSW_LOOKUP(sd_bus_set_bus_client)
  FSW_LOOKUP(sd_bus_start)
  FSW_LOOKUP(sd_bus_is_ready)
  FSW_LOOKUP(sd_bus_process)
  FSW_LOOKUP(sd_bus_wait)
  FSW_LOOKUP(sd_bus_close_unref)
  FSW_LOOKUP(sd_bus_message_new_method_call)
  FSW_LOOKUP(sd_bus_message_append)
  FSW_LOOKUP(sd_bus_message_open_container)
  FSW_LOOKUP(sd_bus_message_close_container)
  FSW_LOOKUP(sd_bus_message_unref)
  FSW_LOOKUP(sd_bus_call)
  FSW_LOOKUP(sd_bus_error_free)
#undef FSW_LOOKUP
  if (missing) return MissingSymbol(kLibrary, missing);
  *library = std::move(loaded);
  return Error();
}

// `value` escaped for a D-Bus address: bytes other than the few that may
// stand as they are become %xx.
std::string EscapeAddressValue(const std::string& value) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : value) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' ||
                 c == '.' || c == '\\' || c == '*';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The unix-socket entries of a bus address (entries are separated by ";"),
// in their order. Desktop sessions use nothing else, and the other kinds
// would escape the time bound: a "tcp:" host name is resolved inside
// sd_bus_start, which a resolver that never answers holds for ten seconds,
// and "unixexec:" starts a program.
std::vector<std::string> UnixSocketEntries(std::string_view address) {
  std::vector<std::string> kept;
  for (;;) {
    size_t end = address.find(';');
    std::string_view entry = address.substr(0, end);
    if (entry.starts_with("unix:")) kept.emplace_back(entry);
    if (end == std::string_view::npos) break;
    address.remove_prefix(end + 1);
  }
  return kept;
}

// The session bus's address entries, found where sd-bus itself would look;
// an error when there is no session bus we would use. Looking opens
// nothing.
Error SessionBusAddress(std::vector<std::string>* entries) {
  const char* given = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (given && *given) {
    *entries = UnixSocketEntries(given);
    if (entries->empty()) {
      return Error::New(
          "no session bus: DBUS_SESSION_BUS_ADDRESS names no unix socket");
    }
    return Error();
  }
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string socket =
      runtime && *runtime == '/' ? JoinPath(runtime, "bus") : "";
  struct stat st;
  if (socket.empty() || stat(socket.c_str(), &st) != 0 ||
      !S_ISSOCK(st.st_mode)) {
    return Error::New(
        "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and there is no "
        "$XDG_RUNTIME_DIR/bus");
  }
  *entries = {"unix:path=" + EscapeAddressValue(socket)};
  return Error();
}

// The body is markup on many servers: "<" would start a tag and a stray "&"
// can make a server drop the whole text.
std::string EscapeMarkup(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// A failed call: the bus's or the server's own words when they answered
// with an error, else the system's reason for `-r` (a timeout, a lost
// connection).
Error CallError(std::string_view context, int r, const sd_bus_error& error) {
  // sd-bus names its own failures too; their texts are the C library's.
  std::string_view name = error.name ? error.name : "";
  bool answered =
      !name.empty() && name.rfind("System.Error.", 0) != 0 && r != -ETIMEDOUT;
  if (answered && error.message && *error.message) {
    return Error::New(std::string(context) + ": " + error.message);
  }
  if (answered) return Error::New(std::string(context) + ": " + error.name);
  return Error::Sys(context, -r);
}

class DesktopNotifier : public Notifier {
 public:
  explicit DesktopNotifier(std::string appName)
      : appName_(ValidUtf8(appName)) {}

  Error Notify(const std::string& title, const std::string& message,
               std::span<const uint8_t> image, bool alertSound) override;

 private:
  using Clock = std::chrono::steady_clock;

  Error ConnectFirst(const std::vector<std::string>& entries,
                     Clock::time_point deadline, Bus* bus);
  Error Connect(const std::string& entry, Clock::time_point deadline, Bus* bus);
  Error Send(sd_bus* bus, const std::string& title, const std::string& message,
             const std::string& imagePath, bool alertSound,
             Clock::time_point deadline);

  std::string appName_;
  Library library_;  // libsystemd, once loaded
  SdBus lib_{};
};

Error DesktopNotifier::Notify(const std::string& title,
                              const std::string& message,
                              std::span<const uint8_t> image, bool alertSound) {
  std::vector<std::string> entries;
  if (Error err = SessionBusAddress(&entries)) return err;
  if (!library_) {
    if (Error err = LoadSdBus(&library_, &lib_)) return err;
  }

  Clock::time_point deadline = Clock::now() + kTimeout;
  Bus bus;
  if (Error err = ConnectFirst(entries, deadline, &bus)) return err;
  // The image is a nicety: without a place to keep it the notification
  // still goes out, with the server's default icon.
  std::string imagePath;
  if (!image.empty() && CacheImage(image, &imagePath)) imagePath.clear();
  return Send(bus.get(), title, message, imagePath, alertSound, deadline);
}

// Connects to the first of `entries` that welcomes us before `deadline`,
// trying each on a connection of its own: sd-bus, left to move on to the
// next entry by itself, aborts the process when a socket takes the
// connection and then hangs up. When none does, the error is the last
// one's.
Error DesktopNotifier::ConnectFirst(const std::vector<std::string>& entries,
                                    Clock::time_point deadline, Bus* bus) {
  Error err;
  for (const std::string& entry : entries) {
    err = Connect(entry, deadline, bus);
    if (!err || Clock::now() >= deadline) break;
  }
  return err;
}

// Connects to the bus at the one address `entry` and waits, until
// `deadline` at most, for it to welcome us. On failure nothing is left
// open.
Error DesktopNotifier::Connect(const std::string& entry,
                               Clock::time_point deadline, Bus* bus) {
  const char* context = "connect to the session bus";
  sd_bus* made = nullptr;
  int r = lib_.sd_bus_new(&made);
  if (r < 0) return Error::Sys(context, -r);
  Bus opened(made, BusCloser{lib_.sd_bus_close_unref});
  r = lib_.sd_bus_set_address(opened.get(), entry.c_str());
  if (r >= 0) r = lib_.sd_bus_set_bus_client(opened.get(), 1);
  if (r >= 0) r = lib_.sd_bus_start(opened.get());
  while (r >= 0 && (r = lib_.sd_bus_is_ready(opened.get())) == 0) {
    r = lib_.sd_bus_process(opened.get(), nullptr);
    if (r != 0) continue;  // did something (r > 0) or failed (r < 0)
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) {
      r = -ETIMEDOUT;
      break;
    }
    r = lib_.sd_bus_wait(opened.get(), static_cast<uint64_t>(left.count()));
  }
  if (r < 0) return Error::Sys(context, -r);
  *bus = std::move(opened);
  return Error();
}

Error DesktopNotifier::Send(sd_bus* bus, const std::string& title,
                            const std::string& message,
                            const std::string& imagePath, bool alertSound,
                            Clock::time_point deadline) {
  const char* context = "send notification";
  std::string summary = ValidUtf8(title);
  std::string body = EscapeMarkup(ValidUtf8(message));
  // A path that is not UTF-8 cannot be sent as it is, and changed it would
  // name another file.
  bool withImage = !imagePath.empty() && ValidUtf8(imagePath) == imagePath;

  sd_bus_message* made = nullptr;
  int r = lib_.sd_bus_message_new_method_call(bus, &made, kService, kObject,
                                              kInterface, "Notify");
  Message m(made, MessageUnref{lib_.sd_bus_message_unref});
  // app_name, replaces_id, app_icon, summary, body, actions
  if (r >= 0) {
    r = lib_.sd_bus_message_append(m.get(), "susssas", appName_.c_str(), 0u, "",
                                   summary.c_str(), body.c_str(), 0);
  }
  // hints
  if (r >= 0) r = lib_.sd_bus_message_open_container(m.get(), 'a', "{sv}");
  if (r >= 0 && withImage) {
    r = lib_.sd_bus_message_append(m.get(), "{sv}", "image-path", "s",
                                   imagePath.c_str());
  }
  if (r >= 0 && alertSound) {
    r = lib_.sd_bus_message_append(m.get(), "{sv}", "sound-name", "s",
                                   kAlertSound);
  }
  if (r >= 0 && !alertSound) {
    r = lib_.sd_bus_message_append(m.get(), "{sv}", "suppress-sound", "b", 1);
  }
  if (r >= 0) {
    r = lib_.sd_bus_message_append(m.get(), "{sv}", "urgency", "y",
                                   kUrgencyNormal);
  }
  if (r >= 0) r = lib_.sd_bus_message_close_container(m.get());
  // expire_timeout: the server's default
  if (r >= 0) r = lib_.sd_bus_message_append(m.get(), "i", -1);
  if (r < 0) return Error::Sys(context, -r);

  auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline - Clock::now());
  if (left.count() <= 0) return Error::Sys(context, ETIMEDOUT);
  BusError error(lib_.sd_bus_error_free);
  r = lib_.sd_bus_call(bus, m.get(), static_cast<uint64_t>(left.count()),
                       error.get(), nullptr);
  if (r < 0) return CallError(context, r, *error.get());
  return Error();
}

}  // namespace

std::unique_ptr<Notifier> NewDesktopNotifier(std::string appName) {
  return std::make_unique<DesktopNotifier>(std::move(appName));
}

}  // namespace fsw
