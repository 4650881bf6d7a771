#pragma once
// Messages between the UI thread and a decode worker: plain items (lists, maps, texts, numbers,
// booleans, null) copied as JSON values, and byte buffers that travel beside them with their
// ownership, never copied. A buffer's place among the items is held by a marker.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/level2/radar_cut.h"
#include "app/data/level2/radar_sweep.h"
#include "app/data/level2/sweep_geometry.h"

namespace hv {

// One buffer whose ownership moves from one side to the other. Moving it keeps the bytes where
// they are: the receiver views the sender's allocation.
class TransferBuffer {
 public:
  using Colors = std::shared_ptr<const std::vector<std::uint32_t>>;
  using Codes = std::shared_ptr<const std::vector<std::uint16_t>>;

  explicit TransferBuffer(std::vector<std::uint8_t> bytes) : storage_(std::move(bytes)) {}
  explicit TransferBuffer(Colors colors) : storage_(std::move(colors)) {}
  explicit TransferBuffer(Codes codes) : storage_(std::move(codes)) {}
  TransferBuffer(TransferBuffer&&) noexcept = default;
  TransferBuffer& operator=(TransferBuffer&&) noexcept = default;
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;

  std::span<const std::uint8_t> bytes() const;
  // The owned forms; none when the buffer holds another form.
  std::vector<std::uint8_t>* plainBytes() { return std::get_if<std::vector<std::uint8_t>>(&storage_); }
  const Colors* colors() const { return std::get_if<Colors>(&storage_); }
  const Codes* codes() const { return std::get_if<Codes>(&storage_); }

 private:
  std::variant<std::vector<std::uint8_t>, Colors, Codes> storage_;
};

struct WorkerMessage {
  nlohmann::json items;
  std::vector<std::optional<TransferBuffer>> buffers;

  // Puts the buffer beside the items; the returned marker stands where the buffer belongs.
  nlohmann::json attach(TransferBuffer buffer);
  // The buffer a marker stands for, taken out (once); none for any other value.
  std::optional<TransferBuffer> take(const nlohmann::json& marker);
};

// Strict readers of plain items: std::invalid_argument naming `what` on a wrong type.
namespace wire {
std::int64_t integer(const nlohmann::json& v, const char* what);
double real(const nlohmann::json& v, const char* what);  // an integer is read as a real
bool boolean(const nlohmann::json& v, const char* what);
const std::string& text(const nlohmann::json& v, const char* what);
const nlohmann::json& list(const nlohmann::json& v, const char* what);
const nlohmann::json& member(const nlohmann::json& map, const char* key);  // missing: throws
std::optional<std::int64_t> optionalInteger(const nlohmann::json& map, const char* key);  // absent or null
}  // namespace wire

// A sweep key is [cut, moment].
nlohmann::json encodeKey(const SweepKey& key);
SweepKey decodeKey(const nlohmann::json& value);
nlohmann::json encodeKeys(const std::set<SweepKey>& keys);
std::set<SweepKey> decodeKeys(const nlohmann::json& value);

// A box is [north, south, west, east] in degrees.
nlohmann::json encodeBox(const SweepBox& box);
SweepBox decodeBox(const nlohmann::json& value);
// None for null.
std::optional<SweepBox> decodeOptionalBox(const nlohmann::json& value);

// A cut is [cut, meanElevation, elevation, seenMoments, expectedMoments, state, supplementalOf].
nlohmann::json encodeCuts(const std::vector<RadarCut>& cuts);
// Anything but a list gives an empty table; a malformed cut throws.
std::vector<RadarCut> decodeCuts(const nlohmann::json& value);

}  // namespace hv
