// The send buffer's writers: texts written as type-ahead (QueueChar,
// QueueText) or as a whole load (LoadBuffer, SendText, SendCQ), after the
// text preparation of encoding/text_preparation.h. Texts are byte strings in
// CP932, one byte one character.
// Threads: the UI thread (or the render tool's and a front-end's single
// writer); each buffer unit takes the engine lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "encoding/text_preparation.h"

// Appends character c's slot at WriteSlot and fills the next slot with 255.
void QueueChar(std::uint8_t c);
// ExpandEscapes, PTT wrap, then QueueChar per byte. The expanded text is cut
// so that it and its wrap take at most 255 slots (253 bytes with PTT control
// on, 255 without).
void QueueText(std::string_view text);
// Loads text from slot 1: speed prefix, escapes, slots, a single 255 behind.
// A text still longer than 255 bytes after those steps is cut to 255.
void LoadBuffer(std::string_view text);
// Escapes, PTT wrap, cut to 255, LoadBuffer and restart at position 1, as one
// unit.
void SendText(std::string_view text);
// Escapes, PTT wrap, LoopCount := 1, '@' appended, cut to 255, SendText.
void SendCQ(std::string_view text);
