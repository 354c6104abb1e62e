#include "keyer/tune.h"

#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"

namespace {

bool held = false;  // guarded by the engine lock

}  // namespace

void TuneKey(bool down) {
  EngineLock lock;
  if (down) {
    // Not PauseSending: that would also switch a PTT-controlled transmitter
    // back to receive under the caller's key down.
    Keyer.SequencerRunning = false;
    PortOut(Keyer.KeyPort, KeyDownValue);
    if (Keyer.SideToneOn) ToneOn();
    held = true;
    return;
  }
  if (!held) return;
  held = false;
  // A paddle element ends the pause and keys the line itself from then on.
  if (Keyer.SequencerRunning) return;
  PortOut(Keyer.KeyPort, KeyUpValue);
  ToneOff();
  if (Keyer.ReadPos <= 1 && BufferAt(1) == ElemEndText && Keyer.WriteSlot == 1) {
    // At rest nothing was paused: ResumeSending would switch PTT on for no text.
    Keyer.SequencerRunning = true;
  } else {
    ResumeSending();
  }
}

bool TuneKeyHeld() {
  EngineLock lock;
  return held;
}

void AbortAtOnce() {
  EngineLock lock;
  AbortSending();
  Keyer.TickCountdown = 0;
  PortOut(Keyer.KeyPort, KeyUpValue);
}
