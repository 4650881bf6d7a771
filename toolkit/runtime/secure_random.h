#pragma once
// Bytes from the kernel's secure random source, for identities, secrets and PKCE values.
#include <cstddef>
#include <optional>
#include <string>

namespace tk {

// Fills `out`; false when the source cannot give them (never a partial fill reported as done).
bool secureRandomBytes(void* out, std::size_t n);
// `bytes` random bytes as lower-case hex; none when the source fails.
std::optional<std::string> secureRandomHex(std::size_t bytes);

}  // namespace tk
