/*
 * Fills a buffer from the kernel's getrandom, looping until it is full, and builds hex text on top
 * of that.
 */
#include "toolkit/runtime/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace tk {

bool secureRandomBytes(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < n) {
    // May give fewer bytes than asked, so the next call continues at p + got; EINTR just retries.
    const ssize_t r = ::getrandom(p + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      // The buffer may already be partly filled here.
      return false;
    }
  }
  return true;
}

std::optional<std::string> secureRandomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (!secureRandomBytes(raw.data(), raw.size())) return std::nullopt;
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  // High four bits first: 0x3f becomes "3f".
  for (unsigned char b : raw) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

}  // namespace tk
