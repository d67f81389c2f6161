#include "platform/remote/remote_port.h"

#include <algorithm>
#include <cctype>

namespace kesta {

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kRawTcp = "tcp://";

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(b)) == a;
         });
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool is_ipv6_char(char c) {
  // Hex digits, colons, an embedded IPv4 part and a zone ("fe80::1%eth0").
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%';
}

}  // namespace

std::string RemotePort::name() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return std::string(protocol == Protocol::kRfc2217 ? kRfc2217 : kRawTcp) +
         (ipv6 ? "[" + host + "]" : host) + ":" + service;
}

std::optional<std::variant<RemotePort, RemotePortError>> parse_remote_port(std::string_view port) {
  RemotePort r;
  std::string_view rest;
  if (starts_with_nocase(port, kRfc2217)) {
    r.protocol = RemotePort::Protocol::kRfc2217;
    rest = port.substr(kRfc2217.size());
  } else if (starts_with_nocase(port, kRawTcp)) {
    r.protocol = RemotePort::Protocol::kRawTcp;
    rest = port.substr(kRawTcp.size());
  } else if (const auto scheme = port.find("://"); scheme != std::string_view::npos) {
    return RemotePortError{"unknown kind of port '" + std::string(port.substr(0, scheme + 3)) +
                           "' (use rfc2217:// or tcp://)"};
  } else {
    return std::nullopt;
  }
  const std::string whole(port);
  const auto error = [&whole](const std::string& what) {
    return RemotePortError{"bad port '" + whole + "': " + what};
  };

  std::string_view after_host;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return error("no ']' after the IPv6 address");
    const std::string_view host = rest.substr(1, close - 1);
    if (host.empty() || host.find(':') == std::string_view::npos ||
        !std::all_of(host.begin(), host.end(), is_ipv6_char)) {
      return error("'" + std::string(host) + "' is no IPv6 address");
    }
    r.host = host;
    after_host = rest.substr(close + 1);
  } else {
    const auto colon = rest.find(':');
    const std::string_view host = rest.substr(0, colon);
    if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos) {
      return error("an IPv6 address goes in brackets, as in [::1]:3001");
    }
    if (host.empty()) return error("no host");
    if (!std::all_of(host.begin(), host.end(), is_name_char)) {
      return error("'" + std::string(host) + "' is no host name or address");
    }
    r.host = host;
    after_host = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon);
  }

  if (after_host.empty() || after_host.front() != ':') return error("no :PORT after the host");
  const std::string_view digits = after_host.substr(1);
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      })) {
    return error("the port is a number from 1 to 65535");
  }
  const long number = std::stol(std::string(digits));
  if (number < 1 || number > 65535) return error("the port is a number from 1 to 65535");
  r.service = std::to_string(number);
  return r;
}

}  // namespace kesta
