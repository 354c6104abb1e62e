// Every keying backend that can run here, driven by the engine through a
// parallel port on the I/O space and observed where its lines leave the
// program: the simulated port through its log file, ppdev, serial and direct
// I/O through the fake kernel.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "devices/direct_port.h"
#include "devices/parallel_port.h"
#include "devices/ppdev_port.h"
#include "devices/serial_port.h"
#include "devices/sim_port.h"
#include "engine_on_io.h"
#include "fake_sys_calls.h"
#include "keyer/port_output.h"
#include "keyer/text_queue.h"
#include "support/temp_path.h"

namespace {

struct HardwareLines {
  bool Key = false;
  bool Ptt = false;
  // The comparison tells nullopt from false, so a backend without an aux line needs its own
  // expected value; Released and With build it.
  std::optional<bool> Aux;  // nullopt: the backend has no aux line
  bool operator==(const HardwareLines&) const = default;
};

// Opens one backend and shows its lines from outside. Open has to come first, and the harness must
// outlive the backend, which works on the harness's log or fake kernel.
class PortHarness {
 public:
  virtual ~PortHarness() = default;
  virtual std::unique_ptr<PortBackend> Open() = 0;
  virtual HardwareLines Lines() const = 0;
  virtual void Paddle(bool ditClosed, bool dahClosed) = 0;
  // Line changes that left the program so far (system calls, log lines).
  virtual std::size_t LineCalls() const = 0;
};

class SimHarness : public PortHarness {
 public:
  std::unique_ptr<PortBackend> Open() override {
    PortOpenResult opened = SimulatedBackend::Open(SimOptions{log_.str()});
    // Ownership goes to the caller; this plain pointer is kept only to move the paddle and is
    // valid as long as the backend lives.
    sim_ = static_cast<SimulatedBackend*>(opened.Device.get());
    return std::move(opened.Device);
  }
  // The log outlives the backend, so it shows the lines after close too.
  HardwareLines Lines() const override {
    HardwareLines lines{false, false, false};
    std::istringstream in(log_.Read());
    std::string row;
    while (std::getline(in, row)) {
      // The name stands between the first and the last comma. In a row such as "12,ptt,1" they are
      // at 2 and 6, so the name is the 3 characters from 3 and the state is what follows 6. Later
      // rows overwrite earlier ones, which leaves the latest state, and an empty log means all
      // released.
      const auto a = row.find(','), b = row.rfind(',');
      const std::string line = row.substr(a + 1, b - a - 1);
      const bool on = row.substr(b + 1) == "1";
      if (line == "key") lines.Key = on;
      if (line == "ptt") lines.Ptt = on;
      if (line == "aux") lines.Aux = on;
    }
    return lines;
  }
  void Paddle(bool dit, bool dah) override { sim_->SetPaddle(dit, dah); }
  std::size_t LineCalls() const override {
    const std::string text = log_.Read();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

 private:
  TempPath log_{".csv"};
  SimulatedBackend* sim_ = nullptr;
};

class PpdevHarness : public PortHarness {
 public:
  std::unique_ptr<PortBackend> Open() override {
    return std::move(PpdevBackend::Open(fake_, "/dev/parport0").Device);
  }
  HardwareLines Lines() const override {
    return {(fake_.PpControl & 0x01) != 0, (fake_.PpData & 0x08) != 0,
            (fake_.PpControl & 0x80) != 0};
  }
  void Paddle(bool dit, bool dah) override {
    // A closed contact pulls its bit to 0: dit alone gives 0xFF without 0x20, which is 0xDF.
    fake_.PpStatus = static_cast<std::uint8_t>(0xFF & ~(dit ? 0x20 : 0) & ~(dah ? 0x10 : 0));
  }
  std::size_t LineCalls() const override { return fake_.Count("ioctl"); }

 private:
  FakeSysCalls fake_;
};

class SerialHarness : public PortHarness {
 public:
  std::unique_ptr<PortBackend> Open() override {
    return std::move(SerialBackend::Open(fake_, "/dev/ttyUSB0").Device);
  }
  HardwareLines Lines() const override {
    return {(fake_.ModemLines & TIOCM_DTR) != 0, (fake_.ModemLines & TIOCM_RTS) != 0, std::nullopt};
  }
  void Paddle(bool dit, bool dah) override {
    // DTR and RTS live in the same word, so only the two contact bits are replaced and the outputs
    // stay as the backend set them.
    fake_.ModemLines &= ~(TIOCM_CTS | TIOCM_DSR);
    fake_.ModemLines |= (dit ? TIOCM_CTS : 0) | (dah ? TIOCM_DSR : 0);
  }
  std::size_t LineCalls() const override { return fake_.Count("ioctl"); }

 private:
  FakeSysCalls fake_;
};

class DirectHarness : public PortHarness {
 public:
  // Starts with every line on, so the test of a fresh port passes only if opening really writes
  // zeros.
  DirectHarness() {
    fake_.Ports[0x378] = 0xFF;  // whatever the BIOS left
    fake_.Ports[0x37A] = 0xFF;
  }
  std::unique_ptr<PortBackend> Open() override {
    return std::move(DirectBackend::Open(fake_, 0x378).Device);
  }
  HardwareLines Lines() const override {
    return {(fake_.Ports[0x37A] & 0x01) != 0, (fake_.Ports[0x378] & 0x08) != 0,
            (fake_.Ports[0x37A] & 0x80) != 0};
  }
  void Paddle(bool dit, bool dah) override {
    fake_.Ports[0x379] = static_cast<std::uint8_t>(0xFF & ~(dit ? 0x20 : 0) & ~(dah ? 0x10 : 0));
  }
  // Counts writes alone, while the ppdev and serial harnesses count every ioctl, status reads
  // included. Compare counts only across a stretch of code that does no reads.
  std::size_t LineCalls() const override { return fake_.Count("outb"); }

