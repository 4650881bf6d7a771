#pragma once
// Display blocks of a warning product: labelled fields with their dash items, forecast periods,
// place lists, a storm timeline, tables, paragraphs and the threat tags in plain words.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hv::wt {
struct Chunk;
}

namespace hv {

struct CapTag {
  std::string label;
  std::string value;
  bool strong = false;  // the value signals a dangerous level
  friend bool operator==(const CapTag&, const CapTag&) = default;
};

struct CapPara {
  std::string text;
};
struct CapTable {
  std::vector<std::string> rows;
};
struct CapPeriod {
  std::string text;
  std::string when;
};
struct CapPeriods {
  std::vector<CapPeriod> periods;
};
struct CapStop {
  std::string place;
  std::string time;
};
struct CapTimeline {
  std::vector<CapStop> stops;
};
struct CapPlaces {
  std::string heading;
  std::vector<std::string> places;
};
struct CapField {
  std::string label;
  std::string value;
  std::vector<std::string> items;
};
struct CapTags {
  std::vector<CapTag> tags;
};

using CapBlock = std::variant<CapPara, CapTable, CapPeriods, CapTimeline, CapPlaces, CapField, CapTags>;

// The blocks of a chunk list, in order.
std::vector<CapBlock> buildBlocks(const std::vector<wt::Chunk>& chunks);

// A threat tag from a threat label as written ("MAX HAIL SIZE") and its value text.
CapTag toTag(std::string_view label, std::string_view value);
std::optional<std::string> placeHeading(std::string_view label);
std::vector<std::string> splitPlaces(std::string_view value);

// Plain label of a section label (upper case key), or none.
std::optional<std::string_view> sectionLabel(std::string_view upperLabel);
// Tag label of a threat label (upper case key), or none.
std::optional<std::string_view> threatLabel(std::string_view upperLabel);
// A section or threat label (upper case).
bool isKnownLabel(std::string_view upperLabel);

nlohmann::ordered_json toJson(const CapBlock& block);
nlohmann::ordered_json toJson(const CapTag& tag);

}  // namespace hv
