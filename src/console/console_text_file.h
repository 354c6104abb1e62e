// Saving the console's text: the whole text, byte for byte in CP932, lines
// separated by CR LF, nothing added at the end. UI thread.
#pragma once

#include <QString>
#include <string>

// The file's bytes for the console's text (text lines separated by '\n').
// A character CP932 cannot hold is written as '?'.
std::string ConsoleTextBytes(const QString& text);

// Creates or replaces the file at path with ConsoleTextBytes(text). A file is
// replaced whole or not at all; a device or a pipe at path is written into.
// Returns an empty string on success, else the message for the operator,
// naming the file and the reason.
QString SaveConsoleText(const QString& path, const QString& text);
