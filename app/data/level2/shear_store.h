#pragma once
// Rotation searched volume by volume while a site's data stream in: low velocity tilts are
// copied, searched when they end, stacked into couplets per volume and tracked across volumes.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/data/level2/radar_couplet.h"
#include "app/data/level2/radar_sweep.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/shear_detection.h"

namespace hv {

class CoupletTracker {
 public:
  std::vector<RadarCouplet> assign(const std::vector<RadarCouplet>& fresh, const std::vector<RadarCouplet>& earlier,
                                   const std::vector<RadarCouplet>& previous);
  static const RadarCouplet* nearest(const RadarCouplet& c, const std::vector<RadarCouplet>& candidates,
                                     const std::set<int>& taken, double maxKm);
  int nextId() const { return next_; }

 private:
  int next_ = 1;
};

std::vector<RadarCouplet> stackTilts(const std::string& site, std::vector<TiltShear> tilts);

// The volume to show for a time: the newest without one; otherwise the latest volume starting at
// or before the time, when the time lies at most 720 s after its start.
std::optional<CoupletVolume> coupletVolumeAt(std::span<const CoupletVolume> volumes, std::optional<UtcInstant> time);

class ShearStore {
 public:
  static constexpr int kVolumeCap = 12;
  static constexpr int kStartCap = 24;
  // A low tilt no radial has reached for this long (three volumes and more: the scan pattern has
  // changed) is let go with its sweep at the next volume's start.
  static constexpr std::chrono::minutes kStaleCut{15};

  explicit ShearStore(std::string site) : site_(std::move(site)) {}

  // True when at least one volume was stacked again.
  bool ingest(const DecodedChunk& chunk, std::optional<UtcInstant> volumeStart);
  std::vector<CoupletVolume> volumes() const;
  std::size_t retainedBytes() const;
  std::size_t cutCount() const { return cuts_.size(); }

  int revision() const { return revision_; }
  std::int64_t searchMicros() const { return searchMicros_; }
  int searched() const { return searched_; }
  const std::string& site() const { return site_; }

 private:
  struct Cut {
    std::unique_ptr<RadarSweep> sweep;
    int id;
    std::optional<UtcInstant> end;
    bool pending = false;
  };
  struct Volume {
    std::vector<std::pair<int, TiltShear>> tilts;  // by cut id, in insertion order
    std::vector<RadarCouplet> couplets;
  };

  Cut* cutFor(const Radial& radial);

  std::string site_;
  std::vector<Cut> cuts_;
  std::map<std::int64_t, Volume> volumes_;
  std::set<std::int64_t> starts_;
  CoupletTracker tracker_;
  int revision_ = 0;
  std::int64_t searchMicros_ = 0;
  int searched_ = 0;
  int nextCutId_ = 0;
};

}  // namespace hv
