// A private desktop notification server for tests, started and stopped with
// tests/support/notification-server: a session bus of its own on which
// nothing is started on demand, and (unless only the bus is asked for) dunst
// under Xvfb owning org.freedesktop.Notifications.
//
//   NotificationServer server;
//   SKIP_WITHOUT_NOTIFICATION_SERVER(server);
//   ... run the program with EnvWith(server.Env()) ...
//   nlohmann::json shown = server.History();      // what dunst displayed
//   nlohmann::json calls = server.NotifyCalls();  // what was sent, hints too
#ifndef FOLIOSWITCH_TESTS_NOTIFICATION_SERVER_H_
#define FOLIOSWITCH_TESTS_NOTIFICATION_SERVER_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace fsw::test {

class NotificationServer {
 public:
  enum class Mode {
    kServer,   // the bus and dunst
    kBusOnly,  // the bus alone: nobody answers for notifications
  };

  // Starts the server; throws when it fails to start although every tool it
  // needs is installed.
  explicit NotificationServer(Mode mode = Mode::kServer);
  // Stops everything and removes the server's folder.
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Why the server is not running (a tool is missing), or "" when it runs.
  const std::string& skipReason() const { return skipReason_; }

  // The server's private folder; the bus's socket is `folder() + "/bus"`.
  const std::string& folder() const { return folder_; }
  const std::string& busAddress() const { return busAddress_; }
  // The X display dunst runs on; "" with Mode::kBusOnly.
  const std::string& display() const { return display_; }

  // The changes to an environment (for EnvWith) that lead a client to this
  // server: its bus address, and its display when there is one.
  EnvChanges Env() const;
  // The changes that leave a client with no session bus at all.
  static EnvChanges NoBusEnv();

  // The notifications dunst has shown, oldest first, closing those still on
  // screen. Each is an object of plain values: "appname", "summary", "body"
  // (as received, markup and all), "icon_path", "urgency", ...
  nlohmann::json History() const;

  // The Notify calls that went over the bus, oldest first, answered or not.
  // Each is an object with "app_name", "replaces_id", "app_icon", "summary",
  // "body", "actions", "hints" (an object of hint name to plain value) and
  // "expire_timeout".
  nlohmann::json NotifyCalls() const;

 private:
  std::string skipReason_;
  std::string folder_;
  std::string busAddress_;
  std::string display_;
};

// Unix sockets at which a bus client fails, in a folder of their own: one
// that takes each connection and hangs up at once (a bus going away), one
// that takes each and hangs up only after kSlowHangUp (a bus going away
// slowly), one that turns each client away with an answer no bus gives and
// stays connected until the client leaves, one at which nobody listens, so
// that a connection is refused, and one that lets connections wait and never
// says a word.
class BrokenBusSockets {
 public:
  static constexpr std::chrono::milliseconds kSlowHangUp{1500};

  // Throws when the sockets cannot be made.
  BrokenBusSockets();
  // Stops the processes that hang up, and removes the folder.
  ~BrokenBusSockets();
  BrokenBusSockets(const BrokenBusSockets&) = delete;
  BrokenBusSockets& operator=(const BrokenBusSockets&) = delete;

  const std::string& folder() const { return dir_.path(); }
  // Bus address entries ("unix:path=...") of the sockets.
  std::string hangUpAddress() const;
  std::string slowHangUpAddress() const;
  std::string rejectAddress() const;
  std::string refusedAddress() const;
  std::string muteAddress() const;

 private:
  // Stops the acceptors and the rejecter's processes, and closes the mute
  // socket.
  void Stop();

  TempDir dir_;
  pid_t acceptor_ = -1;
  pid_t slowAcceptor_ = -1;
  pid_t rejecter_ = -1;  // leads a process group
  int mute_ = -1;
};

}  // namespace fsw::test

// Skips the current test, saying why, when `server` could not start here.
#define SKIP_WITHOUT_NOTIFICATION_SERVER(server)    \
  if (!(server).skipReason().empty())               \
  GTEST_SKIP() << "no notification server: " << (server).skipReason()

#endif  // FOLIOSWITCH_TESTS_NOTIFICATION_SERVER_H_
