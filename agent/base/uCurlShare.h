// The process's one libcurl share object for TLS sessions and name resolutions: every exchange still opens a
// connection of its own, but the next connection to the same peer (same address, port and TLS settings)
// resumes the TLS session the last one left instead of paying a full handshake, and a name resolved in the
// last 60 s is not resolved again.
#pragma once

namespace zel {

// Attaches the share object to a libcurl easy handle (a `CURL*`); call before the handle performs. Without a
// share object (libcurl refused one) the handle is left as it is. Thread-safe.
void AttachCurlShare(void* easyHandle);

}  // namespace zel
