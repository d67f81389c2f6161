#include "platform/posix/serial_ports.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>
#include <tuple>

namespace kesta {

namespace fs = std::filesystem;

namespace {

// "ttyS10" after "ttyS9": the name's trailing number counts as a number.
bool natural_less(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t digits = s.size();
    while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
    const std::string number = s.substr(digits);
    return std::make_tuple(s.substr(0, digits), number.size(), number);
  };
  return split(a) < split(b);
}

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string driver_of(const fs::path& root, const std::string& name) {
  std::error_code error;
  const fs::path driver =
      fs::read_symlink(root / "sys/class/tty" / name / "device" / "driver", error);
  return error ? "" : driver.filename().string();
}

// The UART a ttyS port's sysfs type names (the serial core's PORT_* numbers).
std::string uart_name(const std::string& type) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"1", "8250 UART"},  {"2", "16450 UART"},   {"3", "16550 UART"}, {"4", "16550A UART"},
      {"6", "16650 UART"}, {"7", "16650V2 UART"}, {"8", "16750 UART"}, {"10", "16850 UART"}};
  for (const auto& [number, name] : kNames) {
    if (type == number) return name;
  }
  return "UART";
}

// The 8250 driver registers its ports whether or not a UART answers; sysfs gives the type it
// found (0, PORT_UNKNOWN, for none). Without that file, a port whose device is the 8250
// placeholder has none either; only a port with no sysfs entry at all is asked directly.
bool has_uart(const fs::path& root, const std::string& name) {
  const fs::path tty = root / "sys/class/tty" / name;
  std::error_code error;
  if (fs::exists(tty / "type", error)) {
    const std::string type = first_line(tty / "type");
    return !type.empty() && type != "0";
  }
  const fs::path device = fs::read_symlink(tty / "device", error);
  if (!error) return device.filename() != "serial8250";
  if (fs::exists(tty, error)) return false;
  const int fd = ::open((root / "dev" / name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  const bool uart = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return uart;
}

// The names in `dir` that begin with `prefix`, in natural order.
std::vector<std::string> names_in(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), natural_less);
  return names;
}

}  // namespace

std::vector<SerialPortEntry> list_serial_ports(const fs::path& root) {
  std::vector<SerialPortEntry> ports;
  const fs::path by_id = root / "dev/serial/by-id";
  for (const std::string& name : names_in(by_id, "")) {
    std::error_code error;
    const fs::path link = fs::read_symlink(by_id / name, error);
    // The target as the user would name it, below /dev of this machine.
    const fs::path target = (fs::path("/dev/serial/by-id") / link).lexically_normal();
    ports.push_back({"/dev/serial/by-id/" + name, error ? "" : target.string(), ""});
  }
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    for (const std::string& name : names_in(root / "dev", prefix)) {
      if (std::string(prefix) == "ttyS" && !has_uart(root, name)) continue;
      std::string description = driver_of(root, name);
      if (std::string(prefix) == "ttyS") {
        std::error_code error;
        const fs::path type = root / "sys/class/tty" / name / "type";
        description = fs::exists(type, error) ? uart_name(first_line(type)) : "UART";
      }
      ports.push_back({"/dev/" + name, "", description});
    }
  }
  return ports;
}

std::string format_serial_ports(const std::vector<SerialPortEntry>& ports) {
  if (ports.empty()) {
    return "No serial devices: no /dev/serial/by-id links, no /dev/ttyUSB or /dev/ttyACM\n"
           "devices, and no /dev/ttyS port with a UART behind it. (kesta --simulate needs none;\n"
           "pl790-sim makes a pseudo-terminal to name instead.)\n";
  }
  std::size_t width = 0;
  for (const SerialPortEntry& p : ports) width = std::max(width, p.path.size());
  std::string out;
  for (const SerialPortEntry& p : ports) {
    std::string line = p.path;
    if (!p.target.empty()) line += " -> " + p.target;
    if (p.target.empty() && !p.description.empty()) {
      line.resize(width + 2, ' ');
      line += p.description;
    }
    out += line + "\n";
  }
  return out;
}

namespace {

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), ::isdigit);
}

// The number N of a pseudo-terminal's slave /dev/pts/N, or "" for any other device.
std::string pty_number(const fs::path& device) {
  const std::string name = device.filename().string();
  return device.parent_path().filename() == "pts" && all_digits(name) ? name : "";
}

// The pty a master (/dev/ptmx, /dev/pts/ptmx) open as `fdinfo` leads to, or "".
std::string master_of(const fs::path& fdinfo) {
  std::ifstream in(fdinfo);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("tty-index:")) {
      const auto digits = line.find_first_not_of(" \t", 10);
      return digits == std::string::npos ? "" : line.substr(digits);
    }
  }
  return "";
}

struct Hold {
  bool device = false;  // the process has the device itself open
  bool master = false;  // it has the master of the pty `pty` open
};

Hold hold_of(const fs::path& process, const fs::path& wanted, const std::string& pty) {
  Hold hold;
  std::error_code unreadable;  // another user's process, or one that has ended
  fs::directory_iterator fd(process / "fd", unreadable), end;
  for (; !unreadable && fd != end; fd.increment(unreadable)) {
    std::error_code gone;
    const fs::path target = fs::read_symlink(fd->path(), gone);
    hold.device = hold.device || target == wanted;
    hold.master = hold.master || (!pty.empty() && target.filename() == "ptmx" &&
                                  master_of(process / "fdinfo" / fd->path().filename()) == pty);
  }
  return hold;
}

}  // namespace

std::vector<PortHolder> port_holders(const fs::path& device, const fs::path& proc, pid_t self) {
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(device, error);
  const std::string pty = pty_number(wanted);
  std::vector<PortHolder> holders;
  // Processes come and go while we look: an entry that has gone is passed over.
  fs::directory_iterator process(proc, error), end;
  for (; !error && process != end; process.increment(error)) {
    const std::string name = process->path().filename().string();
    if (!all_digits(name)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == self) continue;
    const Hold hold = hold_of(process->path(), wanted, pty);
    if (hold.device || hold.master) {
      holders.push_back({pid, first_line(process->path() / "comm"), hold.master});
    }
  }
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

std::string port_held_text(const std::string& device, const std::vector<PortHolder>& holders) {
  std::string held;
  std::string servers;
  for (const PortHolder& h : holders) {
    std::string& list = h.serves ? servers : held;
    list += (list.empty() ? "" : ", ") + h.command + " (pid " + std::to_string(h.pid) + ")";
  }
  std::string text = device + " is held by another program";
  if (!held.empty()) return text + ": " + held;
  // Only the far end is seen: the holder is another user's, or gone since.
  if (!servers.empty()) text += "; " + servers + " only serves it";
  return text;
}

}  // namespace kesta
