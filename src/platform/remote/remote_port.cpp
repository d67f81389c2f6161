/*
 * Turns a port name into a RemotePort and writes one back as text. The scheme is settled first: a
 * name without "://" gives nullopt, an unknown scheme an error, and a known one hands the rest to
 * parse_host_port, which here needs both a host and a nonzero port. Both directions use the same
 * two prefix constants, so they must stay in step.
 */
#include "platform/remote/remote_port.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/remote/host_port.h"

namespace kesta {

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kRawTcp = "tcp://";

// `prefix` must be lower case, as only `text` is folded. The size test comes first because
// std::equal reads prefix.size() characters of `text`.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // std::tolower is undefined for negative values, which a plain char above 127 can be.
           return std::tolower(static_cast<unsigned char>(b)) == a;
         });
}

// The protocol a port name's scheme asks for; nullopt for none (a device path), or an error
// for a scheme of another kind.
using Scheme = std::variant<RemotePort::Protocol, RemotePortError>;
std::optional<Scheme> scheme_of(std::string_view port) {
  if (starts_with_nocase(port, kRfc2217)) return RemotePort::Protocol::kRfc2217;
  if (starts_with_nocase(port, kRawTcp)) return RemotePort::Protocol::kRawTcp;
  const auto scheme = port.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  return RemotePortError{"unknown kind of port '" + std::string(port.substr(0, scheme + 3)) +
                         "' (use rfc2217:// or tcp://)"};
}

}  // namespace

std::string RemotePort::name() const {
  return std::string(protocol == Protocol::kRfc2217 ? kRfc2217 : kRawTcp) +
         host_port_text(HostPort{host, service});
}

std::optional<std::variant<RemotePort, RemotePortError>> parse_remote_port(std::string_view port) {
  const std::optional<Scheme> scheme = scheme_of(port);
  if (!scheme) return std::nullopt;
  if (const auto* error = std::get_if<RemotePortError>(&*scheme)) return *error;
  const auto protocol = std::get<RemotePort::Protocol>(*scheme);
  const std::string_view prefix = protocol == RemotePort::Protocol::kRfc2217 ? kRfc2217 : kRawTcp;
  auto address = parse_host_port(port.substr(prefix.size()), HostPortRules{});
  if (const auto* what = std::get_if<std::string>(&address)) {
    return RemotePortError{"bad port '" + std::string(port) + "': " + *what};
  }
  auto& parsed = std::get<HostPort>(address);
  return RemotePort{protocol, std::move(parsed.host), std::move(parsed.service)};
}

}  // namespace kesta
