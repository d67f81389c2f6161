/*
 * Checks the three outcomes of parse_remote_port, one test for each: no value for a device path, a
 * RemotePort whose fields and rewritten name match the table, and an error whose message holds an
 * expected fragment. The tables' tests assert that the optional has a value before they look into
 * the variant, since dereferencing an empty optional is undefined.
 */
#include "platform/remote/remote_port.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

using Protocol = RemotePort::Protocol;

TEST(RemotePortTest, DevicePathsAreNoRemotePorts) {
  // Having no "://" is what makes these device paths; the form is not examined further, so even
  // the empty text gives nullopt and not an error.
  for (const char* path : {"/dev/ttyS0", "/dev/pts/3", "ttyUSB0", "-odd-name", ""}) {
    EXPECT_FALSE(parse_remote_port(path).has_value()) << path;
  }
}

TEST(RemotePortTest, HostsAreNamesIpv4OrBracketedIpv6) {
  struct Case {
    const char* text;
    Protocol protocol;
    const char* host;
    const char* service;
    const char* name;
  };
  const Case cases[] = {
      {"rfc2217://labbox:3001", Protocol::kRfc2217, "labbox", "3001", "rfc2217://labbox:3001"},
      {"tcp://127.0.0.1:7000", Protocol::kRawTcp, "127.0.0.1", "7000", "tcp://127.0.0.1:7000"},
      {"rfc2217://[::1]:2217", Protocol::kRfc2217, "::1", "2217", "rfc2217://[::1]:2217"},
      {"tcp://[fe80::1%eth0]:1", Protocol::kRawTcp, "fe80::1%eth0", "1", "tcp://[fe80::1%eth0]:1"},
      {"RFC2217://rack-3.lab.example:65535", Protocol::kRfc2217, "rack-3.lab.example", "65535",
       "rfc2217://rack-3.lab.example:65535"},
      {"tcp://host:0080", Protocol::kRawTcp, "host", "80", "tcp://host:80"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_remote_port(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    const auto* port = std::get_if<RemotePort>(&*parsed);
    ASSERT_NE(port, nullptr) << c.text << ": " << std::get<RemotePortError>(*parsed).message;
    EXPECT_EQ(port->protocol, c.protocol) << c.text;
    EXPECT_EQ(port->host, c.host) << c.text;
    EXPECT_EQ(port->service, c.service) << c.text;
    EXPECT_EQ(port->name(), c.name) << c.text;
  }
}

TEST(RemotePortTest, BadFormsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"telnet://labbox:23", "use rfc2217:// or tcp://"},
      {"rfc2217://labbox", "no :PORT"},
      {"rfc2217://labbox:", "1 to 65535"},
      {"tcp://labbox:0", "1 to 65535"},
      {"tcp://labbox:65536", "1 to 65535"},
      {"tcp://labbox:30x", "1 to 65535"},
      {"tcp://labbox:3001/", "1 to 65535"},
      {"tcp://:3001", "no host"},
      {"tcp://", "no host"},
      {"tcp://::1:3001", "in brackets"},
      {"tcp://[::1:3001", "no ']'"},
      {"tcp://[]:3001", "no IPv6 address"},
      {"tcp://[labbox]:3001", "no IPv6 address"},
      {"tcp://[::1]3001", "no :PORT"},
      {"tcp://lab box:3001", "no host name"},
      {"tcp://user@labbox:3001", "no host name"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_remote_port(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    const auto* error = std::get_if<RemotePortError>(&*parsed);
    ASSERT_NE(error, nullptr) << c.text;
    // The message also quotes the port name, so a fragment must not occur in `text` itself, or the
    // check would prove nothing.
    EXPECT_NE(error->message.find(c.says), std::string::npos) << c.text << ": " << error->message;
  }
}

}  // namespace
}  // namespace kesta
