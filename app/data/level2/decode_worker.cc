/*
 * Answers JSON requests about radar sweeps from a queue, one after another on one thread.
 * runDecodeWorker takes messages from a RequestPort, DecodeWorker::handle picks the operation, and
 * the reply leaves through the boot's sender. Ingest inflates and decodes a chunk into the site's
 * store and feeds the rotation search; render and probe read those stored sweeps and answer null
 * for one that is not held. The per-site maps carry no lock because the worker thread alone uses
 * them, while the port's queue is shared and guarded by its mutex. Malformed payloads are thrown
 * as exceptions and turned into replies.
 */
#include "app/data/level2/decode_worker.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/data/level2/chunk.h"
#include "app/data/level2/declutter.h"
#include "app/data/level2/moment_palette.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "app/data/level2/volume_status.h"
#include "toolkit/runtime/log.h"

namespace hv {

using nlohmann::json;

namespace {

// A raster side beyond this is a malformed request, not a bigger picture.
constexpr std::int64_t kMaxRasterSide = 4096;

json optionalMillis(const std::optional<UtcInstant>& t) {
  return t ? json(std::int64_t(t->time_since_epoch().count())) : json(nullptr);
}

// Starting from json::array() makes an empty vector come out as [] and not as null.
template <typename T>
json floatList(const std::vector<T>& v) {
  json out = json::array();
  for (const auto x : v) out.push_back(double(x));
  return out;
}

}  // namespace

DecodeWorker::DecodeWorker(Now now) : now_(std::move(now)) {
  stores_.setStoreBudget(SweepStore::kWorkerBudget);
  if (!now_) {
    // system_clock may tick finer than a millisecond, so the cast drops the remainder: 1.9996 s
    // becomes 1.999 s.
    now_ = [] { return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()); };
  }
}

DecodeWorker::~DecodeWorker() = default;

// Looks at the second element alone, so [null, "shutdown"] counts without an id or payload. The
// string test must precede get_ref, which throws on any other type.
bool isShutdownRequest(const json& items) {
  return items.is_array() && items.size() >= 2 && items[1].is_string() && items[1].get_ref<const std::string&>() == "shutdown";
}

// The id is checked outside the try because no reply can be addressed without it. After that a
// throw or an unknown operation both end as [id, null], the same answer a successful operation
// without a result gives.
std::optional<WorkerMessage> DecodeWorker::handle(WorkerMessage request) {
  const json& items = request.items;
  if (!items.is_array() || items.empty() || !items[0].is_number_integer() || isShutdownRequest(items)) {
    return std::nullopt;
  }
  const json id = items[0];
  WorkerMessage reply;
  json result = nullptr;
  try {
    // The payload is required even where it goes unread: [7, "clear", "X"] is answered [7, null]
    // and clears nothing.
    if (items.size() != 4) throw std::invalid_argument("a request is [id, op, site, payload]");
    const std::string& op = wire::text(items[1], "the operation");
    const std::string& site = wire::text(items[2], "the site");
    const json& payload = items[3];
    if (op == "ingest") {
      result = ingest(site, request, payload);
    } else if (op == "attach" || op == "want") {
      // Decoded before the store is asked for, so a malformed key list throws without touching the
      // site.
      auto keys = decodeKeys(payload);
      stores_.forSite(site).want(std::move(keys));
    } else if (op == "place") {
      if (!payload.is_array() || payload.size() != 2) throw std::invalid_argument("a place payload is [lat, lon]");
      const SitePosition at{wire::real(payload[0], "the latitude"), wire::real(payload[1], "the longitude")};
      // Written as a negated "in range" test so that NaN is refused too: each comparison with NaN
      // is false, which a plain "> 90" test would let pass.
      if (!(std::abs(at.lat) <= 90 && std::abs(at.lon) <= 180)) throw std::invalid_argument("a site off the globe");
      sitePositions_[site] = at;
    } else if (op == "detach") {
      stores_.forget(site);
      shear_.erase(site);
      sitePositions_.erase(site);
    } else if (op == "render") {
      if (auto r = render(site, payload, reply)) result = std::move(*r);
    } else if (op == "expire") {
      const auto maxAge = wire::integer(payload, "the age limit");
      if (SweepStore* store = stores_.find(site)) store->expire(std::chrono::milliseconds(maxAge), now_());
    } else if (op == "clear") {
      // Unlike detach, this leaves the site's position and its rotation search in place.
      stores_.clearSite(site);
    } else if (op == "probe") {
      result = probe(site, payload);
    }
  } catch (const std::exception& e) {
    tk::log::debug("Level II worker: request {} answered with nothing: {}", id.dump(), e.what());
    result = nullptr;
    // Render may have attached its pixels before something threw, and a null result must not
    // travel with a buffer that nothing refers to.
    reply.buffers.clear();
  }
  reply.items = json::array({id, std::move(result)});
  return reply;
}

