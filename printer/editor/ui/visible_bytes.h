#pragma once
// Lines of bytes as a text box shows them: control bytes as visible symbols (U+2400 + byte, U+2421
// for DEL), bytes from 0x80 as the Latin-1 characters; and back. A line keeps every byte through
// the box, CR and LF included, so one line of the box is one command.
#include <QString>
#include <string>

namespace zav::printer::editor {

QString LineToText(const std::string& line);
// Characters past Latin-1, which no byte shows as, become '?'.
std::string TextToLine(const QString& text);

}  // namespace zav::printer::editor
