#include "printer/editor/workspace.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_folder.h"

namespace zav::printer::editor {
namespace {

TEST(ZymFiles, LinesSplitOnCrLfLfOrCrAndKeepControlBytes) {
  const std::string bytes = std::string("^r|^\r\n\x1b@\n\x0a") + "\x85\x01x\r" + "last";
  const std::vector<std::string> expected = {"^r|^", "\x1b@", "", "\x85\x01x", "last"};
  EXPECT_EQ(SplitZymLines(bytes), expected);
  EXPECT_EQ(JoinZymLines({"a", "\x1b@"}), "a\r\n\x1b@\r\n");
}

TEST(ZymFiles, SaveAndLoadRoundTripWithCrLf) {
  platform::testing::TempFolder folder;
  const auto path = folder.path() / "t.ZYM";
  const std::vector<std::string> lines = {"^T|0|R|66|156|1|^", "\x1b[^]\x1b", "\xff"};
  ASSERT_EQ(WriteZymFile(path, lines), ZymFileError::kNone);
  std::ifstream in(path, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw, "^T|0|R|66|156|1|^\r\n\x1b[^]\x1b\r\n\xff\r\n");
  ZymFileError error;
  const auto read = ReadZymFile(path, error);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, lines);
}

TEST(ZymFiles, MissingFileOrFolderIsAnErrorAndReadsNothing) {
  platform::testing::TempFolder folder;
  ZymFileError error;
  EXPECT_FALSE(ReadZymFile(folder.path() / "none.ZYM", error));
  EXPECT_EQ(error, ZymFileError::kNotFound);
  EXPECT_FALSE(ReadZymFile(folder.path(), error));
  EXPECT_EQ(error, ZymFileError::kUnreadable);
}

TEST(ZymFiles, ExtensionTest) {
  const std::pair<const char*, bool> cases[] = {
      {"/a/b.ZYM", true}, {"b.zym", true}, {"b.Zym", false}, {"b.txt", false}, {"ZYM", false}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(HasZymExtension(name), expected) << name;
}

TEST(EditorState, EveryModelRowAppliesTheSameTemplate) {
  for (const char* row : kModelRows) {
    EditorState state;
    SelectZymPrinter(state, row);
    EXPECT_EQ(state.model_name, row);
    EXPECT_EQ(state.model_code, 7);
    EXPECT_EQ(TemplateLine(state.geometry), "^T|0|R|66|156|1|^");
  }
}

TEST(EditorState, CaptionShowsFullOrShortName) {
  EditorState state;
  EXPECT_EQ(state.caption, "Pervane - ZYMEditor");
  state.file_name = "/home/u/a.ZYM";
  state.short_name = "a.ZYM";
  EXPECT_EQ(LoadedCaption(state), "Harkon Instruments - ZYMEditor: /home/u/a.ZYM");
  state.preferences.file_name = FileNameDisplay::kShort;
  EXPECT_EQ(LoadedCaption(state), "Harkon Instruments - ZYMEditor: a.ZYM");
}

TEST(EditorState, GeometryTextsClampTo999) {
  EXPECT_EQ(GeometryText(1200), "999");
  EXPECT_EQ(GeometryText(78), "78");
}

}  // namespace
}  // namespace zav::printer::editor
