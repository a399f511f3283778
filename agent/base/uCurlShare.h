// The process's one libcurl share object for TLS sessions: every exchange still opens a connection of its own,
// but the next connection to the same peer (same address, port and TLS settings) resumes the TLS session
// the last one left instead of paying a full handshake.
#pragma once

namespace zel {

// Attaches the share object to a libcurl easy handle (a `CURL*`); call before the handle performs. Without a
// share object (libcurl refused one) the handle is left as it is. Thread-safe.
void AttachCurlShare(void* easyHandle);

}  // namespace zel
