/*
 * Turns numeric alert ids into eight-character page links and back. The id is split into two
 * 23-bit halves, and each round XORs one half with a keyed mix of the other. The inverse runs the
 * rounds backwards, so both directions need the same settings.
 */
#include "app/models/alerts/alert_link.h"

#include <string_view>

namespace hv {

namespace {

constexpr std::uint32_t kHalfMask = (1u << 23) - 1;
constexpr std::int64_t kLimit = std::int64_t(1) << 46;
constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// 32-bit multiply-and-xor-shift mixing of a 23-bit half with a round key, cut to 23 bits.
std::uint32_t mix(std::uint32_t half, std::uint32_t key, const HvAlertLinkSettings& s) {
  // The mix need not be reversible: a round only XORs its result into the other half, and the
  // inverse computes the same value again.
  std::uint32_t x = (half ^ key) * s.multiplier;
  // Masked because shifting a 32-bit value by 32 or more is undefined.
  x ^= x >> (s.shift & 31u);
  x *= s.multiplier;
  return x & kHalfMask;
}

}  // namespace

HvAlertLinkSettings& HvAlertLinkSettings::current() {
  static HvAlertLinkSettings settings;
  return settings;
}

std::optional<std::string> alertShortId(std::int64_t id, const HvAlertLinkSettings& s) {
  if (id < 0 || id >= kLimit) return std::nullopt;
  std::uint32_t left = static_cast<std::uint32_t>(id >> 23) & kHalfMask;
  std::uint32_t right = static_cast<std::uint32_t>(id) & kHalfMask;
  for (int round = 0; round < 4; ++round) {
    const std::uint32_t next = left ^ mix(right, s.roundKeys[round], s);
    left = right;
    right = next;
  }
  std::uint64_t n = (std::uint64_t(left) << 23) | right;
  std::string out(8, '0');
  // Filled from the last digit; leading zeros stay, since the inverse accepts exactly eight
  // characters.
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[n % 62];
    n /= 62;
  }
  return out;
}

std::optional<std::int64_t> alertIdOfShortId(const std::string& shortId, const HvAlertLinkSettings& s) {
  if (shortId.size() != 8) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : shortId) {
    const auto d = kDigits.find(c);
    if (d == std::string_view::npos) return std::nullopt;
    n = n * 62 + d;
  }
  // Eight base-62 digits reach about 2.18e14, above 2^46 (about 7.04e13), so some well-formed
  // texts match no id.
  if (n >= std::uint64_t(kLimit)) return std::nullopt;
  std::uint32_t left = static_cast<std::uint32_t>(n >> 23) & kHalfMask;
  std::uint32_t right = static_cast<std::uint32_t>(n) & kHalfMask;
  // After a forward round, left holds the old right half, which is the mix input needed to undo
  // the XOR.
  for (int round = 3; round >= 0; --round) {
    const std::uint32_t previous = right ^ mix(left, s.roundKeys[round], s);
    right = left;
    left = previous;
  }
  return (std::int64_t(left) << 23) | right;
}

std::optional<std::string> alertPageUrl(std::int64_t id, const HvAlertLinkSettings& s) {
  auto shortId = alertShortId(id, s);
  if (!shortId) return std::nullopt;
  return s.siteBase + "/alerts/" + *shortId + "/";
}

}  // namespace hv
