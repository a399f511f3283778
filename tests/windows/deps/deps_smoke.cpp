// Exercises the Windows builds of libcurl (over OpenSSL) and libzip:
//   deps_smoke fetch <url> cainfo <CA file>   HTTPS GET trusting only that CA; prints the status and the body
//   deps_smoke fetch <url> native             HTTPS GET trusting the Windows certificate store
//   deps_smoke trust <DER certificate>        adds a certificate to the local machine's ROOT store
//   deps_smoke zip <archive> <entry> <new>    prints <entry>'s content, then adds <new> holding it reversed
// Exit status 0 on success; on a curl failure, 10 + the curl code.
// curl.h brings winsock2.h, which must come before windows.h.
#include <curl/curl.h>
#include <zip.h>

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

int fetchUrl(const std::string& url, const std::string& trust, const char* caFile) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (trust == "cainfo") {
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
  } else {
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  }
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    std::printf("curl %d %s\n", static_cast<int>(rc), curl_easy_strerror(rc));
    return 10 + static_cast<int>(rc);
  }
  std::printf("status %ld\n%s", status, body.c_str());
  return status == 200 ? 0 : 1;
}

int trustRoot(const char* derFile) {
  std::ifstream in(derFile, std::ios::binary);
  const std::vector<BYTE> der{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (store == nullptr) {
    std::printf("CertOpenStore %lu\n", GetLastError());
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                      static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                      nullptr);
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::printf("CertAddEncodedCertificateToStore %lu\n", error);
    return 1;
  }
  return 0;
}

int editZip(const char* path, const char* entry, const char* added) {
  int error = 0;
  zip_t* archive = zip_open(path, 0, &error);
  if (archive == nullptr) {
    std::printf("zip_open %d\n", error);
    return 1;
  }
  zip_stat_t st;
  zip_file_t* file = zip_stat(archive, entry, 0, &st) == 0 ? zip_fopen(archive, entry, 0) : nullptr;
  if (file == nullptr) {
    std::printf("no %s: %s\n", entry, zip_strerror(archive));
    zip_discard(archive);
    return 1;
  }
  std::string content(st.size, '\0');
  const zip_int64_t got = zip_fread(file, content.data(), content.size());
  zip_fclose(file);
  std::printf("%s", content.c_str());
  const std::string reversed(content.rbegin(), content.rend());
  zip_source_t* source = zip_source_buffer(archive, reversed.data(), reversed.size(), 0);
  if (got != static_cast<zip_int64_t>(st.size) || source == nullptr ||
      zip_file_add(archive, added, source, ZIP_FL_ENC_UTF_8) < 0 || zip_close(archive) != 0) {
    std::printf("writing failed: %s\n", zip_strerror(archive));
    zip_discard(archive);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "fetch" && (args[2] == "native" || (args[2] == "cainfo" && args.size() == 4))) {
    return fetchUrl(args[1], args[2], args.size() == 4 ? argv[4] : nullptr);
  }
  if (args.size() == 2 && args[0] == "trust") {
    return trustRoot(argv[2]);
  }
  if (args.size() == 4 && args[0] == "zip") {
    return editZip(argv[2], argv[3], argv[4]);
  }
  std::fprintf(stderr, "usage: deps_smoke fetch <url> cainfo <file> | fetch <url> native | trust <der> | "
                       "zip <archive> <entry> <new entry>\n");
  return 2;
}
