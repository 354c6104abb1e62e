// The keyboard map as Help -> Keys lists it: each key of the three boxes
// (console, line editor, call-sign box) and what it does, in the words of
// the operator's guide. Plain data; the window renders it. Any thread.
#pragma once

#include <span>

struct KeyHelp {
  const char* Keys;
  const char* Does;
};

std::span<const KeyHelp> KeyboardHelp();
