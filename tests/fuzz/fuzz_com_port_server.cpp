// pl790-sim's end of the COM-PORT option, as any host may speak it: the input is the host's
// bytes, cut into reads at every 0x00 0x00 pair, with the controller's CTS turned between
// reads. Its answers must stay in proportion to what it was sent, and every data byte taken
// must be one the host sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "sim/main/com_port_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pl790sim::ComPortServer server;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  bool cts = true;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(std::string_view("\0\0", 2));
    const std::string_view read = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? "" : rest.substr(cut + 2);
    const std::string taken =
        server.receive(std::span(reinterpret_cast<const std::uint8_t*>(read.data()), read.size()));
    if (taken.size() > read.size()) std::abort();
    cts = !cts;
    server.set_cts(cts);
    server.send_data(taken);
    server.take_purge_request();
    // Each command of at least two bytes earns at most one answer of a few bytes, and a data
    // byte at most two (an IAC doubled); a negotiation three, and the option's first agreement
    // one notification besides.
    const std::string out = server.take_output();
    if (out.size() > 16 * (read.size() + 2)) std::abort();
    (void)server.line().text();
  }
  return 0;
}
