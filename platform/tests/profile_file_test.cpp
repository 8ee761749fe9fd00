// The settings file as other programs and a hostile folder leave it: FIFOs, devices, huge files,
// links, a second writer, a writer killed half-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/testing/case_name.h"
#include "platform/testing/fifo.h"
#include "platform/tests/profile_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the profile fixture and file helpers

constexpr const char* kPorts = "[COMPORT]\nINDEX1=COM7\n";
// 16 x 1,048,576 = 16,777,216 bytes. A file of exactly this size is still accepted, one byte more
// is not.
constexpr std::uintmax_t kSizeLimit = 16u << 20;

// Runs `body` in a child process that an alarm ends after `seconds`, so a call that blocks or grows
// without end fails the test instead of hanging it.
pid_t start_child(const std::function<bool()>& body, unsigned seconds) {
  const pid_t pid = ::fork();
  // The child must not return into the test runner. _exit also skips exit handlers and the
  // flushing of output buffers copied from the parent, which would print text twice. Expectations
  // that fail in the child would not reach the parent, so bodies report through their bool.
  if (pid == 0) {
    ::alarm(seconds);
    ::_exit(body() ? 0 : 1);
  }
  return pid;
}

bool child_succeeded(pid_t pid) {
  int status = 0;
  // A failed fork arrives here as a negative pid and counts as failure. So does a child ended by a
  // signal such as the alarm, because WIFEXITED is then false.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a failed write must leave as it was: the kind of file and, for a regular file, its bytes.
std::string fingerprint(const fs::path& path) {
  // symlink_status does not follow links, so a link to /dev/zero is seen as a link and not read.
  // Reading that device or a FIFO here could go on forever.
  const auto type = fs::symlink_status(path).type();
  return std::to_string(static_cast<int>(type)) + ":" +
         (type == fs::file_type::regular ? read_text(path) : "");
}

struct OddFile {
  const char* name;
  std::function<void(const fs::path&)> make;
};

// GoogleTest finds this function by argument lookup and prints the name of the case instead of the
// raw bytes of the struct.
void PrintTo(const OddFile& odd, std::ostream* out) { *out << odd.name; }

class ProfileOddFileTest : public ProfileTest, public ::testing::WithParamInterface<OddFile> {};

TEST_P(ProfileOddFileTest, ReadsAsMissingAndRefusesAWriteWithoutWaiting) {
  GetParam().make(file());
  const auto before = fingerprint(file());
  // Both calls run in one child with 5 seconds in total: the read must fall back to COM1 and the
  // write must report failure.
  EXPECT_TRUE(child_succeeded(start_child(
      [] {
        return get_private_profile_string("COMPORT", "INDEX1", "COM1", 10, kIni) == "COM1" &&
               !write_private_profile_string("COMPORT", "INDEX1", "COM4", kIni);
      },
      5)));
  EXPECT_EQ(fingerprint(file()), before);
  EXPECT_EQ(strays(folder_.path()), std::vector<std::string>{});
}

// Each kind would trap a careless reader in its own way: opening a FIFO waits for a writer,
// /dev/zero has no end, a folder has no text, and the last file is one byte over the limit.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProfileOddFileTest,
    ::testing::Values(OddFile{"Fifo", [](const fs::path& file) { ASSERT_TRUE(MakeFifo(file)); }},
                      OddFile{"LinkToDevZero",
                              [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
                      OddFile{"Folder", [](const fs::path& file) { fs::create_directory(file); }},
                      OddFile{"Over16MiB",
                              [](const fs::path& file) {
                                // The file begins with a valid entry, so getting the default shows
                                // that the size was the reason and not the content.
                                write_text(file, kPorts);
                                fs::resize_file(file, kSizeLimit + 1);
                              }}),
    CaseName{});

TEST_F(ProfileTest, AFileOfExactly16MiBIsReadAndNoWriteMakesItLarger) {
  write_text(file(), kPorts);
  // Growing the file fills it with zero bytes after the entry, and the entry must still be found.
  fs::resize_file(file(), kSizeLimit);
  EXPECT_EQ(get_private_profile_string("COMPORT", "INDEX1", "COM1", 10, kIni), "COM7");
  // COM8 is as long as COM7, so the size stays at the limit and the write is allowed. The new line
  // for INDEX2 would exceed it and is refused.
  EXPECT_TRUE(write_private_profile_string("COMPORT", "INDEX1", "COM8", kIni));
  EXPECT_FALSE(write_private_profile_string("COMPORT", "INDEX2", "COM9", kIni));
  EXPECT_EQ(fs::file_size(file()), kSizeLimit);
  EXPECT_EQ(get_private_profile_string("COMPORT", "INDEX1", "COM1", 10, kIni), "COM8");
}

// The writer number is part of the key, so the two processes never write the same key and each
// missing one can be traced to its writer.
std::string key_of(int writer, int index) {
  return "W" + std::to_string(writer) + "K" + std::to_string(index);
}
// Writer 1 and index 5 give V1005. Values stay distinct as long as an index is below 1000.
std::string value_of(int writer, int index) { return "V" + std::to_string(writer * 1000 + index); }

// A folder in memory where there is one, so that the flush of each write does not make the test
// crawl on a busy disk.
std::string memory_folder() {
  return fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
}

TEST_F(ProfileTest, TwoProcessesWritingIntoOneFileLoseNoKey) {
  constexpr int kKeys = 300;
  // TMPDIR has to be set before the folder is created, or the folder would not land in memory. The
  // second WINDIR then hides the one of the fixture.
  const ScopedEnv tmpdir("TMPDIR", memory_folder());
  const TempFolder folder;
  const ScopedEnv windir("WINDIR", folder.path().string());
  // The pipe serves as a starting gate. A read returns 0 once every copy of the write end is
  // closed, so each child must close its own copy first. Because the second child also inherits
  // one, the first cannot start before the second exists.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    writers.push_back(start_child(
        [&, writer] {
          ::close(gate[1]);
          char byte = 0;
          if (::read(gate[0], &byte, 1) != 0) return false;  // both start when the parent closes the gate
          bool all_written = true;
          for (int i = 0; i < kKeys; ++i) {
            // The write stands left of &&, so it still runs after an earlier failure and the
            // remaining keys are attempted.
            all_written = write_private_profile_string("S", key_of(writer, i), value_of(writer, i), kIni) &&
                          all_written;
          }
          return all_written;
        },
        100));
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t writer : writers) EXPECT_TRUE(child_succeeded(writer));

  std::vector<std::string> lost;
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kKeys; ++i) {
      // The empty default never equals an expected value, so a lost key and a damaged value both
      // end up in the list.
      if (get_private_profile_string("S", key_of(writer, i), "", 16, kIni) != value_of(writer, i)) {
        lost.push_back(key_of(writer, i));
      }
    }
  }
  EXPECT_EQ(lost, std::vector<std::string>{});
}

