// Option parsing of the development cloud: "--name value" pairs and a few switches.
#include "tools/devcloud/uDevCloudOptions.h"

#include <stdexcept>

#include "core/uText.h"

namespace zel::devcloud {
namespace {

int ToPort(const std::string& name, const std::string& v) {
  auto p = TryStrToInt<int>(v);
  if (!p || *p < 0 || *p > 65535) throw std::invalid_argument(name + ": not a port: " + v);
  return *p;
}

std::vector<std::string> SplitComma(const std::string& v) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= v.size()) {
    size_t end = v.find(',', start);
    if (end == std::string::npos) end = v.size();
    if (end > start) out.push_back(v.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

const char* UsageText() {
  return "usage: devcloud [options]\n"
         "  --host ADDR            address of the HTTPS server (127.0.0.1)\n"
         "  --https-port N         HTTPS port, 0 = any free one (18443)\n"
         "  --control-port N       loopback control port, 0 = any free one (18444)\n"
         "  --state DIR            folder of the test CA and server certificate (devcloud-state)\n"
         "  --server-names LIST    comma-separated names/addresses of a generated server certificate\n"
         "  --cert FILE --cert-key FILE [--ca FILE]   use a given server certificate instead\n"
         "  --api-key TEXT --api-iv TEXT               Open API key and initialisation vector (16 characters)\n"
         "  --token-window S       accepted distance of a request stamp from the cloud clock (300)\n"
         "  --ready-file FILE      written as JSON with the ports once listening\n"
         "  --generate-only        create the certificates in --state and end\n"
         "  --quiet                no timeline on standard output\n"
         "  --mqtt HOST:PORT       a running MQTT broker to hand out and publish commands through\n"
         "  --mosquitto            start a private mosquitto on a free loopback port instead\n"
         "  --mosquitto-tls        as --mosquitto, with a TLS listener (the server certificate) handed out as ssl://\n";
}

TDevCloudOptions ParseOptions(int argc, char** argv, bool& help) {
  TDevCloudOptions o;
  help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + ": value missing");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--host") {
      o.Host = value();
    } else if (a == "--https-port") {
      o.HttpsPort = ToPort(a, value());
    } else if (a == "--control-port") {
      o.ControlPort = ToPort(a, value());
    } else if (a == "--state") {
      o.StateDir = value();
    } else if (a == "--server-names") {
      o.ServerNames = SplitComma(value());
      if (o.ServerNames.empty()) throw std::invalid_argument(a + ": empty list");
    } else if (a == "--cert") {
      o.CertFile = value();
    } else if (a == "--cert-key") {
      o.KeyFile = value();
    } else if (a == "--ca") {
      o.CaFile = value();
    } else if (a == "--api-key") {
      o.ApiKey = value();
    } else if (a == "--api-iv") {
      o.ApiIV = value();
    } else if (a == "--token-window") {
      o.TokenWindow = StrToInt64(value());
    } else if (a == "--ready-file") {
      o.ReadyFile = value();
    } else if (a == "--generate-only") {
      o.GenerateOnly = true;
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else if (a == "--mqtt") {
      o.MqttBroker = value();
    } else if (a == "--mosquitto") {
      o.Mosquitto = true;
    } else if (a == "--mosquitto-tls") {
      o.Mosquitto = o.MosquittoTls = true;
    } else {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  if (o.CertFile.empty() != o.KeyFile.empty()) throw std::invalid_argument("--cert and --cert-key go together");
  return o;
}

}  // namespace zel::devcloud
