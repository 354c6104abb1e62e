/*
 * Checks the one-line text that tells the operator what a device slot keys and why. Each row pairs
 * a slot's requested binding, active device and error with the exact line expected, and a single
 * loop runs them all through DeviceSlotLine.
 */
#include "session/device_lines.h"

#include <gtest/gtest.h>

namespace {

DeviceStatus Status(const char* requested, const char* active, const char* error = "") {
  DeviceStatus status;
  // The text is parsed as for LPT1 even in the LPT2 row, and text that does not parse becomes a
  // default binding instead of a failure.
  status.Requested = ParseBinding(requested, DeviceSlot::Lpt1).value_or(DeviceBinding{});
  status.Active = active;
  status.Error = error;
  return status;
}

struct LineCase {
  DeviceSlot Slot;
  DeviceStatus Status;
  std::string Line;
};

TEST(DeviceSlotLine, SaysWhatASlotKeysAndWhy) {
  // The speaker statuses are filled in directly, since the helper above parses for a printer port.
  const DeviceStatus speakerAuto = [] {
    DeviceStatus s;
    s.Requested.Kind = BindingKind::Auto;
    s.Active = "alsa:default";
    return s;
  }();
  const DeviceStatus speakerNone = [] {
    DeviceStatus s;
    s.Requested.Kind = BindingKind::None;
    s.Active = "none";
    return s;
  }();
  const std::vector<LineCase> cases = {
      {DeviceSlot::Lpt1, Status("serial:/dev/ttyUSB0", "serial:/dev/ttyUSB0"),
       "LPT1: /dev/ttyUSB0 (serial DTR/RTS), chosen in T.INI"},
      {DeviceSlot::Lpt1, Status("auto", "ppdev:/dev/parport0"),
       "LPT1: /dev/parport0 (parallel port), found for LPT1=auto"},
      {DeviceSlot::Lpt2, Status("auto", "sim"), "LPT2: simulated — no parallel port found"},
      {DeviceSlot::Lpt1, Status("sim", "sim"), "LPT1: simulated, chosen in T.INI"},
      {DeviceSlot::Lpt1, Status("sim:/tmp/k.csv", "sim:/tmp/k.csv"),
       "LPT1: simulated, logging to /tmp/k.csv, chosen in T.INI"},
      // The fall-back says why in the device set's words.
      {DeviceSlot::Lpt1,
       Status("serial:/dev/ttyUSB0", "sim",
              "LPT1 (serial:/dev/ttyUSB0): cannot open /dev/ttyUSB0: Permission denied; add "
              "your user to the group dialout. Keying the simulated port instead."),
       "LPT1: simulated — cannot open /dev/ttyUSB0: Permission denied; add your user to the "
       "group dialout. Keying the simulated port instead."},
      {DeviceSlot::Speaker, speakerAuto, "Side tone: sound card default, found for Speaker=auto"},
      {DeviceSlot::Speaker, speakerNone, "Side tone: none, chosen in T.INI"},
  };
  // The phrase passed here appears only after "chosen": an auto row names its key instead, and the
  // fall-back row gives the error without its leading "LPT1 (serial:/dev/ttyUSB0): ".
  for (const LineCase& c : cases) {
    EXPECT_EQ(DeviceSlotLine(c.Slot, c.Status, "in T.INI"), c.Line);
  }
}

}  // namespace