TEST_F(ProfileTest, AReaderDoesNotWaitForAWriterHoldingTheLock) {
  write_text(file(), kPorts);
  const int lock = ::open((folder_.path() / kLock).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lock, 0);
  // The lock belongs to this open file. A reader that opened the lock file anew and asked for the
  // lock would block until the alarm ended it.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  EXPECT_TRUE(child_succeeded(start_child(
      [] { return get_private_profile_string("COMPORT", "INDEX1", "COM1", 10, kIni) == "COM7"; }, 5)));
  ::close(lock);
}

TEST_F(ProfileTest, AWriteRefusesALockFileThatIsALinkOrAFifo) {
  write_text(file(), kPorts);
  const auto lock = folder_.path() / kLock;
  const auto victim = folder_.path() / "victim";
  // The target of the link does not exist. Opening the lock through the link with permission to
  // create would bring it into being, which the check on the victim would reveal.
  const std::function<void()> plant[] = {[&] { fs::create_symlink(victim, lock); },
                                         [&] { ASSERT_TRUE(MakeFifo(lock)); }};
  for (const auto& make : plant) {
    // Removes the link or FIFO of the round before, not what a link points to. In the first round
    // there is nothing to remove, which is no error.
    fs::remove(lock);
    make();
    EXPECT_TRUE(child_succeeded(
        start_child([] { return !write_private_profile_string("COMPORT", "INDEX1", "COM4", kIni); }, 5)));
    EXPECT_EQ(read_text(file()), kPorts);
    EXPECT_FALSE(fs::exists(victim));
  }
}

