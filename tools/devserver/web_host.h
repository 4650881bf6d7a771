#pragma once
// The product web host's trace endpoint (the country the consent default reads) and the download
// host's update manifest with its detached Ed25519 signature, signed by a key made at start.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"

namespace hv::devserver {

enum class ManifestTamper { none, manifest, signature };

class WebHost {
 public:
  // Throws std::runtime_error when no signing key can be made.
  WebHost(Origin& web, Origin& control);
  ~WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // The "loc=" of the trace; none leaves the line out.
  void setCountry(std::optional<std::string> loc) { loc_ = std::move(loc); }
  // Fields laid over the made-up manifest (null removes one).
  void setManifestFields(const nlohmann::json& fields);
  void setTamper(ManifestTamper t) { tamper_ = t; }
  // The verification key, standard Base64 of the 32 raw bytes.
  const std::string& publicKey() const { return publicKey_; }
  // The manifest's bytes as served and the signature text.
  std::string manifestBytes() const;
  std::string signatureText() const;

 private:
  std::optional<std::string> loc_ = "US";
  nlohmann::ordered_json manifest_;
  ManifestTamper tamper_ = ManifestTamper::none;
  struct Key;
  std::unique_ptr<Key> key_;
  std::string publicKey_;
};

}  // namespace hv::devserver
