/*
 * Turns service JSON into counties, social links, profiles and directory or roster entries, builds
 * the JSON body that saves a profile, and checks its public part. List readers drop entries that
 * lack what they need, while the profile reader yields either a whole profile or none. A single
 * platform table supplies the labels, the offered order and the accepted hosts. The checks only
 * return sentences and change nothing, so toPatch writes whatever the profile holds whether or not
 * they were run.
 */
#include "app/models/spotter/spotter_profile.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "app/models/spotter/record_read.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {

using json = nlohmann::json;
using namespace recordread;

// Only ASCII letters change, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string upper(std::string s) {
  for (char& c : s) c = g_ascii_toupper(c);
  return s;
}

// Counts characters rather than bytes, so an "é" of two bytes counts as 1 against the profile
// limits. g_utf8_strlen expects valid UTF-8, so invalid text falls back to its byte count; none
// counts as 0.
std::size_t codePoints(const std::optional<std::string>& s) {
  if (!s) return 0;
  return g_utf8_validate(s->data(), static_cast<gssize>(s->size()), nullptr)
             ? static_cast<std::size_t>(g_utf8_strlen(s->data(), static_cast<gssize>(s->size())))
             : s->size();
}

struct Platform {
  const char* key;
  const char* label;
  std::array<const char*, 5> hosts;  // the bare domain first; unused slots null
};

// The order here is the order in which the platforms are offered. Hosts are compared whole, so
// each accepted subdomain needs its own slot; "x" already fills all five, and another host there
// means a larger array.
constexpr Platform kPlatforms[] = {
    {"youtube", "YouTube", {"youtube.com", "www.youtube.com", "m.youtube.com"}},
    {"twitch", "Twitch", {"twitch.tv", "www.twitch.tv", "m.twitch.tv"}},
    {"facebook", "Facebook", {"facebook.com", "www.facebook.com", "m.facebook.com"}},
    {"x", "X", {"x.com", "www.x.com", "twitter.com", "www.twitter.com", "mobile.twitter.com"}},
    {"instagram", "Instagram", {"instagram.com", "www.instagram.com"}},
};

// Keys match exactly, including case. The result points into the static table, so it stays valid
// and must not be freed.
const Platform* platformOf(std::string_view key) {
  for (const auto& p : kPlatforms) {
    if (key == p.key) return &p;
  }
  return nullptr;
}

}  // namespace

// A state without a name is not shown: name "Kay" with state "OK" gives "Kay, OK", but without the
// name only the code is left.
std::string HvCounty::label() const {
  if (!name || name->empty()) return ugc;
  if (state && !state->empty()) return *name + ", " + *state;
  return *name;
}

// Any other kind of value leaves the code empty, so the single check at the end rejects it
// together with blank codes. The text " okc071 " becomes "OKC071", which lets equality and hashing
// compare codes directly.
std::optional<HvCounty> HvCounty::fromJson(const json& value) {
  HvCounty c;
  if (value.is_string()) {
    c.ugc = upper(trimmed(value.get_ref<const std::string&>()));
  } else if (value.is_object()) {
    c.ugc = upper(trimmed(jsonread::text(value, "ugc").value_or("")));
    c.name = jsonread::text(value, "name");
    c.state = jsonread::text(value, "state");
    c.cwa = jsonread::text(value, "cwa");
  }
  if (c.ugc.empty()) return std::nullopt;
  return c;
}

// An entry without a usable code is skipped and the others are kept in order. Duplicates are kept
// too.
std::vector<HvCounty> HvCounty::listFromJson(const json& value) {
  std::vector<HvCounty> out;
  if (!value.is_array()) return out;
  for (const auto& e : value) {
    if (auto c = fromJson(e)) out.push_back(std::move(*c));
  }
  return out;
}

// A link needs both texts to be kept. An unknown platform is not filtered out here;
// hvSocialUrlProblem reports it when the profile is checked.
std::vector<HvSocialLink> HvSocialLink::listFromJson(const json& value) {
  std::vector<HvSocialLink> out;
  if (!value.is_array()) return out;
  for (const auto& e : value) {
    auto platform = textOrNone(e, "platform");
    auto url = textOrNone(e, "url");
    if (platform && url) out.push_back({*platform, *url});
  }
  return out;
}

nlohmann::ordered_json HvSocialLink::toJson() const {
  nlohmann::ordered_json out;
  out["platform"] = platform;
  out["url"] = url;
  return out;
}

