// Linux only: the lock dies with its process, the folder and the peer are
// checked, malformed messages never reach the callback, idle peers shut no
// launch out, and a launch without an answer is not handed over.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "kabuk/plugins/single_instance/tests/process_fixture.h"

namespace kabuk::single_instance::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::string_literals;

class LinuxHandover : public HandoverProcess {
 protected:
  std::string socket_path() const { return (dir_ / "run" / (identifier_ + "-siw")).string(); }

  int connect_raw() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path().c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    return fd;
  }

  // Sends bytes on a new connection, ends the writing side, and returns what
  // came back before the instance closed it.
  std::string exchange(const std::string& bytes) const {
    const int fd = connect_raw();
    EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    shutdown(fd, SHUT_WR);
    std::string answer;
    char c;
    while (recv(fd, &c, 1, 0) == 1) answer += c;
    close(fd);
    return answer;
  }
};

std::string header(std::uint64_t tag, std::uint32_t count) {
  std::string h;
  for (int i = 0; i < 8; ++i) h += static_cast<char>(tag >> (8 * i));
  for (int i = 0; i < 4; ++i) h += static_cast<char>(count >> (8 * i));
  return h;
}

TEST_F(LinuxHandover, AKilledPrimaryLeavesNothingStale) {
  Child first = start_primary();
  first.kill();
  EXPECT_EQ(first.wait(), -SIGKILL);
  // Its socket file is still there; the new primary replaces it.
  EXPECT_TRUE(std::filesystem::exists(socket_path()));
  Child second = start_primary();
  hand_over({"after"});
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].args.back(), "after");
  stop_primary(second);
}

TEST_F(LinuxHandover, AnUnreadableWorkingDirectoryIsSentEmpty) {
  Child primary = start_primary();
  // Removed while the launch is in it.
  ChildOptions gone = options({"gone"});
  gone.cwd = (dir_ / "gone").string();
  gone.remove_cwd = true;
  std::filesystem::create_directory(gone.cwd);
  // Its name is not UTF-8.
  ChildOptions bytes = options({"bytes"});
  bytes.cwd = (dir_ / "bad\xFF").string();
  std::filesystem::create_directory(bytes.cwd);
  for (const ChildOptions& o : {gone, bytes}) {
    Child second(kProbe, o);
    EXPECT_EQ(second.read_line(), "handed_over");
    EXPECT_EQ(second.wait(), 0);
  }
  const auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Handover{{kProbe, "gone"}, ""}));
  EXPECT_EQ(got[1], (Handover{{kProbe, "bytes"}, ""}));
  stop_primary(primary);
}

TEST_F(LinuxHandover, MalformedMessagesNeverReachTheCallback) {
  Child primary = start_primary();
  const std::string refused(1, char(kAnswerRefused)), handled(1, char(kAnswerHandled));
  EXPECT_EQ(exchange(header(kSecondInstanceDataTag, kMaxHandoverBytes + 1)), refused);
  EXPECT_EQ(exchange(header(kSecondInstanceDataTag, 0)), refused);
  // Ends before the count is reached: closed without an answer.
  EXPECT_EQ(exchange(header(kSecondInstanceDataTag, 10) + "/d|"), "");
  EXPECT_EQ(exchange("\x06\x06\0"s), "");
  // Another tag: TRUE, as on Windows.
  EXPECT_EQ(exchange(header(7, 4) + "/d|\0"s), handled);
  EXPECT_TRUE(received().empty());

  // A peer that sends half a header and waits holds no one else up.
  const int slow = connect_raw();
  ASSERT_EQ(send(slow, "\x06\x06", 2, MSG_NOSIGNAL), 2);
  hand_over({"while-slow"});
  EXPECT_EQ(exchange(header(kSecondInstanceDataTag, 5) + "/d|Q\0"s), handled);
  close(slow);

  const auto got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].args.back(), "while-slow");
  EXPECT_EQ(got[1], (Handover{{"Q"}, "/d"}));
  stop_primary(primary);
}

// $XDG_RUNTIME_DIR that is not a private folder of this user: the launches
// meet in the private per-user folder instead, and nothing goes into the
// unsafe one.
struct UnsafeFolderCase {
  const char* name;
  std::function<void(const std::filesystem::path& run, const std::filesystem::path& dir)> make;
};

class UnsafeRuntimeFolder : public LinuxHandover,
                            public ::testing::WithParamInterface<UnsafeFolderCase> {};

