// The paddle keyer: a thread polls the two contacts of an iambic paddle every
// 2 ms and writes paddle elements straight into the send buffer behind the
// sequencer's read position, so they are keyed with the same timing, PTT and
// side tone as text. A single contact takes over from text in progress.
//
// The contacts are read with PortIn(PaddlePort), so they work on every
// backend of the I/O space (ppdev, a serial port's CTS and DSR, the simulated
// port, direct I/O).
#pragma once

#include <cstdint>

#include "core/thread.h"
#include "encoding/element_codes.h"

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
// Swaps the elements of the two contacts: bit 5 writes dahs, bit 4 dits.
// UI thread.
void SetPaddleReverse(bool reverse);

// One poll of the contacts, with the element it writes, as one unit under the
// engine lock. Paddle thread (or a test's or the render tool's clock loop).
void PaddlePoll();
// Writes element e, ElemGap, ElemPaddleEnd at PaddleWritePos (after the PTT
// delay when a run starts with PTT control), and moves PaddleWritePos on by 2.
// Caller: PaddlePoll; takes the engine lock.
void PaddleElement(ElementCode e);

// The poller: sleeps 2 ms, polls, and starts over until asked to terminate.
// Frees itself when it ends.
class TPaddleThread final : public Thread {
 public:
  TPaddleThread() { Start(); }

 private:
  void Execute() override;
};

// The one running poller, or nullptr. UI thread only.
extern TPaddleThread* PaddleThread;

// Starts PaddleThread unless one runs. UI thread (the preferences' apply).
void StartPaddleThread();
// Asks PaddleThread to terminate and forgets it; it ends after its current
// sleep and poll. UI thread (the preferences' apply).
void StopPaddleThread();
// Program exit, after KeyerClose: no paddle, every paddle thread ended and
// joined (also one already asked to stop), and PTT off again should a last
// poll have started a run. UI thread, not under the engine lock.
void PaddleClose();
