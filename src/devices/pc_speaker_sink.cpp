/*
 * Sounds a tone by loading a divisor into the interval timer and opening the gate between timer
 * and speaker. Open gains access to both port ranges before the first port access, and the
 * destructor silences the speaker before giving them up. SetTone remembers the divisor, so keying
 * at one pitch touches only the gate.
 */
#include "devices/pc_speaker_sink.h"

#include <cmath>

#include "devices/device_error.h"

namespace {
constexpr double TimerClockHz = 1193180.0;
constexpr std::uint16_t CounterPort = 0x42;
constexpr std::uint16_t ModePort = 0x43;
constexpr std::uint16_t GatePort = 0x61;
constexpr std::uint8_t Counter2SquareWave = 0xB6;  // counter 2, lo/hi, mode 3, binary
}  // namespace

const BackendInfo PcSpeakerSink::Description{
    "pcspkr", "PC speaker (direct I/O)",
    "the machine's own speaker through the interval timer; root only, x86 only"};

OpenResult<PcSpeakerSink> PcSpeakerSink::Open(SysCalls& sys) {
  OpenResult<PcSpeakerSink> result;
  int r = sys.Ioperm(CounterPort, 2, true);
  if (r == 0) r = sys.Ioperm(GatePort, 1, true);
  if (r < 0) {
    // Reached too when only the gate port was refused, with the counter ports already granted.
    sys.Ioperm(CounterPort, 2, false);
    result.Errno = -r;
    result.Error = DeviceErrorText("pcspkr", "cannot get access to the PC speaker ports", "", -r);
    return result;
  }
  result.Device.reset(new PcSpeakerSink(sys));
  result.Device->Gate(false);
  return result;
}

PcSpeakerSink::~PcSpeakerSink() {
  Gate(false);
  sys_.Ioperm(GatePort, 1, false);
  sys_.Ioperm(CounterPort, 2, false);
}

void PcSpeakerSink::SetTone(double frequencyHz, bool on) noexcept {
  if (frequencyHz > 0) {
    // The speaker device reports 1193180 / divisor; this gives the divisor
    // back. 65536 is programmed as 0, as the timer counts it.
    const auto divisor = static_cast<std::uint32_t>(std::lround(TimerClockHz / frequencyHz));
    // 800 Hz gives 1491 (0x05D3), sent as 0xD3, then 0x05. A divisor out of range leaves the
    // earlier one programmed.
    if (divisor != divisor_ && divisor >= 1 && divisor <= 0x10000) {
      divisor_ = divisor;
      // The mode byte goes first: it makes the counter expect a low and then a high byte.
      sys_.Outb(Counter2SquareWave, ModePort);
      sys_.Outb(static_cast<std::uint8_t>(divisor & 0xFF), CounterPort);
      sys_.Outb(static_cast<std::uint8_t>((divisor >> 8) & 0xFF), CounterPort);
    }
  }
  Gate(on);
}

void PcSpeakerSink::Gate(bool on) noexcept {
  const std::uint8_t now = sys_.Inb(GatePort);
  // Only the two low bits change; the others in this port serve other hardware and are written
  // back as read.
  const auto wanted = static_cast<std::uint8_t>(on ? (now | 0x03) : (now & 0xFC));
  if (wanted != now) sys_.Outb(wanted, GatePort);
}