 private:
  FakeSysCalls fake_;
};

struct PortCase {
  const char* Name;
  std::function<std::unique_ptr<PortHarness>()> Make;
};

void PrintTo(const PortCase& c, std::ostream* os) {
  *os << c.Name;
}

// EngineOnIo already brings the GoogleTest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add that base a second time.
class EveryPortBackend : public EngineOnIo, public ::testing::WithParamInterface<PortCase> {
 protected:
  void SetUp() override {
    EngineOnIo::SetUp();
    harness = GetParam().Make();
    std::unique_ptr<PortBackend> backend = harness->Open();
    ASSERT_NE(backend, nullptr);
    port.SetBackend(std::move(backend));
    // The engine reaches the port at 0x378 to 0x37A on the simulated I/O space, whichever backend
    // is behind it.
    io.Map(0x378, 3, &port);
  }

  HardwareLines Released() const {
    HardwareLines lines;
    // Asks the harness whether there is an aux line, so the same test bodies serve the serial
    // port, which has none.
    if (harness->Lines().Aux) lines.Aux = false;
    return lines;
  }
  HardwareLines With(bool key, bool ptt, bool aux) const {
    HardwareLines lines{key, ptt, std::nullopt};
    if (harness->Lines().Aux) lines.Aux = aux;
    return lines;
  }

  std::unique_ptr<PortHarness> harness;
  // Declared after the harness and so destroyed before it: a backend still in the port can make
  // its closing calls.
  ParallelPort port;
};

TEST_P(EveryPortBackend, OpensWithEveryLineReleased) {
  EXPECT_EQ(harness->Lines(), Released());
}

TEST_P(EveryPortBackend, ReleasesEveryLineInAnEmergencyAndOnClose) {
  StartAtRest();
  SetPTT(true);
  PortOut(Keyer.KeyPort, KeyDownValue | AuxBit);
  ASSERT_EQ(harness->Lines(), With(true, true, true));

  KeyerEmergencyRelease();
  EXPECT_EQ(harness->Lines(), Released());

  // Raises all lines again, since the emergency release has already dropped them and the close
  // would otherwise have nothing left to prove.
  SetPTT(true);
  PortOut(Keyer.KeyPort, KeyDownValue | AuxBit);
  ASSERT_EQ(harness->Lines(), With(true, true, true));
  port.SetBackend(nullptr).reset();
  EXPECT_EQ(harness->Lines(), Released());
}

TEST_P(EveryPortBackend, KeepsTheEngineRegisterSemantics) {
  StartAtRest();
  SetPTT(true);
  QueueChar(AuxThenDit);
  // Watches the port's own register and not the harness, because on the serial port the aux bit
  // never shows on a line.
  ASSERT_TRUE(StepUntil([&] { return (port.Control() & AuxBit) != 0; }));
  EXPECT_EQ(harness->Lines(), With(false, true, true));

  // The dit's key-down is a whole-byte write: it clears the aux bit.
  ASSERT_TRUE(StepUntil([&] { return harness->Lines().Key; }));
  EXPECT_EQ(harness->Lines(), With(true, true, false));

  ASSERT_TRUE(StepUntil([&] { return !harness->Lines().Key; }));
  EXPECT_EQ(harness->Lines(), With(false, true, false));
  SetPTT(false);
  EXPECT_EQ(harness->Lines(), Released());
}

TEST_P(EveryPortBackend, WriteThatChangesNothingMakesNoSystemCall) {
  StartAtRest();
  // The starting count includes the calls made by opening. The 300 operations below repeat the
  // state the lines already have, so none may add to it.
  const std::size_t atRest = harness->LineCalls();
  clock.Step(1000);
  for (int i = 0; i < 100; ++i) {
    PortOut(Keyer.KeyPort, KeyUpValue);
    SetPTT(false);
    ToneOff();
  }
  EXPECT_EQ(harness->LineCalls(), atRest);

  SetPTT(true);
  const std::size_t afterOn = harness->LineCalls();
  // Proves that the counter moves at all, without which the equal counts above would mean nothing.
  EXPECT_GT(afterOn, atRest);
  SetPTT(true);
  EXPECT_EQ(harness->LineCalls(), afterOn);
}

TEST_P(EveryPortBackend, ReadsThePaddleContactsAsClosedIsZero) {
  StartAtRest();
  const struct {
    bool Dit, Dah;
    // The expected bits are 0x20 for an open dit and 0x10 for an open dah: both open give 0x30,
    // dit closed gives 0x10, both closed give 0.
    std::uint8_t Bits;
  } rows[] = {{false, false, 0x30}, {true, false, 0x10}, {false, true, 0x20}, {true, true, 0x00}};
  for (const auto& row : rows) {
    harness->Paddle(row.Dit, row.Dah);
    EXPECT_EQ(PortIn(0x379) & 0x30, row.Bits) << "dit " << row.Dit << " dah " << row.Dah;
  }
}

// Each case holds a factory, so every test gets a fresh harness and no state passes from one to
// the next.
INSTANTIATE_TEST_SUITE_P(
    Backends, EveryPortBackend,
    ::testing::Values(PortCase{"Sim", [] { return std::make_unique<SimHarness>(); }},
                      PortCase{"Ppdev", [] { return std::make_unique<PpdevHarness>(); }},
                      PortCase{"Serial", [] { return std::make_unique<SerialHarness>(); }},
                      PortCase{"Direct", [] { return std::make_unique<DirectHarness>(); }}),
    [](const ::testing::TestParamInfo<PortCase>& test) { return std::string(test.param.Name); });

}  // namespace
