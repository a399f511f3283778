// Command-line options of the development cloud.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::devcloud {

struct TDevCloudOptions {
  std::string Host = "127.0.0.1";  // address of the HTTPS server
  int HttpsPort = 18443;           // 0: any free port
  int ControlPort = 18444;         // loopback only; 0: any free port
  std::string StateDir = "devcloud-state";  // test CA and server certificate live here
  std::vector<std::string> ServerNames = {"localhost", "127.0.0.1", "::1"};  // subject names of the server cert
  std::string CertFile;  // given server certificate (PEM) instead of the generated one
  std::string KeyFile;   // its private key
  std::string CaFile;    // the CA that signed it, reported to clients
  std::string ApiKey = "ZelWinCloud2024K";  // the Open API key shared with the terminals
  std::string ApiIV = "ZelWinCloud2024V";   // the initialisation vector shared with the terminals
  int64_t TokenWindow = 300;  // seconds a request stamp may differ from the cloud's clock
  std::string ReadyFile;      // written (JSON with the ports) once both servers listen
  bool GenerateOnly = false;  // make the certificates and end
  bool Quiet = false;         // no timeline
  std::string MqttBroker;     // "HOST:PORT" of a running broker to hand out and publish through
  bool Mosquitto = false;     // start a private mosquitto on a free loopback port instead
  bool MosquittoTls = false;  // the private mosquitto also listens with TLS, and that address is handed out
};

// Parses argv; throws std::invalid_argument with a message on a bad option. `help` is set for --help.
TDevCloudOptions ParseOptions(int argc, char** argv, bool& help);
const char* UsageText();

}  // namespace zel::devcloud
