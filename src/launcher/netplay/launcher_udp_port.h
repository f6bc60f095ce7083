// UDP port probes for netplay: each probe binds a socket and closes it at once, so a port
// reported free is free at that moment only.
#pragma once
#include <cstddef>

inline constexpr int kLauncherDefaultUdpPort = 7777;

// Network start-up, once per process; 0 when ready. Sockets need no start-up here.
int raz_net_startup(void);
// 1 when 0.0.0.0:port binds for UDP now; 0 otherwise and for ports outside 1..65535.
int launcher_udp_port_available(int port);
// First free port of start, start+1, ... (at most span ports, never past 65535), or -1. A
// start outside 1..65535 becomes 7777, a span of 0 or less becomes 32.
int launcher_udp_find_free_port(int start, int span);
// "0.0.0.0:%d" with the first free port of 7778..7809 into out (at least 16 bytes): 0, or -1.
int launcher_udp_prepare_guest_bind(char* out, size_t size);
// The port after the last colon of "host:port"; 7777 when there is none or it is out of range.
int launcher_endpoint_port(const char* endpoint);
// Rewrites "host:port" in place with a new port (host cut to 63 characters, "0.0.0.0" when
// empty): 0, or -1 when nothing changed or the text was cut.
int launcher_endpoint_set_port(char* endpoint, size_t size, int port);
