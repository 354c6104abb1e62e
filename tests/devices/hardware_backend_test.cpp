// What ppdev, serial and direct I/O do at the system-call level: the order
// of their calls, the byte-to-line mapping, and the errors they report.
#include <gtest/gtest.h>

#include "devices/direct_port.h"
#include "devices/parallel_port.h"
#include "devices/ppdev_port.h"
#include "devices/serial_port.h"
#include "fake_sys_calls.h"

namespace {

using Call = FakeSysCalls::Call;

// Ownership of the opened device moves into the port, and by the time it sits there both registers
// have been written as 0, data before control. PPEXCL has to come before PPCLAIM: ppdev takes the
// exclusive flag into account when it registers the device at the claim, and refuses it
// afterwards.
TEST(Ppdev, ClaimsExclusivelyAndPassesRegisterBytesThroughUnchanged) {
  FakeSysCalls fake;
  ParallelPort port;
  port.SetBackend(std::move(PpdevBackend::Open(fake, "/dev/parport0").Device));
  EXPECT_EQ(fake.Calls, (std::vector<Call>{{"open", O_RDWR, 0},
                                           {"ioctl", PPEXCL, 0},
                                           {"ioctl", PPCLAIM, 0},
                                           {"ioctl", PPWDATA, 0},
                                           {"ioctl", PPWCONTROL, 0}}));
  fake.Calls.clear();

  // 0xA5 and 0x8B set more bits than the key, PTT and aux lines use, so a mask or an inversion
  // anywhere on the way would show up in the recorded values.
  port.Out(ParallelPort::DataRegister, 0xA5);
  port.Out(ParallelPort::ControlRegister, 0x8B);
  fake.PpStatus = 0x47;
  EXPECT_EQ(port.In(ParallelPort::StatusRegister), 0x47);
  // Comparing the whole list also proves that each access costs exactly one call. The status read
  // is recorded with value 0; what it read comes back through In.
  EXPECT_EQ(fake.Calls,
            (std::vector<Call>{
                {"ioctl", PPWDATA, 0xA5}, {"ioctl", PPWCONTROL, 0x8B}, {"ioctl", PPRSTATUS, 0}}));
  fake.Calls.clear();

  // SetBackend returns the backend it replaces, and reset destroys it, which is what closes the
  // device. The registers still held 0xA5 and 0x8B here, and the last two calls are the release
  // and the close, so the zeroing writes must come before PPRELEASE, while the port is still
  // claimed.
  port.SetBackend(nullptr).reset();
  EXPECT_EQ(fake.PpControl, 0);
  EXPECT_EQ(fake.PpData, 0);
  // Stops the test before size() - 2 could wrap around on a short list.
  ASSERT_GE(fake.Calls.size(), 2u);
  EXPECT_EQ(fake.Calls[fake.Calls.size() - 2], (Call{"ioctl", PPRELEASE, 0}));
  EXPECT_EQ(fake.Calls.back(), (Call{"close", 0, 0}));
  EXPECT_EQ(fake.OpenFds, 0);
}

// Linux raises DTR and RTS itself when a serial port is opened, which here would mean key down and
// PTT on. The clearing call therefore has to be the very next one after open, with nothing in
// between that could delay it or fail first.
TEST(Serial, DrivesDtrAndRtsLowRightAfterOpen) {
  FakeSysCalls fake;
  auto opened = SerialBackend::Open(fake, "/dev/ttyUSB0");
  ASSERT_NE(opened.Device, nullptr);
  ASSERT_GE(fake.Calls.size(), 2u);
  EXPECT_EQ(fake.Calls[0].Op, "open");
  // O_NOCTTY keeps the port from becoming the program's controlling terminal, and O_NONBLOCK keeps
  // open from waiting for a carrier. The mask leaves the other open flags free.
  EXPECT_EQ(fake.Calls[0].Request & (O_NOCTTY | O_NONBLOCK), unsigned{O_NOCTTY | O_NONBLOCK});
  EXPECT_EQ(fake.Calls[1], (Call{"ioctl", TIOCMBIC, TIOCM_DTR | TIOCM_RTS}));
  EXPECT_EQ(fake.ModemLines & (TIOCM_DTR | TIOCM_RTS), 0);
}

TEST(Serial, HoldsThePortExclusivelyUntilClosed) {
  FakeSysCalls fake;
  auto first = SerialBackend::Open(fake, "/dev/ttyUSB0");
  ASSERT_NE(first.Device, nullptr);
  // TIOCEXCL comes last in Open. Were it tried before the lines are lowered, a failure there would
  // leave a moment with the contacts closed.
  EXPECT_EQ(fake.Calls.back(), (Call{"ioctl", TIOCEXCL, 0})) << "taken once the lines are low";

  // Another program (or a second slot) opening the port meanwhile.
  const PortOpenResult second = SerialBackend::Open(fake, "/dev/ttyUSB0");
  EXPECT_EQ(second.Device, nullptr);
  EXPECT_EQ(second.Errno, EBUSY);
  for (const char* part : {"cannot open /dev/ttyUSB0", "busy", "another program holds /dev/ttyUSB0",
                           "fuser -v /dev/ttyUSB0"}) {
    EXPECT_NE(second.Error.find(part), std::string::npos) << second.Error << "\nlacks: " << part;
  }

  // The closing order matters: the lines go low while the port is still held, then the hold is
  // given up, then the descriptor is closed. Giving up the hold first would let another program in
  // while the key might still be down.
  fake.Calls.clear();
  first.Device.reset();
  EXPECT_EQ(fake.Calls, (std::vector<Call>{{"ioctl", TIOCMBIC, TIOCM_DTR | TIOCM_RTS},
                                           {"ioctl", TIOCNXCL, 0},
                                           {"close", 0, 0}}));
  // The hold belongs to the terminal and not to the descriptor, so this second opening works only
  // if TIOCNXCL was really sent. The temporary result closes the port again at the end of the
  // statement.
  EXPECT_NE(SerialBackend::Open(fake, "/dev/ttyUSB0").Device, nullptr) << "free again";
}

// TIOCEXCL fails after open and TIOCMBIC have succeeded, so this is the path on which Open itself
// must give the descriptor back: no device reaches the caller who could close it.
TEST(Serial, PortThatCannotBeHeldExclusivelyIsClosedWithItsLinesLow) {
  FakeSysCalls fake;
  fake.IoctlErrno[TIOCEXCL] = EIO;
  const PortOpenResult opened = SerialBackend::Open(fake, "/dev/ttyUSB0");
  EXPECT_EQ(opened.Device, nullptr);
  EXPECT_NE(opened.Error.find("cannot get exclusive use of /dev/ttyUSB0"), std::string::npos)
      << opened.Error;
  EXPECT_EQ(fake.ModemLines & (TIOCM_DTR | TIOCM_RTS), 0);
  EXPECT_EQ(fake.OpenFds, 0);
}

TEST(Serial, KeyIsControlBit0OnDtrAndPttIsDataBit3OnRts) {
  FakeSysCalls fake;
  ParallelPort port;
  port.SetBackend(std::move(SerialBackend::Open(fake, "/dev/ttyUSB0").Device));
  // Drops the calls made by opening, so the list below holds only what the six writes cause.
  fake.Calls.clear();

  // Six writes give four calls, because only a change of the one bit that has a line reaches the
  // kernel. 0x01 raises DTR, 0x81 differs only in bit 7, and 0xFE lowers DTR although its other
  // bits are set. In the data register 0x08 raises RTS, 0xFF keeps it, and 0xF7 lowers it.
  port.Out(ParallelPort::ControlRegister, 0x01);
  port.Out(ParallelPort::ControlRegister, 0x81);  // aux has no line: no call
  port.Out(ParallelPort::ControlRegister, 0xFE);  // bit 0 clear: key up
  port.Out(ParallelPort::DataRegister, 0x08);
  port.Out(ParallelPort::DataRegister, 0xFF);  // bit 3 still set: no call
  port.Out(ParallelPort::DataRegister, 0xF7);
  EXPECT_EQ(fake.Calls, (std::vector<Call>{{"ioctl", TIOCMBIS, TIOCM_DTR},
                                           {"ioctl", TIOCMBIC, TIOCM_DTR},
                                           {"ioctl", TIOCMBIS, TIOCM_RTS},
                                           {"ioctl", TIOCMBIC, TIOCM_RTS}}));

  // Other modem-status lines do not disturb the contacts.
  fake.ModemLines = TIOCM_CTS | TIOCM_CD | TIOCM_RI;
  // 0x30 selects the two contacts, and a closed contact reads as 0. CTS on clears 0x20 (dit), DSR
  // off leaves 0x10 (dah) set, so the result is 0x10; CD and RI have no part in it.
  EXPECT_EQ(port.In(ParallelPort::StatusRegister) & 0x30, 0x10);
}

TEST(Direct, WritesTheRegistersAtItsOwnBase) {
  FakeSysCalls fake;
  ParallelPort port;  // mapped anywhere: the backend knows the hardware's base
  port.SetBackend(std::move(DirectBackend::Open(fake, 0x278).Device));
  // ioperm must come first, since a port access without the permission ends the process with a
  // fault. The three ports are data at 0x278, status at 0x279 and control at 0x27A.
  EXPECT_EQ(fake.Calls.front(), (Call{"ioperm", 0x278, 3}));
  port.Out(ParallelPort::ControlRegister, 0x81);
  port.Out(ParallelPort::DataRegister, 0x08);
  fake.Ports[0x279] = 0x6F;
  EXPECT_EQ(port.In(ParallelPort::StatusRegister), 0x6F);
  EXPECT_EQ(fake.Ports[0x27A], 0x81);
  EXPECT_EQ(fake.Ports[0x278], 0x08);

  // Both registers must be 0 before the permission is dropped, because no port write is possible
  // after that. The closing ioperm is recorded with value 0 where the opening one had the count 3.
  port.SetBackend(nullptr).reset();
  EXPECT_EQ(fake.Ports[0x27A], 0);
  EXPECT_EQ(fake.Ports[0x278], 0);
  EXPECT_EQ(fake.Calls.back(), (Call{"ioperm", 0x278, 0}));
}

// One way for an open to fail. Inject arms the fake, Open then runs against it, and the result
// must carry Errno and a message that contains every string in Says.
struct OpenErrorCase {
  const char* Name;
  std::function<void(FakeSysCalls&)> Inject;
  std::function<PortOpenResult(FakeSysCalls&)> Open;
  int Errno;
  // Matched as substrings, so the wording around them may change freely while the facts a user
  // needs stay in.
  std::vector<std::string> Says;  // the device, the reason, the fix
};

// GoogleTest finds this by the argument's type. Without it a failure would print the case as raw
// bytes.
void PrintTo(const OpenErrorCase& c, std::ostream* os) {
  *os << c.Name;
}

class OpenErrors : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrors, ReportDeviceReasonAndFixAndLeaveNothingOpen) {
  const OpenErrorCase& c = GetParam();
  FakeSysCalls fake;
  c.Inject(fake);
  const PortOpenResult opened = c.Open(fake);
  EXPECT_EQ(opened.Device, nullptr);
  EXPECT_EQ(opened.Errno, c.Errno);
  for (const std::string& part : c.Says)
    EXPECT_NE(opened.Error.find(part), std::string::npos) << opened.Error << "\nlacks: " << part;
  // Covers both kinds of failure: an open that never gave a descriptor, and a later ioctl that
  // failed with the descriptor already open, which Open must then close.
  EXPECT_EQ(fake.OpenFds, 0);
}

