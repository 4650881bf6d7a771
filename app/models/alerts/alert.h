#pragma once
// One official weather alert (warning, watch, advisory or statement) as the backend delivers it,
// the four alert kinds in rank order, and the significance colours.
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/named_enum.h"
#include "toolkit/runtime/clock.h"

namespace hv {

class CapProduct;

// Most urgent first; the order is the rank order of alerts everywhere.
enum class AlertKind { warning, watch, advisory, statement };

template <>
struct EnumNames<AlertKind> {
  static constexpr std::string_view type = "AlertKind";
  static constexpr std::array<std::string_view, 4> names{"warning", "watch", "advisory", "statement"};
};

std::string_view singular(AlertKind kind);
std::string_view plural(AlertKind kind);

struct GeoPoint {
  double lat = 0;
  double lon = 0;
  friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};
using GeoRing = std::vector<GeoPoint>;

// Reading fails with this when a present key holds a value of the wrong type.
struct AlertFormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HvAlert {
  std::int64_t id = -1;
  std::string event = "Alert";
  std::string area;
  std::string office;
  std::vector<GeoRing> rings;
  std::optional<std::string> vtecKey;
  std::optional<std::string> capId;
  std::optional<std::string> phenomena;
  std::optional<std::string> significance;
  std::optional<std::string> severity;
  std::optional<std::string> urgency;
  std::optional<std::string> certainty;
  std::optional<tk::TimePoint> issued;
  std::optional<tk::TimePoint> onset;
  std::optional<tk::TimePoint> expires;
  std::optional<tk::TimePoint> ends;
  std::optional<std::string> headline;
  std::optional<std::string> description;
  std::optional<std::string> instruction;
  std::optional<tk::TimePoint> endedAt;

  HvAlert();

  // A GeoJSON feature: its "properties", "geometry" and numeric "id". Throws AlertFormatError.
  static HvAlert fromFeature(const nlohmann::json& feature);
  // A flat properties object; geometry and id are optional. Throws AlertFormatError.
  static HvAlert fromProperties(const nlohmann::json& properties,
                                const nlohmann::json* geometry = nullptr,
                                std::optional<std::int64_t> id = std::nullopt);
  // Every readable alert of a list of features (or of a FeatureCollection's "features"); an
  // unreadable one is skipped with a debug line and never stops the others.
  static std::vector<HvAlert> listFromFeatures(const nlohmann::json& features);

  AlertKind kind() const;
  bool isWarning() const { return significance && *significance == "W"; }
  std::uint32_t color() const;
  bool hasGeometry() const { return !rings.empty(); }
  // ends when set, else expires.
  std::optional<tk::TimePoint> end() const { return ends ? ends : expires; }
  bool expiredAt(tk::TimePoint t) const;
  double progressAt(tk::TimePoint t) const;
  std::chrono::microseconds remainingAt(tk::TimePoint t) const;
  std::string severityLine() const;
  // The structured reading of the description, parsed on first use and kept.
  const CapProduct& product() const;
  // Bounding-box area of every ring point in square degrees, computed on first use and kept.
  double bboxArea() const;

 private:
  struct Cache;
  std::shared_ptr<Cache> cache_;  // shared by copies: the record never changes
};

// Reads an ISO 8601 date-time (a value without offset is local time); none when unreadable.
std::optional<tk::TimePoint> parseIsoTime(std::string_view text);

// Strict weak order for ranking: kind first, then the later issue time; a missing issue time
// sorts as the oldest, then the smaller id first.
bool rankBefore(const HvAlert& a, const HvAlert& b);

struct HvSignificanceInks {
  std::uint32_t warning;
  std::uint32_t watch;
  std::uint32_t advisory;
  std::uint32_t statement;
};

// Colour rules over the four significance colours (ARGB).
struct HvSignificance {
  static constexpr std::uint32_t warningRed = 0xFFF04A46;
  static constexpr std::uint32_t watchOrange = 0xFFE79C3C;
  static constexpr std::uint32_t advisoryGreen = 0xFF3FA66A;
  static constexpr std::uint32_t statementGrey = 0xFF6B7280;

  static std::uint32_t of(const std::optional<std::string>& severity,
                          const std::optional<std::string>& significance);
  // The text colour to draw on a significance colour; any other colour comes back unchanged.
  static std::uint32_t inkFor(std::uint32_t colour);
  static std::uint32_t warningInk() { return inks().warning; }
  static std::uint32_t watchInk() { return inks().watch; }
  static std::uint32_t advisoryInk() { return inks().advisory; }
  static std::uint32_t statementInk() { return inks().statement; }

  // The inks are tokens of the palette in force, which lives above this layer: the theme installs
  // a reader of it, asked at every call, so the inks follow each change of look or brightness.
  using InkSource = HvSignificanceInks (*)();
  static HvSignificanceInks inks();
  static void setInkSource(InkSource source);
};

}  // namespace hv
