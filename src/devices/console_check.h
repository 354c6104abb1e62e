// Tells whether a device is the machine's console, which must never be
// keyed: dropping and raising its modem lines, or holding it exclusively,
// would take the operator's (or a server's) console away. A network client
// choosing a device (cwdaemon's ESC 8) is refused such a one.
//
// The console is /dev/console itself, the process's own terminal /dev/tty,
// and every tty the kernel names in <sys>/class/tty/console/active ("tty0"
// there stands for whichever virtual terminal is in front, so then every
// one is). Devices are compared by their major and minor number, so another
// name for the same device (a link under /dev/serial/by-id) is caught too.
//
// Threads: any; reads sysfs and stats the path, opens no device.
#pragma once

#include <string>

#include "devices/sys_calls.h"

// sysDir stands for /sys. A path that cannot be stat'ed, or is not a
// character device, is not the console (nor can it be opened as a port).
bool IsConsoleDevice(SysCalls& sys, const std::string& path, const std::string& sysDir = "/sys");
