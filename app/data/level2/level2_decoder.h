#pragma once
// The UI thread's handle on one site's store inside a decode worker: chunk bytes go in, what a
// chunk changed and rendered sweeps come back. Requests are sent when the call is made, so they
// reach the worker in call order; the returned task only waits for the reply.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/level2/moment_palette.h"
#include "app/data/level2/radar_couplet.h"
#include "app/data/level2/radar_cut.h"
#include "app/data/level2/radar_sweep.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "app/data/level2/volume_status.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace hv {

class Level2DecodeHost;
struct WorkerMessage;

// What one ingest request yields.
struct IngestResult {
  std::string site;
  std::set<SweepKey> touched;
  std::optional<std::string> volume;
  std::vector<int> tilts;
  std::int64_t retained = 0;
  std::vector<RadarCut> available;
  std::optional<VolumeStatus> status;
  std::vector<CoupletVolume> couplets;
  std::int64_t coupletRevision = 0;
  std::int64_t shearMicros = 0;
  std::int64_t shearSearched = 0;
  std::int64_t shearBytes = 0;
  std::optional<std::string> error;  // the worker could not take the chunk
};

// Strict readers of the worker's replies: std::invalid_argument on a missing or mistyped value.
IngestResult ingestResultFrom(const nlohmann::json& reply);
// None for a null reply; the pixel buffer is taken out of `carrier` and viewed, not copied.
std::optional<SweepRaster> sweepRasterFrom(const nlohmann::json& reply, WorkerMessage& carrier);

// A Level II product the user can choose.
struct Level2Product {
  std::string moment;
  int cut = 1;  // the cut shown by default
  std::string label;
  std::string note;

  static const std::vector<Level2Product>& all();
  RadarMeasure measure() const { return measureOfMoment(moment); }
  Level2Product withCut(int c) const {
    Level2Product p = *this;
    p.cut = c;
    return p;
  }
  bool operator==(const Level2Product&) const = default;
};

class Level2Decoder {
 public:
  Level2Decoder(std::shared_ptr<Level2DecodeHost> host, std::string site);
  ~Level2Decoder();
  Level2Decoder(const Level2Decoder&) = delete;
  Level2Decoder& operator=(const Level2Decoder&) = delete;

  const std::string& site() const { return site_; }
  bool closed() const { return closed_; }
  const std::shared_ptr<Level2DecodeHost>& host() const { return host_; }

  // The bytes move into the worker; a caller keeping its own copy copies once into `bytes`.
  tk::Task<tk::Result<IngestResult>> ingest(std::vector<std::uint8_t> bytes, std::optional<int> sequence = std::nullopt,
                                            bool merge = false, bool coupletSearch = true);
  // None when there is nothing to draw. Boxes as north, south, west, east.
  tk::Task<tk::Result<std::optional<SweepRaster>>> render(SweepKey key, bool codes = false,
                                                          std::optional<SweepBox> window = std::nullopt,
                                                          std::optional<SweepBox> bounds = std::nullopt);
  tk::Task<tk::Result<void>> want(std::set<SweepKey> keys);
  // Drops the site's sweeps older than 720 s.
  tk::Task<tk::Result<void>> expire();
  // Closes the decoder and detaches the site from its worker; later calls do nothing.
  void dispose();

  static constexpr int kRenderSide = 1024;
  static constexpr std::int64_t kExpireMillis = 720000;

 private:
  std::shared_ptr<Level2DecodeHost> host_;
  std::string site_;
  bool closed_ = false;
};

}  // namespace hv
