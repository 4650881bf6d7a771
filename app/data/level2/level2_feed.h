#pragma once
// Follows one radar site's Level II data: notices from the broker link or the listing poll, a
// bounded queue, at most three live chunks fetched at once through a byte cache, a backfill of
// the recent chunks at every switch, and what the site's decoder reports back.
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/data/level2/broker_link.h"
#include "app/data/level2/level2_notice.h"
#include "app/data/level2/radar_couplet.h"
#include "app/data/level2/radar_cut.h"
#include "app/data/level2/radar_sweep.h"
#include "app/data/level2/level2_decoder.h"
#include "app/data/level2/volume_status.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace hv {

// What the feed needs of one site's decoder; the decode pool's decoders serve it (poolAttach).
class Level2FeedDecoder {
 public:
  virtual ~Level2FeedDecoder() = default;
  virtual tk::Task<tk::Result<IngestResult>> ingest(std::string bytes, std::optional<int> sequence, bool merge,
                                                    bool coupletSearch) = 0;
  virtual tk::Task<tk::Result<void>> want(std::set<SweepKey> keys) = 0;
  virtual tk::Task<tk::Result<void>> expire() = 0;
  // An image of one sweep (Level2Decoder::render); a decoder that draws nothing fails.
  virtual tk::Task<tk::Result<std::optional<SweepRaster>>> render(SweepKey key, bool codes,
                                                                  std::optional<SweepBox> window,
                                                                  std::optional<SweepBox> bounds);
  virtual void dispose() = 0;
};

using Level2Attach =
    std::function<tk::Task<tk::Result<std::shared_ptr<Level2FeedDecoder>>>(std::string site, std::set<SweepKey> wanted)>;
using Level2FetchFn = std::function<tk::Task<tk::Result<std::string>>(Level2Notice)>;
using Level2ListingFn = std::function<tk::Task<tk::Result<std::vector<Level2Notice>>>(std::string site)>;

enum class FeedState { off, connecting, waiting, streaming };

// What the radar section shows about Level II.
struct Level2Availability {
  bool offered = true, signedIn = false, usable = true;
};
enum class Level2Block { none, signedOut };
inline Level2Block level2BlockOf(const Level2Availability& a) { return a.signedIn ? Level2Block::none : Level2Block::signedOut; }

class Level2Feed {
 public:
  static constexpr int kLiveInFlight = 3;
  static constexpr std::size_t kQueueLimit = 128;
  static constexpr std::size_t kBackfillChunks = 70;
  static constexpr std::size_t kNewestVolumeEnough = 35;
  static constexpr long long kDefaultCacheBudget = 48LL << 20;

  Level2Feed(Level2FetchFn fetch, Level2ListingFn listing, Level2Attach attach, BrokerLinkOptions broker);
  ~Level2Feed();
  Level2Feed(const Level2Feed&) = delete;
  Level2Feed& operator=(const Level2Feed&) = delete;

  // Switches to a site, or gives the watched site new keys. Fails when no decoder can be had.
  tk::Task<tk::Result<void>> watch(std::string site, std::set<SweepKey> wanted);
  std::set<SweepKey> takeDirty();
  void setCoupletSearch(bool on);
  bool coupletSearch() const { return coupletSearch_; }
  void setCacheBudget(long long bytes);
  long long cacheBudget() const { return cacheBudget_; }
  tk::Task<void> sweepStale();
  void loginChanged() { link_.loginChanged(); }
  tk::Task<void> pollListing();
  // A hidden application asks nothing: the broker link closes, the listing poll and the backfill
  // stop and notices are dropped (chunks already asked for still land). resume() dials again and
  // catches up with a backfill of what was missed.
  void pause();
  void resume();
  bool paused() const { return paused_; }
  // A backfill's listing or chunks are still being asked for.
  bool backfilling() const { return backfills_ > 0; }
  void dispose();