nlohmann::ordered_json HvSpotterProfile::toPatch() const {
  nlohmann::ordered_json p = nlohmann::ordered_json::object();
  // The handle goes into the body only when no next-change time is held. The presence of that time
  // decides; it is not compared with the clock.
  if (!handleChangeAllowedAt) p["handle"] = orNull(handle);
  p["full_name"] = orNull(fullName);
  p["contact_email"] = orNull(contactEmail);
  p["contact_phone"] = orNull(contactPhone);
  p["show_callsign"] = showCallsign;
  p["discoverable"] = discoverable;
  p["share_location"] = shareLocation;
  p["training_notes"] = orNull(trainingNotes);
  if (showPhoto) p["show_photo"] = *showPhoto;
  // An unset publicProfile means the answer did not carry the key. The whole public block is then
  // left out, because sending it would write empty names, counties and links that were never read.
  if (publicProfile) {
    p["public_profile"] = *publicProfile;
    p["display_name"] = orNull(displayName);
    p["bio"] = orNull(bio);
    // Only the codes go back, without name, state or cwa. Starting from an explicit array makes an
    // empty list serialize as [] instead of null.
    auto codes = [](const std::vector<HvCounty>& counties) {
      nlohmann::ordered_json out = nlohmann::ordered_json::array();
      for (const auto& c : counties) out.push_back(c.ugc);
      return out;
    };
    p["primary_counties"] = codes(primaryCounties);
    p["secondary_counties"] = codes(secondaryCounties);
    nlohmann::ordered_json links = nlohmann::ordered_json::array();
    for (const auto& l : socialLinks) links.push_back(l.toJson());
    p["social_links"] = std::move(links);
  }
  return p;
}

std::optional<HvSpotterProfile> HvSpotterProfile::fromJson(const json& value) {
  return jsonread::readable<HvSpotterProfile>([&value]() -> std::optional<HvSpotterProfile> {
    if (!value.is_object()) return std::nullopt;
    HvSpotterProfile p;
    p.handle = jsonread::text(value, "handle");
    if (auto at = jsonread::text(value, "handle_change_allowed_at")) {
      p.handleChangeAllowedAt = parseIso8601(*at, HvTimeZone::utc());
    }
    p.fullName = jsonread::text(value, "full_name");
    p.displayName = jsonread::text(value, "display_name");
    p.bio = jsonread::text(value, "bio");
    p.contactEmail = jsonread::text(value, "contact_email");
    p.contactPhone = jsonread::text(value, "contact_phone");
    p.callsign = jsonread::text(value, "callsign");
    p.callsignVerified = flag(value, "callsign_verified");
    p.showCallsign = flag(value, "show_callsign");
    p.discoverable = flag(value, "discoverable");
    p.shareLocation = flag(value, "share_location");
    // These two stay unset when the key is missing, which is different from false: toPatch uses
    // the difference to decide what it may send.
    if (member(value, "show_photo")) p.showPhoto = flag(value, "show_photo");
    if (member(value, "public_profile")) p.publicProfile = flag(value, "public_profile");
    p.trainingNotes = jsonread::text(value, "training_notes");
    const json* editable = member(value, "editable");
    // Only a literal false locks the profile. A missing key, or a value of another kind such as 0,
    // leaves it editable.
    p.editable = !(editable && *editable == false);
    p.photoState = jsonread::text(value, "photo_state");
    p.photoUrl = jsonread::text(value, "photo_url");
    p.hiddenReason = jsonread::text(value, "hidden_reason");
    if (const json* c = member(value, "primary_counties")) p.primaryCounties = HvCounty::listFromJson(*c);
    if (const json* c = member(value, "secondary_counties")) p.secondaryCounties = HvCounty::listFromJson(*c);
    if (const json* l = member(value, "social_links")) p.socialLinks = HvSocialLink::listFromJson(*l);
    return p;
  });
}

// An entry without a user id is no entry, while the handle and callsign may be missing.
std::optional<HvDirectoryEntry> HvDirectoryEntry::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto userId = strictInteger(value, "user_id");
  if (!userId) return std::nullopt;
  return HvDirectoryEntry{*userId, jsonread::text(value, "handle"), jsonread::text(value, "callsign")};
}

std::optional<HvRosterEntry> HvRosterEntry::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto userId = strictInteger(value, "user_id");
  if (!userId) return std::nullopt;
  // The values are matched to the fields by position, and four of them share one type, so
  // reordering the struct's fields would swap them without a compile error.
  return HvRosterEntry{*userId, jsonread::text(value, "handle"), jsonread::text(value, "full_name"),
                       jsonread::text(value, "callsign"), jsonread::text(value, "team")};
}

