// A fresh engine on a manual clock with a recording I/O device at every port
// the engine writes: the parallel port registers and the speaker ports. Each
// write is kept with the number of the tick that made it (0 before the
// first tick).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "core/io_space.h"
#include "core/manual_timer.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/port_output.h"

struct PortWrite {
  std::uint64_t Tick;
  std::uint16_t Port;
  std::uint8_t Value;
  bool operator==(const PortWrite&) const = default;
};
inline void PrintTo(const PortWrite& w, std::ostream* os) {
  *os << "{tick " << w.Tick << ", port 0x" << std::hex << w.Port << ", 0x" << int{w.Value}
      << std::dec << "}";
}

// Keeps a register file over ports 0..0xFFFF it is mapped at; reads give the
// last value written, or Inputs[port] where a test injects one. Releasing
// the lines, as a device does in an emergency, clears every register the
// engine has written (the outputs) and records no write.
class RecordingDevice : public IoDevice {
 public:
  RecordingDevice(const ManualTimer& clock, std::uint16_t base) : clock_(clock), base_(base) {}
  std::uint8_t In(std::uint16_t offset) override { return regs_[offset]; }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    regs_[offset] = value;
    written_[offset] = true;
    Writes.push_back({clock_.Now(), static_cast<std::uint16_t>(base_ + offset), value});
  }
  void ReleaseLines() noexcept override {
    ++Releases;
    for (int i = 0; i < 16; ++i) {
      if (written_[i]) regs_[i] = 0;
    }
  }
  void Set(std::uint16_t port, std::uint8_t value) { regs_[port - base_] = value; }
  std::uint8_t Reg(std::uint16_t port) const { return regs_[port - base_]; }

  std::vector<PortWrite> Writes;
  int Releases = 0;

 private:
  const ManualTimer& clock_;
  std::uint16_t base_;
  std::uint8_t regs_[16] = {};
  bool written_[16] = {};
};

// One line's level changes over time, reconstructed from the writes.
struct Edge {
  std::uint64_t Tick;
  int Level;
  bool operator==(const Edge&) const = default;
};
inline void PrintTo(const Edge& e, std::ostream* os) {
  *os << "{" << e.Tick << ", " << e.Level << "}";
}

class EngineTest : public ::testing::Test {
 protected:
  static constexpr std::uint16_t Lpt1 = 0x378;
  static constexpr std::uint16_t Lpt2 = 0x278;

  void SetUp() override {
    ResetKeyerState();
    io.Map(Lpt1, 3, &lpt1);
    io.Map(Lpt2, 3, &lpt2);
    io.Map(0x42, 2, &pit);
    io.Map(0x61, 1, &gate);
    SetKeyerPlatform({&io, &clock, nullptr});
  }
  void TearDown() override {
    SetKeyerPlatform({});
    ResetKeyerState();
  }

  // KeyerInit and the ten ticks until the sequencer reads its first code,
  // plus that first rest tick, so the engine is at rest on tick 11.
  void StartAtRest() {
    KeyerInit(1);
    clock.Step(11);
    ClearWrites();
  }
  void ClearWrites() {
    lpt1.Writes.clear();
    lpt2.Writes.clear();
    pit.Writes.clear();
    gate.Writes.clear();
  }

  // Level changes of one bit of a register, starting from level 0.
  static std::vector<Edge> Edges(const std::vector<PortWrite>& writes, std::uint16_t port,
                                 std::uint8_t mask) {
    std::vector<Edge> edges;
    int level = 0;
    for (const PortWrite& w : writes) {
      if (w.Port != port) continue;
      const int now = (w.Value & mask) ? 1 : 0;
      if (now != level) edges.push_back({w.Tick, now});
      level = now;
    }
    return edges;
  }
  std::vector<Edge> KeyEdges() const { return Edges(lpt1.Writes, Lpt1 + 2, 0x01); }
  std::vector<Edge> PttEdges() const { return Edges(lpt1.Writes, Lpt1, 0x08); }
  std::vector<Edge> ToneEdges() const { return Edges(gate.Writes, 0x61, 0x03); }

  ManualTimer clock;
  IoSpace io;
  RecordingDevice lpt1{clock, Lpt1};
  RecordingDevice lpt2{clock, Lpt2};
  RecordingDevice pit{clock, 0x42};
  RecordingDevice gate{clock, 0x61};
};
