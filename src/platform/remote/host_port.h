// HOST:PORT as both programs take it: kesta's network ports (rfc2217://HOST:PORT) and
// pl790-sim's --listen [HOST:]PORT read one grammar, so that an address one of them prints
// the other takes.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace kesta {

// HOST is a name, an IPv4 address or an IPv6 address in brackets ("[::1]:3001"); PORT is
// digits, leading zeros allowed.
struct HostPort {
  std::string host;     // without the brackets; empty when it was left out
  std::string service;  // the port as a number ("0080" becomes "80")
};

struct HostPortRules {
  bool host_optional = false;  // "PORT" alone: every address of this machine
  bool port_zero = false;      // port 0: the system chooses one
};

// The address, or what is wrong with it in words that follow "bad address 'TEXT': ".
std::variant<HostPort, std::string> parse_host_port(std::string_view text, HostPortRules rules);

// As the operator would write it again: "[::1]:3001", "labbox:3001".
std::string host_port_text(const HostPort& address);

}  // namespace kesta
