#pragma once
// Links to an alert's public page on the product web site, addressed by a short id: eight
// base-62 characters from the numeric alert id through a keyed four-round scramble, so that
// consecutive ids do not give consecutive links.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace hv {

// The scramble key and the site address are settings: the web site resolves short ids with the
// same key, so both sides must be configured alike.
struct HvAlertLinkSettings {
  std::string siteBase = "https://halvane.net";
  std::array<std::uint32_t, 4> roundKeys{0x2F6B1C3Du, 0x7A41E9B5u, 0x1D3C8F27u, 0x64E2A05Bu};
  std::uint32_t multiplier = 0x9E3779B1u;  // odd
  unsigned shift = 15;

  static HvAlertLinkSettings& current();
};

// None when the id is negative or not below 2^46.
std::optional<std::string> alertShortId(std::int64_t id, const HvAlertLinkSettings& s = HvAlertLinkSettings::current());
std::optional<std::string> alertPageUrl(std::int64_t id, const HvAlertLinkSettings& s = HvAlertLinkSettings::current());
// The inverse of the scramble (the site's side), for checking a configuration.
std::optional<std::int64_t> alertIdOfShortId(const std::string& shortId,
                                             const HvAlertLinkSettings& s = HvAlertLinkSettings::current());

}  // namespace hv
