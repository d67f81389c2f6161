// The serial devices of this machine that a user can name as a port, and the programs that
// hold one: for `kesta --list-ports` and for the reason a port would not open.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kesta {

struct SerialPortEntry {
  std::string path;    // as the user names it: /dev/ttyUSB0, /dev/serial/by-id/usb-...
  std::string target;  // for a /dev/serial/by-id link: the device it points at
  // What is behind it, when sysfs says: the driver of a USB or ACM device, a ttyS port's UART.
  std::string description;
};

// As tio lists them: the /dev/serial/by-id links, then /dev/ttyUSB* and /dev/ttyACM*, then the
// /dev/ttyS* ports with a UART behind them (the 8250 driver makes ttyS0 to ttyS31 whether or
// not there is one). `root` stands for "/", so that a test can give a tree of its own.
std::vector<SerialPortEntry> list_serial_ports(const std::filesystem::path& root = "/");

// The listing for the terminal, one device a line, or a line saying there are none.
std::string format_serial_ports(const std::vector<SerialPortEntry>& ports);

struct PortHolder {
  pid_t pid;
  std::string command;  // the program's name, as /proc/PID/comm gives it
  // It has the master of the pseudo-terminal `device` open: it is what the port leads to
  // (pl790-sim), not a program to end so that the port comes free.
  bool serves = false;
};

// The processes other than `self` that have `device` open, or the master of the pseudo-terminal
// it is, as far as /proc (under `proc`) lets us see them: only our own user's, unless we are
// root.
std::vector<PortHolder> port_holders(const std::filesystem::path& device,
                                     const std::filesystem::path& proc = "/proc", pid_t self = -1);

// "/dev/ttyUSB0 is held by another program: minicom (pid 4242)": the reason a port is busy,
// naming the programs that hold it and not the one that serves it.
std::string port_held_text(const std::string& device, const std::vector<PortHolder>& holders);

}  // namespace kesta