// Catches its own failures instead of leaving them to handle(), so the caller gets the error text
// together with the site's present state and not a bare null.
json DecodeWorker::ingest(const std::string& site, WorkerMessage& request, const json& payload) {
  try {
    if (!payload.is_array() || payload.size() < 3 || payload.size() > 4) {
      throw std::invalid_argument("an ingest payload is [bytes, sequence, merge, coupletSearch]");
    }
    // A three-item payload has the search on; the fourth item is needed only to say otherwise.
    const bool coupletSearch = payload.size() == 3 || wire::boolean(payload[3], "coupletSearch");
    ShearStore* shear = nullptr;
    if (!coupletSearch) {
      // Turning the search off discards what it had found, so the reply shows no couplets and
      // revision 0, and turning it on later starts from a new store.
      shear_.erase(site);
    } else {
      auto& slot = shear_[site];
      if (!slot) slot = std::make_unique<ShearStore>(site);
      shear = slot.get();
    }
    std::optional<TransferBuffer> bytes = request.take(payload[0]);
    if (!bytes) throw std::invalid_argument("the ingest payload carries no chunk bytes");
    std::optional<int> sequence;
    if (!payload[1].is_null()) sequence = int(wire::integer(payload[1], "the sequence"));
    const bool merge = wire::boolean(payload[2], "merge");

    SweepStore& store = stores_.forSite(site);
    // The inflate buffer goes round: spare_ into the inflated chunk, on into the decoded body, and
    // back through reclaimBytes below. A throw in between skips the return, and the next chunk
    // goes without the reuse.
    InflatedChunk inflated = inflateChunk(bytes->bytes(), std::move(spare_));
    bytes.reset();
    std::set<std::string> moments = store.moments();
    // Must be read before VEL is inserted for the search, or it would be true for every searched
    // site.
    const bool storeWantsVel = moments.count("VEL") > 0;
    if (shear) moments.insert("VEL");
    const std::vector<std::string> wanted(moments.begin(), moments.end());
    const auto known = sitePositions_.find(site);
    DecodedChunk body = decodeBody(std::move(inflated), wanted,
                                   known == sitePositions_.end() ? std::nullopt : std::optional(known->second));
    std::set<SweepKey> touched;
    // If the store wants only REF and the search is on, REF and VEL are both decoded; the store
    // then gets the withoutMoment result, while the search below reads the whole body. In the
    // other cases the store takes the body as it is.
    if (storeWantsVel || !shear) {
      touched = stores_.ingest(site, body, merge, body.vcp, sequence);
    } else {
      touched = stores_.ingest(site, withoutMoment(body), merge, body.vcp, sequence);
    }
    // Follows the store's ingest so that the volume time passed here is read after the store has
    // taken this chunk.
    if (shear) shear->ingest(body, store.volumeTime());
    const int radials = int(body.radials.size());
    const bool ended = body.ended;
    spare_ = reclaimBytes(body);
    return ingestReply(site, touched, radials, ended, std::nullopt, true);
  } catch (const std::exception& e) {
    return ingestReply(site, {}, 0, false, std::string(e.what()), false);
  }
}

