// Object store routes. Upload bodies are streamed to disk, never held whole; tokens are compared, never printed.
#include "tools/devcloud/uObjectStore.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace zel::devcloud {
namespace {

// The parts of one form upload: small text fields in memory, the file part straight to disk.
struct TFormUpload {
  std::string Token, Key, FileName;
  std::string Current;
  std::unique_ptr<std::ofstream> Out;
  std::uint64_t Size = 0;
  bool HasFile = false;
  bool TooLong = false;
};

}  // namespace

TObjectStore::TObjectStore(TCloudContext& ctx) : FCtx(ctx) {}

TObjectStore::~TObjectStore() = default;

std::string TObjectStore::KeyFault(const std::string& key) {
  if (key.empty()) return "empty key";
  if (key.find('\0') != std::string::npos) return "key holds a NUL";
  if (key.front() == '/') return "absolute key";
  if (key.find('\\') != std::string::npos) return "key holds a backslash";
  if (key.find("..") != std::string::npos) return "key holds \"..\"";
  return "";
}

std::string TObjectStore::TokenKind(const std::string& token) const {
  if (token.empty()) return "";
  for (const char* kind : {"tmp", "permanent"}) {
    TJsonValue a = FCtx.Store.Answer(std::string("qiniu_") + kind);
    if (a.is_object() && a.value("token", std::string()) == token) return kind;
  }
  return "";
}

std::string TObjectStore::NewFile() {
  std::lock_guard lk(FLock);
  return FFolder.Path() + std::to_string(++FNextFile);
}

void TObjectStore::Keep(const std::string& key, const std::string& tmp, const std::string& kind) {
  std::lock_guard lk(FLock);
  auto it = FObjects.find(key);
  std::error_code ec;
  if (it != FObjects.end()) fs::remove(it->second.File, ec);
  FObjects[key] = TObject{tmp, fs::file_size(tmp), kind};
}

void TObjectStore::Mount(httplib::Server& https, httplib::Server& control) {
  https.Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    if (!req.is_multipart_form_data()) return Json(res, {{"error", "a multipart form is expected"}}, 400);
    TFormUpload form;
    std::string tmp = NewFile();
    reader(
        [&](const httplib::MultipartFormData& part) {
          form.Current = part.name;
          form.Out.reset();
          if (part.name == "file") {
            form.HasFile = true;
            form.FileName = part.filename;
            form.Out = std::make_unique<std::ofstream>(tmp, std::ios::binary | std::ios::trunc);
          }
          return true;
        },
        [&](const char* data, size_t len) {
          if (form.Current == "file") {
            form.Out->write(data, static_cast<std::streamsize>(len));
            form.Size += len;
          } else if (form.Current == "token" || form.Current == "key") {
            std::string& field = form.Current == "token" ? form.Token : form.Key;
            if (field.size() + len > 4096) form.TooLong = true;
            else field.append(data, len);
          }
          return true;
        });
    bool written = form.Out && form.Out->flush().good();
    form.Out.reset();
    std::error_code ec;
    std::string kind = TokenKind(form.Token);
    std::string fault = form.TooLong ? "field too long" : KeyFault(form.Key);
    int status = 200;
    TJsonValue answer;
    if (kind.empty()) {
      status = 401;
      answer = {{"error", "bad token"}};
    } else if (!fault.empty() || !form.HasFile || !written) {
      status = 400;
      answer = {{"error", !fault.empty() ? fault : "no file part"}};
    }
    if (status != 200) {
      fs::remove(tmp, ec);
      std::lock_guard lk(FLock);
      ++FRefused;
      FCtx.Timeline.Print("object upload refused (" + std::to_string(status) + "): " + answer["error"].get<std::string>());
      return Json(res, answer, status);
    }
    Keep(form.Key, tmp, kind);
    FCtx.Timeline.Print("object stored: " + form.Key + " (" + std::to_string(form.Size) + " bytes)");
    Json(res, {{"key", form.Key}, {"size", form.Size}});
  });

  https.Get(R"(/objects/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    TObject obj;
    {
      std::lock_guard lk(FLock);
      auto it = FObjects.find(req.matches[1]);
      if (it == FObjects.end()) return Json(res, {{"error", "no such object"}}, 404);
      obj = it->second;
    }
    auto in = std::make_shared<std::ifstream>(obj.File, std::ios::binary);
    res.set_content_provider(obj.Size, "application/octet-stream",
                             [in](size_t offset, size_t length, httplib::DataSink& sink) {
                               std::vector<char> buf(std::min<size_t>(length, 1 << 16));
                               in->clear();
                               in->seekg(static_cast<std::streamoff>(offset));
                               in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                               if (in->gcount() <= 0) return false;
                               return sink.write(buf.data(), static_cast<size_t>(in->gcount()));
                             });
  });

  control.Get("/control/objects", [this](const httplib::Request&, httplib::Response& res) {
    TJsonValue list = TJsonValue::array();
    std::lock_guard lk(FLock);
    for (const auto& [key, o] : FObjects) list.push_back({{"key", key}, {"size", o.Size}, {"token", o.Token}});
    Json(res, list);
  });
  // The stored bytes as they are, for tests that compare them.
  control.Get(R"(/control/objects/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lk(FLock);
    auto it = FObjects.find(req.matches[1]);
    if (it == FObjects.end()) return Json(res, {{"error", "no such object"}}, 404);
    std::ifstream in(it->second.File, std::ios::binary);
    res.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "application/octet-stream");
  });
  control.Put(R"(/control/objects/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::string key = req.matches[1];
    if (std::string fault = KeyFault(key); !fault.empty()) return Json(res, {{"error", fault}}, 400);
    std::string tmp = NewFile();
    std::ofstream(tmp, std::ios::binary) << req.body;
    Keep(key, tmp, "control");
    Json(res, {{"key", key}, {"size", req.body.size()}});
  });
}

void TObjectStore::Status(TJsonValue& out) const {
  std::lock_guard lk(FLock);
  out["objects"] = FObjects.size();
  out["objects_refused"] = FRefused;
}

void TObjectStore::Reset() {
  std::lock_guard lk(FLock);
  std::error_code ec;
  for (const auto& [key, o] : FObjects) fs::remove(o.File, ec);
  FObjects.clear();
  FRefused = 0;
}

}  // namespace zel::devcloud
