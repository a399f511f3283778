// The development cloud's own test CA and server certificate, made with OpenSSL on first start and kept in the
// state folder (private keys with mode 0600).
#pragma once
#include <string>
#include <vector>

namespace zel::devcloud {

struct TCertificatePaths {
  std::string CaCert;
  std::string CaKey;
  std::string ServerCert;
  std::string ServerKey;
  bool Created = false;  // made now rather than found
};

// Answers the files in `dir`, creating the CA (EC P-256, ten years) and a server certificate for `names`
// (DNS names or IP addresses) when they are missing. Throws std::runtime_error on failure.
TCertificatePaths EnsureCertificates(const std::string& dir, const std::vector<std::string>& names);

}  // namespace zel::devcloud
