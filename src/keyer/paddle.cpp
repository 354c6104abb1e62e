#include "keyer/paddle.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/io_space.h"
#include "keyer/engine.h"
#include "keyer/keyer_state.h"
#include "keyer/paddle_watch.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/sequencer.h"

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
  if (port == 0) Keyer.StraightKeyClosed = false;  // no poll will open it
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
  Keyer.PaddleSqueezeQueued = false;
}

namespace {

// Iambic B, and A before its own step: the squeeze's opposite element is
// written at the first poll that finds the squeeze during an element.
void PollIambic() {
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
        Keyer.PaddleSqueezeQueued = Keyer.PaddleWritePos - Keyer.ReadPos == 3;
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

// Iambic A: while the element before a squeeze's opposite element is still
// keyed (the opposite queued three positions on), both contacts open take
// the opposite element back; the run ends after the element in progress.
void WithdrawReleasedSqueeze() {
  if (!Keyer.PaddleSqueezeQueued || Keyer.PaddleWritePos - Keyer.ReadPos != 3) return;
  if (Contacts() != PaddleOpen) return;
  Keyer.PaddleWritePos = static_cast<std::uint16_t>(Keyer.PaddleWritePos - 2);
  BufferSet(Keyer.PaddleWritePos, ElemPaddleEnd);
  Keyer.PaddleSqueezeQueued = false;
}

// Ultimatic: a squeeze reads as the contact that closed last, and the rules
// for one contact apply to it. Both closing within one poll name no winner:
// nothing is written until one of them opens. The contacts are read at every
// poll so that no closing is missed.
void PollUltimatic() {
  const std::uint8_t now = Contacts();
  // True when the reading has that contact's line low: it reads as the
  // contact alone or as a squeeze.
  const auto closed = [](std::uint8_t reading, std::uint8_t contact) {
    return (reading | contact) == contact;
  };
  const bool ditNew =
      closed(now, PaddleDitClosed) && !closed(Keyer.PaddleLastContacts, PaddleDitClosed);
  const bool dahNew =
      closed(now, PaddleDahClosed) && !closed(Keyer.PaddleLastContacts, PaddleDahClosed);
  if (ditNew != dahNew) Keyer.PaddleLatestContact = ditNew ? PaddleDitClosed : PaddleDahClosed;
  if (ditNew && dahNew) Keyer.PaddleLatestContact = 0;
  Keyer.PaddleLastContacts = now;

  std::uint8_t contact = now;
  if (now == PaddleSqueeze) contact = Keyer.PaddleLatestContact;
  if (contact != PaddleDitClosed && contact != PaddleDahClosed) return;
  const bool dit = contact == PaddleDitClosed;
  const ElementCode element = dit ? Keyer.DitElement : Keyer.DahElement;
  const ElementCode other = dit ? Keyer.DahElement : Keyer.DitElement;
  const int d = Keyer.PaddleWritePos - Keyer.ReadPos;
  if (d == 0) {
    if (Keyer.PaddleReady) PaddleElement(element);
  } else if (d == 1) {
    if (BufferAt(Keyer.ReadPos - 1) == other) PaddleElement(element);
  } else if (d >= 6 || d <= -6) {
    TakeOver();
  }
}

// Bug: the contact whose element is the dit (bit 5, or bit 4 when reversed)
// repeats dits as one contact does in the other modes; the other contact is
// a straight key. Its element, ElemStraightKey with the usual gap and end,
// is written as soon as the sequencer stands at or in the element before
// (so a dit in progress and its gap are finished first), and keys the line
// down for as long as the poll finds the contact closed.
void PollBug() {
  const std::uint8_t now = Contacts();
  const bool bit5 = (now & 0x20) == 0;
  const bool bit4 = (now & 0x10) == 0;
  const bool dits = Keyer.DitElement == ElemDit ? bit5 : bit4;
  const bool key = Keyer.DitElement == ElemDit ? bit4 : bit5;
  Keyer.StraightKeyClosed = key;
  const int d = Keyer.PaddleWritePos - Keyer.ReadPos;
  if (d == 0) {
    // At rest, in the gap after the last element, or waiting at its end.
    if (key) {
      PaddleElement(ElemStraightKey);
    } else if (dits && Keyer.PaddleReady) {
      PaddleElement(ElemDit);
    }
  } else if (d == 1) {
    // A dit is keyed: the straight key goes behind it.
    if (key && BufferAt(Keyer.ReadPos - 1) == ElemDit) PaddleElement(ElemStraightKey);
  } else if (d == 2) {
    // The straight key is held (or about to start): a dit goes behind it.
    if (dits && BufferAt(Keyer.ReadPos) == ElemStraightKey) PaddleElement(ElemDit);
  } else if (d >= 6 || d <= -6) {
    if (dits != key) TakeOver();
  }
}

}  // namespace

void SetPaddleMode(PaddleMode mode) {
  EngineLock lock;
  Keyer.PaddleMode = mode;
  Keyer.PaddleSqueezeQueued = false;
  Keyer.PaddleLastContacts = PaddleOpen;
  Keyer.PaddleLatestContact = 0;
  Keyer.StraightKeyClosed = false;  // a straight-key element in progress ends
}

void PaddlePoll() {
  EngineLock lock;
  if (Keyer.PaddlePort == 0) return;
  switch (Keyer.PaddleMode) {
    case PaddleMode::IambicB:
      PollIambic();
      break;
    case PaddleMode::IambicA:
      PollIambic();
      WithdrawReleasedSqueeze();
      break;
    case PaddleMode::Ultimatic:
      PollUltimatic();
      break;
    case PaddleMode::Bug:
      PollBug();
      break;
  }
}

std::shared_ptr<InputWaiter> PaddleRestWaiter() {
  std::uint16_t port = 0;
  std::shared_ptr<InputWaiter> waiter;
  {
    // Read-only holds: they change nothing the timer must wake for.
    EngineLock lock{EngineLock::ForTick{}};
    IoSpace* io = GetKeyerPlatform().Io;
    port = Keyer.PaddlePort;
    if (port == 0 || io == nullptr || !SequencerIdleLocked()) return nullptr;
    waiter = io->WaiterAt(port);
  }
  // Marked outside the lock (it may be a system call), and before the
  // contacts are read: a contact closing after this read still ends the wait.
  if (waiter == nullptr || !waiter->Mark()) return nullptr;
  EngineLock lock{EngineLock::ForTick{}};
  const bool open = (PortIn(port) & PaddleContactMask) == PaddleOpen;
  if (Keyer.PaddlePort != port || !open || !SequencerIdleLocked()) return nullptr;
  return waiter;
}

void TPaddleThread::Pause() {
  std::shared_ptr<InputWaiter> waiter = PaddleRestWaiter();
  if (waiter != nullptr) {
    std::lock_guard lock(waitMutex_);
    if (stopping_) {
      waiter.reset();
    } else {
      waiting_ = waiter;
    }
  }
  const auto poll = std::chrono::milliseconds(PaddlePollMs);
  const auto begin = std::chrono::steady_clock::now();
  if (waiter == nullptr || waiter->Wait(PaddleWaitMs) == InputWaiter::Result::Unavailable) {
    std::this_thread::sleep_for(poll);
    quickWait_ = false;
  } else {
    // A contact closed just after the last poll is polled at once; but a
    // driver that answers every wait at once must not make the thread spin:
    // from the second quick answer in a row, polls come 2 ms apart again.
    const bool quick = std::chrono::steady_clock::now() - begin < poll;
    if (quick && quickWait_) std::this_thread::sleep_until(begin + poll);
    quickWait_ = quick;
  }
  if (waiter != nullptr) {
    std::lock_guard lock(waitMutex_);
    waiting_.reset();
  }
}

void TPaddleThread::Execute() {
  // A poll always follows the last pause: the request is looked at after it.
  do {
    Pause();
    PaddlePoll();
    WakePaddleWatcher();
  } while (!Terminated());
}

void TPaddleThread::Stop() {
  std::shared_ptr<InputWaiter> waiter;
  {
    std::lock_guard lock(waitMutex_);
    stopping_ = true;
    waiter = waiting_;
  }
  if (waiter != nullptr) waiter->Wake();
  // Last: from here on the body may end and free this object.
  Terminate();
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
  PaddleThread->Stop();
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