// Fills the same fields on success and on failure, so the host can read a reply without first
// looking at the error.
json DecodeWorker::ingestReply(const std::string& site, const std::set<SweepKey>& touched, int radials, bool ended,
                               std::optional<std::string> error, bool searched) {
  const ShearStore* shear = nullptr;
  if (auto it = shear_.find(site); it != shear_.end()) shear = it->second.get();
  json couplets = json::array();
  if (shear) {
    for (const auto& v : shear->volumes()) couplets.push_back(v.encode());
  }
  // Empty defaults for a site with no store or tracker, as after a failed first ingest. They must
  // outlive the pointers set to them below.
  const SweepStore empty(site);
  const VolumeTracker noTracker;
  const SweepStore* store = stores_.find(site);
  const VolumeTracker* tracker = stores_.findTracker(site);
  if (!store) store = &empty;
  if (!tracker) tracker = &noTracker;
  json reply = json::object();
  reply["couplets"] = std::move(couplets);
  reply["coupletRevision"] = shear ? shear->revision() : 0;
  // A failed ingest passes searched as false and so reports 0 here, not the figures left from an
  // earlier chunk.
  reply["shearMicros"] = shear && searched ? shear->searchMicros() : std::int64_t(0);
  reply["shearSearched"] = shear && searched ? shear->searched() : 0;
  reply["shearBytes"] = shear ? std::int64_t(shear->retainedBytes()) : std::int64_t(0);
  reply["site"] = site;
  reply["touched"] = encodeKeys(touched);
  reply["radials"] = radials;
  reply["ended"] = ended;
  reply["volume"] = store->volumeId() ? json(*store->volumeId()) : json(nullptr);
  reply["tilts"] = store->tilts();
  reply["available"] = encodeCuts(store->availableCuts());
  reply["retained"] = std::int64_t(store->retainedBytes());
  reply["status"] = encodeVolumeStatus(tracker->assess(*store, now_()));
  reply["error"] = error ? json(*error) : json(nullptr);
  return reply;
}

// The payload is [key, size, declutter, bounds, window, codes], the last four optional by
// position. Malformed items throw; a sweep that is not held, or a raster that cannot be made,
// returns none.
std::optional<json> DecodeWorker::render(const std::string& site, const json& payload, WorkerMessage& reply) {
  if (!payload.is_array() || payload.size() < 2) throw std::invalid_argument("a render payload has a key and a size");
  const SweepKey key = decodeKey(payload[0]);
  const std::int64_t size = wire::integer(payload[1], "the size");
  // Also makes the later int(size) lossless: 1 and 4096 pass, 0 and 4097 throw.
  if (size < 1 || size > kMaxRasterSide) throw std::invalid_argument("the size is out of range");
  std::optional<Declutter> declutter;
  if (payload.size() > 2) declutter = Declutter::decode(payload[2]);
  std::optional<SweepBox> bounds, window;
  if (payload.size() > 3) bounds = decodeOptionalBox(payload[3]);
  if (payload.size() > 4) window = decodeOptionalBox(payload[4]);
  const bool codes = payload.size() > 5 && !payload[5].is_null() && wire::boolean(payload[5], "codes");

  SweepStore* store = stores_.find(site);
  const RadarSweep* sweep = store ? store->sweep(key) : nullptr;
  if (!sweep) return std::nullopt;
  // What a picture reads is what the store's budget keeps longest; the product is the one on screen.
  store->use(key, true);
  std::map<std::string, const RadarSweep*> masks;
  if (declutter) {
    for (const auto& moment : declutter->maskMoments()) {
      SweepKey maskKey{key.cut, moment};
      const RadarSweep* mask = store->sweep(maskKey);
      if (!mask) {
        // The masking moment may be held under another cut than the picture's. With no sibling the
        // cut becomes -1, and a lookup that finds nothing just leaves this mask out.
        maskKey.cut = siblingCut(*store, key.cut, moment).value_or(-1);
        mask = store->sweep(maskKey);
      }
      if (mask) {
        masks[moment] = mask;
        store->use(maskKey, false);
      }
    }
  }
  std::optional<SweepRaster> raster = rasteriseSweep(*sweep, codes, window, declutter, masks, int(size), bounds);
  if (!raster) return std::nullopt;
  json out = json::object();
  // The pixels move into the reply's buffers, and the JSON holds only what attach returns for
  // them.
  out["pixels"] = codes ? reply.attach(TransferBuffer(std::move(raster->codeData)))
                        : reply.attach(TransferBuffer(std::move(raster->colors)));
  out["width"] = raster->width;
  out["height"] = raster->height;
  out["north"] = raster->north;
  out["south"] = raster->south;
  out["west"] = raster->west;
  out["east"] = raster->east;
  out["moment"] = raster->moment;
  out["elevation"] = raster->elevation;
  out["site"] = raster->site;
  out["filled"] = raster->filled;
  out["newest"] = optionalMillis(raster->newest);
  out["codes"] = codes;
  out["scale"] = raster->scale;
  out["offset"] = raster->offset;
  out["bits"] = raster->bits;
  out["lat"] = raster->lat;
  out["lon"] = raster->lon;
  out["beam"] = raster->beam ? json::array({floatList(raster->beam->heights), floatList(raster->beam->widths),
                                            raster->beam->scale})
                             : json(nullptr);
  return out;
}

