/*
 * Runs the search for LPT ports over device lists, built by hand or from the proc trees in the
 * test data, and checks the two entries it leaves in the global LptControlPort. An entry is the
 * device's I/O base plus 2, or 0 when no usable device was found. ListPortDevices turns the
 * bindings and the kernel's ports into descriptions, and DiscoverLptPorts then looks for "LPT1"
 * and "LPT2" in them, so the wording and order of the list decide the result.
 */
#include "settings/port_discovery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Device {
  std::string Description;
  // nullopt is a device without an I/O range, which is not the same as one at base 0.
  std::optional<std::uint16_t> Base;
};

// Keeps the order of the vector, which matters because a later match overwrites an earlier one.
PortDeviceList ListOf(const std::vector<Device>& devices) {
  PortDeviceList list;
  for (const Device& d : devices) list.Add(d.Description, d.Base);
  return list;
}

std::string Proc(const std::string& name) {
  // TAVOK_SETTINGS_DATA has to come from the build as a string; it is the root under which the
  // proc trees lie.
  return std::string(TAVOK_SETTINGS_DATA) + "/proc/" + name;
}

TEST(DiscoverLptPorts, MatchesDescriptionsExactlyAndInOrder) {
  // 888 is 0x378, so its entry is 888 + 2 = 890, or 0x37A. In the same way 632 gives 634 and 0x3BC
  // gives 0x3BE.
  const struct {
    const char* Name;
    std::vector<Device> Devices;
    std::uint16_t Lpt1;
    std::uint16_t Lpt2;
  } cases[] = {
      {"the only port is LPT1", {{"Printer Port (LPT1)", 888}}, 890, 0},
      {"serial ports before it",
       {{"Communications Port (COM1)", 0x3F8},
        {"Communications Port (COM2)", 0x2F8},
        {"Printer Port (LPT1)", 888}},
       890,
       0},
      {"lower case does not match", {{"Printer Port (lpt1)", 888}}, 0, 0},
      {"no ports", {}, 0, 0},
      {"a later match overwrites", {{"A (LPT1)", 888}, {"B (LPT1)", 0x3BC}}, 0x3BE, 0},
      {"a match without I/O keeps the earlier entry",
       {{"A (LPT1)", 888}, {"B (LPT1)", {}}},
       890,
       0},
      {"one description may name both", {{"LPT1 and LPT2", 0x100}}, 0x102, 0x102},
      {"both ports", {{"Printer Port (LPT2)", 632}, {"Printer Port (LPT1)", 888}}, 890, 634},
  };
  for (const auto& c : cases) {
    // 1 and 2 are results that no row expects, so an entry that the search failed to reset to 0
    // shows up.
    LptControlPort = {1, 2};
    DiscoverLptPorts(ListOf(c.Devices));
    EXPECT_EQ(LptControlPort[0], c.Lpt1) << c.Name;
    EXPECT_EQ(LptControlPort[1], c.Lpt2) << c.Name;
  }
}

TEST(DiscoverLptPorts, DevicesBeyondTheSixteenthAreIgnored) {
  PortDeviceList list;
  for (int i = 0; i < 16; ++i) list.Add("Communications Port", 0x3F8);
  list.Add("Printer Port (LPT2)", 632);
  EXPECT_EQ(list.DeviceCount(), 16);
  // Devices are numbered from 1, so 0 and 17 both lie outside a full list of sixteen; they give an
  // empty description and no base.
  EXPECT_EQ(list.DeviceDescription(17), "");
  EXPECT_EQ(list.DeviceDescription(0), "");
  EXPECT_EQ(list.IOBase(17), std::nullopt);
  DiscoverLptPorts(list);
  EXPECT_EQ(LptControlPort[1], 0);
}

