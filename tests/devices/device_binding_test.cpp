/*
 * Table-driven checks of the text form of device bindings and of the registry of backends.
 * Accepted texts go through ParseBinding for a slot, out through FormatBinding and back in again,
 * while refused ones must give no binding and an error that says why. The registry is walked from
 * kind to entry with BackendFor and back with FindBackend by the entry's own word, so both lookups
 * must agree.
 */
#include "devices/device_binding.h"

#include <gtest/gtest.h>

#include "devices/backend_registry.h"

namespace {

// Text is what a user may type and Written the one normal form it comes back as. A field the kind
// does not use is expected empty or zero, so leftovers show up.
struct Good {
  const char* Text;
  DeviceSlot Slot;
  BindingKind Kind;
  const char* Argument;
  std::uint16_t Address;
  const char* Written;  // FormatBinding's form
};

TEST(DeviceBinding, ParsesEveryValueForItsSlotsAndWritesItBack) {
  // Case and outer blanks are dropped around the keyword, but a path keeps its capitals and inner
  // space. Addresses may be decimal or hex with 0x or $: 888 is 3 * 256 + 7 * 16 + 8, so it is
  // written as 0x378.
  const Good rows[] = {
      {"auto", DeviceSlot::Lpt1, BindingKind::Auto, "", 0, "auto"},
      {"  AUTO ", DeviceSlot::Speaker, BindingKind::Auto, "", 0, "auto"},
      {"sim", DeviceSlot::Lpt2, BindingKind::Sim, "", 0, "sim"},
      {"Sim:/tmp/My Keying.csv", DeviceSlot::Lpt1, BindingKind::Sim, "/tmp/My Keying.csv", 0,
       "sim:/tmp/My Keying.csv"},
      {"sim:/tmp/tone.csv", DeviceSlot::Speaker, BindingKind::Sim, "/tmp/tone.csv", 0,
       "sim:/tmp/tone.csv"},
      {"ppdev:/dev/parport0", DeviceSlot::Lpt1, BindingKind::Ppdev, "/dev/parport0", 0,
       "ppdev:/dev/parport0"},
      {"serial:/dev/ttyUSB0", DeviceSlot::Lpt2, BindingKind::Serial, "/dev/ttyUSB0", 0,
       "serial:/dev/ttyUSB0"},
      {"direct:0x378", DeviceSlot::Lpt1, BindingKind::Direct, "", 0x378, "direct:0x378"},
      {"direct:888", DeviceSlot::Lpt1, BindingKind::Direct, "", 0x378, "direct:0x378"},
      {"direct:$3BC", DeviceSlot::Lpt2, BindingKind::Direct, "", 0x3BC, "direct:0x3bc"},
      {"alsa", DeviceSlot::Speaker, BindingKind::Alsa, "default", 0, "alsa:default"},
      {"alsa:plughw:1,0", DeviceSlot::Speaker, BindingKind::Alsa, "plughw:1,0", 0,
       "alsa:plughw:1,0"},
      {"file:/tmp/cq.wav", DeviceSlot::Speaker, BindingKind::File, "/tmp/cq.wav", 0,
       "file:/tmp/cq.wav"},
      {"pcspkr", DeviceSlot::Speaker, BindingKind::PcSpeaker, "", 0, "pcspkr"},
      {"none", DeviceSlot::Speaker, BindingKind::None, "", 0, "none"},
  };
  for (const Good& row : rows) {
    SCOPED_TRACE(row.Text);
    std::string error;
    const auto binding = ParseBinding(row.Text, row.Slot, &error);
    ASSERT_TRUE(binding.has_value()) << error;
    EXPECT_EQ(binding->Kind, row.Kind);
    EXPECT_EQ(binding->Argument, row.Argument);
    EXPECT_EQ(binding->Address, row.Address);
    EXPECT_EQ(FormatBinding(*binding), row.Written);
    // Comparing whole bindings catches a field lost in writing: "alsa" is written "alsa:default",
    // which must parse to the same binding.
    EXPECT_EQ(ParseBinding(FormatBinding(*binding), row.Slot), binding);
  }
}

TEST(DeviceBinding, RefusesMalformedValuesAndBackendsThatCannotServeTheSlot) {
  // Says is only a fragment of the error. 70000 exceeds the 16-bit limit of 65535, and 0x37g must
  // not be cut short to 0x37.
  const struct {
    const char* Text;
    DeviceSlot Slot;
    const char* Says;
  } rows[] = {
      {"", DeviceSlot::Lpt1, "is not a device binding"},
      {"parport0", DeviceSlot::Lpt1, "is not a device binding"},
      {"alsa:default", DeviceSlot::Lpt1, "cannot key a port"},
      {"none", DeviceSlot::Lpt2, "cannot key a port"},
      {"serial:/dev/ttyUSB0", DeviceSlot::Speaker, "cannot sound the side tone"},
      {"ppdev", DeviceSlot::Lpt1, "needs a path"},
      {"serial: ", DeviceSlot::Lpt1, "needs a path"},
      {"file:", DeviceSlot::Speaker, "needs a path"},
      {"direct:0", DeviceSlot::Lpt1, "port address"},
      {"direct:0x37g", DeviceSlot::Lpt1, "port address"},
      {"direct:0xFFFE", DeviceSlot::Lpt1, "port address"},  // base + 2 would not fit
      {"direct:70000", DeviceSlot::Lpt1, "port address"},
      {"pcspkr:1", DeviceSlot::Speaker, "takes no argument"},
      {"auto:parport0", DeviceSlot::Lpt1, "takes no argument"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    std::string error;
    EXPECT_EQ(ParseBinding(row.Text, row.Slot, &error), std::nullopt);
    EXPECT_NE(error.find(row.Says), std::string::npos) << error;
  }
}

TEST(BackendRegistry, EveryKindHasItsOwnEntryFoundByItsWord) {
  for (const BindingKind kind : {BindingKind::Auto, BindingKind::Sim, BindingKind::Ppdev,
                                 BindingKind::Serial, BindingKind::Direct, BindingKind::Alsa,
                                 BindingKind::File, BindingKind::PcSpeaker, BindingKind::None}) {
    const BackendEntry& entry = BackendFor(kind);
    EXPECT_EQ(entry.Kind, kind) << entry.Info->Kind;
    // Pointers are compared, so both lookups must return the same entry, not a copy; two kinds
    // sharing a word would fail here for one of them.
    EXPECT_EQ(FindBackend(entry.Info->Kind), &entry);
    EXPECT_TRUE(entry.KeysPort() || entry.SoundsTone()) << entry.Info->Kind;
    // An entry has a port placement exactly when it can key a port.
    EXPECT_EQ(entry.Placement == PortPlacement::None, !entry.KeysPort()) << entry.Info->Kind;
  }
  EXPECT_EQ(FindBackend("SeRiAl"), &BackendFor(BindingKind::Serial));
  EXPECT_EQ(FindBackend("parport"), nullptr);
  // The Hardware page's line on a value's kind says what it needs.
  EXPECT_NE(KindDescription("serial:/dev/ttyUSB0").find("group dialout"), std::string::npos);
  // An unknown kind gives an empty description, not an error.
  EXPECT_EQ(KindDescription("parport0"), "");
}

}  // namespace
