#pragma once
// The provider's RSA key, made at start: signs ID tokens with RS256 and publishes itself as a JWK.
// Also the encodings the provider needs, written here rather than borrowed from the client, so a
// fault in the client's encoding cannot agree with itself.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hv::devserver {

std::string base64Url(std::string_view bytes);
std::string sha256(std::string_view bytes);
std::string randomToken(std::size_t bytes);

class SigningKey {
 public:
  SigningKey();  // throws std::runtime_error when no key can be made
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // A compact JWT: header {alg RS256, typ JWT, kid}, the claims, the signature.
  std::string sign(const nlohmann::json& claims) const;
  nlohmann::json jwk() const;
  const std::string& id() const { return kid_; }

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  std::string kid_;
};

}  // namespace hv::devserver
