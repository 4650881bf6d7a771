/*
 * Creates an RSA key in the background, signs JWTs with it and publishes its public half, next to
 * the hashing, encoding and random helpers the provider uses. Both sign and jwk reach the key
 * through key(), which waits for the making thread, and both name it by the same kid_, so a client
 * can match a token to the published key.
 */
#include "tools/devserver/signing_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <vector>

namespace hv::devserver {

// Unpadded base64url. The byte 0x4D gives its top six bits, 19, as "T"; the two left over, 01, are
// shifted up to 16, "Q", so the result is "TQ". Empty input gives an empty string.
std::string base64Url(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // Bits shifted out at the top were already written: at most five are pending before this line,
    // so 13 are the most that matter after it.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(acc >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(alphabet[(acc << (6 - bits)) & 63]);
  return out;
}

// Returns the 32 raw digest bytes, not hex; they may include zero bytes.
std::string sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), n);
}

// The argument counts random bytes, not characters: 24 bytes become 32 characters.
std::string randomToken(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return base64Url(raw);
}

struct SigningKey::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

// A 2048-bit key takes a few hundred milliseconds to make: it is made on a thread of its own
// while the devserver starts, and the first signature waits for it.
SigningKey::SigningKey()
    : making_(std::async(std::launch::async,
                         [] {
                           auto key = std::make_shared<Key>();
                           key->pkey = EVP_RSA_gen(2048);
                           if (key->pkey == nullptr) throw std::runtime_error("no RSA key");
                           return std::shared_ptr<const Key>(std::move(key));
                         })
                  .share()),
      kid_(randomToken(8)) {}

// Blocks until the key is made. If making it failed, the stored exception is thrown again at every
// call; the shared future allows repeated gets and keeps the key alive behind the reference.
const SigningKey::Key& SigningKey::key() const { return *making_.get(); }

SigningKey::~SigningKey() = default;

std::string SigningKey::sign(const nlohmann::json& claims) const {
  const nlohmann::json header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid_}};
  // The signature covers exactly these encoded characters, so the same string is signed and
  // returned.
  const std::string input = base64Url(header.dump()) + "." + base64Url(claims.dump());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<unsigned char> sig;
  size_t n = 0;
  // The first EVP_DigestSign call, without a buffer, only asks for the size needed; the second
  // writes the signature and sets n to its real length.
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key().pkey) == 1 &&
            EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  if (ok) {
    sig.resize(n);
    ok = EVP_DigestSign(ctx, sig.data(), &n, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("RS256 signing failed");
  return input + "." + base64Url(std::string_view(reinterpret_cast<const char*>(sig.data()), n));
}

// Throws if the key could not be made or read. Only the modulus and public exponent are included.
nlohmann::json SigningKey::jwk() const {
  auto param = [this](const char* name) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key().pkey, name, &bn) != 1) throw std::runtime_error("RSA parameter unreadable");
    // BN_num_bytes gives the shortest big-endian length, so no leading zero bytes appear, as a JWK
    // requires. The exponent 65537 is the bytes 1, 0, 1 and becomes "AQAB".
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return base64Url(bytes);
  };
  return {{"kty", "RSA"}, {"use", "sig"}, {"alg", "RS256"}, {"kid", kid_},
          {"n", param(OSSL_PKEY_PARAM_RSA_N)}, {"e", param(OSSL_PKEY_PARAM_RSA_E)}};
}

}  // namespace hv::devserver
