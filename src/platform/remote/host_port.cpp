/*
 * Splits address text into host and port, and joins the two again for display. The parser picks a
 * splitter by whether the text starts with '[', then checks the host name and the port's range,
 * and the first problem found is returned as words for the user. Nothing is looked up, so a
 * well-formed name may still not exist.
 */
#include "platform/remote/host_port.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace kesta {

namespace {

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool is_ipv6_char(char c) {
  // Hex digits, colons, an embedded IPv4 part and a zone ("fe80::1%eth0").
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%';
}

// The host and what follows it: ":PORT", or with the host left out the port's digits alone.
struct Parts {
  std::string_view host;
  std::string_view port;
  bool port_given = false;
};

std::variant<Parts, std::string> split_bracketed(std::string_view text) {
  const auto close = text.find(']');
  if (close == std::string_view::npos) return std::string("no ']' after the IPv6 address");
  const std::string_view host = text.substr(1, close - 1);
  // The colon is required because is_ipv6_char() takes any letter for the sake of zones; without
  // it "[localhost]" would pass.
  if (host.find(':') == std::string_view::npos ||
      !std::all_of(host.begin(), host.end(), is_ipv6_char)) {
    return "'" + std::string(host) + "' is no IPv6 address";
  }
  const std::string_view after = text.substr(close + 1);
  if (!after.starts_with(':')) return std::string("no :PORT after the host");
  return Parts{host, after.substr(1), true};
}

std::variant<Parts, std::string> split_named(std::string_view text, bool host_optional) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    // With no colon the whole text is taken as the port, so "3001" works, while "localhost" is
    // later turned down as a port number.
    if (host_optional) return Parts{{}, text, true};
    return Parts{text, {}, false};
  }
  // Without brackets, "::1:3001" does not show where the address ends.
  if (text.find(':', colon + 1) != std::string_view::npos) {
    return std::string("an IPv6 address goes in brackets, as in [::1]:3001");
  }
  // Holds even where the host is optional: "3001" is accepted then, ":3001" is not.
  if (colon == 0) return std::string("no host");
  return Parts{text.substr(0, colon), text.substr(colon + 1), true};
}

std::optional<std::string> name_problem(std::string_view host) {
  if (host.empty()) return "no host";
  if (!std::all_of(host.begin(), host.end(), is_name_char)) {
    return "'" + std::string(host) + "' is no host name or address";
  }
  return std::nullopt;
}

// One to five digits; nullopt for anything else.
std::optional<long> port_number(std::string_view digits) {
  const bool all_digits = std::all_of(digits.begin(), digits.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
  // The empty check is needed because all_of() is true for no characters; five digits at most keep
  // std::stol() in range.
  if (digits.empty() || digits.size() > 5 || !all_digits) return std::nullopt;
  return std::stol(std::string(digits));
}

}  // namespace

std::variant<HostPort, std::string> parse_host_port(std::string_view text, HostPortRules rules) {
  const bool bracketed = text.starts_with('[');
  auto split = bracketed ? split_bracketed(text) : split_named(text, rules.host_optional);
  if (auto* error = std::get_if<std::string>(&split)) return std::move(*error);
  const Parts& parts = std::get<Parts>(split);
  // A bracketed host has been checked by its splitter, and is_name_char() would reject its colons.
  if (!bracketed && !(rules.host_optional && parts.host.empty())) {
    if (auto problem = name_problem(parts.host)) return *problem;
  }
  // Tells "host" from "host:", whose empty port gets the message about the number instead.
  if (!parts.port_given) return std::string("no :PORT after the host");
  const long lowest = rules.port_zero ? 0 : 1;
  const std::optional<long> number = port_number(parts.port);
  // Five digits can still be too large, as in 65536.
  if (!number || *number < lowest || *number > 65535) {
    return "the port is a number from " + std::to_string(lowest) + " to 65535";
  }
  // Written back from the number, so "0080" becomes "80".
  return HostPort{std::string(parts.host), std::to_string(*number)};
}

std::string host_port_text(const HostPort& address) {
  // Only an IPv6 host contains a colon, so the brackets return: "::1" and "3001" give
  // "[::1]:3001".
  const bool ipv6 = address.host.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + address.host + "]" : address.host;
  return address.host.empty() ? address.service : host + ":" + address.service;
}

}  // namespace kesta
