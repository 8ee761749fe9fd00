#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/fifo.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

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
