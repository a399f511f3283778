// TCP ports on 127.0.0.1 for peers of tests and benchmarks.
#pragma once

namespace zel::test {

// A port that was free a moment ago (bound with port 0, then closed); 0 on failure.
int FreeLoopbackPort();
// True when something accepts connections on the port now.
bool PortAccepts(int port);

}  // namespace zel::test
