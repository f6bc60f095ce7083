// The server over real loopback sockets, run on a thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "debug/server/tcp_debug_server.h"
#include "gba/bus/gba_bus.h"

namespace {

using halvern::debug::TcpDebugServer;
using namespace std::chrono_literals;

// A port nobody listens on right now.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class Client {
 public:
  // Connects, retrying while the server is still starting; a receive buffer given is set before
  // the connection, so the server can hand this client no more than that ahead of its reads.
  explicit Client(int port, int receive_buffer = 0) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<u16>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
      ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(10ms);
    }
    timeval tv{5, 0};
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  void send(const std::string& text) const {
    size_t at = 0;
    while (at < text.size()) {
      ssize_t n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  // The next reply line with its line feed; empty when the server closed or timed out.
  std::string line() {
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl + 1);
        buf_.erase(0, nl + 1);
        return l;
      }
      char tmp[65536];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return {};
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

  // Up to max bytes of what has arrived; false once the server has closed or reset its end.
  bool read_some(size_t max) {
    char tmp[65536];
    const ssize_t n = ::recv(fd_, tmp, std::min(max, sizeof tmp), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    return n > 0;
  }

  // True once the server has closed its end (and sent nothing more).
  bool closed_by_server() {
    char c;
    return buf_.empty() && ::recv(fd_, &c, 1, 0) == 0;
  }

  // True when nothing arrives within a short wait.
  bool quiet() {
    timeval tv{0, 200000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char c;
    ssize_t n = ::recv(fd_, &c, 1, 0);
    timeval back{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &back, sizeof back);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

class ServerThread {
 public:
  explicit ServerThread(TcpDebugServer::Context ctx = {}) : ctx_(std::move(ctx)), port_(free_port()) {
    result_ = std::async(std::launch::async, [this] { return server_.run(port_, ctx_); });
  }
  ~ServerThread() {
    server_.stop();
    if (result_.valid()) result_.wait();
  }
  int port() const { return port_; }
  TcpDebugServer& server() { return server_; }
  // run's result, or nothing when it has not returned within the wait.
  std::optional<bool> finished(std::chrono::milliseconds wait = 5000ms) {
    if (result_.wait_for(wait) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }

 private:
  TcpDebugServer server_;
  TcpDebugServer::Context ctx_;
  int port_;
  std::future<bool> result_;
};

constexpr const char* kPong = "{\"ok\":true,\"who\":\"halvern_native\"}\n";

TEST(DebugTransport, LinesAndReplies) {
  ServerThread s;
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  c.send("ping\r\n");
  EXPECT_EQ(c.line(), kPong);
  c.send(" ping\n\n");
  EXPECT_EQ(c.line(), "{\"ok\":false,\"error\":\"unknown command\"}\n");
  EXPECT_EQ(c.line(), "{\"ok\":false,\"error\":\"unknown command\"}\n");
  // Two requests in one packet; one request split over three.
  c.send("{\"cmd\":\"frame\"}\n{\"cmd\":\"ping\"}\n");
  EXPECT_EQ(c.line(), "{\"ok\":true,\"frame\":0}\n");
  EXPECT_EQ(c.line(), kPong);
  c.send("{\"cmd\":");
  EXPECT_TRUE(c.quiet());
  c.send("\"pi");
  std::this_thread::sleep_for(20ms);
  c.send("ng\"}\n");
  EXPECT_EQ(c.line(), kPong);
}

TEST(DebugTransport, QuitEndsRun) {
  ServerThread s;
  {
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    c.send("{\"cmd\":\"quit\"}\nping\n");
    EXPECT_EQ(c.line(), "{\"ok\":true,\"bye\":true}\n");
    EXPECT_TRUE(c.closed_by_server());  // the ping after quit is never answered
  }
  EXPECT_EQ(s.finished(), std::optional<bool>(true));
}

TEST(DebugTransport, OneClientAtATime) {
  ServerThread s;
  auto first = std::make_unique<Client>(s.port());
  ASSERT_TRUE(first->connected());
  first->send("ping\n");
  EXPECT_EQ(first->line(), kPong);
  Client second(s.port());  // waits in the backlog
  ASSERT_TRUE(second.connected());
  second.send("ping\n");
  EXPECT_TRUE(second.quiet());
  first->send("{\"cmd\":\"frame\"}\n");
  EXPECT_EQ(first->line(), "{\"ok\":true,\"frame\":0}\n");
  first.reset();  // the first client leaves; the second is served
  EXPECT_EQ(second.line(), kPong);
}

// A client that sends no complete line in time is closed, so the clients queued behind it are
// served; bytes that never end a line do not keep it, lines do.
TEST(DebugTransport, IdleClientIsClosedForTheOnesWaiting) {
  TcpDebugServer::Context ctx;
  ctx.idle_timeout_ms = 400;
  ServerThread s(ctx);
  Client busy(s.port());
  ASSERT_TRUE(busy.connected());
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(150ms);
    busy.send("ping\n");
    EXPECT_EQ(busy.line(), kPong) << i;
  }
  busy.send("{\"cmd\":");
  std::this_thread::sleep_for(200ms);
  busy.send("\"pi");
  Client second(s.port());
  Client third(s.port());
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(third.connected());
  second.send("ping\n");
  third.send("ping\n");
  EXPECT_EQ(second.line(), kPong);
  EXPECT_TRUE(busy.closed_by_server());
  EXPECT_EQ(third.line(), kPong);  // once the second, answered, has sat idle
}

TEST(DebugTransport, ClientThatStopsReadingIsClosed) {
  auto bus = std::make_unique<gba::GbaBus>();
  TcpDebugServer::Context ctx;
  ctx.bus = bus.get();
  ctx.idle_timeout_ms = 400;
  ServerThread s(ctx);
  Client hog(s.port());
  ASSERT_TRUE(hog.connected());
  // About 20 MB of replies, far more than the sockets buffer, and none of it read.
  std::string requests;
  for (int i = 0; i < 40; ++i) requests += "{\"cmd\":\"read_ewram\",\"addr\":0,\"len\":262144}\n";
  hog.send(requests);
  Client next(s.port());
  ASSERT_TRUE(next.connected());
  next.send("ping\n");
  EXPECT_EQ(next.line(), kPong);
}

// However a client holds the server (sending nothing, never ending its line, never reading its
// replies, or reading them too slowly for one to go out whole in time), the client waiting behind
// it is answered once the idle limit has passed: the limit is one deadline for a whole reply, not
// one for each send call.
TEST(DebugTransport, AClientHoldingTheServerIsClosedOnceTheIdleLimitPasses) {
  enum class Hold { silent, partial_line, never_reads, reads_slowly };
  struct Case {
    const char* name;
    Hold hold;
  };
  const Case kCases[] = {
      {"silent", Hold::silent},
      {"partial line", Hold::partial_line},
      {"never reads", Hold::never_reads},
      {"reads slowly", Hold::reads_slowly},
  };
  constexpr int kIdleMs = 800;
  // Replies far larger than the sockets buffer: each read_ewram answers 512 KiB of hex.
  std::string requests;
  for (int i = 0; i < 40; ++i) requests += "{\"cmd\":\"read_ewram\",\"addr\":0,\"len\":262144}\n";
  auto bus = std::make_unique<gba::GbaBus>();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TcpDebugServer::Context ctx;
    ctx.bus = bus.get();
    ctx.idle_timeout_ms = kIdleMs;
    ServerThread s(ctx);
    {
      Client probe(s.port());  // the server is serving once this is answered
      ASSERT_TRUE(probe.connected());
      probe.send("ping\n");
      ASSERT_EQ(probe.line(), kPong);
    }
    const auto start = std::chrono::steady_clock::now();
    Client first(s.port(), 16384);
    ASSERT_TRUE(first.connected());
    if (c.hold == Hold::partial_line) first.send("{\"cmd\":\"pi");
    if (c.hold == Hold::never_reads || c.hold == Hold::reads_slowly) first.send(requests);
    // 16 KiB every 50 ms: every send call the server makes goes on, but no reply goes out whole
    // within the limit.
    std::atomic<bool> done{false};
    std::thread reader;
    if (c.hold == Hold::reads_slowly) {
      reader = std::thread([&] {
        while (!done.load() && first.read_some(16384)) std::this_thread::sleep_for(50ms);
      });
    }
    Client second(s.port());
    ASSERT_TRUE(second.connected());
    second.send("ping\n");
    const std::string answer = second.line();
    const auto waited = std::chrono::steady_clock::now() - start;
    done.store(true);
    if (reader.joinable()) reader.join();
    EXPECT_EQ(answer, kPong);
    EXPECT_GE(waited, std::chrono::milliseconds(kIdleMs));
    // Well short of a second limit's worth more, which a deadline for each send call would take.
    EXPECT_LT(waited, std::chrono::milliseconds(kIdleMs * 7 / 4));
  }
}

TEST(DebugTransport, OversizedLineClosesTheConnection) {
  ServerThread s;
  {
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    // Exactly the limit without a line end keeps the connection waiting; the line end then
    // gets an ordinary reply.
    c.send(std::string(TcpDebugServer::kMaxLineBytes, 'x'));
    EXPECT_TRUE(c.quiet());
    c.send("\n");
    EXPECT_EQ(c.line(), "{\"ok\":false,\"error\":\"unknown command\"}\n");
  }
  {
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    c.send(std::string(TcpDebugServer::kMaxLineBytes + 1, 'x'));
    EXPECT_EQ(c.line(), "{\"ok\":false,\"error\":\"line too long\"}\n");
    EXPECT_TRUE(c.closed_by_server());
  }
  Client again(s.port());  // the server keeps listening
  again.send("ping\n");
  EXPECT_EQ(again.line(), kPong);
}

TEST(DebugTransport, HttpRequestIsRefusedBeforeItsBody) {
  int quits = 0, steps = 0;
  TcpDebugServer::Context ctx;
  ctx.step = [&] { ++steps; return true; };
  ctx.pre_dispatch = [&](const std::string& line, std::string&) {
    if (line.find("quit") != std::string::npos) ++quits;
    return false;
  };
  ServerThread s(ctx);
  {
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    // What a web page's cross-origin POST looks like on the wire.
    c.send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n{\"cmd\":\"step\"}\n"
           "{\"cmd\":\"quit\"}\n");
    EXPECT_EQ(c.line(), "{\"ok\":false,\"error\":\"http request refused\"}\n");
    EXPECT_TRUE(c.closed_by_server());
  }
  {
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    c.send("ping\nGET /?cmd=%22quit%22 HTTP/1.1\n");
    EXPECT_EQ(c.line(), kPong);
    EXPECT_EQ(c.line(), "{\"ok\":false,\"error\":\"http request refused\"}\n");
    EXPECT_TRUE(c.closed_by_server());
  }
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(s.finished(50ms).has_value());
  Client c(s.port());
  c.send("ping\n");
  EXPECT_EQ(c.line(), kPong);
}

TEST(DebugTransport, StopWhileAClientIsConnected) {
  ServerThread s;
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  c.send("ping\n");
  EXPECT_EQ(c.line(), kPong);
  std::thread([&] { s.server().stop(); }).join();
  EXPECT_EQ(s.finished(), std::optional<bool>(true));
  EXPECT_TRUE(c.closed_by_server());
}

TEST(DebugTransport, StopWhileWaitingForAClient) {
  ServerThread s;
  {
    Client probe(s.port());  // the server is listening once a connection gets through
    ASSERT_TRUE(probe.connected());
    probe.send("ping\n");
    EXPECT_EQ(probe.line(), kPong);
  }
  std::this_thread::sleep_for(20ms);
  std::thread([&] { s.server().stop(); }).join();
  EXPECT_EQ(s.finished(), std::optional<bool>(true));
}

TEST(DebugTransport, StopBeforeRun) {
  TcpDebugServer server;
  server.stop();
  auto result = std::async(std::launch::async, [&] { return server.run(free_port(), {}); });
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST(DebugTransport, BusyPortFailsToStart) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  TcpDebugServer server;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(server.run(ntohs(a.sin_port), {}));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tcp_debug_server: bind 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + " failed\n");
  ::close(fd);
}

TEST(DebugTransport, ListensOnLoopbackOnly) {
  ServerThread s;
  Client c(s.port());
  ASSERT_TRUE(c.connected());
  // Any address of this machine other than 127.0.0.1 must not reach the server.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u16>(s.port()));
  a.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
}

}  // namespace

// The send path on a socket pair whose buffers hold a few KiB, so that a reader's pace decides
// every send call (loopback TCP grows its buffers to megabytes and hides it): a reply is taken
// whole within the limit or given up once the limit has passed since the first byte, however
// often a slow reader lets one more call go through.
TEST(DebugTransport, AReplyGoesOutWholeWithinOneDeadline) {
  enum class Reader { prompt, slow, never, gone };
  struct Case {
    const char* name;
    Reader reader;
    int limit_ms;
    bool sent;
  };
  const Case kCases[] = {
      {"prompt reader", Reader::prompt, 5000, true},
      // 2 KiB every 20 ms: each call waits 20 ms at most, the reply would take five seconds.
      {"slow reader", Reader::slow, 300, false},
      {"reader that never reads", Reader::never, 300, false},
      {"reader gone", Reader::gone, 5000, false},
  };
  std::string reply(512 * 1024, '\0');
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<char>('a' + i % 26);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int small = 4096;
    ASSERT_EQ(::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    if (c.reader == Reader::gone) ::close(fds[1]);
    std::atomic<bool> done{false};
    std::string received;
    std::thread reader;
    if (c.reader == Reader::prompt || c.reader == Reader::slow) {
      // The prompt reader takes what there is until the end of the text, the slow one until told.
      reader = std::thread([&] {
        const bool slow = c.reader == Reader::slow;
        char buf[65536];
        while (!(slow && done.load())) {
          const ssize_t n = ::recv(fds[1], buf, slow ? 2048 : sizeof buf, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
          if (n > 0) received.append(buf, static_cast<size_t>(n));
          std::this_thread::sleep_for(slow ? 20ms : 1ms);
        }
      });
    }
    auto sending = std::async(std::launch::async,
                              [&] { return halvern::debug::send_all(fds[0], reply.data(), reply.size(), c.limit_ms); });
    // Ten limits and more: only a deadline that starts again at every call takes so long.
    const bool ended = sending.wait_for(std::chrono::milliseconds(c.limit_ms) * 10) == std::future_status::ready;
    EXPECT_TRUE(ended) << "still sending long past the limit";
    done.store(true);  // a slow reader stops, and a send still going gives up a limit later
    const bool sent = sending.get();
    ::shutdown(fds[0], SHUT_WR);  // the prompt reader's end of the text
    if (reader.joinable()) reader.join();
    EXPECT_EQ(sent, c.sent);
    if (c.sent) {
      EXPECT_TRUE(received == reply) << received.size() << " bytes of " << reply.size();
    }
    if (c.reader == Reader::slow) {
      EXPECT_GT(received.size(), 0u) << "the send calls went on while the reader read";
      EXPECT_LT(received.size(), reply.size());
    }
    ::close(fds[0]);
    if (c.reader != Reader::gone) ::close(fds[1]);
  }
}