json DecodeWorker::probe(const std::string& site, const json& payload) const {
  if (!payload.is_array() || payload.size() != 3) throw std::invalid_argument("a probe payload is [key, lat, lon]");
  const SweepKey key = decodeKey(payload[0]);
  const double lat = wire::real(payload[1], "the latitude");
  const double lon = wire::real(payload[2], "the longitude");
  const SweepStore* store = stores_.find(site);
  const RadarSweep* sweep = store ? store->sweep(key) : nullptr;
  if (!sweep) return nullptr;
  const auto hit = gateAtPoint(*sweep, lat, lon);
  // Checked before code() is called with these indexes, so a point outside the sweep's bins or
  // gates answers null.
  if (!hit || hit->bin < 0 || hit->bin >= RadarSweep::kSlots || hit->gate < 0 || hit->gate >= sweep->gates) {
    return nullptr;
  }
  const unsigned code = sweep->code(hit->bin, hit->gate);
  if (code < 2 || sweep->scale == 0) return nullptr;
  const auto position = gatePosition(*sweep, hit->bin, hit->gate);
  if (!position) return nullptr;
  const MomentPalette* palette = MomentPalette::forMoment(sweep->moment);
  json out = json::object();
  out["value"] = sweep->value(code);
  out["moment"] = sweep->moment;
  out["unit"] = palette ? std::string(palette->unit) : std::string();
  out["lat"] = position->latitude;
  out["lon"] = position->longitude;
  out["height"] = position->heightMeters;
  // Gate 0 lies at firstGate itself: with firstGate 2000 and a spacing of 250, gate 4 gives 3000.
  out["range"] = double(sweep->firstGate) + double(hit->gate) * sweep->gateSpacing;
  // Bins are half a degree wide and the centre is reported: bin 0 gives 0.25, bin 180 gives 90.25.
  out["azimuth"] = (hit->bin + 0.5) * 0.5;
  out["elevation"] = sweep->elevation();
  out["at"] = optionalMillis(sweep->binTime(hit->bin));
  return out;
}

// closed_ is tested under the lock that guards the push, so nothing can be queued behind a close.
// Notifying after the unlock spares the woken thread a wait for the mutex.
bool RequestPort::post(WorkerMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(message));
  }
  wake_.notify_one();
  return true;
}

void RequestPort::shutdown(WorkerMessage message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.clear();
    queue_.push_back(std::move(message));
    closed_ = true;
  }
  wake_.notify_one();
}

// The predicate covers spurious wakeups and messages posted before the wait. The queue is tested,
// not closed_, so the message left by shutdown() is still handed out after closing.
std::optional<WorkerMessage> RequestPort::take() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  WorkerMessage m = std::move(queue_.front());
  queue_.pop_front();
  return m;
}

bool RequestPort::empty() {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

void RequestPort::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  wake_.notify_all();
}

void runDecodeWorker(WorkerBoot boot) {
  // Linux allows 16 bytes for a thread name with its terminator; a longer one is refused outright,
  // so it is cut to 15.
  pthread_setname_np(pthread_self(), boot.name.substr(0, 15).c_str());
  DecodeWorker worker;
  boot.replies.post(WorkerOutput(boot.port));
  while (auto request = boot.port->take()) {
    if (isShutdownRequest(request->items)) break;
    // Sweeps dropped in a run of requests (a new pattern, a switched site, a backfill) hand their
    // buffers on to the sweeps the run makes; a quiet worker keeps only the resting allowance.
    setKeptSweepCodesAllowance(kKeptCodesBusy);
    std::optional<WorkerMessage> reply;
    try {
      reply = worker.handle(std::move(*request));
    } catch (...) {
      // handle() answers every failure itself; this only keeps a stray one from ending the process
    }
    if (reply) boot.replies.post(WorkerOutput(std::move(*reply)));
    if (boot.port->empty()) setKeptSweepCodesAllowance(kKeptCodesAtRest);
  }
  // A shutdown that came through post() leaves the port open; closing it makes later posts return
  // false instead of piling up unread.
  boot.port->close();
}

}  // namespace hv
