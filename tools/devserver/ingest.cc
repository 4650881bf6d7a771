/*
 * Takes error envelopes posted by a Sentry client, checks their key and keeps each accepted body
 * in memory. The constructor prepares the folder and the next file number before it registers two
 * routes, one that takes envelopes and a control one that returns those kept as a JSON array. With
 * a folder set, accept() hands the write to the thread pool and replies from the completion
 * callback; without one it replies at once.
 */
#include "tools/devserver/ingest.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv::devserver {

namespace {

// The sentry_key of an X-Sentry-Auth header ("Sentry sentry_key=…, sentry_version=7").
std::string keyOf(const char* header) {
  if (header == nullptr) return {};
  const std::string h(header);
  const auto at = h.find("sentry_key=");
  if (at == std::string::npos) return {};
  // 11 is the length of "sentry_key=". In "Sentry sentry_key=abc, sentry_version=7" the match is
  // at 7, the value starts at 18 and the comma at 21 ends it, giving "abc". With no delimiter
  // after it, the value runs to the end of the header.
  const auto start = at + 11;
  return h.substr(start, h.find_first_of(", ", start) - start);
}

// The event id as it may appear in a file name: 32 hex digits, or nothing.
std::string fileSafeId(const nlohmann::json& header) {
  if (!header.is_object() || !header.contains("event_id") || !header["event_id"].is_string()) return {};
  const auto id = header["event_id"].get<std::string>();
  // The id comes from the posted body and ends up in a path, so separators and dots must not get
  // through.
  if (id.size() != 32) return {};
  for (char c : id) {
    if (!g_ascii_isxdigit(c)) return {};
  }
  return id;
}

// One past the highest number a file of the folder starts with, so a restart adds, never overwrites.
long nextNumber(const std::filesystem::path& folder) {
  long highest = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    long n = 0;
    std::size_t i = 0;
    // Nine digits at most, so n cannot overflow a 32-bit long. "000012-….envelope" counts as 12
    // and the next file becomes 13; a name without a leading digit is passed over.
    for (; i < name.size() && i < 9 && g_ascii_isdigit(name[i]); ++i) n = n * 10 + (name[i] - '0');
    if (i > 0) highest = std::max(highest, n);
  }
  return highest + 1;
}

}  // namespace

Ingest::Ingest(Origin& ingest, Origin& control, std::string key, std::string project, std::string folder)
    : key_(std::move(key)), project_(std::move(project)), folder_(std::move(folder)) {
  if (!folder_.empty()) {
    if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) {
      throw std::runtime_error("devserver: no envelope folder " + folder_);
    }
    next_ = nextNumber(folder_);
  }
  ingest.on("/api/" + project_ + "/envelope/", [this](const Request& r) { accept(r); });
  control.on("/ingest/envelopes", [this](const Request& r) {
    // Bodies are raw bytes and may not be valid UTF-8, on which dump() throws by default; with
    // replace, bad bytes come out as U+FFFD.
    reply(r.msg, 200, nlohmann::json(envelopes_).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

Ingest::~Ingest() { token_.cancel(); }

void Ingest::accept(const Request& r) {
  if (r.method != "POST") return reply(r.msg, 405, "");
  std::string key = keyOf(soup_message_headers_get_one(soup_server_message_get_request_headers(r.msg), "X-Sentry-Auth"));
  if (key.empty() && r.query.count("sentry_key")) key = r.query.at("sentry_key");
  if (key != key_) {
    ++refused_;
    return reply(r.msg, 403, R"({"detail":"bad sentry key"})");
  }
  envelopes_.push_back(r.body);
  // Only the first line is parsed, without exceptions. If it is not a JSON object the envelope is
  // still accepted, and the answer's id is null.
  const auto header = nlohmann::json::parse(r.body.substr(0, r.body.find('\n')), nullptr, false);
  nlohmann::json answer = {{"id", header.is_object() && header.contains("event_id") ? header["event_id"] : nullptr}};
  if (folder_.empty()) return reply(r.msg, 200, answer.dump());

  char number[16];
  // Numbered here and not in the job, so writes that finish out of order still carry the order of
  // arrival.
  std::snprintf(number, sizeof number, "%06ld", next_++);
  const std::string id = fileSafeId(header);
  const std::string path = folder_ + "/" + number + (id.empty() ? "" : "-" + id) + ".envelope";
  // Answered once the file is there, so whoever sees the answer finds the file.
  auto l = later(r);
  tk::ThreadPool::shared().submit(
      [path, body = r.body] {
        GError* raw = nullptr;
        const bool ok = g_file_set_contents(path.c_str(), body.data(), static_cast<gssize>(body.size()), &raw);
        std::string why = ok ? "" : (raw ? raw->message : "unknown");
        if (raw) g_error_free(raw);
        return why;
      },
      [l, path, text = answer.dump()](const std::string& why) {
        // A failed write is logged and still answered with 200, since the envelope is already in
        // memory.
        if (!why.empty()) tk::log::warning("devserver: envelope not written to {}: {}", path, why);
        l->reply(200, text);
      },
      token_);
}

}  // namespace hv::devserver
