// ICMP echo over an unprivileged datagram socket (net.ipv4.ping_group_range), raw socket as the fallback.
// The wait is a poll on the socket and an event fd that a stop request signals.
#include "platform/uIcmpEcho.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/uIcmpPacket.h"

namespace zel::platform {
namespace {

struct TFd {
  int Fd = -1;
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
};

std::atomic<uint16_t> g_sequence{1};

}  // namespace

std::optional<double> IcmpEcho(const std::string& ipv4, const std::string& payload, std::chrono::milliseconds timeout,
                               std::stop_token stop) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (inet_pton(AF_INET, ipv4.c_str(), &to.sin_addr) != 1) throw std::runtime_error("bad IPv4 address " + ipv4);

  bool raw = false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    int dgramErr = errno;
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
      throw std::runtime_error(std::string("cannot open an ICMP socket: ") + std::strerror(dgramErr) + " / " +
                               std::strerror(errno));
    raw = true;
  }
  TFd sock(fd);
  TFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.Fd < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  std::stop_callback onStop(stop, [&wake] {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(wake.Fd, &one, sizeof one);
  });

  // The datagram socket's identifier is its local port, chosen by the kernel; a raw socket uses ours.
  TEchoRequest request;
  request.Id = static_cast<uint16_t>(getpid());
  request.Seq = g_sequence.fetch_add(1);
  request.Payload = payload;
  const std::vector<uint8_t> packet = BuildEchoRequest(request);

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timeout;
  if (sendto(sock.Fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    throw std::runtime_error(std::string("cannot send the echo request: ") + std::strerror(errno));

  uint8_t buf[2048];
  for (;;) {
    if (stop.stop_requested()) return std::nullopt;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p[2] = {{sock.Fd, POLLIN, 0}, {wake.Fd, POLLIN, 0}};
    int pr = poll(p, 2, static_cast<int>(left.count()));
    if (pr < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    if (pr == 0 || !(p[0].revents & POLLIN)) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(sock.Fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    auto now = std::chrono::steady_clock::now();
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::runtime_error(std::string("cannot receive the echo reply: ") + std::strerror(errno));
    }
    // A raw socket hands over every ICMP message of the host: only the peer asked may answer.
    if (raw && from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
    if (!MatchEchoReply(buf, static_cast<size_t>(n), request, raw)) continue;
    return std::chrono::duration<double, std::milli>(now - start).count();
  }
}

}  // namespace zel::platform
