#pragma once
// The provider's RSA key, made as the devserver starts: signs ID tokens with RS256 and publishes itself as a JWK.
// Also the encodings the provider needs, written here rather than borrowed from the client, so a
// fault in the client's encoding cannot agree with itself.
#include <future>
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
  // Signing throws std::runtime_error when no key could be made.
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // A compact JWT: header {alg RS256, typ JWT, kid}, the claims, the signature.
  std::string sign(const nlohmann::json& claims) const;
  nlohmann::json jwk() const;
  const std::string& id() const { return kid_; }

 private:
  struct Key;
  const Key& key() const;
  std::shared_future<std::shared_ptr<const Key>> making_;
  std::string kid_;
};

}  // namespace hv::devserver
