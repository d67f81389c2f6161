// The RFC 2217 client on whatever a server sends: negotiations, subnegotiations split
// anywhere, escaped data. The first byte of the input says where to split the rest.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "platform/remote/com_port_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 16;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  kesta::ComPortClient client;
  std::deque<kesta::ReceivedByte> received;
  client.take_output();
  while (!rest.empty()) {
    const std::size_t n = rest.size() < step ? rest.size() : step;
    client.receive(rest.first(n), received);
    rest = rest.subspan(n);
    client.send_data(0xFF);
    client.take_output();
    (void)client.cts();
    (void)client.unanswered();
  }
  return 0;
}
