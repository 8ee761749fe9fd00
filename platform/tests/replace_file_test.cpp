#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing/fifo.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

std::string Content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::error_code Replace(const std::filesystem::path& path, std::string_view text) {
  return replace_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(ReplaceFile, NewFileOldFileAndTheFileALinkLeadsTo) {
  testing::TempFolder folder;
  const auto file = folder.path() / "Monitor.dat";
  EXPECT_FALSE(Replace(file, "first\r\n"));
  EXPECT_EQ(Content(file), "first\r\n");
  EXPECT_FALSE(Replace(file, "2"));
  EXPECT_EQ(Content(file), "2");
  const auto link = folder.path() / "link.dat";
  std::filesystem::create_symlink(file, link);
  EXPECT_FALSE(Replace(link, "through the link"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Content(file), "through the link");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2) << "no temporary file left";
}

TEST(ReplaceFile, WhatIsNotARegularFileIsRefusedUntouched) {
  testing::TempFolder folder;
  const auto fifo = folder.path() / "fifo";
  ASSERT_TRUE(testing::MakeFifo(fifo));
  EXPECT_EQ(Replace(fifo, "x"), std::errc::invalid_argument);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(Replace(folder.path(), "x"), std::errc::invalid_argument);
}

TEST(OpenRegularFile, AFifoIsRefusedWithoutWaitingForAWriter) {
  testing::TempFolder folder;
  const auto fifo = folder.path() / "fifo";
  ASSERT_TRUE(testing::MakeFifo(fifo));
  std::error_code error;
  for (bool read_write : {false, true}) {
    EXPECT_FALSE(open_regular_file(fifo, read_write, error).valid());
    EXPECT_EQ(error, std::errc::invalid_argument);
  }
  std::ofstream(folder.path() / "file") << "x";
  const UniqueFd fd = open_regular_file(folder.path() / "file", true, error);
  EXPECT_TRUE(fd.valid());
  EXPECT_FALSE(error);
}

}  // namespace
}  // namespace platform
