/*
 * Finds UDP ports that can be bound and reads or rewrites the port in "host:port" text. The
 * availability check and the search share one probe that opens a real socket, so no port stays
 * reserved for the caller. The endpoint functions work on text alone.
 */
#include "launcher/netplay/launcher_udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool g_started = false;

bool port_in_range(int port) { return port >= 1 && port <= 65535; }

// Binds a UDP socket to the wildcard address as the game's netplay socket will, then closes it.
bool bind_probe(int port) {
  raz_net_startup();
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<unsigned short>(port));
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

}  // namespace

int raz_net_startup(void) {
  g_started = true;
  return 0;
}

// The range test runs first because the probe narrows to 16 bits: 65537 would otherwise test port
// 1.
int launcher_udp_port_available(int port) { return port_in_range(port) && bind_probe(port) ? 1 : 0; }

int launcher_udp_find_free_port(int start, int span) {
  if (!port_in_range(start)) start = kLauncherDefaultUdpPort;
  if (span <= 0) span = 32;
  // The upper bound can end the search early: start 65530 with span 32 tries six ports.
  for (int i = 0; i < span && start + i <= 65535; ++i)
    if (bind_probe(start + i)) return start + i;
  return -1;
}

int launcher_udp_prepare_guest_bind(char* out, size_t size) {
  if (!out || size < 16) return -1;
  const int port = launcher_udp_find_free_port(7778, 32);
  if (port < 0) return -1;
  const int n = std::snprintf(out, size, "0.0.0.0:%d", port);
  return n > 0 && size_t(n) < size ? 0 : -1;
}

int launcher_endpoint_port(const char* endpoint) {
  if (!endpoint || !*endpoint) return kLauncherDefaultUdpPort;
  const char* colon = std::strrchr(endpoint, ':');
  if (!colon || !colon[1]) return kLauncherDefaultUdpPort;
  // Parsing stops at the first non-digit, so ":80x" gives 80, while text without digits gives 0
  // and falls back to the default.
  const long port = std::strtol(colon + 1, nullptr, 10);
  return port >= 1 && port <= 65535 ? int(port) : kLauncherDefaultUdpPort;
}

int launcher_endpoint_set_port(char* endpoint, size_t size, int port) {
  if (!endpoint || size < 4 || !port_in_range(port)) return -1;
  const char* colon = std::strrchr(endpoint, ':');
  size_t host_len = colon ? size_t(colon - endpoint) : std::strlen(endpoint);
  if (host_len > 63) host_len = 63;
  // The host is copied out first because snprintf must not read from the buffer it writes.
  char host[64];
  std::memcpy(host, endpoint, host_len);
  host[host_len] = '\0';
  const int n = std::snprintf(endpoint, size, "%s:%d", host_len ? host : "0.0.0.0", port);
  return n > 0 && size_t(n) < size ? 0 : -1;
}
