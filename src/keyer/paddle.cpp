#include "keyer/paddle.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "keyer/engine.h"
#include "keyer/paddle_watch.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"

TPaddleThread* PaddleThread = nullptr;

namespace {

std::uint8_t Contacts() {
  return PortIn(Keyer.PaddlePort) & PaddleContactMask;
}

// The other element of a squeeze: dits and dahs alternate as codes 1 and 3,
// whatever the reverse setting. Anything else has no alternate.
void Alternate(ElementCode from) {
  if (from == ElemDit) PaddleElement(ElemDah);
  if (from == ElemDah) PaddleElement(ElemDit);
}

// The paddle takes over from text: the sequencer leaves it within two ticks
// and continues at position 1 with two element gaps before the first element.
void TakeOver() {
  Keyer.ReadPos = 1;
  Keyer.PaddleWritePos = 1;
  Keyer.TickCountdown = 1;
  Keyer.PaddleReady = true;
  PaddleElement(ElemGap);
}

}  // namespace

void SetPaddlePort(std::uint16_t port) {
  EngineLock lock;
  Keyer.PaddlePort = port;
}

void SetPaddleReverse(bool reverse) {
  EngineLock lock;
  Keyer.DitElement = reverse ? ElemDah : ElemDit;
  Keyer.DahElement = reverse ? ElemDit : ElemDah;
}

void PaddleElement(ElementCode e) {
  EngineLock lock;
  if (Keyer.PttEnabled && Keyer.PaddleWritePos == 1) {
    SetPTT(true);
    BufferSet(1, ElemPttDelay);
    Keyer.PaddleWritePos = 2;
  }
  if (Keyer.PaddleWritePos + 2 > BufferPositions) Keyer.PaddleWritePos = 1;
  const int p = Keyer.PaddleWritePos;
  BufferSet(p, e);
  BufferSet(p + 1, ElemGap);
  BufferSet(p + 2, ElemPaddleEnd);
  Keyer.PaddleWritePos = static_cast<std::uint16_t>(p + 2);
  NotePaddleElement(e);
  Keyer.PaddleWaitCountdown = static_cast<std::uint16_t>((3 * Keyer.DitTicks) / 2);
  Keyer.SequencerRunning = true;  // a paddle element also ends a pause
  Keyer.PaddleReady = false;
}

void PaddlePoll() {
  EngineLock lock;
  if (Keyer.PaddlePort == 0) return;
  const int d = Keyer.PaddleWritePos - Keyer.ReadPos;
  if (d == 0) {
    // At rest, in the gap after the last element, or waiting at its
    // ElemPaddleEnd or ElemPttHold.
    switch (Contacts()) {
      case PaddleSqueeze:
        Alternate(BufferAt(Keyer.PaddleWritePos - 2));
        break;
      case PaddleDitClosed:
        if (Keyer.PaddleReady) PaddleElement(Keyer.DitElement);
        break;
      case PaddleDahClosed:
        if (Keyer.PaddleReady) PaddleElement(Keyer.DahElement);
        break;
    }
  } else if (d == 1) {
    // The sequencer is keying the last element written, at ReadPos - 1: the
    // other contact is taken at once, so it is remembered for after the gap.
    const ElementCode keyed = BufferAt(Keyer.ReadPos - 1);
    switch (Contacts()) {
      case PaddleSqueeze:
        Alternate(keyed);
        break;
      case PaddleDitClosed:
        if (keyed == Keyer.DahElement) PaddleElement(Keyer.DitElement);
        break;
      case PaddleDahClosed:
        if (keyed == Keyer.DitElement) PaddleElement(Keyer.DahElement);
        break;
    }
  } else if (d >= 6 || d <= -6) {
    // An element is queued behind the one keyed, or text is being sent. One
    // contact (not a squeeze) takes over from text six or more positions on:
    // dah alone, or else dit alone on a second read.
    if (Contacts() == PaddleDahClosed || Contacts() == PaddleDitClosed) TakeOver();
  }
}

void TPaddleThread::Execute() {
  // A poll always follows the last sleep: the request is looked at after it.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    PaddlePoll();
    WakePaddleWatcher();
  } while (!Terminated());
}

void StartPaddleThread() {
  if (PaddleThread != nullptr) return;
  try {
    PaddleThread = new TPaddleThread;
  } catch (const std::system_error&) {
    // No thread to be had: the paddle stays off until the next apply.
  }
}

void StopPaddleThread() {
  if (PaddleThread == nullptr) return;
  // Its body ends only on this request, so the pointer is good until here
  // and must not be used after it.
  PaddleThread->Terminate();
  PaddleThread = nullptr;
}

void PaddleClose() {
  SetPaddlePort(0);
  StopPaddleThread();
  // Waits out the last sleep and poll of the running thread and of any
  // thread stopped just before: none may poll while the program tears down.
  Thread::JoinAll();
  // The periodic timer is stopped by now, so a run that a last poll started
  // would leave the transmitter switched to send.
  if (PTTState()) SetPTT(false);
}
