/*
 * Answers a plain-text trace and a signed update manifest on the web origin, and takes POSTs on
 * the control origin that change what those answers say. Each answer is built when it is asked
 * for, from `loc_`, `manifest_` and `tamper_`, so a control change shows in the next request. The
 * signature is made over the same serialisation that is served, with a key that lives only as long
 * as the object. The handlers capture `this`, so the WebHost must exist for as long as the origins
 * can call them.
 */
#include "tools/devserver/web_host.h"

#include <glib.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace hv::devserver {

namespace {

// GLib allocates the encoded text, so it is copied into a string and then released with g_free.
std::string base64Of(const unsigned char* bytes, std::size_t n) {
  gchar* t = g_base64_encode(bytes, n);
  std::string out(t);
  g_free(t);
  return out;
}

// Keeps an absent key (none) apart from a key with an empty value (""), so "version=" does
// overwrite the version while leaving it out does not.
std::optional<std::string> queryValue(const Request& r, const char* key) {
  auto it = r.query.find(key);
  return it == r.query.end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace

// Owns the OpenSSL key. EVP_PKEY_free accepts null, so a failed key generation unwinds through
// here as well.
struct WebHost::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

WebHost::WebHost(Origin& web, Origin& control) : key_(std::make_unique<Key>()) {
  key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  unsigned char raw[32];
  // In and out: the buffer's capacity going in, the number of bytes written coming out.
  std::size_t n = sizeof raw;
  if (key_->pkey == nullptr || EVP_PKEY_get_raw_public_key(key_->pkey, raw, &n) != 1 || n != 32) {
    throw std::runtime_error("devserver: no Ed25519 key for the update manifest");
  }
  publicKey_ = base64Of(raw, n);
  // Made up, in the shape the download host publishes.
  manifest_ = {{"version", "0.2.0"},
               {"channel", "stable"},
               {"released", "2026-01-01T00:00:00Z"},
               {"url", web.base() + "/download/Halvane-0.2.0-x86_64.AppImage"},
               {"sha256", std::string(64, '0')},
               {"size", 104857600},
               {"zsync_url", ""},
               {"download_page", web.base() + "/download/"},
               {"notes_url", ""},
               {"minimum_supported", ""},
               {"rollout", 100}};

  web.on("/cdn-cgi/trace", [this](const Request& r) {
    std::string body = "fl=1f1\nh=halvane.net\nip=127.0.0.1\nts=0\nvisit_scheme=https\nuag=devserver\n";
    if (loc_) body += "loc=" + *loc_ + "\n";
    body += "tls=TLSv1.3\nhttp=http/1.1\n";
    reply(r.msg, 200, body, "text/plain");
  });
  web.on("/linux/manifest.json", [this](const Request& r) { reply(r.msg, 200, manifestBytes(), "application/json"); });
  web.on("/linux/manifest.json.sig", [this](const Request& r) { reply(r.msg, 200, signatureText(), "text/plain"); });

  // Wraps an action as a POST-only route: another method gets 405, a true result 204, a false one
  // 400.
  auto post = [&control](const char* path, std::function<bool(const Request&)> act) {
    control.on(path, [act = std::move(act)](const Request& r) {
      if (r.method != "POST") return reply(r.msg, 405, "");
      reply(r.msg, act(r) ? 204 : 400, "");
    });
  };
  // value: a country code as the trace should give it, or "none" for no loc line.
  post("/trace/loc", [this](const Request& r) {
    auto v = queryValue(r, "value");
    if (!v || v->size() > 8) return false;
    setCountry(*v == "none" ? std::nullopt : v);
    return true;
  });
  // version, rollout, minimum_supported: laid over the manifest.
  post("/update/manifest", [this](const Request& r) {
    // Collected first and applied at the end, so a bad rollout turns the whole request down:
    // "version=0.3.0&rollout=x" leaves the version as it was.
    nlohmann::json fields = nlohmann::json::object();
    if (auto v = queryValue(r, "version")) fields["version"] = *v;
    if (auto v = queryValue(r, "minimum_supported")) fields["minimum_supported"] = *v;
    if (auto v = queryValue(r, "rollout")) {
      char* end = nullptr;
      const long n = std::strtol(v->c_str(), &end, 10);
      // strtol stops at the first character it cannot use: "50" ends on the terminator, "50%" on
      // the percent sign. Empty text also ends on the terminator, hence its own test.
      if (v->empty() || *end != '\0') return false;
      fields["rollout"] = n;
    }
    setManifestFields(fields);
    return true;
  });
  post("/update/tamper", [this](const Request& r) {
    auto v = queryValue(r, "value");
    // A missing value equals none of the three words and ends in 400, like an unknown one.
    if (v == std::optional<std::string>("none")) setTamper(ManifestTamper::none);
    else if (v == std::optional<std::string>("manifest")) setTamper(ManifestTamper::manifest);
    else if (v == std::optional<std::string>("signature")) setTamper(ManifestTamper::signature);
    else return false;
    return true;
  });
}

// Defined here because unique_ptr needs the complete Key to delete it.
WebHost::~WebHost() = default;

void WebHost::setManifestFields(const nlohmann::json& fields) {
  for (const auto& [k, v] : fields.items()) {
    if (v.is_null()) {
      manifest_.erase(k);
    } else {
      // The JSON is ordered: a known field keeps its place and a new one goes to the end.
      manifest_[k] = v;
    }
  }
}

std::string WebHost::manifestBytes() const {
  std::string bytes = manifest_.dump(2) + "\n";
  // The space goes between the closing brace and the newline, so the text still parses as the same
  // JSON but no longer matches its signature.
  if (tamper_ == ManifestTamper::manifest) bytes.insert(bytes.size() - 1, " ");  // after signing
  return bytes;
}

std::string WebHost::signatureText() const {
  // Serialised from `manifest_` rather than taken from manifestBytes(), which may carry the
  // tampering. Both must keep the same indent and final newline, or an untampered manifest would
  // fail verification.
  const std::string signed_ = manifest_.dump(2) + "\n";
  unsigned char sig[64];
  std::size_t n = sizeof sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so the digest argument stays null and the message is signed in one
  // call.
  const bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
                  EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(signed_.data()), signed_.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return "";
  // One flipped bit keeps the length at 64 bytes, so the text still decodes and only the
  // verification fails.
  if (tamper_ == ManifestTamper::signature) sig[0] ^= 0x01;
  return base64Of(sig, n) + "\n";
}

}  // namespace hv::devserver
