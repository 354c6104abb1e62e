#include "keyer/port_output.h"

#include "core/io_space.h"
#include "keyer/engine.h"
#include "keyer/keyer_state.h"

std::uint8_t PortIn(std::uint16_t port) {
  EngineLock lock;
  IoSpace* io = GetKeyerPlatform().Io;
  return io ? io->In(port) : 0xFF;
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  EngineLock lock;
  // Under a hold (a signal stops or ends the program) nothing reaches a line.
  if (Keyer.Holds.load() != 0) return;
  if (IoSpace* io = GetKeyerPlatform().Io) io->Out(port, value);
}

void SetKeyPort(std::uint16_t port) {
  EngineLock lock;
  Keyer.KeyPort = port;
  Keyer.RestTickDone = false;  // the next rest tick writes key up to the new port
}

void SetPTT(bool on) {
  EngineLock lock;
  Keyer.PttOn = on;
  PortOut(Keyer.PttPort, on ? Keyer.PttMask : 0);
}

bool PTTState() {
  EngineLock lock;
  return Keyer.PttOn;
}

void SetPitch(std::int32_t hz) {
  EngineLock lock;
  if (hz < 2500) Keyer.PitchHz = static_cast<std::uint16_t>(hz);
  if (Keyer.PitchHz == 0) return;  // the generator keeps its previous frequency
  const std::uint32_t divisor = TimerClockHz / Keyer.PitchHz;
  PortOut(PitControl, PitCounter2Mode3);
  PortOut(PitPort2, static_cast<std::uint8_t>(divisor & 0xFF));
  PortOut(PitPort2, static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
}

void ToneOn() {
  EngineLock lock;
  // Bit 0 gates counter 2, bit 1 enables the speaker data; the others stay.
  PortOut(SystemControl, PortIn(SystemControl) | 0x03);
}

void ToneOff() {
  EngineLock lock;
  PortOut(SystemControl, PortIn(SystemControl) & 0xFC);
}
