// pl790-sim's loop: the software PL790 on its wire (a pty, or one host at a time over TCP),
// drawn live, pictured once quiet, and its counts said at the end.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/host_wire.h"
#include "sim/main/com_port_server.h"
#include "sim/main/pty_link.h"
#include "sim/main/sim_screen.h"
#include "sim/main/tcp_wire.h"
#include "sim/redraw_pacing.h"

namespace pl790sim {

using pl790::Nanos;

struct SimOptions {
  std::string png;
  std::string link;
  bool handshake = true;
  bool live = true;
  std::string listen;    // [HOST:]PORT: the wire is a TCP connection instead of the pty
  bool rfc2217 = false;  // ... on which the host speaks the COM-PORT option
  std::vector<pl790::Fault> faults;
};

// The pty pair: the master is the controller's side of the wire. The simulator keeps the
// slave open too, so that the host may close and reopen it without hanging the line up.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;

  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();
  bool open();
};

class Simulator {
 public:
  // The display is written out after a second without change.
  static constexpr Nanos kQuietForPng = 1000 * pl790::kMillisecond;
  static constexpr Nanos kExclusiveLookEvery = 1000 * pl790::kMillisecond;
  // What a pass reads at most of a backlog that the next host waits behind: a few
  // milliseconds' work, so that the loop's other deadlines keep.
  static constexpr std::size_t kDrainEachPass = std::size_t{1024} * 1024;

  explicit Simulator(SimOptions options)
      // A serial device server's port has no flow control until its host asks for it.
      : options_(std::move(options)), wire_(options_.handshake && !options_.rfc2217) {
    controller_.set_faults(pl790::Faults(options_.faults));
  }
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The wire and the --link to it, each said on standard output; false (said on standard
  // error) when either cannot be had.
  bool open();
  // Passes until `stop` is set, or a fault has hung up the pty (which cannot be had again).
  void run(const volatile sig_atomic_t& stop);
  // Does what has come due and sleeps until the next thing that needs it: a reply to send, CTS
  // rising while reading waits on it, room in the read-ahead, a picture that has changed, the
  // look for a stale exclusive mode. A byte's arrival needs no wake-up of its own: the model
  // takes it at its own time whenever the loop next runs.
  void pass();
  // The last picture and the counts; the exit status (1 when a picture could not be written).
  int finish();
  // What a host names to connect, once open: the pty (or its --link) or tcp://HOST:PORT.
  const std::string& port() const { return port_; }

 private:
  bool open_wire();
  bool make_link();
  Nanos now() const;
  // The pty, or the connected host's socket (-1 while there is none).
  int wire_fd() const { return over_tcp_ ? tcp_.host_fd() : pty_.master; }
  // The bytes that have arrived go to the controller, and its reply onto the wire.
  void deliver_and_reply(Nanos t);
  void redraw(Nanos t);
  void picture(Nanos t);
  void look_for_stale_exclusive(Nanos t);
  // A fault's hang-up, once due: the host's connection closed, or the pty's end.
  void hang_up_if_due(Nanos t);
  Nanos next_wake(bool held_by_cts) const;
  // Sleeps until `wake` or the wire, and takes what it brings.
  void poll_wire(Nanos wake, bool may_read);
  void take_from_left_host();
  void read_host(int fd);
  // A host's bytes as the model's UART takes them: through the COM-PORT option's framing,
  // and garbage at any line setting but the model's own.
  std::string heard(std::span<const std::uint8_t> raw);
  // Writes to the host, through the COM-PORT option's framing if it speaks it.
  void send_to_host(int fd, const std::string& data);
  // The host of a COM-PORT connection hears of the controller's CTS.
  void tell_cts(int fd);
  void host_gone();
  void write_png();

  SimOptions options_;
  bool over_tcp_ = false;
  std::string port_;
  Pty pty_;
  TcpWire tcp_;
  pl790::PtyLink link_;
  pl790::Controller controller_;
  std::optional<pl790::SimScreen> screen_;
  Nanos start_ = 0;
  pl790::HostWire wire_;  // read from the pty, not yet arrived at 9600 bit/s
  pl790::RedrawPacing pacing_;
  std::vector<std::string> shown_;
  Nanos last_change_ = 0;
  Nanos next_exclusive_look_ = 0;
  bool png_due_ = false;
  bool png_failed_ = false;
  bool hung_up_ = false;
  std::optional<ComPortServer> server_;  // while a host speaks the COM-PORT option
  std::uint64_t garbled_ = 0;            // bytes taken at a line setting not the model's
  std::string garbled_at_;               // the last such setting, as text
};

}  // namespace pl790sim
