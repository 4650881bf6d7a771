#pragma once
// One lightning flash as the flash endpoint reports it, and one reply of that endpoint.
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// The identity of a flash in integers: equal exactly when the id texts are equal, so the feed's
// sets compare and hash numbers instead of copying and hashing text.
struct FlashKey {
  std::int64_t ms = 0, lat4 = 0, lon4 = 0;
  std::uint8_t negativeZero = 0;  // "-0.0000" and "0.0000" are different texts
  friend bool operator==(const FlashKey&, const FlashKey&) = default;
};
struct FlashKeyHash {
  std::size_t operator()(const FlashKey& k) const noexcept {
    std::uint64_t h = static_cast<std::uint64_t>(k.ms) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k.lat4) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k.lon4) * 0xC2B2AE3D27D4EB4Full + k.negativeZero + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

struct HvFlash {
  // "<ms>:<lat 4 decimals>:<lon 4 decimals>": the one identity of a flash in every store.
  std::string id;
  HvLatLng position;
  tk::TimePoint time;
  // When we learned of it: its own time, except for flashes a routine poll brought in.
  tk::TimePoint heardTime;
  std::optional<double> energy;  // joules, finite
  FlashKey key;

  // Dot size in logical pixels: 14 without a usable energy, else 11..26 on a log scale.
  double sizePx() const;
  HvFlash heardAt(tk::TimePoint t) const {
    HvFlash copy = *this;
    copy.heardTime = t;
    return copy;
  }

  static std::string idOf(long long ms, double lat, double lon);
  // The key of an id as idOf writes it.
  static FlashKey keyOf(std::string_view id);
  // A flash with its id and key.
  static HvFlash at(long long ms, HvLatLng position, std::optional<double> energy = std::nullopt);
};

struct FlashHistory {
  tk::TimePoint since;  // the list is complete from here on
  std::vector<HvFlash> flashes;

  // Rows that cannot be read are skipped one by one; never throws. `now` fills in `since` when
  // the reply names none.
  static FlashHistory fromJson(const nlohmann::json& reply, tk::TimePoint now);
  // The same reading straight from the reply's text, without building a document: none when the
  // text is not one JSON object, which is where a parse first would give up too.
  static std::optional<FlashHistory> fromText(std::string_view text, tk::TimePoint now);
};

// The flash endpoint takes a box with west below east inside ±180° of longitude, so a box that
// reaches over the date line is asked as its two sides: [west, 180] and [−180, east − 360], or
// the same from the other end. A box inside the world is its one side.
std::vector<GeoBounds> sidesOfDateLine(GeoBounds box);
// The replies for the sides of one box as one reply: every flash, oldest first, complete from
// the later of the sides' starts.
FlashHistory joinSides(std::vector<FlashHistory> sides);

}  // namespace hv
