// The one serial connection to the PL790: sends lines, texts and single bytes, reads reply
// items, and plays the port's interrupt handling inside the one wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/step_context.h"
#include "link/ring.h"
#include "platform/runtime.h"
#include "platform/serial_device.h"
#include "text/item_reader.h"

namespace kesta {

// Sees every send operation as it is called and every byte as it arrives: the trace file,
// and the tests' record of the traffic.
class TrafficObserver {
 public:
  enum class Form { kLine, kText, kByte, kNumberLine, kFieldLine };
  virtual ~TrafficObserver() = default;
  virtual void on_open(Instant at, std::string_view open_string) { (void)at, (void)open_string; }
  virtual void on_send(Instant at, Form form, std::string_view bytes) = 0;
  virtual void on_receive(Instant at, std::uint8_t byte) = 0;
};

inline constexpr char kOpenStringNoCts[] = "COM1:9600,N,8,1,RS,CS0,DS0,CD0";
inline constexpr char kOpenStringCts[] = "COM1:9600,N,8,1,RS,CS5000,DS0,CD0";

class ControllerLink final : public Service, public OpenResource, private ByteSource {
 public:
  static constexpr std::size_t kQueueSize = 512;
  // The PC's timer tick: the CTS time-out is counted in these.
  static constexpr Duration kTick = std::chrono::milliseconds(55);

  ControllerLink(StepContext& steps, SerialDevice& device);
  ~ControllerLink() override;
  ControllerLink(const ControllerLink&) = delete;
  ControllerLink& operator=(const ControllerLink&) = delete;

  void add_observer(TrafficObserver* observer) { observers_.push_back(observer); }

  // Opens COM1 with the settings `cts_used` chooses; "Device unavailable" when it cannot.
  void open_link(bool cts_used);
  void send_line(std::string_view text);
  void send_text(std::string_view text);
  void send_byte(std::uint8_t code);
  void send_number_line(std::string_view prefix, float n);
  void send_field_line(std::string_view text, std::size_t width);
  // The next reply item; waits for as long as it takes.
  std::string read_item();
  // The next reply item, whole within `time` from now; otherwise the program ends with
  // `no_reply` (a user's read may come while the controller cannot answer it, and nobody may
  // be there to press Ctrl+C).
  std::string read_item_within(Duration time, std::string_view no_reply);
  // The same, but nullopt when the item is not whole in time, and the program goes on: at a
  // prompt the user is there to try again.
  std::optional<std::string> try_read_item_within(Duration time);
  // Sends out what is queued, then releases the port.
  void close_link();

  // The data model, as tests see it.
  bool is_open() const { return state_ == State::kOpen; }
  std::uint16_t cts_timeout_ms() const { return cts_timeout_ms_; }
  // Whether the link was opened to keep to CTS: the operator's answer to the CTS question,
  // which the waits and the sections ask here.
  bool cts_used() const { return cts_timeout_ms_ != 0; }
  const std::string& open_string() const { return open_string_; }
  std::size_t transmit_queued() const { return transmit_.size(); }
  bool transmitter_busy() const { return transmitter_busy_; }
  bool line_error() const { return line_error_; }
  bool receive_overflow() const { return receive_overflow_; }
  Instant opened_at() const { return opened_at_; }
  // The longest time a byte (or the close) has waited for CTS to rise since the link was made.
  Duration longest_cts_wait() const { return longest_cts_wait_; }

  // Service: the port's transmit and receive handling. Input and loss are looked for when the
  // wait saw the device's descriptor (every round for a device without one); CTS and the
  // transmitter are asked only while bytes wait to go.
  void service(Instant now) override;
  Instant next_deadline() override;
  // Refills, looks at CTS and the drain at the close: the queued bytes cover a late one.
  bool deadline_is_soft() const override { return true; }
  int wait_fd() const override { return device_.input_fd(); }
  void wait_fd_ready(bool ended) override;
  // A device that has gone ends every wait at once, not only the link's own: a pause may last
  // an hour, and the line will not come back. Not while the link closes: its drain ends there.
  void after_round() override;

  void close_resource() override { release(); }

 private:
  enum class State { kClosed, kOpen, kClosedAgain };

  void send(TrafficObserver::Form form, std::string_view bytes);
  void send_one_byte(std::uint8_t b);
  // Takes what has arrived, at most a queue's worth.
  void read_input(Instant now);
  // Hands queued bytes to the line for as long as it has room and CTS allows.
  void write_queued();
  // Before a byte is queued: waits for CTS, at most cts_timeout_ms counted in ticks.
  // Returns false when the time-out ran out.
  bool wait_for_cts();
  void drain_transmitter();
  std::uint8_t read_one_byte();
  std::optional<std::uint8_t> next() override { return read_one_byte(); }
  void check_device();
  // Waits until CTS is high or `deadline`; true when it is high.
  bool await_cts(Instant deadline);
  // Closing without the step boundary: the endings close the link this way.
  void release();

  StepContext& steps_;
  Runtime& runtime_;
  SerialDevice& device_;
  std::vector<TrafficObserver*> observers_;
  State state_ = State::kClosed;
  std::string open_string_;
  std::uint16_t cts_timeout_ms_ = 0;
  ByteRing<kQueueSize> transmit_;
  ByteRing<kQueueSize> receive_;
  bool transmitter_busy_ = false;
  bool hold_ = false;
  bool awaiting_cts_ = false;  // a send or the close waits for CTS to rise
  bool line_error_ = false;
  bool receive_overflow_ = false;
  bool device_lost_ = false;
  bool releasing_ = false;   // the close is under way: a loss ends only its drain
  bool input_seen_ = false;  // the wait saw the device's descriptor ready
  bool end_seen_ = false;    // ... hung up or in error
  OpenRegistration kept_open_;
  Instant opened_at_{0};
  Duration longest_cts_wait_{0};
  Runtime::Registration serviced_;
  ItemReader items_{*this, ItemReader::Medium::kSerialLine};
  Instant reply_deadline_ = kNever;  // a reply byte not here by then ends the program
  std::string no_reply_;
  bool reply_late_ends_ = true;  // false: a late reply unwinds to try_read_item_within
};

}  // namespace kesta
