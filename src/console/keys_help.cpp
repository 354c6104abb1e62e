/*
 * Holds the keyboard help as a constant table and hands out a view of it, in the order written
 * here.
 */
#include "console/keys_help.h"

namespace {

// The rows are plain text with no link to the key handling, so a changed key needs its row edited
// too. Adjacent literals join into one string, hence the space before each break.
constexpr KeyHelp Rows[] = {
    {"A … Z, 0 … 9, …",
     "typed into the console: sent at once, behind what is still being sent; "
     "letters as capitals"},
    {"Shift+letter",
     "the lower-case letter: a prosign or command (Shift+A AR, Shift+S SK, Shift+K KN, "
     "Shift+B BK)"},
    {"Shift+Y / Shift+U", "speed up / down by 1 WPM (1 to 60)"},
    {"Enter", "in the line editor: send the line and copy it into the console"},
    {"F1 … F10",
     "in the console: send stored message 1 … 10 and show it; in the line editor: insert it"},
    {"Ctrl+Z", "send message 1 as a repeating CQ call, as the CQ~ button does"},
    {"Esc", "stop sending at once; everything queued is dropped"},
    {"Ctrl+P / Ctrl+R", "pause sending (while sending) / resume it (while paused)"},
    {"\\ (backslash)",
     "PTT on or off by hand; so does Nonconvert in the console and the line editor"},
    {"Backspace", "in the console: take back the last character not yet sent"},
    {"Ctrl+C, Ctrl+V, Ctrl+A",
     "copy, paste (text pasted into the console is sent too), select all of the console"},
};

}  // namespace

// The span points into static storage, so it stays valid after the call.
std::span<const KeyHelp> KeyboardHelp() {
  return Rows;
}
