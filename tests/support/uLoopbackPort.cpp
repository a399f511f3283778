// Loopback ports through asio.
#include "tests/support/uLoopbackPort.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace zel::test {

int FreeLoopbackPort() {
  asio::io_context io;
  asio::error_code ec;
  asio::ip::tcp::acceptor a(io);
  const asio::ip::tcp::endpoint any(asio::ip::make_address("127.0.0.1"), 0);
  a.open(any.protocol(), ec);
  if (!ec) a.bind(any, ec);
  if (ec) return 0;
  return a.local_endpoint().port();
}

bool PortAccepts(int port) {
  asio::io_context io;
  asio::ip::tcp::socket s(io);
  asio::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

}  // namespace zel::test
