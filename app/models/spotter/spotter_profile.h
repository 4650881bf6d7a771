#pragma once
// The spotter's editable profile with its counties and social links, the people a relayed report
// can name (directory and roster), and the checks a public profile passes before it is saved.
// Keys read strictly throw HvFormatError from the list and entry readers, so the answer that holds
// them reads as unreadable as a whole; HvSpotterProfile::fromJson catches that and gives none.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/runtime/clock.h"

namespace hv {

struct HvCounty {
  std::string ugc;  // trimmed, upper case, never blank
  std::optional<std::string> name, state, cwa;

  std::string label() const;
  // One county is one UGC code, whatever else the answers say about it.
  friend bool operator==(const HvCounty& a, const HvCounty& b) { return a.ugc == b.ugc; }
  // Text (the code) or an object; none for anything else or a blank code.
  static std::optional<HvCounty> fromJson(const nlohmann::json& value);
  static std::vector<HvCounty> listFromJson(const nlohmann::json& value);
};

struct HvSocialLink {
  std::string platform, url;
  friend bool operator==(const HvSocialLink&, const HvSocialLink&) = default;
  static std::vector<HvSocialLink> listFromJson(const nlohmann::json& value);
  nlohmann::ordered_json toJson() const;
};

struct HvSpotterProfile {
  std::optional<std::string> handle;
  std::optional<tk::TimePoint> handleChangeAllowedAt;
  std::optional<std::string> fullName, displayName, bio, contactEmail, contactPhone, callsign;
  bool callsignVerified = false, showCallsign = false, discoverable = false, shareLocation = false;
  std::optional<bool> showPhoto, publicProfile;
  std::optional<std::string> trainingNotes;
  bool editable = true;
  std::optional<std::string> photoState, photoUrl, hiddenReason;
  std::vector<HvCounty> primaryCounties, secondaryCounties;
  std::vector<HvSocialLink> socialLinks;

  // The body of a profile save, members in the order the service reads them.
  nlohmann::ordered_json toPatch() const;
  static std::optional<HvSpotterProfile> fromJson(const nlohmann::json& value);
};

struct HvDirectoryEntry {
  std::int64_t userId = 0;
  std::optional<std::string> handle, callsign;
  static std::optional<HvDirectoryEntry> fromJson(const nlohmann::json& value);
};

struct HvRosterEntry {
  std::int64_t userId = 0;
  std::optional<std::string> handle, fullName, callsign, team;
  static std::optional<HvRosterEntry> fromJson(const nlohmann::json& value);
};

std::string hvSocialPlatformLabel(std::string_view platform);
// The platforms a link may point to, in the order they are offered.
std::vector<std::string> hvSocialPlatforms();
// The platform's main web host ("youtube.com"); empty for another platform.
std::string hvSocialPlatformHost(std::string_view platform);
std::optional<std::string> hvSocialUrlProblem(std::string_view platform, std::string_view url);
// Every sentence that stops a public profile from being saved, in a fixed order; empty when none.
std::vector<std::string> hvPublicProfileProblems(const std::optional<std::string>& displayName,
                                                 const std::optional<std::string>& bio,
                                                 const std::vector<HvCounty>& primary,
                                                 const std::vector<HvCounty>& secondary,
                                                 const std::vector<HvSocialLink>& links);
// The public profile page of a handle on the web site at `webBase`.
std::string hvPublicProfileUrl(std::string_view handle, std::string_view webBase);

}  // namespace hv

template <>
struct std::hash<hv::HvCounty> {
  std::size_t operator()(const hv::HvCounty& c) const noexcept { return std::hash<std::string>{}(c.ugc); }
};