// These three wrappers fix the device, so a case can name one as its Open. The paths must match
// the keys that the Inject functions use in OpenErrno, or the error would not be met.
PortOpenResult OpenPpdev(FakeSysCalls& f) {
  return PpdevBackend::Open(f, "/dev/parport0");
}
PortOpenResult OpenSerial(FakeSysCalls& f) {
  return SerialBackend::Open(f, "/dev/ttyUSB0");
}
PortOpenResult OpenDirect(FakeSysCalls& f) {
  return DirectBackend::Open(f, 0x378);
}

// The same errno can need different advice depending on the call that met it. EBUSY from PPCLAIM
// or PPEXCL points to the lp module, while EBUSY from opening the serial port points to another
// program. ENOTTY is injected into TIOCMBIC, the first call after the open, so a device without
// modem lines is found out there.
INSTANTIATE_TEST_SUITE_P(
    Backends, OpenErrors,
    ::testing::Values(OpenErrorCase{"PpdevNoPermission",
                                    [](FakeSysCalls& f) { f.OpenErrno["/dev/parport0"] = EACCES; },
                                    OpenPpdev,
                                    EACCES,
                                    {"/dev/parport0", "Permission denied", "group lp"}},
                      OpenErrorCase{"PpdevHeldByLp",
                                    [](FakeSysCalls& f) { f.IoctlErrno[PPCLAIM] = EBUSY; },
                                    OpenPpdev,
                                    EBUSY,
                                    {"claim /dev/parport0", "busy", "unload the lp module"}},
                      OpenErrorCase{"PpdevNotExclusive",
                                    [](FakeSysCalls& f) { f.IoctlErrno[PPEXCL] = EBUSY; },
                                    OpenPpdev,
                                    EBUSY,
                                    {"exclusive", "unload the lp module"}},
                      OpenErrorCase{"PpdevMissing",
                                    [](FakeSysCalls& f) { f.OpenErrno["/dev/parport0"] = ENOENT; },
                                    OpenPpdev,
                                    ENOENT,
                                    {"No such file or directory", "modprobe ppdev"}},
                      OpenErrorCase{"SerialNoPermission",
                                    [](FakeSysCalls& f) { f.OpenErrno["/dev/ttyUSB0"] = EACCES; },
                                    OpenSerial,
                                    EACCES,
                                    {"/dev/ttyUSB0", "Permission denied", "group dialout"}},
                      OpenErrorCase{"SerialMissing",
                                    [](FakeSysCalls& f) { f.OpenErrno["/dev/ttyUSB0"] = ENOENT; },
                                    OpenSerial,
                                    ENOENT,
                                    {"/dev/ttyUSB0", "plug the adapter in"}},
                      OpenErrorCase{"SerialBusy",
                                    [](FakeSysCalls& f) { f.OpenErrno["/dev/ttyUSB0"] = EBUSY; },
                                    OpenSerial,
                                    EBUSY,
                                    {"/dev/ttyUSB0: Device or resource busy",
                                     "another program holds /dev/ttyUSB0"}},
                      OpenErrorCase{"SerialWithoutModemLines",
                                    [](FakeSysCalls& f) { f.IoctlErrno[TIOCMBIC] = ENOTTY; },
                                    OpenSerial,
                                    ENOTTY,
                                    {"/dev/ttyUSB0", "not a serial port with modem lines"}},
                      OpenErrorCase{"DirectNotRoot",
                                    [](FakeSysCalls& f) { f.IopermErrno = EPERM; },
                                    OpenDirect,
                                    EPERM,
                                    {"0x378", "needs root", "ppdev"}},
                      OpenErrorCase{"DirectUnsupported",
                                    [](FakeSysCalls& f) { f.IopermErrno = ENOSYS; },
                                    OpenDirect,
                                    ENOSYS,
                                    {"0x378", "does not allow direct port I/O"}}),
    [](const ::testing::TestParamInfo<OpenErrorCase>& test) {
      // The name becomes part of the test's name, so it must be unique and made of letters and
      // digits only.
      return std::string(test.param.Name);
    });

}  // namespace