TEST_F(ProfileTest, NextWriteRemovesWhatAKilledWriterLeftAndNothingElse) {
  write_text(file(), kPorts);
  // A file size limit kills the writer with SIGXFSZ while it writes its temporary file.
  EXPECT_FALSE(child_succeeded(start_child(
      [] {
        // No core file may be written, since it could appear as an extra file.
        const rlimit no_core{0, 0};
        // The new content has 22 bytes, so the limit of 8 strikes in the middle of the write. The
        // signal keeps its default action and kills the child before it can clean up.
        const rlimit small{8, 8};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::setrlimit(RLIMIT_FSIZE, &small);
        return write_private_profile_string("COMPORT", "INDEX1", "COM4", kIni);
      },
      5)));
  ASSERT_EQ(strays(folder_.path()).size(), 1u) << "the killed writer left its temporary file";

  // Near misses of the temporary name: five characters at the end instead of six, an added
  // extension, another settings file, no leading dot, a character that is neither letter nor
  // digit, and no "rewrite-" part. The clean-up must keep all of them.
  std::vector<std::string> others = {".PORTS.INI.rewrite-a1B2c",  ".PORTS.INI.rewrite-a1B2c3.keep",
                                     ".OTHER.INI.rewrite-a1B2c3", "PORTS.INI.rewrite-a1B2c3",
                                     ".PORTS.INI.rewrite-a1B2c!", ".PORTS.INI.a1B2c3"};
  std::sort(others.begin(), others.end());
  for (const auto& name : others) write_text(folder_.path() / name, "not ours");
  // This name fits the pattern exactly, so it must go although no killed writer made it.
  write_text(folder_.path() / ".PORTS.INI.rewrite-Zz09Qq", "stale");

  ASSERT_TRUE(write_private_profile_string("COMPORT", "INDEX1", "COM5", kIni));
  auto left = strays(folder_.path());
  // Directory iteration has no fixed order, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, others);
  EXPECT_EQ(read_text(file()), "[COMPORT]\nINDEX1=COM5\n");
}

TEST_F(ProfileTest, WriteThroughLinksRewritesTheFileTheyLeadTo) {
  const auto real = folder_.path() / "real";
  fs::create_directory(real);
  write_text(real / "ports.ini", kPorts);
  // PORTS.INI leads to middle, and middle to real/ports.ini. A relative target is resolved from
  // the folder of the link.
  fs::create_symlink("real/ports.ini", folder_.path() / "middle");
  fs::create_symlink("middle", file());

  ASSERT_TRUE(write_private_profile_string("COMPORT", "INDEX1", "COM4", kIni));
  // Replacing the file at the first name would have turned the link into a regular file. Both
  // links must survive, with only the last file rewritten.
  EXPECT_EQ(fs::read_symlink(file()), "middle");
  EXPECT_EQ(fs::read_symlink(folder_.path() / "middle"), "real/ports.ini");
  EXPECT_EQ(read_text(real / "ports.ini"), "[COMPORT]\nINDEX1=COM4\n");
  EXPECT_EQ(get_private_profile_string("COMPORT", "INDEX1", "COM1", 10, kIni), "COM4");
  auto left = strays(folder_.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"middle", "real"}));
  auto beside_real = strays(real);
  std::sort(beside_real.begin(), beside_real.end());
  // The lock file stands beside the real file and carries its name. It shows up here because
  // strays() leaves out only the names built from PORTS.INI.
  EXPECT_EQ(beside_real, (std::vector<std::string>{".ports.ini.lock", "ports.ini"}));
}

TEST_F(ProfileTest, WriteThroughADanglingLinkOrALoopFails) {
  // The first target lies in a folder that does not exist. The second is the link's own name, so
  // following it goes round in a loop.
  const char* targets[] = {"gone/ports.ini", kIni};
  for (const char* target : targets) {
    fs::remove(file());
    fs::create_symlink(target, file());
    EXPECT_FALSE(write_private_profile_string("COMPORT", "INDEX1", "COM4", kIni)) << target;
    EXPECT_EQ(fs::read_symlink(file()), target);
    EXPECT_EQ(strays(folder_.path()), std::vector<std::string>{}) << target;
  }
}

}  // namespace
}  // namespace platform
