#include "notification_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "test_util.h"

namespace fsw::test {

namespace {

// The script's status when a tool it needs is missing.
constexpr int kMissingTool = 77;

RunResult RunScript(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {FOLIOSWITCH_NOTIFICATION_SERVER};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

[[noreturn]] void Fail(const std::string& what, const RunResult& result) {
  throw std::runtime_error("notification-server " + what + " failed (status " +
                           std::to_string(result.status) + "): " + result.err);
}

// {"name": {"type": "s", "data": x}, ...} as {"name": x, ...}.
nlohmann::json PlainValues(const nlohmann::json& variants) {
  nlohmann::json plain = nlohmann::json::object();
  for (const auto& [name, variant] : variants.items()) {
    plain[name] = variant.at("data");
  }
  return plain;
}

// A unix socket bound at `path`, listening unless `listening` is false; -1
// when it cannot be made.
int BoundSocket(const std::string& path, bool listening) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  path.copy(address.sun_path, path.size());
  // Closed on exec, set apart: macOS has no SOCK_CLOEXEC.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && listen(fd, 16) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Starts a process that takes the connections to a socket bound at `path`
// one after the other, and hangs up on each after `delay`; -1 when it
// cannot be started.
pid_t StartHangingUp(const std::string& path, std::chrono::milliseconds delay) {
  int listener = BoundSocket(path, /*listening=*/true);
  if (listener < 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    for (;;) {
      int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      if (delay.count() > 0)
        usleep(static_cast<useconds_t>(delay.count() * 1000));
      close(connection);
    }
  }
  close(listener);
  return pid;
}

// Starts a process that answers each connection to a socket bound at `path`
// with lines no bus says, and keeps the connection open until the client
// leaves; -1 when it cannot be started. Each connection is served by a
// process of its own, in the starter's process group.
pid_t StartRejecting(const std::string& path) {
  int listener = BoundSocket(path, /*listening=*/true);
  if (listener < 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    signal(SIGCHLD, SIG_IGN);  // the servers of connections need no waiting
    for (;;) {
      int connection = accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      if (fork() == 0) {
        // As many lines as a bus answers a client's greeting with (at most
        // three), none of them one a bus would say.
        static const char kAnswer[] = "REJECTED\r\nREJECTED\r\nREJECTED\r\n";
        if (write(connection, kAnswer, sizeof kAnswer - 1) > 0) {
          char buffer[256];
          while (read(connection, buffer, sizeof buffer) > 0) {
          }
        }
        _exit(0);
      }
      close(connection);
    }
  }
  close(listener);
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

}  // namespace

BrokenBusSockets::BrokenBusSockets() {
  // Nobody ever listens at this one.
  int refused = BoundSocket(dir_ / "refused", /*listening=*/false);
  if (refused < 0) throw std::runtime_error("cannot make a refusing socket");
  close(refused);
  // Connections wait in its queue, never taken.
  mute_ = BoundSocket(dir_ / "mute", /*listening=*/true);
  if (mute_ < 0) throw std::runtime_error("cannot make a mute socket");
  acceptor_ = StartHangingUp(dir_ / "hang-up", std::chrono::milliseconds(0));
  slowAcceptor_ = StartHangingUp(dir_ / "slow-hang-up", kSlowHangUp);
  rejecter_ = StartRejecting(dir_ / "reject");
  if (acceptor_ < 0 || slowAcceptor_ < 0 || rejecter_ < 0) {
    Stop();
    throw std::runtime_error("cannot start the acceptors");
  }
}

BrokenBusSockets::~BrokenBusSockets() { Stop(); }

void BrokenBusSockets::Stop() {
  for (pid_t* pid : {&acceptor_, &slowAcceptor_}) {
    if (*pid > 0) {
      kill(*pid, SIGKILL);
      waitpid(*pid, nullptr, 0);
    }
    *pid = -1;
  }
  if (rejecter_ > 0) {
    kill(-rejecter_, SIGKILL);
    waitpid(rejecter_, nullptr, 0);
  }
  rejecter_ = -1;
  if (mute_ >= 0) close(mute_);
  mute_ = -1;
}

std::string BrokenBusSockets::hangUpAddress() const {
  return "unix:path=" + (dir_ / "hang-up");
}

std::string BrokenBusSockets::slowHangUpAddress() const {
  return "unix:path=" + (dir_ / "slow-hang-up");
}

std::string BrokenBusSockets::rejectAddress() const {
  return "unix:path=" + (dir_ / "reject");
}

std::string BrokenBusSockets::refusedAddress() const {
  return "unix:path=" + (dir_ / "refused");
}

std::string BrokenBusSockets::muteAddress() const {
  return "unix:path=" + (dir_ / "mute");
}

NotificationServer::NotificationServer(Mode mode) {
  std::vector<std::string> args = {"start"};
  if (mode == Mode::kBusOnly) args.push_back("--bus-only");
  RunResult result = RunScript(args);
  if (result.status == kMissingTool) {
    skipReason_ = result.err;
    while (!skipReason_.empty() && skipReason_.back() == '\n') {
      skipReason_.pop_back();
    }
    return;
  }
  if (result.status != 0) Fail("start", result);

  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "NOTIFICATION_SERVER_DIR") folder_ = value;
    if (name == "DBUS_SESSION_BUS_ADDRESS") busAddress_ = value;
    if (name == "DISPLAY") display_ = value;
  }
  if (folder_.empty() || busAddress_.empty()) Fail("start", result);
}

NotificationServer::~NotificationServer() {
  if (!folder_.empty()) RunScript({"stop", folder_});
}

EnvChanges NotificationServer::Env() const {
  EnvChanges env = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}};
  if (!display_.empty()) env.push_back({"DISPLAY", display_});
  return env;
}

EnvChanges NotificationServer::NoBusEnv() {
  return {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
          {"XDG_RUNTIME_DIR", std::nullopt}};
}

nlohmann::json NotificationServer::History() const {
  RunResult result = RunScript({"history", folder_});
  if (result.status != 0) Fail("history", result);
  // {"type": "aa{sv}", "data": [[newest, ..., oldest]]}
  nlohmann::json history = nlohmann::json::parse(result.out);
  const nlohmann::json& entries = history.at("data").at(0);
  nlohmann::json shown = nlohmann::json::array();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    shown.push_back(PlainValues(*it));
  }
  return shown;
}

nlohmann::json NotificationServer::NotifyCalls() const {
  RunResult result = RunScript({"monitor", folder_});
  if (result.status != 0) Fail("monitor", result);
  static const char* const kArguments[] = {
      "app_name", "replaces_id", "app_icon", "summary",
      "body",     "actions",     "hints",    "expire_timeout"};
  nlohmann::json calls = nlohmann::json::array();
  std::istringstream lines(result.out);
  std::string line;
  while (std::getline(lines, line)) {
    nlohmann::json message = nlohmann::json::parse(line);
    if (message.value("type", "") != "method_call" ||
        message.value("interface", "") != "org.freedesktop.Notifications" ||
        message.value("member", "") != "Notify") {
      continue;
    }
    const nlohmann::json& data = message.at("payload").at("data");
    nlohmann::json call = nlohmann::json::object();
    for (size_t i = 0; i < std::size(kArguments) && i < data.size(); ++i) {
      call[kArguments[i]] = data[i];
    }
    call["hints"] = PlainValues(call.value("hints", nlohmann::json::object()));
    calls.push_back(call);
  }
  return calls;
}

}  // namespace fsw::test
