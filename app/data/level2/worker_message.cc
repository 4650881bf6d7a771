/*
 * Turns sweep keys, boxes and cut tables into JSON lists and back, and keeps byte buffers beside
 * those items so they move without a copy. Each encoder writes by position and its decoder reads
 * the same positions, so the two must change together. Values are read through the wire functions,
 * which throw on a wrong type. Buffers take another path: attach stores one and hands out a
 * marker, and take trades that marker for the buffer once.
 */
#include "app/data/level2/worker_message.h"

#include <stdexcept>

namespace hv {

using nlohmann::json;

// Views the storage in place, so the span is good only while that allocation lives. Three colours
// of four bytes give a span of 12.
std::span<const std::uint8_t> TransferBuffer::bytes() const {
  return std::visit(
      [](const auto& s) -> std::span<const std::uint8_t> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, std::vector<std::uint8_t>>) {
          return {s.data(), s.size()};
        } else {
          // A shared form may hold a null pointer, which reads as no bytes. On an empty vector
          // front() is only named inside sizeof, never called.
          if (!s) return {};
          return {reinterpret_cast<const std::uint8_t*>(s->data()), s->size() * sizeof(s->front())};
        }
      },
      storage_);
}

// The marker is an empty binary value whose subtype is the buffer's index: no plain item can be
// mistaken for it.
json WorkerMessage::attach(TransferBuffer buffer) {
  // Stored first, so size() - 1 is this buffer's own index: the first gets subtype 0, the third 2.
  // take empties a slot but keeps it, so other markers stay right.
  buffers.emplace_back(std::move(buffer));
  return json::binary({}, buffers.size() - 1);
}

std::optional<TransferBuffer> WorkerMessage::take(const json& marker) {
  if (!marker.is_binary() || !marker.get_binary().has_subtype()) return std::nullopt;
  const auto index = marker.get_binary().subtype();
  if (index >= buffers.size() || !buffers[index]) return std::nullopt;
  std::optional<TransferBuffer> out = std::move(buffers[index]);
  // A moved-from optional still counts as filled, so without the reset a second take would return
  // a hollow buffer.
  buffers[index].reset();
  return out;
}

namespace wire {

namespace {
[[noreturn]] void wrong(const char* what, const char* expected) {
  throw std::invalid_argument(std::string(what) + " is not " + expected);
}
}  // namespace

std::int64_t integer(const json& v, const char* what) {
  // The library counts unsigned numbers as integers too, so they are handled first: 2^63 would
  // otherwise turn negative in the signed read.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > std::uint64_t(INT64_MAX)) wrong(what, "an integer in range");
    return std::int64_t(u);
  }
  if (!v.is_number_integer()) wrong(what, "an integer");
  return v.get<std::int64_t>();
}

double real(const json& v, const char* what) {
  if (!v.is_number()) wrong(what, "a number");
  return v.get<double>();
}

bool boolean(const json& v, const char* what) {
  if (!v.is_boolean()) wrong(what, "a boolean");
  return v.get<bool>();
}

// Returns a reference into v, so v must outlive it; list and member do the same.
const std::string& text(const json& v, const char* what) {
  if (!v.is_string()) wrong(what, "a text");
  return v.get_ref<const std::string&>();
}

const json& list(const json& v, const char* what) {
  if (!v.is_array()) wrong(what, "a list");
  return v;
}

const json& member(const json& map, const char* key) {
  if (!map.is_object()) throw std::invalid_argument("the reply is not a map");
  auto it = map.find(key);
  if (it == map.end()) throw std::invalid_argument(std::string("\"") + key + "\" is missing");
  return *it;
}

std::optional<std::int64_t> optionalInteger(const json& map, const char* key) {
  // find gives end() for a value that is no object, so that reads as absent here, where member
  // throws.
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  return integer(*it, key);
}

}  // namespace wire

json encodeKey(const SweepKey& key) { return json::array({key.cut, key.moment}); }

SweepKey decodeKey(const json& value) {
  if (!value.is_array() || value.size() != 2) throw std::invalid_argument("a sweep key is [cut, moment]");
  return {int(wire::integer(value[0], "a key's cut")), wire::text(value[1], "a key's moment")};
}

json encodeKeys(const std::set<SweepKey>& keys) {
  // Starts as an array, so an empty set encodes as [] and not as null, which decodeKeys refuses.
  json out = json::array();
  for (const auto& k : keys) out.push_back(encodeKey(k));
  return out;
}

std::set<SweepKey> decodeKeys(const json& value) {
  std::set<SweepKey> out;
  for (const auto& k : wire::list(value, "the keys")) out.insert(decodeKey(k));
  return out;
}

json encodeBox(const SweepBox& box) { return json::array({box.north, box.south, box.west, box.east}); }

SweepBox decodeBox(const json& value) {
  if (!value.is_array() || value.size() != 4) throw std::invalid_argument("a box is [north, south, west, east]");
  SweepBox b;
  b.north = wire::real(value[0], "a box's north");
  b.south = wire::real(value[1], "a box's south");
  b.west = wire::real(value[2], "a box's west");
  b.east = wire::real(value[3], "a box's east");
  return b;
}

std::optional<SweepBox> decodeOptionalBox(const json& value) {
  if (value.is_null()) return std::nullopt;
  return decodeBox(value);
}

namespace {
// null holds the place of a missing number, so a cut stays 7 items long.
json optionalReal(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }
std::set<std::string> texts(const json& v, const char* what) {
  std::set<std::string> out;
  for (const auto& t : wire::list(v, what)) out.insert(wire::text(t, what));
  return out;
}
}  // namespace

json encodeCuts(const std::vector<RadarCut>& cuts) {
  json out = json::array();
  for (const auto& c : cuts) {
    out.push_back(json::array({c.cut, optionalReal(c.meanElevation), optionalReal(c.elevation), c.seenMoments,
                               c.expectedMoments, int(c.state),
                               c.supplementalOf ? json(*c.supplementalOf) : json(nullptr)}));
  }
  return out;
}

std::vector<RadarCut> decodeCuts(const json& value) {
  std::vector<RadarCut> out;
  if (!value.is_array()) return out;
  for (const auto& item : value) {
    if (!item.is_array() || item.size() != 7) throw std::invalid_argument("a cut is a list of 7 items");
    RadarCut c;
    c.cut = int(wire::integer(item[0], "a cut's number"));
    if (!item[1].is_null()) c.meanElevation = wire::real(item[1], "a cut's mean elevation");
    if (!item[2].is_null()) c.elevation = wire::real(item[2], "a cut's elevation");
    c.seenMoments = texts(item[3], "a cut's seen moments");
    c.expectedMoments = texts(item[4], "a cut's expected moments");
    const auto state = wire::integer(item[5], "a cut's state");
    // Checked before the cast: 2 passes, 3 throws and no table is returned at all.
    if (state < 0 || state > 2) throw std::invalid_argument("a cut's state is out of range");
    c.state = CutState(state);
    if (!item[6].is_null()) c.supplementalOf = int(wire::integer(item[6], "a cut's supplementalOf"));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace hv
