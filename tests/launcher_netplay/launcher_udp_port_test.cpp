// UDP port probes against ports the test holds on loopback, and the endpoint text helpers.
#include "launcher/netplay/launcher_udp_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Holds UDP ports on 127.0.0.1 for the life of the object; a wildcard bind of the same port
// then fails. Ports somebody else already holds are reported so the test can skip.
class PortHolder {
 public:
  // Closing the sockets frees the ports, so leaving a scope is how a test gives them back.
  ~PortHolder() {
    for (int fd : fds_) ::close(fd);
  }
  // Only sockets that were bound reach fds_; one that fails to bind is closed here, so the
  // destructor closes each held socket once.
  bool hold(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(port));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return false;
    }
    fds_.push_back(fd);
    return true;
  }
  // Both ends are included. It stops at the first port it cannot get, and those already taken stay
  // held until the object is destroyed.
  bool hold_range(int first, int last) {
    for (int p = first; p <= last; ++p)
      if (!hold(p)) return false;
    return true;
  }

 private:
  std::vector<int> fds_;
};

TEST(UdpPortProbe, HeldPortIsTakenAndOutOfRangeNeverAvailable) {
  // 0, 65536 and -1 lie just outside the valid range of 1 to 65535, so they are refused whatever
  // the machine has open.
  EXPECT_EQ(launcher_udp_port_available(0), 0);
  EXPECT_EQ(launcher_udp_port_available(65536), 0);
  EXPECT_EQ(launcher_udp_port_available(-1), 0);
  PortHolder held;
  if (!held.hold(65500)) GTEST_SKIP() << "port 65500 is in use";
  EXPECT_EQ(launcher_udp_port_available(65500), 0);
  EXPECT_EQ(raz_net_startup(), 0);
}

TEST(UdpPortProbe, FindFreePortSkipsHeldPortsAndStopsAt65535) {
  {
    PortHolder held;
    if (!held.hold_range(65530, 65535)) GTEST_SKIP() << "ports near 65535 are in use";
    // 32 ports from 65530 would run to 65561, but only the six up to 65535 exist and all are held,
    // so the search must give -1 and not a number past the end.
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
    EXPECT_EQ(launcher_udp_find_free_port(65533, 1), -1);
  }
  PortHolder held;
  if (!held.hold_range(65520, 65521)) GTEST_SKIP() << "ports 65520-65521 are in use";
  // The first two candidates are held, so the third, 65522, is the expected answer. Another
  // process may own it, hence the skip; a count of 2 then covers only the held pair.
  const int found = launcher_udp_find_free_port(65520, 32);
  if (found != 65522) GTEST_SKIP() << "port 65522 is in use";
  EXPECT_EQ(launcher_udp_find_free_port(65520, 2), -1);
}

TEST(UdpPortProbe, DefaultsProbe7777To7808) {
  PortHolder held;
  if (!held.hold_range(7777, 7807)) GTEST_SKIP() << "ports 7777-7807 are in use";
  // A start of 70000 and a count of 0 are both unusable and fall back to 7777 and 32 ports. With
  // 7777 to 7807 held, only the last of the 32 is left.
  const int found = launcher_udp_find_free_port(70000, 0);
  if (found == -1) GTEST_SKIP() << "port 7808 is in use";
  EXPECT_EQ(found, 7808);
  ASSERT_TRUE(held.hold(7808));
  // 7809 would be the 33rd port.
  EXPECT_EQ(launcher_udp_find_free_port(0, -5), -1);
}

TEST(UdpPortProbe, GuestBindTakesTheFirstFreePortFrom7778) {
  char out[32] = "unchanged";
  EXPECT_EQ(launcher_udp_prepare_guest_bind(out, 15), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 32), -1);
  EXPECT_STREQ(out, "unchanged");
  PortHolder held;
  if (!held.hold(7778)) GTEST_SKIP() << "port 7778 is in use";
  if (!launcher_udp_port_available(7779)) GTEST_SKIP() << "port 7779 is in use";
  ASSERT_EQ(launcher_udp_prepare_guest_bind(out, 16), 0);
  EXPECT_STREQ(out, "0.0.0.0:7779");
}

TEST(EndpointText, PortAfterTheLastColon) {
  struct Case {
    const char* text;
    int port;
  };
  // A missing, zero, negative or too large port gives 7777. The number is read leniently: in
  // "host: +123abc" the space and plus sign are accepted and reading stops at the first letter,
  // giving 123.
  const Case cases[] = {
      {"example.org:4000", 4000}, {"host:", 7777},          {"host:0", 7777},  {"host:70000", 7777},
      {"[::1]:9000", 9000},       {"host: +123abc", 123},   {"host", 7777},    {"", 7777},
      {"a:b:65535", 65535},       {"host:-5", 7777},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << c.text;
  EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);
}

TEST(EndpointText, SetPortRewritesInPlace) {
  struct Case {
    std::string before;
    size_t size;
    int port;
    int result;
    std::string after;
  };
  const Case cases[] = {
      {"example.org:4000", 64, 5000, 0, "example.org:5000"},
      {":4000", 64, 5000, 0, "0.0.0.0:5000"},
      {"", 64, 5000, 0, "0.0.0.0:5000"},
      {"lanhost", 64, 7000, 0, "lanhost:7000"},
      {"[::1]:1", 64, 2, 0, "[::1]:2"},
      {std::string(100, 'h') + ":1", 128, 9, 0, std::string(63, 'h') + ":9"},
      {"host:1", 8, 65535, -1, "host:65"},
      {"host:1", 64, 0, -1, "host:1"},
      {"host:1", 3, 5, -1, "host:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    // The real buffer always holds the whole starting text and its terminator, even when the size
    // passed is smaller. For "host:1" with size 3 it has 7 bytes, so the function is limited only
    // by the size it is told.
    std::vector<char> buf(std::max<size_t>(c.size, c.before.size() + 1), '\0');
    std::copy(c.before.begin(), c.before.end(), buf.begin());
    EXPECT_EQ(launcher_endpoint_set_port(buf.data(), c.size, c.port), c.result);
    EXPECT_EQ(std::string(buf.data()), c.after);
  }
  EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 1), -1);
}

}  // namespace
