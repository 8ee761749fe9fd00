/*
 * Maps each byte to one character and back, so TextToLine applied to the result of LineToText
 * gives the same bytes again.
 */
#include "printer/editor/ui/visible_bytes.h"

namespace zav::printer::editor {

namespace {
constexpr char16_t kControlPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
}  // namespace

QString LineToText(const std::string& line) {
  QString text;
  for (const char c : line) {
    // Where char is signed, a byte such as 0xE9 is negative and would pass the test below 0x20; as
    // unsigned it is 233 and stays a Latin-1 character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20)
      text += QChar(static_cast<char16_t>(kControlPictures + byte));
    else if (byte == 0x7F)
      text += QChar(kDeletePicture);
    else
      text += QChar(static_cast<char16_t>(byte));
  }
  return text;
}

std::string TextToLine(const QString& text) {
  std::string line;
  for (const QChar ch : text) {
    const char16_t u = ch.unicode();
    if (u >= kControlPictures && u < kControlPictures + 0x20)
      line += static_cast<char>(u - kControlPictures);
    else if (u == kDeletePicture)
      line += '\x7f';
    else if (u < 0x100)
      line += static_cast<char>(u);
    else
      line += '?';
  }
  return line;
}

}  // namespace zav::printer::editor
