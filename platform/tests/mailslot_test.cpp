/*
 * Checks mailslots, named message queues that work through Unix datagram sockets in a folder
 * private to the user. A reader opens a name, which puts a socket file in the folder, and
 * mailslot_write sends one whole message to that name. open() returns an error code, so
 * ASSERT_FALSE on it means success, whereas mailslot_write returns true when the message was
 * accepted. The tests go through the folder's owner and mode, delivery, failures that must not
 * block, the rules for names, and the takeover of a socket file left behind.
 */
#include "platform/mailslot.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Every test gets its own runtime folder, so parallel test processes never share a mailslot.
class MailslotTest : public ::testing::Test {
 protected:
  // Runs before runtime_ is destroyed, so the folder is still in place; the error is ignored
  // because some tests never create it.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder(), fs::perms::owner_all, ignored);  // so that it can be removed
  }
  fs::path folder() const { return runtime_.path() / "zavsuite-mailslots"; }

  testing::TempEnvFolder runtime_{"XDG_RUNTIME_DIR"};
};

TEST_F(MailslotTest, FolderIsCreatedForTheUserAlone) {
  const auto created = mailslot_folder();
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, folder());
  struct stat status {};
  // lstat does not follow links, so a symbolic link in the folder's place would not pass for a
  // directory.
  ASSERT_EQ(::lstat(folder().c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(mailslot_folder(), created);  // an existing private folder is taken as it is
}

TEST_F(MailslotTest, RelativeRuntimeFolderFallsBackToTmp) {
  // A relative value would make the folder depend on the working directory, so it is passed over
  // for a folder in /tmp that carries the effective user id.
  testing::ScopedEnv relative("XDG_RUNTIME_DIR", "relative/dir");
  const auto fallback = mailslot_folder();
  // That folder lies outside the fixture's, and whatever is already there may cause a refusal, so
  // its path is checked only when one is returned.
  if (fallback) {
    EXPECT_EQ(*fallback, fs::path("/tmp/zavsuite-mailslots-" + std::to_string(::geteuid())));
  }
  EXPECT_FALSE(fs::exists("relative/dir"));
}

struct UnsafeFolder {
  const char* what;
  void (*make)(const fs::path& folder);
};

// mkdir's mode is reduced by the umask, hence the chmod after it: under umask 077, 0750 would come
// out as 0700, a mode that is accepted, and the case would test nothing.
const UnsafeFolder kUnsafeFolders[] = {
    {"readable by the group", [](const fs::path& f) { ::mkdir(f.c_str(), 0750); ::chmod(f.c_str(), 0750); }},
    {"writable by others", [](const fs::path& f) { ::mkdir(f.c_str(), 0700); ::chmod(f.c_str(), 0703); }},
    {"a symbolic link to a private folder",
     [](const fs::path& f) {
       // The target is itself a private folder, so the link alone must be the reason for the
       // refusal.
       fs::create_directory(f.string() + "-target");
       ::chmod((f.string() + "-target").c_str(), 0700);
       fs::create_directory_symlink(f.string() + "-target", f);
     }},
    {"a regular file", [](const fs::path& f) { std::fclose(std::fopen(f.c_str(), "w")); }},
};

TEST_F(MailslotTest, UnsafeFolderIsRefusedAndNothingIsSent) {
  for (const auto& unsafe : kUnsafeFolders) {
    SCOPED_TRACE(unsafe.what);
    std::error_code ignored;
    // Removing a link leaves its target in place, so the target needs a removal of its own before
    // the next case.
    fs::remove_all(folder(), ignored);
    fs::remove_all(folder().string() + "-target", ignored);
    unsafe.make(folder());
    EXPECT_FALSE(mailslot_folder());
    // Reader and writer each have to refuse, since either may be the first to come upon the
    // folder.
    MailslotReader reader;
    EXPECT_TRUE(reader.open("Probe"));
    const auto data = bytes_of("text");
    EXPECT_FALSE(mailslot_write("Probe", data));
    fs::remove(folder(), ignored);
  }
}

TEST_F(MailslotTest, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  ASSERT_TRUE(mailslot_folder());
  // The mode stays 0700 and root could use the folder anyway, so the refusal has to come from
  // comparing the owner.
  ASSERT_EQ(::chown(folder().c_str(), 12345, 12345), 0);
  EXPECT_FALSE(mailslot_folder());
}

TEST_F(MailslotTest, ReaderReceivesEachMessageWholeAndInOrder) {
  MailslotReader reader;
  ASSERT_FALSE(reader.open("Debug_1"));
  std::vector<std::uint8_t> binary{0x00, 0xFC, 0x0D, 0x0A, 0x00, 0xFF};
  // Lengths of 17, 0 and 6 bytes: an empty message still counts as one, and zero bytes neither end
  // nor shorten a message.
  const std::vector<std::vector<std::uint8_t>> sent{bytes_of("first message\r\n\r\n"), {}, binary};
  for (const auto& message : sent) EXPECT_TRUE(mailslot_write("Debug_1", message));
  for (const auto& message : sent) {
    const auto got = reader.receive(1s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, message);
  }
  // Nothing is left after the three, so no message was split or delivered twice.
  EXPECT_FALSE(reader.receive(0ms));
}

TEST_F(MailslotTest, WriteWithoutReaderFails) {
  const auto data = bytes_of("nobody listens");
  EXPECT_FALSE(mailslot_write("Nobody", data));
  MailslotReader reader;
  ASSERT_FALSE(reader.open("Nobody"));
  reader.close();
  // close() takes the socket file away too, so the name is free again and the write below finds
  // nothing to send to.
  EXPECT_FALSE(fs::exists(folder() / "Nobody"));
  EXPECT_FALSE(mailslot_write("Nobody", data));
}

TEST_F(MailslotTest, FullQueueFailsInsteadOfBlocking) {
  MailslotReader reader;
  ASSERT_FALSE(reader.open("Full"));
  const std::vector<std::uint8_t> message(1000, 0x55);
  const auto start = std::chrono::steady_clock::now();
  // The cap ends the loop should the queue never fill: 100,000 messages of 1000 bytes would be 100
  // MB.
  int accepted = 0;
  while (accepted < 100000 && mailslot_write("Full", message)) ++accepted;
  EXPECT_LT(accepted, 100000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_TRUE(reader.receive(1s));
  EXPECT_TRUE(mailslot_write("Full", message));  // room again once the reader took one
}

TEST_F(MailslotTest, MessageTooLongForOneDatagramFails) {
  MailslotReader reader;
  ASSERT_FALSE(reader.open("Long"));
  const std::vector<std::uint8_t> huge(4 * 1024 * 1024, 0x41);
  EXPECT_FALSE(mailslot_write("Long", huge));
  // The 4 MiB message is refused whole; the reader must not find a shortened part of it.
  EXPECT_FALSE(reader.receive(0ms));
}

TEST_F(MailslotTest, NamesThatAreNotPlainNamesAreRefused) {
  // Joined to the folder, ../escape would lead out of it, and an absolute path such as /abs would
  // replace it altogether.
  for (const char* name : {"", ".", "..", "a/b", "../escape", "/abs"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_mailslot_name(name));
    MailslotReader reader;
    EXPECT_TRUE(reader.open(name));
    const auto data = bytes_of("x");
    EXPECT_FALSE(mailslot_write(name, data));
  }
  // Letters are allowed, so this name is refused for its 65 characters alone.
  EXPECT_FALSE(is_mailslot_name(std::string(65, 'n')));
  EXPECT_TRUE(is_mailslot_name("DebugComm_ostrel"));
}

TEST_F(MailslotTest, SecondLiveReaderIsRefusedButAStaleSocketIsReplaced) {
  MailslotReader first;
  ASSERT_FALSE(first.open("Shared"));
  MailslotReader second;
  EXPECT_EQ(second.open("Shared"), std::make_error_code(std::errc::address_in_use));
  first.close();

  // A reader that died leaves its socket file behind.
  const fs::path stale = folder() / "Shared";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  // Closing a bound Unix socket does not remove its file, so bind followed by close leaves the
  // same trace as a reader that was killed.
  const int dead = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_EQ(::bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(dead);
  ASSERT_TRUE(fs::exists(stale));

  // The file exists here just as it did for the refused open above; the difference is that no
  // socket is bound to it any more.
  EXPECT_FALSE(second.open("Shared"));
  const auto data = bytes_of("after restart");
  EXPECT_TRUE(mailslot_write("Shared", data));
  EXPECT_EQ(second.receive(1s), data);
}

TEST_F(MailslotTest, ReceiveTimesOutWithNothing) {
  MailslotReader reader;
  EXPECT_FALSE(reader.receive(0ms));  // not open
  ASSERT_FALSE(reader.open("Quiet"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(reader.receive(30ms));
  // The bound is 5 ms below the time asked for, so a wait that ends slightly early through
  // rounding still passes.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}

}  // namespace
}  // namespace platform
