#pragma once
// A spotter backend on 127.0.0.1 for the web client and outbox tests: answers filings by script,
// keeps what it was sent, and hands out a folder of the application's own photos.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/data/account/auth.h"
#include "app/data/spotter/spotter_api.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "toolkit/runtime/gobject_ptr.h"

namespace hv::testing {

struct Answer {
  int status = 201;
  std::string body;  // empty with 201: the filed record of the key
  const char* type = "application/json";
  bool hang = false;  // keep the request, answer never
};

struct SpotterBackend {
  LoopbackServer server;
  std::deque<Answer> filings;  // the next answers to POST /spotter/reports (then 201)
  std::deque<Answer> photos;   // the next answers to photo uploads (then 201)
  std::vector<nlohmann::json> filed;  // every filing's body, in order
  std::set<std::string> recorded;     // keys the server took
  std::vector<std::map<std::string, std::string>> uploads;  // each upload's parts (file: its bytes)
  std::vector<std::string> uploadOrder;                     // part names of the last upload
  std::vector<std::string> authorizations;
  std::vector<tk::GObjectPtr<SoupServerMessage>> held;
  int redirectsFollowed = 0;

  SpotterBackend() {
    server.on("/spotter/reports", [this](SoupServerMessage* msg) {
      authorizations.push_back(requestHeader(msg, "authorization"));
      auto body = nlohmann::json::parse(requestBody(msg), nullptr, false);
      filed.push_back(body);
      Answer a = filings.empty() ? Answer{} : filings.front();
      if (!filings.empty()) filings.pop_front();
      const std::string key = body.is_object() ? body.value("submission_key", "") : "";
      // Taken first, answer lost after: the server holds the record.
      if (a.status < 300 || a.hang) recorded.insert(key);
      if (a.hang) {
        held.push_back(tk::GObjectPtr<SoupServerMessage>::share(msg));
        soup_server_message_pause(msg);
        return;
      }
      if (a.status == 302) soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location", "/elsewhere");
      reply(msg, a.status, a.body.empty() && a.status == 201 ? nlohmann::json{{"ref", "r-" + key}}.dump() : a.body, a.type);
    });
    server.on("/elsewhere", [this](SoupServerMessage* msg) {
      ++redirectsFollowed;
      reply(msg, 200, R"({"ref":"moved"})");
    });
    server.on("/spotter/reports/", [this](SoupServerMessage* msg) {
      tk::BytesPtr bytes(soup_message_body_flatten(soup_server_message_get_request_body(msg)));
      SoupMultipart* mp = soup_multipart_new_from_message(soup_server_message_get_request_headers(msg), bytes.get());
      std::map<std::string, std::string> parts;
      uploadOrder.clear();
      if (mp) {
        for (int i = 0; i < soup_multipart_get_length(mp); ++i) {
          SoupMessageHeaders* h = nullptr;
          GBytes* b = nullptr;
          soup_multipart_get_part(mp, i, &h, &b);
          char* disposition = nullptr;
          GHashTable* params = nullptr;
          soup_message_headers_get_content_disposition(h, &disposition, &params);
          const char* name = params ? static_cast<const char*>(g_hash_table_lookup(params, "name")) : "";
          gsize n = 0;
          const char* data = static_cast<const char*>(g_bytes_get_data(b, &n));
          parts[name ? name : ""] = std::string(data ? data : "", n);
          uploadOrder.push_back(name ? name : "");
          g_free(disposition);
          if (params) g_hash_table_destroy(params);
        }
        soup_multipart_free(mp);
      }
      uploads.push_back(parts);
      Answer a = photos.empty() ? Answer{} : photos.front();
      if (!photos.empty()) photos.pop_front();
      reply(msg, a.status, a.body.empty() && a.status < 300 ? R"({"ref":"p","provenance":"upload"})" : a.body, a.type);
    });
  }
  // Answers every held request now, with its record.
  void release() {
    for (auto& m : held) {
      reply(m.get(), 201, R"({"ref":"r-late"})");
      soup_server_message_unpause(m.get());
    }
    held.clear();
  }
};

// A folder of the application's photos, removed afterwards.
struct PhotoDir {
  std::filesystem::path dir;
  PhotoDir() {
    char tmpl[] = "/tmp/hv-spotter-XXXXXX";
    dir = std::filesystem::path(mkdtemp(tmpl)) / "spotter" / "photos";
    std::filesystem::create_directories(dir);
  }
  ~PhotoDir() { std::filesystem::remove_all(dir.parent_path().parent_path()); }
  // A small JPEG-looking file (the magic, then `size` bytes).
  std::string jpeg(const std::string& name, std::size_t size = 1000) const {
    const auto p = dir / name;
    std::ofstream out(p, std::ios::binary);
    out << "\xFF\xD8\xFF\xE0" << std::string(size, 'j');
    return p.string();
  }
};

// Signed in with a token that stays fresh for an hour of the given clock.
inline void signIn(tk::MemorySecureStore& secrets, HvAuth& auth, tk::Clock& clock) {
  ASSERT_TRUE(run(secrets.store(authkeys::kAccessToken, tk::Secret("token-1"))));
  ASSERT_TRUE(run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + std::chrono::hours(1))))));
  run(auth.load());
}

}  // namespace hv::testing
