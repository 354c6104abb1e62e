#include "session/device_lines.h"

#include <gtest/gtest.h>

namespace {

DeviceStatus Status(const char* requested, const char* active, const char* error = "") {
  DeviceStatus status;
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
       "LPT1 keys serial:/dev/ttyUSB0, chosen in T.INI"},
      {DeviceSlot::Lpt1, Status("auto", "ppdev:/dev/parport0"),
       "LPT1 keys ppdev:/dev/parport0, found for LPT1=auto"},
      {DeviceSlot::Lpt2, Status("auto", "sim"),
       "LPT2 keys the simulated port: no parallel port found for LPT2=auto"},
      {DeviceSlot::Lpt1, Status("sim", "sim"), "LPT1 keys the simulated port, chosen in T.INI"},
      {DeviceSlot::Lpt1, Status("sim:/tmp/k.csv", "sim:/tmp/k.csv"),
       "LPT1 keys the simulated port, logging to /tmp/k.csv, chosen in T.INI"},
      // The fall-back says why in the device set's own words.
      {DeviceSlot::Lpt1,
       Status("serial:/dev/ttyUSB0", "sim",
              "LPT1 (serial:/dev/ttyUSB0): cannot open /dev/ttyUSB0: Permission denied; add "
              "your user to the group dialout. Keying the simulated port instead."),
       "LPT1 (serial:/dev/ttyUSB0): cannot open /dev/ttyUSB0: Permission denied; add your user "
       "to the group dialout. Keying the simulated port instead."},
      {DeviceSlot::Speaker, speakerAuto,
       "Speaker sounds the side tone on alsa:default, found for Speaker=auto"},
      {DeviceSlot::Speaker, speakerNone, "Speaker sounds no side tone, chosen in T.INI"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(DeviceSlotLine(c.Slot, c.Status, "in T.INI"), c.Line);
  }
}

}  // namespace
