// Element codes: the one-byte vocabulary of the send buffer. The sequencer
// performs one code per tick; the code table and the paddle write them.
#pragma once

#include <cstdint>

using ElementCode = std::uint8_t;

inline constexpr ElementCode ElemGap = 0;          // key up, tone off, one element gap
inline constexpr ElementCode ElemDit = 1;          // key down, tone on, one dit
inline constexpr ElementCode ElemCharGap = 2;      // key up, tone off, the character gap
inline constexpr ElementCode ElemDah = 3;          // key down, tone on, one dah
inline constexpr ElementCode ElemAuxOn = 4;        // tone on, set AuxBit, 100 ticks
inline constexpr ElementCode ElemAuxOff = 5;       // clear AuxBit, tone off, one element gap
inline constexpr ElementCode ElemEndChar = 9;      // continue at the next slot, raise CharSentFlag
inline constexpr ElementCode ElemWordGap = 14;     // key up, tone off, the word gap
inline constexpr ElementCode ElemPttOn = 16;       // PTT line on
inline constexpr ElementCode ElemPttOff = 31;      // PTT line off
inline constexpr ElementCode ElemFaster = 65;      // speed up 1 WPM
inline constexpr ElementCode ElemSlower = 66;      // speed down 1 WPM
inline constexpr ElementCode ElemPttDelay = 85;    // wait the PTT delay
inline constexpr ElementCode ElemStop = 153;       // stop the sequencer until resumed
inline constexpr ElementCode ElemPttHold = 162;    // count the PTT hold down, then end
inline constexpr ElementCode ElemPaddleEnd = 170;  // wait for more paddle input, then end the run
inline constexpr ElementCode ElemHalt = 187;       // stay on this code
inline constexpr ElementCode ElemRepeat = 193;     // count a pass, restart; stop after LoopMax
inline constexpr ElementCode ElemCqRepeat = 204;   // count a pass, restart; end after LoopMax
inline constexpr ElementCode ElemLoopWait = 221;   // wait the loop interval
inline constexpr ElementCode ElemHaltAlt = 250;    // same as ElemHalt
inline constexpr ElementCode ElemEndText = 255;    // end of text: BufferReset

// Written only by the paddle, for the straight-key contact of bug mode; no
// code-table entry or pattern can produce it. Key down, tone on, and stay
// while StraightKeyClosed; then key up, tone off, and go on.
inline constexpr ElementCode ElemStraightKey = 100;

// Every other value is an ElemNop: no action, one tick. The built-in code
// table uses 20, 176, 177, 178, 209 and 238.
inline constexpr ElementCode ElemNopTable[] = {20, 176, 177, 178, 209, 238};
