/*
 * Checks the template files of the editor and the state that goes with them: splitting and joining
 * lines, saving and loading, the limits on what is loaded, file names, captions and geometry
 * texts. A load returns the lines or nothing, and in the second case fills a problem record that
 * RefusedZymFileText turns into the user's message. Files are compared as raw bytes because
 * templates may hold control characters and bytes above 127.
 */
#include "printer/editor/workspace.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_folder.h"

namespace zav::printer::editor {
namespace {

TEST(ZymFiles, LinesSplitOnCrLfLfOrCrAndKeepControlBytes) {
  // CR LF counts as one line end, while two LF in a row give an empty line. The last line needs no
  // end of its own.
  const std::string bytes = std::string("^r|^\r\n\x1b@\n\x0a") + "\x85\x01x\r" + "last";
  const std::vector<std::string> expected = {"^r|^", "\x1b@", "", "\x85\x01x", "last"};
  EXPECT_EQ(SplitZymLines(bytes), expected);
  // Joining ends the last line with CR LF too.
  EXPECT_EQ(JoinZymLines({"a", "\x1b@"}), "a\r\n\x1b@\r\n");
}

TEST(ZymFiles, SaveAndLoadRoundTripWithCrLf) {
  platform::testing::TempFolder folder;
  const auto path = folder.path() / "t.ZYM";
  const std::vector<std::string> lines = {"^T|0|R|66|156|1|^", "\x1b[^]\x1b", "\xff"};
  // False means success: the writer returns an error.
  ASSERT_FALSE(WriteZymFile(path, lines));
  // Binary mode keeps the platform from altering line ends, so the CR LF pairs are checked as they
  // were written.
  std::ifstream in(path, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw, "^T|0|R|66|156|1|^\r\n\x1b[^]\x1b\r\n\xff\r\n");
  ZymFileProblem problem;
  const auto read = ReadZymFile(path, problem);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, lines);
}

TEST(ZymFiles, MissingFileOrFolderIsAnErrorAndReadsNothing) {
  platform::testing::TempFolder folder;
  ZymFileProblem problem;
  EXPECT_FALSE(ReadZymFile(folder.path() / "none.ZYM", problem));
  EXPECT_EQ(problem.error, ZymFileError::kNotFound);
  // A folder exists but cannot be read as a file, so it has a different error from a name that is
  // not there.
  EXPECT_FALSE(ReadZymFile(folder.path(), problem));
  EXPECT_EQ(problem.error, ZymFileError::kUnreadable);
}

// No template reaches a megabyte, a line of more than 2000 bytes (the most the link sends) or more
// than 10000 lines.
TEST(ZymFiles, WhatCannotBeATemplateIsRefusedWithItsReason) {
  platform::testing::TempFolder folder;
  const std::string line_2000(2000, 'x');
  // Builds a file of exactly 1048576 bytes without breaking another limit: 523 lines of 2002 bytes
  // make 1047046, and the remaining 1530 bytes form a last line below 2000.
  const std::string lines_to_a_megabyte = [&] {
    std::string bytes;
    while (bytes.size() + 2002 <= (1u << 20)) bytes += line_2000 + "\r\n";
    return bytes + std::string((1u << 20) - bytes.size(), 'y');
  }();
  // Each line has its own end, and the end of the last one must not count as a further line, or
  // 10000 would be refused.
  const auto lines_of_a_template = [](int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += "^b|1|^\r\n";
    return bytes;
  };
  // The cases stand in pairs around each limit. The file of line feeds is exactly as large as
  // allowed and has no long line, so only the number of lines can refuse it.
  const struct {
    std::string bytes;
    ZymFileError error;
    const char* message;
  } cases[] = {
      {line_2000 + "\r\n^b|1|^", ZymFileError::kNone, ""},
      {lines_to_a_megabyte, ZymFileError::kNone, ""},
      {lines_to_a_megabyte + "z", ZymFileError::kTooLarge,
       "This File is Too Large for a ZYM Template. Limit is 1048576 Bytes!"},
      {std::string(8u << 20, '\0'), ZymFileError::kTooLarge,
       "This File is Too Large for a ZYM Template. Limit is 1048576 Bytes!"},
      {"^b|1|^\r\n" + line_2000 + "x\r\n", ZymFileError::kLineTooLong,
       "Line # 2 is Too Large for a ZYM Template. Limit is 2000 Characters in a single line!"},
      {lines_of_a_template(10000), ZymFileError::kNone, ""},
      {lines_of_a_template(10001), ZymFileError::kTooManyLines,
       "This File has Too Many Lines for a ZYM Template. Limit is 10000 Lines!"},
      {std::string(1u << 20, '\n'), ZymFileError::kTooManyLines,
       "This File has Too Many Lines for a ZYM Template. Limit is 10000 Lines!"},
  };
  for (const auto& c : cases) {
    const auto path = folder.path() / "t.ZYM";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read; opening it also drops the content of the previous case.
    std::ofstream(path, std::ios::binary) << c.bytes;
    ZymFileProblem problem;
    const auto read = ReadZymFile(path, problem);
    EXPECT_EQ(problem.error, c.error) << c.message;
    EXPECT_EQ(read.has_value(), c.error == ZymFileError::kNone);
    // For a file that was accepted the text is empty.
    EXPECT_EQ(RefusedZymFileText(problem), c.message);
  }
}

// An extension that is there is kept, whatever it is and in its own case. The dot in the folder
// name "/t.d" does not count as one.
TEST(ZymFiles, ASavedNameWithoutExtensionGetsZym) {
  const std::pair<const char*, const char*> cases[] = {{"/t/ticket1", "/t/ticket1.ZYM"},
                                                       {"/t/ticket1.zym", "/t/ticket1.zym"},
                                                       {"/t/ticket1.txt", "/t/ticket1.txt"},
                                                       {"/t.d/ticket1", "/t.d/ticket1.ZYM"}};
  for (const auto& [typed, saved] : cases) EXPECT_EQ(WithZymExtension(typed), saved) << typed;
}

// Only all capitals or all small letters match, and a bare "ZYM" without a dot is a name, not an
// extension.
TEST(ZymFiles, ExtensionTest) {
  const std::pair<const char*, bool> cases[] = {
      {"/a/b.ZYM", true}, {"b.zym", true}, {"b.Zym", false}, {"b.txt", false}, {"ZYM", false}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(HasZymExtension(name), expected) << name;
}

TEST(EditorState, EveryModelRowAppliesTheSameTemplate) {
  // The rows differ in the name they store; the model code and the geometry come out the same for
  // each.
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
  // The caption before a file is loaded is a text of its own, not the loaded caption with an empty
  // name.
  EXPECT_EQ(state.caption, "Pervane - ZYMEditor");
  state.file_name = "/home/u/a.ZYM";
  state.short_name = "a.ZYM";
  EXPECT_EQ(LoadedCaption(state), "Harkon Instruments - ZYMEditor: /home/u/a.ZYM");
  state.preferences.file_name = FileNameDisplay::kShort;
  EXPECT_EQ(LoadedCaption(state), "Harkon Instruments - ZYMEditor: a.ZYM");
}

TEST(EditorState, GeometryTextsClampTo999) {
  // Values above 999 are cut to it, so the text has at most three digits.
  EXPECT_EQ(GeometryText(1200), "999");
  EXPECT_EQ(GeometryText(78), "78");
}

}  // namespace
}  // namespace zav::printer::editor
