// Port output and side tone: the engine's byte writes to the key, aux and PTT
// lines of the parallel port and to the PC speaker's timer and gate.
// Threads: any engine thread; each takes the engine lock.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t KeyDownValue = 1;  // control register bit 0
inline constexpr std::uint8_t KeyUpValue = 0;
inline constexpr std::uint8_t AuxBit = 0x80;            // control register bit 7
inline constexpr std::uint32_t TimerClockHz = 1193180;  // PC/AT interval timer input

inline constexpr std::uint16_t PitPort2 = 0x42;         // PIT counter 2 data
inline constexpr std::uint16_t PitControl = 0x43;       // PIT mode/command
inline constexpr std::uint16_t SystemControl = 0x61;    // speaker gate bits 0 and 1
inline constexpr std::uint8_t PitCounter2Mode3 = 0xB6;  // counter 2, lo/hi, square wave, binary

std::uint8_t PortIn(std::uint16_t port);
// Dropped while the lines are held released (KeyerSuspend).
void PortOut(std::uint16_t port, std::uint8_t value);

void SetKeyPort(std::uint16_t port);
void SetPTT(bool on);
bool PTTState();

// Below 2500 Hz the value is stored; then the generator is programmed for
// PitchHz unless it is 0.
void SetPitch(std::int32_t hz);
void ToneOn();
void ToneOff();
