// A port's address as the operator types it: kesta's PORT (a device path, rfc2217://HOST:PORT
// or tcp://HOST:PORT) and pl790-sim's --listen [HOST:]PORT. What is read, written again as the
// programs print it, must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "platform/remote/host_port.h"
#include "platform/remote/remote_port.h"

namespace {

void read_back(std::string_view text, kesta::HostPortRules rules) {
  const auto first = kesta::parse_host_port(text, rules);
  const auto* address = std::get_if<kesta::HostPort>(&first);
  if (address == nullptr) return;
  const auto again = kesta::parse_host_port(kesta::host_port_text(*address), rules);
  const auto* same = std::get_if<kesta::HostPort>(&again);
  if (same == nullptr || same->host != address->host || same->service != address->service) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_back(text, kesta::HostPortRules{});
  read_back(text, kesta::HostPortRules{.host_optional = true, .port_zero = true});
  const auto remote = kesta::parse_remote_port(text);
  if (!remote) return 0;
  if (const auto* port = std::get_if<kesta::RemotePort>(&*remote)) {
    const auto again = kesta::parse_remote_port(port->name());
    const auto* same = again ? std::get_if<kesta::RemotePort>(&*again) : nullptr;
    if (same == nullptr || same->name() != port->name()) std::abort();
  }
  return 0;
}
