/*
 * Drives parse_host_port through a table of good and bad texts under two rule sets, then checks
 * that host_port_text writes an address in a form that parses to the same host and port. A table
 * row carries its own verdict: a null host marks an expected error, and the last field then holds
 * a fragment of the message instead of the port. Failure output names the rule set beside the
 * text, because one text may be right under one set and wrong under the other.
 */
#include "platform/remote/host_port.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

constexpr HostPortRules kConnect{};
// Under these rules a text without a colon is taken as a port, so "5000" gives an empty host and
// "labbox" is a bad port, where kConnect finds :PORT missing in both. ":3001" fails under either
// set: the host may be left out only together with its colon.
constexpr HostPortRules kListen{.host_optional = true, .port_zero = true};

// Each text read by both programs' rules: kesta's (a host and a port of 1 to 65535 needed)
// and pl790-sim's --listen (the host may be left out, port 0 lets the system choose).
TEST(HostPortTest, BothProgramsReadOneGrammar) {
  struct Case {
    const char* text;
    HostPortRules rules;
    const char* host;     // nullptr: an error
    const char* service;  // or a part of the error
  };
  const Case cases[] = {
      {"labbox:3001", kConnect, "labbox", "3001"},
      {"labbox:3001", kListen, "labbox", "3001"},
      {"127.0.0.1:7000", kConnect, "127.0.0.1", "7000"},
      {"[::1]:2217", kConnect, "::1", "2217"},
      {"[::1]:2217", kListen, "::1", "2217"},
      {"[fe80::1%eth0]:1", kConnect, "fe80::1%eth0", "1"},
      {"rack-3.lab_b.example:65535", kConnect, "rack-3.lab_b.example", "65535"},
      {"host:0080", kConnect, "host", "80"},
      {"5000", kListen, "", "5000"},
      {"0", kListen, "", "0"},
      {"127.0.0.1:0", kListen, "127.0.0.1", "0"},
      {"5000", kConnect, nullptr, "no :PORT after the host"},
      {"labbox", kConnect, nullptr, "no :PORT after the host"},
      {"labbox", kListen, nullptr, "the port is a number from 0 to 65535"},
      {"labbox:0", kConnect, nullptr, "the port is a number from 1 to 65535"},
      {"labbox:", kConnect, nullptr, "the port is a number from 1 to 65535"},
      {"", kListen, nullptr, "the port is a number from 0 to 65535"},
      {"", kConnect, nullptr, "no host"},
      {":3001", kConnect, nullptr, "no host"},
      {":3001", kListen, nullptr, "no host"},
      {"labbox:65536", kListen, nullptr, "from 0 to 65535"},
      {"labbox:99999", kConnect, nullptr, "from 1 to 65535"},
      {"labbox:123456", kConnect, nullptr, "from 1 to 65535"},
      {"labbox:30x", kConnect, nullptr, "from 1 to 65535"},
      {"labbox:+30", kConnect, nullptr, "from 1 to 65535"},
      {"labbox:3001/", kConnect, nullptr, "from 1 to 65535"},
      {"::1:3001", kConnect, nullptr, "an IPv6 address goes in brackets"},
      {"::1:3001", kListen, nullptr, "an IPv6 address goes in brackets"},
      {"[::1:3001", kListen, nullptr, "no ']' after the IPv6 address"},
      {"[]:3001", kListen, nullptr, "'' is no IPv6 address"},
      {"[labbox]:3001", kConnect, nullptr, "'labbox' is no IPv6 address"},
      {"[::1]3001", kConnect, nullptr, "no :PORT after the host"},
      {"[::1]", kListen, nullptr, "no :PORT after the host"},
      {"lab box:3001", kConnect, nullptr, "'lab box' is no host name or address"},
      {"user@labbox:3001", kListen, nullptr, "'user@labbox' is no host name or address"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_host_port(c.text, c.rules);
    const std::string rules = c.rules.host_optional ? " (listen)" : " (connect)";
    if (c.host == nullptr) {
      const auto* error = std::get_if<std::string>(&parsed);
      ASSERT_NE(error, nullptr) << c.text << rules;
      // A fragment is enough to tell the cases apart: "from 0 to" or "from 1 to" shows which lower
      // bound the rules applied.
      EXPECT_NE(error->find(c.service), std::string::npos) << c.text << rules << ": " << *error;
      continue;
    }
    const auto* address = std::get_if<HostPort>(&parsed);
    // The std::get in the message would throw on a good address, but gtest evaluates what is
    // streamed only when the assertion fails.
    ASSERT_NE(address, nullptr) << c.text << rules << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(address->host, c.host) << c.text << rules;
    EXPECT_EQ(address->service, c.service) << c.text << rules;
  }
}

// What one program prints (pl790-sim its address, kesta a port's name) the other reads back.
TEST(HostPortTest, WrittenAgainItReadsTheSame) {
  // The parsed parts are compared, not the texts: "labbox:0080" is held as port "80" after the
  // first reading. The IPv6 hosts need their brackets put back, or "::1:5000" would be refused.
  for (const char* text : {"[::1]:5000", "127.0.0.1:1", "labbox:0080", "[fe80::1%eth0]:9"}) {
    const auto first = parse_host_port(text, kConnect);
    ASSERT_TRUE(std::holds_alternative<HostPort>(first)) << text;
    const std::string again = host_port_text(std::get<HostPort>(first));
    const auto second = parse_host_port(again, kConnect);
    ASSERT_TRUE(std::holds_alternative<HostPort>(second)) << again;
    EXPECT_EQ(std::get<HostPort>(second).host, std::get<HostPort>(first).host) << again;
    EXPECT_EQ(std::get<HostPort>(second).service, std::get<HostPort>(first).service) << again;
  }
  // Kept out of the loop because kConnect refuses a port alone. No colon may be written for the
  // empty host, since ":5000" reads back under neither rule set.
  EXPECT_EQ(host_port_text(HostPort{"", "5000"}), "5000");
}

}  // namespace
}  // namespace kesta