TEST_P(UnsafeRuntimeFolder, FallsBackToThePrivateFolder) {
  const std::filesystem::path run = dir_ / "run";
  GetParam().make(run, dir_);
  const std::filesystem::path fallback = "/tmp/kabuk-" + std::to_string(getuid());
  Child primary = start_primary();
  EXPECT_TRUE(std::filesystem::exists(fallback / (identifier_ + "-sim")));
  hand_over({"fell-back"});
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].args.back(), "fell-back");
  stop_primary(primary);
  std::error_code ignored;
  std::filesystem::remove(fallback / (identifier_ + "-sim"), ignored);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all, ignored);
  EXPECT_TRUE(std::filesystem::is_empty(run));
}

using std::filesystem::perms;
INSTANTIATE_TEST_SUITE_P(
    LinuxHandover, UnsafeRuntimeFolder,
    ::testing::Values(
        UnsafeFolderCase{"mode_0755",
                         [](const auto& run, const auto&) {
                           std::filesystem::permissions(run, perms::owner_all | perms::group_read |
                                                                 perms::group_exec |
                                                                 perms::others_read |
                                                                 perms::others_exec);
                         }},
        UnsafeFolderCase{"mode_0750",
                         [](const auto& run, const auto&) {
                           std::filesystem::permissions(
                               run, perms::owner_all | perms::group_read | perms::group_exec);
                         }},
        UnsafeFolderCase{"mode_0777",
                         [](const auto& run, const auto&) {
                           std::filesystem::permissions(run, perms::all);
                         }},
        // A link to a private folder is not the folder: it may be changed under us.
        UnsafeFolderCase{"link_to_a_private_folder",
                         [](const auto& run, const auto& dir) {
                           std::filesystem::create_directory(dir / "real");
                           std::filesystem::permissions(dir / "real", perms::owner_all);
                           std::filesystem::remove(run);
                           std::filesystem::create_directory_symlink(dir / "real", run);
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

// Peers that connect and then send nothing, more of them than are served at
// once, shut no real launch out: the oldest are dropped for it. A peer that
// stays silent is dropped after its deadline, without an answer.
TEST_F(LinuxHandover, IdlePeersNeverShutARealLaunchOut) {
  Child primary = start_primary();
  std::vector<int> idle;
  for (int i = 0; i < 70; ++i) idle.push_back(connect_raw());
  ASSERT_EQ(send(idle.back(), "\x06\x06", 2, MSG_NOSIGNAL), 2);  // half a header
  hand_over({"past-the-idle-ones"});
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].args.back(), "past-the-idle-ones");
  // Every idle peer is closed by the instance in the end, the newest
  // included; none gets an answer.
  for (int fd : idle) {
    pollfd ready{fd, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 60000), 1) << "an idle peer was never dropped";
    char c;
    EXPECT_EQ(recv(fd, &c, 1, 0), 0);
    close(fd);
  }
  stop_primary(primary);
}

// An instance that holds the name and takes the connection but never
// answers (one that drops every connection) has not been handed over to:
// the launch tries again, then runs stand-alone instead of ending with 0.
TEST_F(LinuxHandover, ALaunchThatGetsNoAnswerRunsStandAlone) {
  const std::filesystem::path run = dir_ / "run";
  const int lock = open((run / (identifier_ + "-sim")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path().c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  std::atomic<int> dropped{0};
  std::atomic<bool> stop{false};
  std::thread mute([&] {
    while (!stop) {
      pollfd ready{listener, POLLIN, 0};
      if (poll(&ready, 1, 50) != 1) continue;
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      char frame[256];
      (void)!recv(fd, frame, sizeof(frame), 0);
      close(fd);
      ++dropped;
    }
  });
  Child second = launch({"unanswered"});
  EXPECT_EQ(second.read_line(), "stand_alone");
  EXPECT_EQ(second.wait(), 0);
  stop = true;
  mute.join();
  EXPECT_GE(dropped.load(), 2) << "the launch did not try again";
  close(listener);
  close(lock);
}

TEST_F(LinuxHandover, AnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  Child primary = start_primary();
  // Let the other user reach the socket, so that the peer check alone stands
  // between it and the callback.
  std::filesystem::permissions(
      dir_ / "run", std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  chmod(socket_path().c_str(), 0777);
  const std::string script =
      "import socket,struct\n"
      "s=socket.socket(socket.AF_UNIX)\n"
      "s.connect('" +
      socket_path() +
      "')\n"
      "try:\n"
      "  s.sendall(struct.pack('<QI',1542,5)+b'/d|Q\\0')\n"
      "  print('answer' if s.recv(1) else 'closed')\n"
      "except ConnectionError:\n"
      "  print('closed')\n";
  const std::string command =
      "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c \"" + script + "\"";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
  pclose(pipe);
  EXPECT_STREQ(line, "closed\n");
  EXPECT_TRUE(received().empty());
  std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  stop_primary(primary);
}

}  // namespace
}  // namespace kabuk::single_instance::testing
