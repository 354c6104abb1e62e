// A fresh engine on a manual clock over an empty I/O space, for tests that
// map real devices (with their backends on fakes) and drive them with the
// engine's own operations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "core/io_space.h"
#include "core/manual_timer.h"
#include "encoding/code_table.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"

class EngineOnIo : public ::testing::Test {
 protected:
  // A character that sets the aux bit, then keys a dit: the dit's whole-byte
  // key write must clear the aux bit.
  static constexpr std::uint8_t AuxThenDit = '{';

  void SetUp() override {
    ResetKeyerState();
    SetKeyerPlatform({&io, &clock, nullptr});
  }
  void TearDown() override {
    SetKeyerPlatform({});
    ResetKeyerState();
  }

  // KeyerInit and the ticks up to the first rest tick.
  void StartAtRest() {
    KeyerInit(1);
    CodeTable[AuxThenDit] = {ElemAuxOn, ElemDit, ElemGap, ElemEndChar, 255, 255, 255, 255,
                             255,       255,     255,     255,         255, 255, 255, 255};
    clock.Step(11);
  }

  // Steps ticks until done() holds, at most limit of them.
  template <class Done>
  bool StepUntil(Done done, int limit = 20000) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      clock.Step();
    }
    return done();
  }

  ManualTimer clock;
  IoSpace io;
};
