#include "app/data/push/push.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace hv {

namespace {

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw std::runtime_error("secure random source failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

}  // namespace

std::string HvPush::mintDeviceId() { return randomHex(16); }
std::string HvPush::mintDeviceSecret() { return randomHex(32); }

}  // namespace hv
