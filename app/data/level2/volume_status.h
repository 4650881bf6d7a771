#pragma once
// How complete a site's current volume is: which cuts arrived, which are still to come, which
// were passed over or arrived thin, and which chunks never came.
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/data/level2/chunk.h"

namespace hv {

class SweepStore;

// Encoded on the worker channel by its index.
enum class VolumeCompleteness { allCutsFlown = 0, endedEarly = 1, filling = 2, gapped = 3, unknownPattern = 4 };
const char* completenessName(VolumeCompleteness c);

struct VolumeStatus {
  std::string site;
  std::optional<std::string> volumeId;  // as the header gave it
  std::optional<UtcInstant> volumeTime;
  VolumeCompleteness completeness = VolumeCompleteness::unknownPattern;
  UtcInstant assessedAt;
  std::optional<int> pattern;  // number of the adopted coverage pattern
  int patternCuts = 0;
  std::vector<int> confirmed, skipped, awaited, unwanted, partial, supplemental;
  std::vector<int> missingChunks;  // sequence numbers never ingested
  bool ended = false;
  std::optional<int> oldestCut;
  std::optional<UtcInstant> oldestAt, newestAt;

  std::vector<int> waitingOn() const;
  std::string describe() const;  // one line for the logs
  std::string toString() const;
  bool operator==(const VolumeStatus&) const = default;
};

// The status as the worker channel carries it: a list of exactly 18 items, instants as
// integer microseconds since 1970-01-01 UTC, cut lists as lists of integers.
nlohmann::json encodeVolumeStatus(const VolumeStatus& status);
// Strict: throws std::invalid_argument for another length ("a volume status is 18 slots, got
// N"), a mistyped slot, a completeness index out of range or a missing assessment time.
VolumeStatus decodeVolumeStatus(const nlohmann::json& value);

// "001" -> "1"; other texts only trimmed.
std::string normaliseVolumeId(const std::string& text);

// The chunks of a site's current volume, by sequence number.
class VolumeTracker {
 public:
  void note(bool ended, int sequence, const std::optional<std::string>& volumeId);
  VolumeStatus assess(const SweepStore& store, UtcInstant now) const;
  void reset();

  const std::optional<std::string>& volumeId() const { return volumeId_; }
  std::optional<int> endSequence() const { return endSequence_; }
  const std::set<int>& sequences() const { return sequences_; }

 private:
  std::optional<std::string> volumeId_;
  std::optional<int> endSequence_;
  std::set<int> sequences_;
};

VolumeStatus assessVolume(const SweepStore& store, bool ended, std::optional<int> endSequence,
                          const std::set<int>& sequences, UtcInstant now);

}  // namespace hv