  // What the broker link and the listing poll hand over; tests stand in for them here.
  void offerForTest(const Level2Notice& notice) { offer(notice); }

  // What a backfill fetches, in order: the last kBackfillChunks of the listing, or of its newest
  // volume once that holds kNewestVolumeEnough; the last start first and an end second.
  static std::vector<Level2Notice> backfillPlan(const std::vector<Level2Notice>& listing);

  tk::Notifier& changed() { return changed_; }
  bool brokerUp() const { return link_.up(); }
  const BrokerLink& link() const { return link_; }
  FeedState state() const { return state_; }
  const std::optional<std::string>& site() const { return site_; }
  const std::optional<Level2Notice>& latest() const { return latest_; }
  const std::vector<RadarCut>& availableCuts() const { return availableCuts_; }
  const std::optional<VolumeStatus>& status() const { return status_; }
  const std::vector<CoupletVolume>& couplets() const { return couplets_; }
  std::shared_ptr<Level2FeedDecoder> decoder() const { return decoder_; }
  int dropped() const { return dropped_; }
  int ingested() const { return ingested_; }
  int failures() const { return failures_; }
  int backfilled() const { return backfilled_; }
  const std::optional<std::string>& failure() const { return failure_; }
  long long cacheBytes() const { return cacheBytes_; }
  long long shearMicros() const { return shearMicros_; }
  int shearSearched() const { return shearSearched_; }
  std::size_t queued() const { return queue_.size(); }
  int inFlight() const { return inFlight_; }
  bool disposed() const { return disposed_; }

 private:
  void offer(const Level2Notice& notice);
  void trim();
  void pump();
  tk::Task<void> run(Level2Notice notice);
  tk::Task<tk::Result<std::string>> fetchCached(Level2Notice notice);
  void evict();
  tk::Task<void> backfill(std::string site, int generation);
  tk::Task<void> backfillWorker(std::shared_ptr<std::vector<Level2Notice>> plan, std::shared_ptr<std::size_t> position,
                                std::optional<int> newestNumber, int generation);
  void takeCouplets(const IngestResult& r);
  void apply(const IngestResult& r);
  void startListPoll();
  // The backfill, the listing poll and the broker link of the watched site.
  void follow(int generation);
  void notify();
  bool current(int generation) const { return *alive_ && !disposed_ && !paused_ && generation == generation_; }

  Level2FetchFn fetch_;
  Level2ListingFn listing_;
  Level2Attach attach_;
  tk::Clock& clock_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  BrokerLink link_;
  std::optional<std::string> site_;
  std::set<SweepKey> wanted_;
  std::shared_ptr<Level2FeedDecoder> decoder_;
  int generation_ = 0;
  std::deque<Level2Notice> queue_;
  int inFlight_ = 0;
  std::optional<Level2Notice> latest_;
  int dropped_ = 0, ingested_ = 0, failures_ = 0, backfilled_ = 0;
  std::optional<std::string> failure_;
  std::set<SweepKey> dirty_;
  std::vector<RadarCut> availableCuts_;
  std::optional<VolumeStatus> status_;
  std::vector<CoupletVolume> couplets_;
  int coupletRevision_ = -1;
  long long shearMicros_ = 0;
  int shearSearched_ = 0;
  bool coupletSearch_ = true;
  std::list<std::pair<std::string, std::shared_ptr<const std::string>>> cache_;
  long long cacheBytes_ = 0, cacheBudget_ = kDefaultCacheBudget;
  FeedState state_ = FeedState::off;
  tk::Timer listPoll_;
  bool polling_ = false, paused_ = false;
  int backfills_ = 0;
  // The addresses offered from the recent listings, with their time: those older than the poll
  // looks back are forgotten, so the set stays as small as one listing's recent chunks.
  std::map<std::string, Level2Time> polled_;
  bool disposed_ = false;
  tk::Notifier changed_;
};

}  // namespace hv
