// The paddle keyer: a thread polls the two contacts of an iambic paddle every
// 2 ms and writes paddle elements straight into the send buffer behind the
// sequencer's read position, so they are keyed with the same timing, PTT and
// side tone as text. A single contact takes over from text in progress.
//
// How the contacts become elements is the paddle mode (paddle_mode.h): iambic
// B by default, iambic A, ultimatic, or a bug whose dah contact keys the line
// directly through the element ElemStraightKey.
//
// The contacts are read with PortIn(PaddlePort), so they work on every
// backend of the I/O space (ppdev, a serial port's CTS and DSR, the simulated
// port, direct I/O).
//
// At rest with both contacts open, the thread need not poll: where the
// paddle port's device can signal a change of its inputs (a serial port
// whose driver has TIOCMIWAIT), it sleeps until one comes, at most
// PaddleWaitMs. While a contact is closed or anything is being keyed it
// polls every 2 ms, so the paddle's element timing is the same either way.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/input_waiter.h"
#include "core/thread.h"
#include "encoding/element_codes.h"
#include "keyer/paddle_mode.h"

// PortIn(PaddlePort) & PaddleContactMask. A closed contact reads 0: status bit
// 5 is connector pin 12 (the dit contact), bit 4 is pin 13 (the dah contact).
inline constexpr std::uint8_t PaddleContactMask = 0x30;
inline constexpr std::uint8_t PaddleOpen = 0x30;
inline constexpr std::uint8_t PaddleDitClosed = 0x10;
inline constexpr std::uint8_t PaddleDahClosed = 0x20;
inline constexpr std::uint8_t PaddleSqueeze = 0x00;

// PaddlePort := port (a status register); 0 switches the paddle off at the
// next poll. UI thread.
void SetPaddlePort(std::uint16_t port);
// Swaps the elements of the two contacts: bit 5 writes dahs, bit 4 dits (in
// bug mode bit 4 makes the dits and bit 5 is the straight key). UI thread.
void SetPaddleReverse(bool reverse);

// How the contacts key (paddle_mode.h); IambicB, the default, is restored by
// KeyerInit. Takes effect at the next poll; a straight-key element held in
// bug mode ends. UI thread or a front-end's thread; takes the engine lock.
void SetPaddleMode(PaddleMode mode);

// One poll of the contacts, with the element it writes, as one unit under the
// engine lock. Paddle thread (or a test's or the render tool's clock loop).
void PaddlePoll();
// Writes element e, ElemGap, ElemPaddleEnd at PaddleWritePos (after the PTT
// delay when a run starts with PTT control), and moves PaddleWritePos on by 2.
// Caller: PaddlePoll; takes the engine lock.
void PaddleElement(ElementCode e);

// The poll interval, and the longest wait for a change at rest: a change
// the device's driver missed is noticed after that at the latest.
inline constexpr int PaddlePollMs = 2;
inline constexpr int PaddleWaitMs = 1000;

// What the paddle thread may wait on before its next poll: the paddle
// port's waiter when the keyer is at rest (the sequencer idle) with both
// contacts open and the device can signal changes (its waiter marked, so a
// change from here on ends the wait); nullptr when the next poll is due in
// 2 ms. Paddle thread; takes the engine lock twice.
std::shared_ptr<InputWaiter> PaddleRestWaiter();

// The poller: pauses (2 ms, or a wait at rest), polls, and starts over
// until asked to terminate. Frees itself when it ends.
class TPaddleThread final : public Thread {
 public:
  TPaddleThread() { Start(); }

  // Asks it to terminate and ends a wait in progress, so it ends within one
  // poll. The object must not be used afterwards. UI thread.
  void Stop();

 private:
  void Execute() override;
  void Pause();

  std::mutex waitMutex_;
  bool stopping_ = false;
  std::shared_ptr<InputWaiter> waiting_;  // the waiter of a wait in progress
  bool quickWait_ = false;                // the last wait ended within 2 ms
};

// The one running poller, or nullptr. UI thread only.
extern TPaddleThread* PaddleThread;

// Starts PaddleThread unless one runs. UI thread (the preferences' apply).
void StartPaddleThread();
// Asks PaddleThread to terminate and forgets it; it ends after its current
// pause (a wait is cut short) and poll. UI thread (the preferences' apply).
void StopPaddleThread();
// Program exit, after KeyerClose: no paddle, every paddle thread ended and
// joined (also one already asked to stop), and PTT off again should a last
// poll have started a run. UI thread, not under the engine lock.
void PaddleClose();
