// The single instance on Linux, with the names and bytes of the Windows
// hand-over. The "mutex" is an exclusive lock on the file "<identifier>-sim",
// the "hand-over window" a Unix-domain stream socket "<identifier>-siw", both
// in the user's runtime folder. The kernel drops the lock when its process
// ends, so a crashed instance leaves nothing stale behind.
//
// Only the same user can hand over: the folder must be the user's own with
// mode 0700, and the receiver checks each peer's uid (SO_PEERCRED).
//
// The exchange: the sender connects, sends one frame (handover.h) and reads
// the receiver's one-byte answer, which the receiver sends once the callback
// has returned. Only that answer makes the launch handed over: a connection
// that ends without it (the receiver dropped it, or ended) is tried again,
// and a launch that never gets an answer runs stand-alone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kabuk/plugins/single_instance/instance.h"

namespace kabuk::single_instance {

namespace {

// Connections served at once. A new one beyond this drops the oldest, so
// idle or slow peers can never shut a real launch out.
constexpr std::size_t kMaxConnections = 64;
// A peer must have sent its whole frame this long after it connected, or it
// is dropped unanswered; a real launch sends its frame at once.
constexpr std::chrono::milliseconds kPeerDeadline{5000};
// How long a sender waits for the answer to its frame (the callback runs on
// the running instance's main thread, which may be busy for a while).
constexpr std::chrono::milliseconds kAnswerDeadline{10000};

// A folder of this user (not a link) with mode 0700: no other user can take
// the name there or stand in for the running instance.
bool is_private_folder(const std::filesystem::path& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 07777) == 0700;
}

// The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is
// private, or else /tmp/kabuk-<uid>, made private when missing. Any launch
// of this user with the same environment picks the same one.
std::optional<std::filesystem::path> runtime_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/' && is_private_folder(xdg)) return std::filesystem::path(xdg);
  std::filesystem::path folder = "/tmp/kabuk-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_folder(folder)) return std::nullopt;
  return folder;
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
         peer.uid == getuid();
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The receiving side: a listening socket watched by the runtime's main loop,
// and the connections being read. Each connection is read as its bytes come
// (non-blocking, never more than the frame still lacks), so a slow or silent
// peer holds only its own descriptor and never the loop. A timer drops
// connections that have not sent a whole frame within kPeerDeadline.
class Endpoint {
 public:
  Endpoint(runtime::Runtime& runtime, int listener, std::filesystem::path path,
           std::unique_ptr<HandoverContext> context)
      : runtime_(runtime),
        listener_(listener),
        path_(std::move(path)),
        context_(std::move(context)) {}

  ~Endpoint() {
    while (!connections_.empty()) close_connection(connections_.begin()->first);
    if (listener_watch_) runtime_.unwatch(*listener_watch_);
    if (timer_watch_) runtime_.unwatch(*timer_watch_);
    if (timer_ >= 0) close(timer_);
    close(listener_);
  }

  bool start() {
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) return false;
    auto timer_watch = runtime_.watch_readable(timer_, [this] { drop_late_peers(); });
    if (!timer_watch) return false;
    timer_watch_ = *timer_watch;
    auto watch = runtime_.watch_readable(listener_, [this] { accept_all(); });
    if (!watch) return false;
    listener_watch_ = *watch;
    return true;
  }

