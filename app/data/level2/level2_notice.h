#pragma once
// One announced Level II chunk, read from a broker message or from a site's listing, and the
// names under which chunks, listings and broker topics live. Everything here is outside input:
// sites and listing names are checked before they reach a URL or a topic.
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

using Level2Time = std::chrono::sys_time<std::chrono::milliseconds>;

enum class ChunkKind { start, intermediate, end };

// "S", "I", "E".
char chunkKindCode(ChunkKind kind);
// Upper or lower case letter; none for anything else.
std::optional<ChunkKind> chunkKindFromCode(std::string_view code);

// Exactly four of A–Z and 0–9: the only sites that go into an address or a topic.
bool isLevel2Site(std::string_view site);
// Upper-cased, or none when it is not a site.
std::optional<std::string> normaliseLevel2Site(std::string_view site);

// "<volume>-<YYYYMMDD>-<HHMMSS>-<seq>-<kind>" with digits only: one path segment, nothing more.
bool isLevel2ChunkName(std::string_view name);

// "YYYYMMDD-HHMMSS[-...]" as UTC; out-of-range fields carry over as calendar arithmetic does.
std::optional<Level2Time> parseChunkStamp(std::string_view chunk);

// Scheme, host and port of an address (the default port filled in), or none.
std::optional<std::string> originOf(std::string_view url);
bool isLoopbackUrl(std::string_view url);
// Whether a chunk may be fetched from `url` at all: https anywhere; plain http only to a
// loopback address and only while the data host itself is a loopback http host.
bool acceptableChunkUrl(std::string_view url, std::string_view dataBase);

struct Level2Notice {
  std::string site;
  int volume = 0;
  int sequence = 0;
  ChunkKind kind = ChunkKind::intermediate;
  std::string url;
  long long bytes = 0;
  Level2Time stamp{};
  std::optional<Level2Time> cachedAt;

  // cachedAt when known, else the stamp: what "newest" and "recent" are measured by.
  Level2Time time() const { return cachedAt.value_or(stamp); }
  // "KLOT v12 #3I"
  std::string toString() const;
  bool operator==(const Level2Notice&) const = default;

  // One broker message; none at the first rule it breaks. `dataBase` decides whether a plain
  // http chunk address is acceptable.
  static std::optional<Level2Notice> tryParse(const nlohmann::json& message, std::string_view dataBase);
};

// "V2/NEXRAD/CHUNK/<SITE>/+"; none for a malformed site.
std::optional<std::string> level2TopicFor(std::string_view site);
// <base>/nexrad/<SITE>/ and <base>/nexrad/<SITE>/<name>; none for a malformed site or name.
std::optional<std::string> level2ListingUrl(std::string_view base, std::string_view site);
std::optional<std::string> level2ChunkUrl(std::string_view base, std::string_view site, std::string_view name);
std::string level2DirectoryUrl(std::string_view base);

}  // namespace hv