// An unknown key is returned as it is, so the messages below can still name the platform.
std::string hvSocialPlatformLabel(std::string_view platform) {
  const Platform* p = platformOf(platform);
  return p ? p->label : std::string(platform);
}

std::vector<std::string> hvSocialPlatforms() {
  std::vector<std::string> out;
  for (const auto& p : kPlatforms) out.emplace_back(p.key);
  return out;
}

std::string hvSocialPlatformHost(std::string_view platform) {
  const Platform* p = platformOf(platform);
  return p ? p->hosts[0] : std::string();
}

// Gives the first problem found, or none. The platform is checked before the address is parsed,
// because the accepted hosts depend on it.
std::optional<std::string> hvSocialUrlProblem(std::string_view platform, std::string_view url) {
  const std::string label = hvSocialPlatformLabel(platform);
  const Platform* p = platformOf(platform);
  if (!p) return "Links to " + label + " are not supported.";
  tk::UriPtr uri(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr));
  // The order matters: scheme and host may be read only once parsing has succeeded, and the host
  // can be null or empty.
  if (!uri || g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") != 0 || !g_uri_get_host(uri.get()) ||
      *g_uri_get_host(uri.get()) == '\0') {
    return "The " + label + " link has to be a full https address.";
  }
  std::string host = g_uri_get_host(uri.get());
  // The table holds lower-case hosts and the comparison is exact, so the host is lowered first.
  for (char& c : host) c = g_ascii_tolower(c);
  const bool known = std::any_of(p->hosts.begin(), p->hosts.end(), [&host](const char* h) { return h && host == h; });
  // A written port is refused even when it is 443, since -1 means that the address names none.
  if (g_uri_get_userinfo(uri.get()) || g_uri_get_port(uri.get()) != -1 || !known) {
    return "The " + label + " link has to be on " + p->hosts[0] + ".";
  }
  // A path that is empty or made only of slashes is the front page. A query does not count as a
  // page.
  const std::string path = g_uri_get_path(uri.get());
  if (path.find_first_not_of('/') == std::string::npos) {
    return "The " + label + " link has to point at your page, not the front page.";
  }
  return std::nullopt;
}

std::vector<std::string> hvPublicProfileProblems(const std::optional<std::string>& displayName,
                                                 const std::optional<std::string>& bio,
                                                 const std::vector<HvCounty>& primary,
                                                 const std::vector<HvCounty>& secondary,
                                                 const std::vector<HvSocialLink>& links) {
  std::vector<std::string> out;
  if (codePoints(displayName) > 60) out.push_back("The display name can be at most 60 characters.");
  if (codePoints(bio) > 500) out.push_back("The bio can be at most 500 characters.");
  if (primary.size() > 3) out.push_back("Choose at most 3 primary counties.");
  if (secondary.size() > 6) out.push_back("Choose at most 6 secondary counties.");
  // Counties compare by code alone, so the same code with different names still counts as an
  // overlap.
  if (std::any_of(primary.begin(), primary.end(), [&secondary](const HvCounty& c) {
        return std::find(secondary.begin(), secondary.end(), c) != secondary.end();
      })) {
    out.push_back("A county can be primary or secondary, not both.");
  }
  if (links.size() > 5) out.push_back("Add at most 5 links.");
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Only earlier links are searched, so the first link of a platform has its address checked and
    // each later one gets just the duplicate message. With youtube, x, youtube, the third link
    // adds "Add one YouTube link at most."
    const bool seen = std::any_of(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(i),
                                  [&](const HvSocialLink& l) { return l.platform == links[i].platform; });
    if (seen) {
      out.push_back("Add one " + hvSocialPlatformLabel(links[i].platform) + " link at most.");
    } else if (auto problem = hvSocialUrlProblem(links[i].platform, links[i].url)) {
      out.push_back(std::move(*problem));
    }
  }
  return out;
}

// One trailing slash of the base is dropped so that the path does not start with two. The handle
// is escaped as a single segment: "a/b" becomes "a%2Fb", and non-ASCII characters are
// percent-encoded as well.
std::string hvPublicProfileUrl(std::string_view handle, std::string_view webBase) {
  std::string base(webBase);
  if (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/spotters/" + tk::adoptString(g_uri_escape_string(std::string(handle).c_str(), nullptr, FALSE));
}

}  // namespace hv