  // The socket name goes while this instance still holds the lock, so it
  // never removes the socket of a later primary instance.
  void remove_name() {
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct Connection {
    runtime::Runtime::WatchId watch = 0;
    Clock::time_point deadline;
    FrameReader reader;
  };

  void accept_all() {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;  // EAGAIN: none left; other errors: the next readiness retries
      }
      // Another user's process never reaches the callback.
      if (!same_user(fd)) {
        close(fd);
        continue;
      }
      if (connections_.size() >= kMaxConnections) close_connection(oldest());
      auto watch = runtime_.watch_readable(fd, [this, fd] { read_some(fd); });
      if (!watch) {
        close(fd);
        continue;
      }
      Connection& connection = connections_[fd];
      connection.watch = *watch;
      connection.deadline = Clock::now() + kPeerDeadline;
      arm_timer();
    }
  }

  // The connection that has waited longest; every one is still reading.
  int oldest() const {
    return std::ranges::min_element(connections_, {}, [](const auto& entry) {
             return entry.second.deadline;
           })->first;
  }

  void drop_late_peers() {
    std::uint64_t expirations = 0;
    (void)!read(timer_, &expirations, sizeof(expirations));
    const auto now = Clock::now();
    std::vector<int> late;
    for (const auto& [fd, connection] : connections_) {
      if (connection.deadline <= now) late.push_back(fd);
    }
    for (int fd : late) close_connection(fd);
    arm_timer();
  }

  // Sets the timer to the earliest deadline, or stops it with none left.
  void arm_timer() {
    itimerspec spec{};
    if (!connections_.empty()) {
      const auto wait = std::max(connections_.at(oldest()).deadline - Clock::now(),
                                 Clock::duration(std::chrono::milliseconds(1)));
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
      spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    timerfd_settime(timer_, 0, &spec, nullptr);
  }

  void read_some(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    FrameReader& reader = it->second.reader;
    std::uint8_t buffer[4096];
    while (reader.status() == FrameReader::Status::need_more) {
      const std::size_t want = std::min(sizeof(buffer), reader.missing());
      const ssize_t n = recv(fd, buffer, want, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more later
      if (n <= 0) return close_connection(fd);  // ended or failed before a whole frame
      reader.feed(std::span(buffer, static_cast<std::size_t>(n)));
    }
    switch (reader.status()) {
      case FrameReader::Status::need_more:
        return;
      case FrameReader::Status::other_tag:
        return answer(fd, kAnswerHandled);
      case FrameReader::Status::refused:
        return answer(fd, kAnswerRefused);
      case FrameReader::Status::complete: {
        Handover handover = parse_handover_text(reader.data());
        // The connection stays open until the callback has run, so the
        // sender returns only once the hand-over has been handled.
        context_->callback(context_->shell, std::move(handover.args), std::move(handover.cwd));
        return answer(fd, kAnswerHandled);
      }
    }
  }

  void answer(int fd, std::uint8_t value) {
    // One byte into an empty socket buffer: never blocks.
    (void)send(fd, &value, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close_connection(fd);
  }

  void close_connection(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    runtime_.unwatch(it->second.watch);
    connections_.erase(it);
    close(fd);
  }

  runtime::Runtime& runtime_;
  int listener_;
  int timer_ = -1;
  std::optional<runtime::Runtime::WatchId> listener_watch_;
  std::optional<runtime::Runtime::WatchId> timer_watch_;
  std::filesystem::path path_;
  std::unique_ptr<HandoverContext> context_;
  std::map<int, Connection> connections_;
};

// Binds and serves "<folder>/<window name>"; nullptr when it cannot. Called
// while holding the lock, so a socket found there is a stale one of an
// instance that has ended.
std::unique_ptr<Endpoint> open_endpoint(const std::filesystem::path& path,
                                        std::unique_ptr<HandoverContext> context,
                                        runtime::Runtime& runtime) {
  const auto address = socket_address(path);
  if (!address) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
      listen(fd, 16) != 0) {
    close(fd);
    return nullptr;
  }
  auto endpoint = std::make_unique<Endpoint>(runtime, fd, path, std::move(context));
  if (!endpoint->start()) {
    endpoint->remove_name();
    return nullptr;
  }
  return endpoint;
}

Result<std::uint64_t> send_to(const std::filesystem::path& path, std::uint64_t tag,
                              std::span<const std::uint8_t> data) {
  const auto address = socket_address(path);
  if (!address) return make_error("The hand-over socket's path is too long.");
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error("A hand-over socket could not be made.");
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  } while (rc != 0 && errno == EINTR);
  // The peer must be this user's as well: only then is it the instance.
  if (rc != 0 || !same_user(fd)) {
    close(fd);
    return make_error("No running instance serves the hand-over.");
  }
  // Neither the frame nor the answer may keep this launch waiting for good.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kAnswerDeadline);
  const timeval limit{static_cast<time_t>(seconds.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  const std::string frame = frame_handover_message(
      tag, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  std::uint8_t answer = 0;
  ssize_t n = -1;
  if (write_all(fd, frame.data(), frame.size())) {
    do {
      n = recv(fd, &answer, 1, 0);
    } while (n < 0 && errno == EINTR);
  }
  close(fd);
  // Ended or timed out without an answer: the instance dropped the
  // connection or is gone, so nothing was handed over.
  if (n != 1) return make_error("The running instance did not answer the hand-over.");
  return std::uint64_t{answer};
}

}  // namespace

Claim claim_instance(const InstanceNames& names, std::unique_ptr<HandoverContext> context,
                     runtime::Runtime* runtime) {
  const auto folder = runtime_folder();
  // Without a private folder there is no safe place for the name: this
  // launch runs as the first instance, with neither lock nor hand-over.
  if (!folder) return Claim{ClaimResult::primary, 0, 0};
  const std::filesystem::path lock_path = *folder / names.mutex;
  const std::filesystem::path socket_path = *folder / names.window;

  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      // Taken: the name "already exists".
      close(lock);
      context.reset();
      // Not served even after waiting: the running instance has no socket.
      const bool sent = hand_over_this_launch(names);
      return Claim{sent ? ClaimResult::handed_over : ClaimResult::stand_alone, 0, 0};
    }
    close(lock);
    lock = -1;
  }
  // The lock is ours, or it could not be had at all: the first instance
  // either way, without a lock in the second case.
  Claim claim{ClaimResult::primary, 0, 0};
  if (lock < 0) return claim;
  claim.mutex = static_cast<std::uintptr_t>(lock) + 1;  // descriptor 0 must not read as "none"
  if (runtime != nullptr) {
    if (auto endpoint = open_endpoint(socket_path, std::move(context), *runtime))
      claim.window = reinterpret_cast<std::uintptr_t>(endpoint.release());
  }
  return claim;
}

Result<std::uint64_t> send_handover(const InstanceNames& names, std::uint64_t tag,
                                    std::span<const std::uint8_t> data) {
  const auto folder = runtime_folder();
  if (!folder) return make_error("The user's runtime folder is missing or not private.");
  return send_to(*folder / names.window, tag, data);
}

void release_instance(std::uintptr_t& mutex, std::uintptr_t& window) {
  auto* endpoint = reinterpret_cast<Endpoint*>(window);
  if (endpoint != nullptr) endpoint->remove_name();
  if (mutex != 0) {
    const int lock = static_cast<int>(mutex - 1);
    flock(lock, LOCK_UN);
    close(lock);
    mutex = 0;
  }
  if (endpoint != nullptr) {
    delete endpoint;  // stops serving and frees the context
    window = 0;
  }
}

}  // namespace kabuk::single_instance
