/*
 * Runs write_whole_file on real files in a temporary folder and looks at the three things a caller
 * relies on: the content, the mode and what else is left in the folder. Counting the entries is
 * how a forgotten temporary file would be noticed, after success and after failure alike.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

mode_t Mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps the permission, set-id and sticky bits and drops the file type.
  return info.st_mode & 07777;
}

std::size_t Entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class WholeFileTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
};

TEST_F(WholeFileTest, ANewFileGetsTheUsualModeAndAReplacedFileKeepsItsOwn) {
  const auto file = folder_.path() / "a.txt";
  // A fixed umask makes the expected mode certain: 0666 less 022 is 0644.
  const mode_t mask = ::umask(022);
  // The explicit length carries the text past its zero byte. A write that succeeds returns an
  // empty error code, which tests as false.
  ASSERT_FALSE(write_whole_file(file, std::string("one\r\n\0two", 10)));
  EXPECT_EQ(Content(file), std::string("one\r\n\0two", 10));
  EXPECT_EQ(Mode(file), 0644u);
  // 0640 differs from what a new file would get, so a mode that was not carried over shows.
  fs::permissions(file, fs::perms(0640));
  ASSERT_FALSE(write_whole_file(file, "three"));
  ::umask(mask);
  EXPECT_EQ(Content(file), "three");
  EXPECT_EQ(Mode(file), 0640u) << "saved over: its mode stays";
  EXPECT_EQ(Entries(folder_.path()), 1u) << "no temporary left";
}

TEST_F(WholeFileTest, ALinkKeepsLeadingToTheFileItsWriteReplaced) {
  const auto real = folder_.path() / "real.ZYM";
  const auto link = folder_.path() / "link.ZYM";
  std::ofstream(real) << "old";
  fs::create_symlink(real, link);
  ASSERT_FALSE(write_whole_file(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Content(real), "new");
}

TEST_F(WholeFileTest, AFailedWriteSaysWhyAndLeavesEverythingAsItWas) {
  const auto folder = folder_.path() / "folder";
  fs::create_directory(folder);
  EXPECT_EQ(write_whole_file(folder, "x"), std::make_error_code(std::errc::is_a_directory));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(write_whole_file(folder_.path() / "none" / "a.txt", "x"),
            std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(write_whole_file("/dev/null", "x"), std::make_error_code(std::errc::invalid_argument));
  // The one entry is the folder made above; the refused writes added nothing.
  EXPECT_EQ(Entries(folder_.path()), 1u);
}

}  // namespace
}  // namespace platform