TEST(ListPortDevices, RealPortsAndBindingsGiveTheEntries) {
  // A port bound to something other than hardware still needs a base that no real port uses. With
  // 888 taken, a simulated LPT1 goes to 0x278 and its entry is 0x27A. With 888 and 632 both taken,
  // LPT1 gets 0x3BC and LPT2 gets 0x400, hence 0x3BE and 0x402. In the pci_lpt row 958 is the real
  // port's 956 plus 2.
  const struct {
    const char* Proc;
    const char* Lpt1;
    const char* Lpt2;
    std::uint16_t Lpt1Entry;
    std::uint16_t Lpt2Entry;
  } cases[] = {
      // One ECP port, base-addr "888 1912": the first number counts.
      {"one_lpt", "auto", "auto", 890, 0},
      {"two_lpt", "auto", "auto", 890, 634},
      {"two_lpt", "ppdev:/dev/parport0", "direct:0x278", 890, 634},
      // No hardware: LPT1 is the simulated port at the classic base.
      {"absent", "auto", "auto", 0x37A, 0},
      {"absent", "none", "auto", 0, 0},
      {"absent", "sim", "sim:/tmp/keying.csv", 0x37A, 0x27A},
      // Read as the devices read them: the kind without regard to case, and
      // a value that is no binding keys the simulated port.
      {"absent", "SIM:/tmp/keying.csv", "Serial:/dev/ttyUSB0", 0x37A, 0x27A},
      {"absent", "auto", "bogus", 0x37A, 0x27A},
      // A serial adapter listed before the parallel port.
      {"pci_lpt", "auto", "serial:/dev/ttyUSB0", 958, 0x27A},
      // A bound port moves off a base a real port has.
      {"one_lpt", "sim", "auto", 0x27A, 0},
      {"one_lpt", "serial:/dev/LPT2-adapter", "none", 0x27A, 0},
      {"two_lpt", "sim", "sim", 0x3BE, 0x402},
      // Unreadable or missing bases leave their entries 0.
      {"odd", "auto", "auto", 0, 0},
  };
  for (const auto& c : cases) {
    DiscoverLptPorts(ListPortDevices(Proc(c.Proc), {c.Lpt1, c.Lpt2, "auto"}));
    EXPECT_EQ(LptControlPort[0], c.Lpt1Entry) << c.Proc << " " << c.Lpt1 << " " << c.Lpt2;
    EXPECT_EQ(LptControlPort[1], c.Lpt2Entry) << c.Proc << " " << c.Lpt1 << " " << c.Lpt2;
  }
}

std::vector<std::pair<std::string, std::optional<std::uint16_t>>> Entries(
    const PortDeviceList& list) {
  std::vector<std::pair<std::string, std::optional<std::uint16_t>>> entries;
  // Runs to DeviceCount inclusive, since the numbers start at 1.
  for (int n = 1; n <= list.DeviceCount(); ++n) {
    entries.emplace_back(list.DeviceDescription(n), list.IOBase(n));
  }
  return entries;
}

TEST(ListPortDevices, ListsBoundPortsFirstThenTheKernelsPortsInNumberOrder) {
  using Entry = std::pair<std::string, std::optional<std::uint16_t>>;
  // The order is by number and not by text: sorted as strings, parport10 would come before
  // parport2. A base that cannot be used leaves the port in the list with no base, so it is shown
  // but gives no entry.
  EXPECT_EQ(Entries(ListPortDevices(Proc("odd"), {"auto", "sim", "auto"})),
            (std::vector<Entry>{
                {"Simulated port (LPT2)", 0x378},                 // parport10 has 0x278
                {"Parallel port parport0 (LPT1)", std::nullopt},  // base-addr "garbage"
                {"Parallel port parport1", std::nullopt},         // no base-addr; LPT2 is bound
                {"Parallel port parport2", std::nullopt},         // 70000 is past the I/O space
                {"Parallel port parport10", 632},
            }));
  // parport0 loses its "(LPT1)" because that name now belongs to the serial port; if both carried
  // it, the later one would overwrite the entry. The serial port sits at 0x3BC because the real
  // ports hold 0x378 and 0x278.
  EXPECT_EQ(Entries(ListPortDevices(Proc("two_lpt"), {"serial:/dev/ttyUSB0", "auto", "auto"})),
            (std::vector<Entry>{
                {"Serial port (LPT1)", 0x3BC},
                {"Parallel port parport0", 888},
                {"Parallel port parport1 (LPT2)", 632},
            }));
}

}  // namespace
