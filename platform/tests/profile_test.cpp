/*
 * Checks reading and writing of INI entries under the rules of the Windows profile functions. Most
 * cases go through a file in a temporary WINDIR folder, and the table-driven ones also call the
 * functions that work on plain text, so both ways must agree. A write without a value deletes the
 * key. Expected results are usually whole file texts, so a change to any other line shows as well.
 * Further tests cover file modes, failed writes, parallel writers and the search for the Windows
 * directory.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <thread>
#include <vector>

#include "platform/testing/scoped_env.h"
#include "platform/tests/profile_fixture.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::kIni;
using testing::ProfileTest;
using testing::read_text;
using testing::ScopedEnv;
using testing::strays;
using testing::write_text;

// Shared by the read and write tests, whose expected texts repeat it, so a change here has to be
// made there too. It holds blanks around a name and a value, an empty value, a 16-character value,
// quotes, comments, and INDEX1 in two sections.
const std::string kTable =
    "; Port table of the validator tools\n"
    "[COMPORT]\n"
    "INDEX1=COM7\n"
    "  index2 =  \\\\.\\COM12   \n"
    "INDEX3=\n"
    "INDEX4=ABCDEFGHIJKLMNOP\n"
    "INDEX5=\"quoted value\"\n"
    "; closing remark of COMPORT\n"
    "\n"
    "[Other]\n"
    "INDEX1=other\n";

// buffer_size counts the closing zero of the Windows buffer, so a result has at most buffer_size -
// 1 characters.
struct Lookup {
  const char* section;
  const char* key;
  const char* default_value;
  std::size_t buffer_size;
  const char* expected;
};

TEST_F(ProfileTest, ReadsWithWindowsRules) {
  write_text(file(), kTable);
  // With size 10, INDEX4 gives its first nine characters, ABCDEFGHI. Sizes 1 and 0 leave no room
  // for text and give an empty string, where size - 1 must not wrap around for 0. Names match in
  // any case, and one pair of quotes around a value is removed.
  const Lookup cases[] = {
      {"COMPORT", "INDEX1", "COM1", 10, "COM7"},
      {"comport", "index1", "COM1", 10, "COM7"},
      {"COMPORT", "INDEX2", "COM2", 10, "\\\\.\\COM12"},  // blanks around name and value trimmed
      {"COMPORT", "INDEX3", "COM3", 10, "COM3"},          // empty value: the default
      {"COMPORT", "INDEX9", "COM9", 10, "COM9"},          // missing key
      {"NOPE", "INDEX1", "COM1", 10, "COM1"},             // missing section
      {"COMPORT", "INDEX4", "", 10, "ABCDEFGHI"},         // cut to buffer_size - 1
      {"COMPORT", "INDEX4", "", 1, ""},
      {"COMPORT", "INDEX4", "", 0, ""},
      {"COMPORT", "INDEX9", "\\\\.\\COM10xyz", 10, "\\\\.\\COM10"},  // the default is cut too
      {"COMPORT", "INDEX9", "COM9   ", 10, "COM9"},                  // trailing blanks of the default
      {"COMPORT", "INDEX5", "", 64, "quoted value"},
      {"Other", "INDEX1", "", 10, "other"},  // keys belong to their own section
      {"Other", "INDEX2", "x", 10, "x"},
      {"COMPORT", "; Port table of the validator tools", "d", 10, "d"},  // comments are no keys
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_private_profile_string(c.section, c.key, c.default_value, c.buffer_size, kIni), c.expected)
        << c.section << "/" << c.key << " size " << c.buffer_size;
    // The same lookup on the text itself. If only the check above fails, the fault lies in finding
    // or reading the file and not in the parsing.
    EXPECT_EQ(profile_string_in_text(kTable, c.section, c.key, c.default_value, c.buffer_size), c.expected)
        << "text of " << c.section << "/" << c.key << " size " << c.buffer_size;
  }
}

TEST_F(ProfileTest, MissingFileGivesTheDefault) {
  EXPECT_EQ(get_private_profile_string("COMPORT", "INDEX1", "COM1", 10, kIni), "COM1");
  EXPECT_EQ(get_private_profile_string("COMPORT", "INDEX1", "", 10, kIni), "");
}

struct Rewrite {
  const char* name;
  const char* section;
  const char* key;
  // nullopt asks for the key to be deleted, which is different from writing an empty value.
  std::optional<const char*> value;
  std::string expected;
};

TEST_F(ProfileTest, WriteChangesOneLineAndKeepsTheRest) {
  // A replaced line keeps the stored spelling of its key but loses its blanks: "  index2 =  ..."
  // becomes "index2=COM5". A new key goes after the last entry of its section, before the closing
  // remark, and a new section follows a blank line at the end. Deleting something that is not
  // there succeeds and changes nothing.
  const Rewrite cases[] = {
      {"replace", "comport", "INDEX2", "COM5",
       "; Port table of the validator tools\n[COMPORT]\nINDEX1=COM7\nindex2=COM5\nINDEX3=\n"
       "INDEX4=ABCDEFGHIJKLMNOP\nINDEX5=\"quoted value\"\n; closing remark of "
       "COMPORT\n\n[Other]\nINDEX1=other\n"},
      {"fill empty", "COMPORT", "INDEX3", "\\\\.\\COM13",
       "; Port table of the validator tools\n[COMPORT]\nINDEX1=COM7\n  index2 =  \\\\.\\COM12   \n"
       "INDEX3=\\\\.\\COM13\nINDEX4=ABCDEFGHIJKLMNOP\nINDEX5=\"quoted value\"\n; closing remark of "
       "COMPORT\n\n"
       "[Other]\nINDEX1=other\n"},
      {"new key", "COMPORT", "INDEX6", "COM6",
       "; Port table of the validator tools\n[COMPORT]\nINDEX1=COM7\n  index2 =  \\\\.\\COM12   \nINDEX3=\n"
       "INDEX4=ABCDEFGHIJKLMNOP\nINDEX5=\"quoted value\"\nINDEX6=COM6\n; closing remark of COMPORT\n\n"
       "[Other]\nINDEX1=other\n"},
      {"new section", "USBDOWNLOAD", "DOWN LOAD FILE", "/srv/fw.bin",
       kTable + "\n[USBDOWNLOAD]\nDOWN LOAD FILE=/srv/fw.bin\n"},
      {"delete", "COMPORT", "index4", std::nullopt,
       "; Port table of the validator tools\n[COMPORT]\nINDEX1=COM7\n  index2 =  \\\\.\\COM12   \nINDEX3=\n"
       "INDEX5=\"quoted value\"\n; closing remark of COMPORT\n\n[Other]\nINDEX1=other\n"},
      {"delete missing key", "COMPORT", "INDEX7", std::nullopt, kTable},
      {"delete in missing section", "NOPE", "INDEX1", std::nullopt, kTable},
  };
  for (const auto& c : cases) {
    // Every case starts from the full table again, so the result of one does not leak into the
    // next.
    write_text(file(), kTable);
    const std::optional<std::string_view> value =
        c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    EXPECT_TRUE(write_private_profile_string(c.section, c.key, value, kIni)) << c.name;
    EXPECT_EQ(read_text(file()), c.expected) << c.name;
    EXPECT_EQ(profile_text_with_entry(kTable, c.section, c.key, value), c.expected) << "text of " << c.name;
  }
}

TEST_F(ProfileTest, WrittenValuesReadBack) {
  // The first write has no file to start from. The blanks around COM4 are gone when the value is
  // read back.
  EXPECT_TRUE(write_private_profile_string("COMPORT", "INDEX1", "  COM4  ", kIni));
  EXPECT_TRUE(write_private_profile_string("COMPORT", "INDEX10", "\\\\.\\COM10", kIni));
  EXPECT_EQ(get_private_profile_string("comport", "index1", "", 10, kIni), "COM4");
  EXPECT_EQ(get_private_profile_string("COMPORT", "INDEX10", "", 10, kIni), "\\\\.\\COM10");
  EXPECT_TRUE(write_private_profile_string("COMPORT", "INDEX1", std::nullopt, kIni));
  EXPECT_EQ(get_private_profile_string("COMPORT", "INDEX1", "COM1", 10, kIni), "COM1");
}

TEST_F(ProfileTest, KeepsWindowsLineEnds) {
  // The CR belongs to the line end and must not become part of the value, which would then read as
  // COM7 plus CR.
  write_text(file(), "[COMPORT]\r\nINDEX1=COM7\r\n");
  EXPECT_EQ(get_private_profile_string("COMPORT", "INDEX1", "", 10, kIni), "COM7");
  EXPECT_TRUE(write_private_profile_string("COMPORT", "INDEX2", "COM8", kIni));
  EXPECT_EQ(read_text(file()), "[COMPORT]\r\nINDEX1=COM7\r\nINDEX2=COM8\r\n");
}

TEST_F(ProfileTest, WriteKeepsTheLineEndOfEveryOtherLine) {
  // A replaced line keeps its own line end, while a new line takes the usual one: in the CR LF
  // case two of three lines end that way, in the LF case two of three end with LF. If the last
  // line has no end, it gets one when text is added after it, and the new last line goes without.
  const struct {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    std::optional<const char*> value;
    const char* expected;
  } cases[] = {
      {"replace keeps its own end", "[S]\r\nA=1\nB=2\r\n", "S", "A", "9", "[S]\r\nA=9\nB=2\r\n"},
      {"replace in a line without end", "[S]\r\nA=1\nB=2", "S", "B", "9", "[S]\r\nA=1\nB=9"},
      {"new key takes the usual end (CR LF)", "[S]\r\nA=1\r\nB=2\n", "S", "C", "3",
       "[S]\r\nA=1\r\nB=2\nC=3\r\n"},
      {"new key takes the usual end (LF)", "[S]\nA=1\r\nB=2\n", "S", "C", "3", "[S]\nA=1\r\nB=2\nC=3\n"},
      {"new key after a last line without end", "[S]\r\nA=1", "S", "B", "2", "[S]\r\nA=1\r\nB=2"},
      {"new section after a last line without end", "[S]\r\nA=1", "T", "K", "V",
       "[S]\r\nA=1\r\n\r\n[T]\r\nK=V"},
      {"delete keeps the others", "[S]\r\nA=1\nB=2\r\n", "S", "A", std::nullopt, "[S]\r\nB=2\r\n"},
  };
  for (const auto& c : cases) {
    write_text(file(), c.before);
    const std::optional<std::string_view> value =
        c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    EXPECT_TRUE(write_private_profile_string(c.section, c.key, value, kIni)) << c.name;
    EXPECT_EQ(read_text(file()), c.expected) << c.name;
    EXPECT_EQ(profile_text_with_entry(c.before, c.section, c.key, value), c.expected) << "text of " << c.name;
  }
}

// Sets the umask for the life of the object.
class ScopedUmask {
 public:
  // umask() sets the new mask and returns the old one, so a single call does both. The mask
  // belongs to the whole process, so other threads creating files at the same time would be
  // affected.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  // A copy would restore the old mask a second time, possibly after someone else has changed it.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  // 07777 cuts off the file type and keeps the permission bits. A file that cannot be examined
  // gives 0, which matches none of the expected modes.
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(ProfileTest, NewFileFollowsTheUmaskAndARewriteKeepsTheMode) {
  // A new file gets 0666 without the bits of the mask: with 027 the group loses write and others
  // lose everything, which leaves 0640.
  const struct {
    mode_t umask;
    mode_t expected;
  } cases[] = {{0, 0666}, {022, 0644}, {027, 0640}, {077, 0600}};
  for (const auto& c : cases) {
    // Without this the later rounds would rewrite the existing file, which keeps its mode, and the
    // new mask would have no effect.
    fs::remove(file());
    {
      const ScopedUmask umask(c.umask);
      ASSERT_TRUE(write_private_profile_string("COMPORT", "INDEX1", "COM3", kIni));
    }
    EXPECT_EQ(mode_of(file()), c.expected) << "umask " << std::oct << c.umask;
  }
  // 0604 is a mode that the usual masks do not produce, so finding it after the rewrite shows that
  // it was carried over and not made afresh.
  fs::permissions(file(), static_cast<fs::perms>(0604));
  ASSERT_TRUE(write_private_profile_string("COMPORT", "INDEX2", "COM4", kIni));
  EXPECT_EQ(mode_of(file()), 0604u);
}

TEST_F(ProfileTest, DeletingFromAMissingFileCreatesNothing) {
  // The key is absent afterwards, which is all a deletion asks for, so this is a success and no
  // empty file appears.
  EXPECT_TRUE(write_private_profile_string("COMPORT", "INDEX1", std::nullopt, kIni));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ProfileTest, WriteCreatesFolderAndFile) {
  const auto nested = folder_.path() / "a" / "b";
  // Neither of the two nested folders exists yet, so the write has to create both before the file.
  ScopedEnv windir("WINDIR", nested.string());
  EXPECT_TRUE(write_private_profile_string("COMPORT", "INDEX1", "COM3", kIni));
  EXPECT_EQ(read_text(nested / kIni), "[COMPORT]\nINDEX1=COM3\n");
}

TEST_F(ProfileTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
  write_text(file(), kTable);
  // Each entry would change how the file is parsed: a line break starts a forged line, "=" ends a
  // key early, "]" ends a section name, and a key beginning with "[" or ";" would read as a header
  // or a comment. Empty names are refused as well.
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"COMPORT", "INDEX1", "COM1\n[EVIL]"},
      {"COMPORT", "INDEX1", "COM1\rX"},
      {"COMPORT", "IN=DEX1", "x"},
      {"COM]PORT", "INDEX1", "x"},
      {"COMPORT", "", "x"},
      {"", "INDEX1", "x"},
      {"COMPORT", "[INDEX1", "x"},
      {"COMPORT", ";INDEX1", "x"},
      {"COM\nPORT", "INDEX1", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(write_private_profile_string(c.section, c.key, c.value, kIni)) << c.section << "/" << c.key;
    EXPECT_EQ(profile_text_with_entry(kTable, c.section, c.key, c.value), std::nullopt) << c.section << "/" << c.key;
  }
  // Compared once after all cases, since a single accepted write would already have changed the
  // text.
  EXPECT_EQ(read_text(file()), kTable);
}

TEST_F(ProfileTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  write_text(file(), kTable);
  // A file size limit makes writing the new content fail even for root.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // With the signal ignored, a write past the limit fails with an error. By default the signal
  // would end the whole test program.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without special rights. 16 bytes are
  // far fewer than the table needs.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is stored and checked after limit and handler are restored, because the test's own
  // output could also run into the limit.
  const bool written = write_private_profile_string("COMPORT", "INDEX1", "COM4", kIni);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(read_text(file()), kTable);
  // The failure was an ordinary error and not a kill, so the writer has to remove its temporary
  // file itself.
  EXPECT_EQ(strays(folder_.path()), std::vector<std::string>{});
}

TEST_F(ProfileTest, WriteFailsWhenTheFolderCannotBeMade) {
  write_text(folder_.path() / "plain", "not a folder");
  // A regular file stands where a folder is needed, so creating the path below it fails, for root
  // as well.
  ScopedEnv windir("WINDIR", (folder_.path() / "plain" / "windows").string());
  EXPECT_FALSE(write_private_profile_string("COMPORT", "INDEX1", "COM4", kIni));
  EXPECT_EQ(read_text(folder_.path() / "plain"), "not a folder");
}

TEST_F(ProfileTest, WriteFailsInAFolderWithoutWriteAccess) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  write_text(file(), kTable);
  // The folder can still be listed and entered, but no file can be created in it, which rules out
  // both a new lock file and a temporary file.
  fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const bool written = write_private_profile_string("COMPORT", "INDEX1", "COM4", kIni);
  // The rights come back before the checks, so that the file can be read and the folder removed
  // whatever the outcome.
  fs::permissions(folder_.path(), fs::perms::owner_all);
  EXPECT_FALSE(written);
  EXPECT_EQ(read_text(file()), kTable);
}

TEST_F(ProfileTest, ConcurrentWritersLoseNoKey) {
  std::vector<std::jthread> writers;
  for (int thread = 0; thread < 4; ++thread) {
    writers.emplace_back([thread] {
      for (int i = 0; i < 10; ++i) {
        const auto key = "K" + std::to_string(thread) + "_" + std::to_string(i);
        // The result is not checked here. A failed write shows up below as a key that cannot be
        // read back.
        write_private_profile_string("S", key, key, kIni);
      }
    });
  }
  // Destroying a jthread joins it, so all writes are finished before the first key is read.
  writers.clear();
  for (int thread = 0; thread < 4; ++thread) {
    for (int i = 0; i < 10; ++i) {
      const auto key = "K" + std::to_string(thread) + "_" + std::to_string(i);
      // Each key is stored as its own value, for example K3_9=K3_9, so a mixed-up line is noticed
      // as well as a lost one.
      EXPECT_EQ(get_private_profile_string("S", key, "", 16, kIni), key);
    }
  }
}

TEST(ProfilePathTest, BareNamesLiveInTheWindowsDirectory) {
  ScopedEnv windir("WINDIR", "/srv/windows");
  EXPECT_EQ(windows_directory(), fs::path("/srv/windows"));
  EXPECT_EQ(profile_path("ZAV_COMPORTFILE_REV3.INI"), fs::path("/srv/windows/ZAV_COMPORTFILE_REV3.INI"));
  // A name with a folder part is returned as it stands, even when it is relative, and the Windows
  // directory plays no role.
  EXPECT_EQ(profile_path("conf/USBDOWNLOAD.INI"), fs::path("conf/USBDOWNLOAD.INI"));
  EXPECT_EQ(profile_path("/etc/zav/USBDOWNLOAD.INI"), fs::path("/etc/zav/USBDOWNLOAD.INI"));
}

TEST(ProfilePathTest, WindowsDirectoryDefaultsToTheConfigurationFolder) {
  // nullopt removes the variable for the test, so a WINDIR set in the caller's environment cannot
  // hide the fallback.
  ScopedEnv windir("WINDIR", std::nullopt);
  ScopedEnv home("HOME", "/home/tech");
  {
    // XDG_CONFIG_HOME wins over HOME while it is set. The inner scope ends before the variable is
    // removed below, where the path is built from HOME and .config instead.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(windows_directory(), fs::path("/cfg/zavsuite/windows"));
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(windows_directory(), fs::path("/home/tech/.config/zavsuite/windows"));
}

}  // namespace
}  // namespace platform
