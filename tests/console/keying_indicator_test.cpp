// Which devices the main window speaks of, and which line it shows.
#include "console/keying_indicator.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The string is parsed with Lpt1 as the slot even for the row that stands for LPT2. The result is
// dereferenced unchecked, so callers must pass a binding that ParseBinding accepts. Error stays at
// its default, which marks a device that does what was asked.
DeviceStatus Serving(const char* active) {
  DeviceStatus status;
  status.Requested = *ParseBinding(active, DeviceSlot::Lpt1);
  status.Active = active;
  return status;
}

// Here Requested and Active disagree: the wanted binding is kept, the simulated port runs in its
// place, and Error says why.
DeviceStatus Failed(const char* binding, const char* error) {
  DeviceStatus status;
  status.Requested = *ParseBinding(binding, DeviceSlot::Lpt1);
  status.Active = "sim";
  status.Error = error;
  return status;
}

TEST(KeyingIndicator, SpeaksOfTheSlotsInUseAndShowsAFailedOneFirst) {
  DeviceStatus speaker;
  speaker.Requested.Kind = BindingKind::Alsa;
  speaker.Requested.Argument = "default";
  speaker.Active = "alsa:default";
  const std::map<DeviceSlot, DeviceStatus> fine = {
      {DeviceSlot::Lpt1, Serving("serial:/dev/ttyUSB0")},
      {DeviceSlot::Lpt2, Serving("ppdev:/dev/parport1")},
      {DeviceSlot::Speaker, speaker}};
  // A copy of the good map with one entry replaced, so that any difference between the rows comes
  // from LPT1 alone.
  std::map<DeviceSlot, DeviceStatus> pttFailed = fine;
  pttFailed[DeviceSlot::Lpt1] =
      Failed("serial:/dev/ttyUSB0", "LPT1 (serial:/dev/ttyUSB0): cannot open /dev/ttyUSB0: gone");

  const struct {
    const char* Name;
    int Port;
    bool Ptt, SideTone;
    const std::map<DeviceSlot, DeviceStatus>* Statuses;
    const char* Text;
    // One detail for each distinct slot in use: port 1 with PTT uses LPT2 and LPT1, so 2, while
    // port 0 with PTT uses LPT1 twice, so 1.
    std::size_t Details;
    bool Failed;
  } rows[] = {
      {"LPT1 keys", 0, false, false, &fine, "LPT1: /dev/ttyUSB0 (serial DTR/RTS)", 1, false},
      {"LPT2 keys", 1, false, false, &fine, "LPT2: /dev/parport1 (parallel port)", 1, false},
      {"an unknown port keys LPT1", 7, false, false, &fine, "LPT1: /dev/ttyUSB0 (serial DTR/RTS)",
       1, false},
      {"with the side tone", 0, false, true, &fine, "LPT1: /dev/ttyUSB0 (serial DTR/RTS)", 2,
       false},
      {"PTT on LPT1 while LPT2 keys", 1, true, false, &fine, "LPT2: /dev/parport1 (parallel port)",
       2, false},
      {"PTT on LPT1 beside LPT1 keying is one slot", 0, true, false, &fine,
       "LPT1: /dev/ttyUSB0 (serial DTR/RTS)", 1, false},
      {"the failed PTT port comes first", 1, true, false, &pttFailed,
       "LPT1: simulated — cannot open /dev/ttyUSB0: gone", 2, true},
      {"a failed port out of use is no matter", 1, false, false, &pttFailed,
       "LPT2: /dev/parport1 (parallel port)", 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // The lookup uses at(), which throws for a slot missing from the map, so both maps hold all
    // three slots.
    const KeyingIndicator indicator = DescribeKeying(
        SlotsInUse(row.Port, row.Ptt, row.SideTone),
        [&](DeviceSlot slot) -> std::optional<DeviceStatus> { return row.Statuses->at(slot); });
    EXPECT_EQ(indicator.Text, row.Text);
    EXPECT_EQ(indicator.Details.size(), row.Details);
    EXPECT_EQ(indicator.Failed, row.Failed);
  }
  // Three uses are asked for here, but the lookup has no status for any slot.
  const KeyingIndicator none = DescribeKeying(
      SlotsInUse(0, true, true), [](DeviceSlot) -> std::optional<DeviceStatus> { return {}; });
  EXPECT_EQ(none.Text, "") << "without devices there is nothing to say";
}

}  // namespace
