// Test CA and server certificate through the OpenSSL 3 API: EC keys, X.509 v3 with the extensions that a strict
// client checks (CA basic constraints and key usage, server subjectAltName and serverAuth).
#include "tools/devcloud/uTestCertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zel::devcloud {
namespace {

struct TKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct TCertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyFree>;
using TCert = std::unique_ptr<X509, TCertFree>;

void Check(int ok, const char* what) {
  if (ok <= 0) throw std::runtime_error(std::string("certificate: ") + what + " failed");
}

bool IsAddress(const std::string& n) {
  if (n.find(':') != std::string::npos) return true;
  return !n.empty() && n.find_first_not_of("0123456789.") == std::string::npos;
}

void AddExt(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("certificate: bad extension " + value);
  const int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  Check(ok, "adding an extension");
}

TKey NewKey() {
  TKey k(EVP_EC_gen("P-256"));
  if (!k) throw std::runtime_error("certificate: key generation failed");
  return k;
}

TCert MakeCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey,
               const std::vector<std::string>* names) {
  TCert x(X509_new());
  if (!x) throw std::runtime_error("certificate: out of memory");
  Check(X509_set_version(x.get(), 2), "version");
  unsigned char serial[16];
  Check(RAND_bytes(serial, sizeof serial), "serial");
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  Check(bn != nullptr, "serial");
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 60L * 60 * 24 * 3650);
  Check(X509_set_pubkey(x.get(), key), "public key");
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("zel devcloud"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                             0);
  Check(X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name), "issuer");
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer ? issuer : x.get(), x.get(), nullptr, nullptr, 0);
  AddExt(x.get(), &ctx, NID_subject_key_identifier, "hash");
  if (!names) {
    AddExt(x.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(x.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(x.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(x.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExt(x.get(), &ctx, NID_ext_key_usage, "serverAuth");
    AddExt(x.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    std::string san;
    for (const auto& n : *names) san += (san.empty() ? "" : ",") + std::string(IsAddress(n) ? "IP:" : "DNS:") + n;
    AddExt(x.get(), &ctx, NID_subject_alt_name, san);
  }
  Check(X509_sign(x.get(), issuerKey ? issuerKey : key, EVP_sha256()), "signing");
  return x;
}

// Creates `path` empty with the mode given before any secret is written into it.
void PrepareFile(const std::string& path, fs::perms mode) {
  std::ofstream(path, std::ios::trunc).close();
  fs::permissions(path, mode, fs::perm_options::replace);
}

void WriteCert(const std::string& path, X509* cert) {
  PrepareFile(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  BIO* b = BIO_new_file(path.c_str(), "w");
  Check(b != nullptr, "opening a certificate file");
  const int ok = PEM_write_bio_X509(b, cert);
  BIO_free(b);
  Check(ok, "writing a certificate");
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  PrepareFile(path, fs::perms::owner_read | fs::perms::owner_write);
  BIO* b = BIO_new_file(path.c_str(), "w");
  Check(b != nullptr, "opening a key file");
  const int ok = PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO_free(b);
  Check(ok, "writing a key");
}

TKey ReadKey(const std::string& path) {
  BIO* b = BIO_new_file(path.c_str(), "r");
  Check(b != nullptr, "opening the CA key");
  TKey k(PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr));
  BIO_free(b);
  if (!k) throw std::runtime_error("certificate: cannot read " + path);
  return k;
}

TCert ReadCert(const std::string& path) {
  BIO* b = BIO_new_file(path.c_str(), "r");
  Check(b != nullptr, "opening the CA certificate");
  TCert c(PEM_read_bio_X509(b, nullptr, nullptr, nullptr));
  BIO_free(b);
  if (!c) throw std::runtime_error("certificate: cannot read " + path);
  return c;
}

}  // namespace

TCertificatePaths EnsureCertificates(const std::string& dir, const std::vector<std::string>& names) {
  fs::create_directories(dir);
  const std::string base = fs::absolute(dir).lexically_normal().string() + "/";
  TCertificatePaths p{base + "ca.pem", base + "ca.key", base + "server.pem", base + "server.key", false};
  TKey caKey;
  TCert ca;
  if (!fs::exists(p.CaCert) || !fs::exists(p.CaKey)) {
    caKey = NewKey();
    ca = MakeCert(caKey.get(), "zel devcloud test CA", nullptr, nullptr, nullptr);
    WriteKey(p.CaKey, caKey.get());
    WriteCert(p.CaCert, ca.get());
    fs::remove(p.ServerCert);  // a new CA invalidates the old server certificate
    p.Created = true;
  }
  if (!fs::exists(p.ServerCert) || !fs::exists(p.ServerKey)) {
    if (!caKey) caKey = ReadKey(p.CaKey);
    if (!ca) ca = ReadCert(p.CaCert);
    TKey key = NewKey();
    TCert cert = MakeCert(key.get(), names.front(), ca.get(), caKey.get(), &names);
    WriteKey(p.ServerKey, key.get());
    WriteCert(p.ServerCert, cert.get());
    p.Created = true;
  }
  return p;
}

}  // namespace zel::devcloud
