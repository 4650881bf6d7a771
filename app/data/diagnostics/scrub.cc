/*
 * Takes credentials and URL details out of events, feedback and breadcrumbs. Known text fields
 * lose the user info, query and fragment of their URLs, entries with sensitive keys are dropped,
 * and last the literal secrets are replaced in the string values that remain. hvScrubEvent runs
 * these steps over a whole event and hands its breadcrumbs to hvScrubCrumb. hvTileFailureEvent and
 * hvIsTileNoise form a pair: one writes the retry flag under contexts.tile, the other reads it
 * there.
 */
#include "app/data/diagnostics/scrub.h"

#include <glib.h>

#include <algorithm>

#include "toolkit/runtime/handles.h"

namespace hv {

namespace {

using RegexPtr = tk::Handle<GRegex, g_regex_unref>;

std::string replaceAll(const GRegex* re, std::string_view text, const char* replacement) {
  tk::ErrorPtr error;
  gchar* out = g_regex_replace(re, text.data(), static_cast<gssize>(text.size()), 0, replacement,
                               static_cast<GRegexMatchFlags>(0), error.out());
  if (out == nullptr) return "[unreadable text]";  // never let an unscrubbed text through
  return tk::adoptString(out);
}

const GRegex* userInfo() {
  static RegexPtr re(g_regex_new(R"((https?://)[^\s/?#@]*@)", G_REGEX_CASELESS, static_cast<GRegexMatchFlags>(0), nullptr));
  return re.get();
}
const GRegex* queryAndFragment() {
  static RegexPtr re(g_regex_new(R"((https?://[^\s?#]+)[?#]\S*)", G_REGEX_CASELESS, static_cast<GRegexMatchFlags>(0), nullptr));
  return re.get();
}

void stripIfText(nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) *it = hvStripQueries(it->get<std::string>());
}

void dropSensitive(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      if (hvIsSensitiveKey(it.key())) {
        // erase returns the following entry, so advancing here as well would skip one.
        it = value.erase(it);
      } else {
        dropSensitive(*it);
        ++it;
      }
    }
  } else if (value.is_array()) {
    for (auto& v : value) dropSensitive(v);
  }
}

void redact(nlohmann::json& value, const std::vector<tk::Secret>& secrets) {
  if (value.is_string()) {
    std::string s = value.get<std::string>();
    bool changed = false;
    for (const auto& secret : secrets) {
      const std::string& needle = secret.reveal();
      // An empty secret would match at every position and make the text grow without end.
      if (needle.empty()) continue;
      // The mark is 10 characters long, and the search goes on behind it; otherwise a secret such
      // as "red" would be found inside the mark again and again.
      for (auto pos = s.find(needle); pos != std::string::npos; pos = s.find(needle, pos + 10)) {
        s.replace(pos, needle.size(), "[redacted]");
        changed = true;
      }
    }
    if (changed) value = std::move(s);
  } else if (value.is_object() || value.is_array()) {
    for (auto& v : value) redact(v, secrets);
  }
}

}  // namespace

std::string hvStripQueries(std::string_view text) {
  const std::string noUser = replaceAll(userInfo(), text, "\\1");
  return replaceAll(queryAndFragment(), noUser, "\\1");
}

bool hvIsSensitiveKey(std::string_view key) {
  std::string k(key);
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  static const char* const exact[] = {"authorization", "cookie", "x-device-secret", "password", "code", "code_verifier"};
  for (const char* e : exact) {
    if (k == e) return true;
  }
  // These match anywhere in the key, so "access_token" goes, while "code" above has to be the
  // whole key and "status_code" stays.
  return k.find("token") != std::string::npos || k.find("secret") != std::string::npos ||
         k.find("cookie") != std::string::npos;
}

void hvScrubCrumb(nlohmann::json& crumb) {
  if (!crumb.is_object()) return;
  stripIfText(crumb, "message");
  auto data = crumb.find("data");
  if (data != crumb.end() && data->is_object()) {
    for (const char* k : {"url", "from", "to"}) stripIfText(*data, k);
    dropSensitive(*data);
  }
}

void hvScrubEvent(nlohmann::json& event, const std::vector<tk::Secret>& secrets) {
  if (!event.is_object()) return;
  stripIfText(event, "message");
  if (auto ex = event.find("exception"); ex != event.end() && ex->is_object()) {
    if (auto values = ex->find("values"); values != ex->end() && values->is_array()) {
      for (auto& v : *values) {
        if (v.is_object()) stripIfText(v, "value");
      }
    }
  }
  if (auto req = event.find("request"); req != event.end()) {
    if (req->is_object()) {
      stripIfText(*req, "url");
      // Removed whole, whatever their keys are called; erasing an absent key does nothing.
      for (const char* k : {"query_string", "cookies", "headers", "data", "env"}) req->erase(k);
    } else {
      event.erase(req);
    }
  }
  if (auto crumbs = event.find("breadcrumbs"); crumbs != event.end()) {
    // Accepts both an object with a "values" list and a bare list.
    nlohmann::json* list = crumbs->is_object() && crumbs->contains("values") ? &(*crumbs)["values"] : &*crumbs;
    if (list->is_array()) {
      for (auto& c : *list) hvScrubCrumb(c);
    }
  }
  if (auto extra = event.find("extra"); extra != event.end()) dropSensitive(*extra);
  if (auto contexts = event.find("contexts"); contexts != event.end() && contexts->is_object()) {
    if (auto feedback = contexts->find("feedback"); feedback != contexts->end() && feedback->is_object()) {
      stripIfText(*feedback, "message");
    }
    dropSensitive(*contexts);
  }
  // Runs over the whole event, so a token in free text is replaced even where no key or URL gives
  // it away.
  redact(event, secrets);
}

bool hvIsTileNoise(const tk::vector::TileFailure& failure) { return failure.retry; }

bool hvIsTileNoise(const nlohmann::json& event) {
  if (!event.is_object()) return false;
  auto contexts = event.find("contexts");
  if (contexts == event.end() || !contexts->is_object()) return false;
  auto tile = contexts->find("tile");
  if (tile == contexts->end() || !tile->is_object()) return false;
  auto retry = tile->find("retry");
  // A missing or non-boolean flag is not noise, so ordinary errors are still sent.
  return retry != tile->end() && retry->is_boolean() && retry->get<bool>();
}

nlohmann::json hvTileFailureEvent(const tk::vector::TileFailure& failure) {
  nlohmann::json tile = {{"retry", failure.retry}};
  if (failure.status) tile["status"] = *failure.status;
  // The extra braces make "values" a list with one object, the shape hvScrubEvent walks.
  return {{"exception", {{"values", {{{"type", "TileFailure"}, {"value", failure.message}}}}}},
          {"contexts", {{"tile", tile}}}};
}

}  // namespace hv
