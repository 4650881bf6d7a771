// The radar console's Level II side: one watch per drawn radar (at most two), the sweeps each
// watch's feed is asked for, the tilt held across changing scan patterns, the shared decoding
// budget, the pictures each watch's worker draws and the mosaic of two radars.
#include <algorithm>
#include <cmath>

#include "app/data/endpoints/endpoints.h"
#include "app/data/level2/declutter.h"
#include "app/data/level2/gpu/level2_tier.h"
#include "app/data/level2/level2_feed_decoder.h"
#include "app/data/level2/level2_decode_host_pool.h"
#include "app/data/level2/level2_fetch.h"
#include "app/data/level2/level2_sites.h"
#include "app/data/level2/level2_watch.h"
#include "app/data/level2/level2_listing.h"
#include "app/data/level2/shear_store.h"
#include "app/data/level2/sweep_combine.h"
#include "app/state/radar/level2_view.h"
#include "app/state/radar/radar_console.h"
#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

// Identifies a product by moment and cut alone: moment "REF" on cut 3 gives "REF@3". Code that
// waits compares these keys to see whether the choice moved meanwhile.
std::string productKey(const Level2Product& p) { return p.moment + "@" + std::to_string(p.cut); }

// The tiny extra margin keeps a difference of exactly the tolerance from failing through
// floating-point rounding.
bool within(double a, double b) { return std::abs(a - b) <= RadarConsole::kTiltTolerance + 1e-9; }

// The cut whose elevation is nearest `elevation`, the earlier one on ties.
const RadarCut* nearestCut(const std::vector<RadarCut>& cuts, double elevation) {
  const RadarCut* best = nullptr;
  for (const auto& c : cuts) {
    if (!best || std::abs(c.shownAngle() - elevation) < std::abs(best->shownAngle() - elevation)) best = &c;
  }
  return best;
}

// Looks a cut up by its own number, not its position in the table; null when the table does not
// list it.
const RadarCut* cutAt(const std::vector<RadarCut>& cuts, int index) {
  for (const auto& c : cuts) {
    if (c.cut == index) return &c;
  }
  return nullptr;
}

// The console's declutter is fixed; its masks are what every wanted set carries.
const std::vector<std::string>& maskMoments() {
  static const std::vector<std::string> masks = Declutter::defaults().maskMoments();
  return masks;
}

}  // namespace

// ---- Choice: the least of it that Level II reads ----

std::vector<std::string> RadarConsole::level2SiteIds() const {
  std::vector<std::string> out;
  // The drawn radars: the chosen ones, or the one following the map. Before the catalog has
  // placed any, the chosen ones as they were chosen.
  const auto drawn = drawnSites();
  if (!drawn.empty()) {
    for (const auto& s : drawn) {
      // At most two radars are drawn, and the first ones in order win.
      if (out.size() == 2) break;
      out.push_back(s.id);
    }
    return out;
  }
  for (const auto& s : chosenSites_) {
    if (out.size() == 2) break;
    out.push_back(s);
  }
  return out;
}

Level2Sites& RadarConsole::level2Sites() {
  // Built on first use with the data address known then; a later useLevel2Service does not move
  // it.
  if (!level2Sites_) {
    level2Sites_ = std::make_shared<Level2Sites>(
        level2DataBase_.value_or(endpoints::address(endpoints::Service::level2)), clock_);
  }
  return *level2Sites_;
}

// Only stores the addresses. The site directory and chunk fetcher read them when they are first
// built, so this has to be called before Level II is used.
void RadarConsole::useLevel2Service(std::string dataBase, std::string brokerUrl, std::string trustFile) {
  level2DataBase_ = std::move(dataBase);
  level2BrokerUrl_ = std::move(brokerUrl);
  level2TrustFile_ = std::move(trustFile);
}

// The choice calls this whenever it moves to or from a Level II product or its sites change.
void RadarConsole::level2Sync() {
  // During setLevel2Product the site choice calls back into this; the flag holds it off, because
  // that method starts the watches itself and waits for them.
  if (disposed_ || choosingLevel2Sites_) return;
  if (level2Product_) {
    detach(startLevel2(), "level2 start");
  } else {
    stopLevel2();
  }
}

// ---- Product and tilt ----

tk::Task<void> RadarConsole::setLevel2Product(Level2Product product) {
  if (!level2SignedIn || disposed_) co_return;
  // Compared by key, so choosing the current moment and cut again restarts nothing and at most
  // turns the radar back on.
  if (!level2Product_ || productKey(*level2Product_) != productKey(product)) {
    // A shared flag that outlives the console. After each wait it is tested before any member,
    // `disposed_` included, because the console may be gone by then.
    const auto alive = alive_;
    level2Product_ = std::move(product);
    // The old hold belonged to the previous choice; holdLevel2Tilt takes a new one from the new
    // cut once it is listed.
    heldElevation_.reset();
    if (!radarOn_) {
      radarOn_ = true;
      saveLayers();
    }
    // The loop plays tile scans: it closes, and a replay it was showing ends with it.
    loopEngaged_ = false;
    loop_.setOpen(false);
    // Level II draws two radars at most, so of four chosen sites the first two stay.
    if (chosenSites_.size() > 2) chosenSites_.resize(2);
    // Following the map, the nearest radar is drawn; its watch starts below.
    choosingLevel2Sites_ = true;
    chooseSite();
    choosingLevel2Sites_ = false;
    auto starting = startLevel2();
    co_await starting;
    if (!*alive || disposed_) co_return;
    notifyListeners();
  } else if (!radarOn_) {
    toggleRadar();
  }
}

tk::Task<void> RadarConsole::setLevel2Tilt(int cut) {
  if (!level2Product_) co_return;
  const auto cuts = level2Cuts();
  const RadarCut* chosen = cutAt(cuts, cut);
  // A cut that is not usable for the current product is ignored and the hold stays as it was.
  if (!chosen) co_return;
  // The angle is held, not the number, since another scan pattern may number the same angle
  // differently. It is set before the move so that a second radar looks for the new angle.
  heldElevation_ = chosen->shownAngle();
  if (cut != level2Product_->cut) {
    auto moving = moveToCut(cut);
    co_await moving;
  }
}

Level2Availability RadarConsole::level2Access() const { return {true, level2SignedIn, true}; }

// The first watch leads: its table drives the tilt hold and its cut is the product's. Null when
// nothing is watched.
Level2Feed* RadarConsole::level2() const {
  return level2Watches_.empty() ? nullptr : level2Watches_.front()->feed.get();
}

std::vector<int> RadarConsole::level2Tilts() const {
  std::vector<int> out;
  for (const auto& c : level2Cuts()) out.push_back(c.cut);
  return out;
}

// Finds another cut at the same elevation in which `moment` has already been seen. With cuts 1 and
// 2 both at 0.5 degrees and the moment seen only in cut 1, asking for cut 2 returns 1. Moments
// that are merely expected do not count here.
std::optional<int> RadarConsole::siblingTilt(const std::vector<RadarCut>& table, int cut, const std::string& moment) {
  const RadarCut* own = cutAt(table, cut);
  if (!own) return std::nullopt;
  for (const auto& c : table) {
    if (c.cut == cut) continue;
    if (c.seenMoments.count(moment) && within(c.shownAngle(), own->shownAngle())) return c.cut;
  }
  return std::nullopt;
}

std::vector<RadarCut> RadarConsole::usableLevel2Cuts(const std::vector<RadarCut>& table,
                                                     const std::optional<Level2Product>& product) {
  auto base = baseCuts(table);
  // With no product there is no moment to filter by, so every base cut stands.
  if (!product || base.empty()) return base;
  // A decoder sees only the moments it was asked for, so a confirmed cut also counts what its
  // pattern promises: otherwise a cut would drop out until the feed has been asked for it.
  auto has = [](const RadarCut& c, const std::string& m) { return c.moments().count(m) || c.expectedMoments.count(m); };
  auto carries = [&](const RadarCut& c) { return has(c, product->moment); };
  auto ownMasks = [&](const RadarCut& c) {
    return std::all_of(maskMoments().begin(), maskMoments().end(), [&](const auto& m) { return has(c, m); });
  };
  // `bare` collects each cut that carries the moment, `full` those whose masks can be had too.
  std::vector<RadarCut> full, bare;
  for (const auto& c : base) {
    if (!carries(c)) continue;
    bare.push_back(c);
    // A split cut's Doppler half carries no dual-pol moments of its own: its masks come from the
    // surveillance half at the same elevation, which is fetched with it. It serves only where
    // no cut at that elevation carries the moment with masks of its own.
    if (ownMasks(c)) {
      full.push_back(c);
      continue;
    }
    // Each mask may come from the cut itself or from a sibling, so a mixture of the two is enough.
    const bool masked = std::all_of(maskMoments().begin(), maskMoments().end(), [&](const std::string& m) {
      return has(c, m) || siblingTilt(table, c.cut, m);
    });
    const bool duplicate = std::any_of(base.begin(), base.end(), [&](const RadarCut& d) {
      return d.cut != c.cut && carries(d) && ownMasks(d) && within(d.shownAngle(), c.shownAngle());
    });
    if (masked && !duplicate) full.push_back(c);
  }
  // Say cut 1 has only masks and cut 2 only the moment, both at 0.5 degrees with cut 1's masks
  // seen: cut 2 is kept. A further cut at 0.5 with both would displace it. If no cut has its
  // masks, the bare ones are offered so the moment stays available.
  return full.empty() ? bare : full;
}

std::vector<RadarCut> RadarConsole::level2CutsOf(const Level2Feed* feed) const {
  if (!feed) return {};
  return usableLevel2Cuts(feed->availableCuts(), level2Product_);
}

// The leading radar uses the product's cut. The other may run a different scan pattern, so it
// takes its own cut nearest the held angle: with 0.5 held and its cut 3 at 0.5, it draws cut 3
// whatever number the leader uses.
int RadarConsole::level2TiltFor(const Level2Watch& watch) const {
  if (!level2Product_) return watch.cut;
  if (!level2Watches_.empty() && level2Watches_.front().get() == &watch) return level2Product_->cut;
  const auto cuts = level2CutsOf(watch.feed.get());
  // Without a held angle or a table to search, the product's number is the only guide.
  if (!heldElevation_ || cuts.empty()) return level2Product_->cut;
  const RadarCut* nearest = nearestCut(cuts, *heldElevation_);
  // When nothing lies within tolerance the watch stays on its present cut instead of showing a
  // different elevation.
  return within(nearest->shownAngle(), *heldElevation_) ? nearest->cut : watch.cut;
}

// Lists the sweeps a feed must fetch: the moment, the masks at the same cut, and masks from
// sibling cuts. For cut 2 with sibling 1 and mask M that is the moment and M at 2, plus M at 1.
// Siblings appear as the table fills, so the set can grow between calls.
std::set<SweepKey> RadarConsole::level2Wanted(const Level2Product& product, const Level2Feed& feed, int cut) const {
  std::set<SweepKey> wanted{{cut, product.moment}};
  for (const auto& m : maskMoments()) wanted.insert({cut, m});
  for (const auto& m : maskMoments()) {
    if (auto s = siblingTilt(feed.availableCuts(), cut, m)) wanted.insert({*s, m});
  }
  return wanted;
}

// Returns the cut to move to, or nothing to stay put. `held` is also written: an empty one is
// filled from the product's cut.
std::optional<int> RadarConsole::level2HoldTarget(const std::vector<RadarCut>& usable, int productCut,
                                                  std::optional<double>& held, std::optional<double> tableElevation,
                                                  bool stillFilling) {
  if (usable.empty()) return std::nullopt;
  const RadarCut* current = cutAt(usable, productCut);
  if (!held && current) held = current->shownAngle();
  if (held) {
    const RadarCut* nearest = nearestCut(usable, *held);
    // The held angle is still on offer, perhaps under a new number: with 0.9 held on cut 3 and the
    // new pattern listing 0.9 as cut 5, the answer is 5.
    if (within(nearest->shownAngle(), *held)) {
      if (nearest->cut != productCut) return nearest->cut;
      return std::nullopt;
    }
  }
  // Nothing matches the angle, but the present cut still exists or the table is incomplete, so
  // moving now would be premature.
  if (current || stillFilling) return std::nullopt;
  // Last resort: the nearest cut to the held angle, else to the angle the table gives, else the
  // first usable one. `held` is not overwritten, so a later pattern that offers the angle again
  // brings the tilt back.
  const std::optional<double> reference = held ? held : tableElevation;
  return reference ? nearestCut(usable, *reference)->cut : usable.front().cut;
}

void RadarConsole::holdLevel2Tilt() {
  if (!level2Product_) return;
  std::optional<double> tableElevation;
  // Chunks may arrive before their volume's first one: until the table knows the scan pattern it
  // holds only the cuts met so far, and a cut it does not list yet is not gone.
  bool stillFilling = false;
  if (level2()) {
    const auto& table = level2()->availableCuts();
    // Looked up in the whole table, because the product's cut can be listed there and still not be
    // usable.
    const RadarCut* own = cutAt(table, level2Product_->cut);
    if (own) tableElevation = own->shownAngle();
    const bool patternKnown = std::any_of(table.begin(), table.end(), [](const RadarCut& c) { return c.elevation; });
    stillFilling = !patternKnown || (own && own->state == CutState::awaited);
  }
  // heldElevation_ is passed by reference, so this call may set it even when no move follows.
  if (auto target = level2HoldTarget(level2Cuts(), level2Product_->cut, heldElevation_, tableElevation, stillFilling)) {
    detach(moveToCut(*target), "level2 tilt hold");
  }
}

tk::Task<void> RadarConsole::moveToCut(int cut) {
  if (!level2Product_ || cut == level2Product_->cut) co_return;
  const auto alive = alive_;
  // Changed before the first wait, so a second request for the same cut returns at the guard
  // above.
  level2Product_ = level2Product_->withCut(cut);
  // Each move gets a number. A watch whose epoch differs still shows an earlier tilt.
  const int generation = ++cutGeneration_;
  for (const auto& w : level2Watches_) w->bounds.reset();
  // Without a box composeLevel2 returns at once, so no mosaic is built until a render for the new
  // tilt sets one.
  mosaicBox_.reset();
  auto starting = startLevel2();
  co_await starting;
  if (!*alive || disposed_) co_return;
  notifyListeners();
  // The old picture stays up for kCutHold to avoid a blank map while the new tilt loads. The
  // number handed over makes a timer from an earlier move do nothing.
  cutHoldTimer_ = clock_.after(kCutHold, [this, generation] { dropStaleCuts(generation); });
}

void RadarConsole::dropStaleCuts(int generation) {
  if (disposed_ || generation != cutGeneration_) return;
  bool cleared = false;
  for (const auto& w : level2Watches_) {
    if (w->epoch == cutGeneration_) continue;
    // Noted before clearing, so listeners are told only if a picture really went away.
    cleared = cleared || w->texture.texture() || w->raster;
    w->texture.clear();
    w->raster.reset();
  }
  if (!cleared) return;
  if (level2Watches_.size() >= 2) {
    // Combining only what is left: with no radar on the new tilt, that is no mosaic at all,
    // rather than the old tilt's one staying up.
    const bool anyLeft =
        std::any_of(level2Watches_.begin(), level2Watches_.end(), [](const auto& w) { return bool(w->raster); });
    if (anyLeft) {
      composeLevel2();
    } else {
      mosaicTextures_.clear();
    }
  }
  notifyListeners();
}

// ---- Watches ----

tk::Task<void> RadarConsole::startLevel2() {
  // Brings the watches in line with the wanted sites by keeping, retargeting, building or
  // disposing them, then waits until each has asked its feed. It can be called again at any time
  // while a product is chosen.
  if (!level2Product_ || disposed_) co_return;
  detach(refreshLevel2Sites(), "level2 site directory");
  std::vector<std::string> wanted;
  for (const auto& id : level2SiteIds()) {
    auto icao = level2Sites().icaoFor(id);
    // Sites without a known code are skipped, and two ids that resolve to the same radar get one
    // watch.
    if (icao && std::find(wanted.begin(), wanted.end(), *icao) == wanted.end()) wanted.push_back(*icao);
  }
  std::vector<std::shared_ptr<Level2Watch>> stale;
  for (const auto& w : level2Watches_) {
    if (std::find(wanted.begin(), wanted.end(), w->site) == wanted.end()) stale.push_back(w);
  }
  std::vector<std::shared_ptr<Level2Watch>> next, kept;
  for (const auto& site : wanted) {
    auto own = std::find_if(level2Watches_.begin(), level2Watches_.end(), [&](const auto& w) { return w->site == site; });
    if (own != level2Watches_.end()) {
      next.push_back(*own);
      kept.push_back(*own);
    } else if (!stale.empty()) {
      // A watch no longer needed is turned to the new site instead of being rebuilt. With A and B
      // watched and B and C wanted, B stays and A's watch becomes C. Its picture is cleared so A's
      // is not shown as C's.
      auto reused = stale.front();
      stale.erase(stale.begin());
      reused->site = site;
      reused->bounds.reset();
      reused->raster.reset();
      reused->texture.clear();
      next.push_back(std::move(reused));
    } else {
      next.push_back(buildLevel2Watch(site));
    }
  }
  // Only watches that found no new site are left here.
  for (const auto& w : stale) {
    w->raster.reset();
    w->dispose();
  }
  // Read before the list is replaced, to tell below whether the way of drawing changed.
  const bool wasMosaic = level2Watches_.size() >= 2;
  level2Watches_ = next;
  // Only one kind of picture is kept: a single radar has its own texture, two have rasters that
  // are combined into the mosaic.
  if (level2Watches_.size() < 2) {
    mosaicTextures_.clear();
    mosaicBox_.reset();
    for (const auto& w : level2Watches_) w->raster.reset();
  } else {
    for (const auto& w : level2Watches_) w->texture.clear();
  }
  shareLevel2CacheBudget();
  // A radar that already drew and now changes between its own picture and the mosaic draws again
  // at once rather than at its next chunk.
  if (wasMosaic != (level2Watches_.size() >= 2)) {
    for (const auto& w : kept) {
      w->bounds.reset();
      w->renderPending = true;
      detach(renderLevel2(w), "level2 render");
    }
  }
  if (level2Watches_.empty()) {
    // With no watch left the decoders are released; buildLevel2Feed makes a new pool when one is
    // next needed.
    if (decodePool_) decodePool_->dispose();
    decodePool_.reset();
    co_return;
  }
  // Every watch at once; this waits for the last of them.
  struct Join {
    std::size_t left = 0;
    tk::Completion done;
  };
  auto join = std::make_shared<Join>();
  // The full count is set before the first watch starts; counting up in the loop could reach zero
  // early if one finished at once.
  join->left = next.size();
  for (const auto& w : next) {
    // The coroutine takes everything as parameters, which live in its frame. Captures would belong
    // to the temporary lambda and be gone once this statement ends.
    [](RadarConsole* self, std::shared_ptr<Level2Watch> watch, Level2Product product,
       std::shared_ptr<Join> join) -> tk::Task<void> {
      auto watching = self->watchLevel2(std::move(watch), std::move(product));
      co_await watching;
      if (--join->left == 0) join->done.finish();
    }(this, w, *level2Product_, join).detach("level2 watch");
  }
  auto waiting = join->done.wait();
  co_await waiting;
}

// Drops watches, pictures and decoders but keeps the fetcher, listing client and site directory
// for the next start.
void RadarConsole::stopLevel2() {
  for (const auto& w : level2Watches_) {
    w->raster.reset();
    w->dispose();
  }
  level2Watches_.clear();
  mosaicTextures_.clear();
  mosaicPixels_.reset();
  mosaicBox_.reset();
  if (decodePool_) decodePool_->dispose();
  decodePool_.reset();
}

void RadarConsole::pauseLevel2() {
  for (const auto& w : level2Watches_) w->feed->pause();
}

void RadarConsole::resumeLevel2() {
  for (const auto& w : level2Watches_) w->feed->resume();
}

// The final stop: besides the watches it ends the timer and the storm subscription, both of which
// call back into this object, and closes the fetcher.
void RadarConsole::disposeLevel2() {
  stopLevel2();
  cutHoldTimer_.reset();
  level2StormSub_.reset();
  mosaicTextures_.dispose();
  if (chunkFetcher_) chunkFetcher_->close();
}

void RadarConsole::level2LoginChanged() {
  for (const auto& w : level2Watches_) w->feed->loginChanged();
  // Signed out, Level II cannot be had: its feeds would only ask and be refused. The map goes
  // back to the tile product, and the radar section says why Level II is not offered.
  if (!level2SignedIn && level2Product_ && !disposed_) setProduct(product_);
}

tk::Task<void> RadarConsole::refreshLevel2Sites() {
  const auto alive = alive_;
  auto loading = level2Sites().load();
  const bool changed = co_await loading;
  if (!*alive || disposed_ || !changed || !level2Product_) co_return;
  // A radar that stopped or started sending may change which one is followed; the watches
  // follow the drawn sites only when they change.
  followSite();
}

std::shared_ptr<Level2Watch> RadarConsole::buildLevel2Watch(const std::string& site) {
  // Subscribed once, with the first watch, and shared by later ones through syncCoupletSearch.
  if (!level2StormSub_) level2StormSub_.emplace(storms_.changes().listen([this] { syncCoupletSearch(); }));
  auto feed = buildLevel2Feed();
  feed->setCoupletSearch(storms_.enabled());
  // A feed built during a pause must start paused, since pauseLevel2 only reached the feeds that
  // existed then.
  if (paused_) feed->pause();
  auto watch = std::make_shared<Level2Watch>(feed, site, level2Product_ ? level2Product_->cut : 1);
  // The watch holds this callback, so a strong pointer inside it would keep the watch alive
  // forever.
  std::weak_ptr<Level2Watch> weak = watch;
  watch->setOnChanged([this, weak] {
    if (auto w = weak.lock()) onLevel2Changed(w);
  });
  return watch;
}

std::shared_ptr<Level2Feed> RadarConsole::buildLevel2Feed() {
  const std::string dataBase = level2DataBase_.value_or(endpoints::address(endpoints::Service::level2));
  // Fetcher, decoder pool and listing client are made once and shared by both radars' feeds.
  if (!chunkFetcher_) chunkFetcher_ = std::make_shared<Level2Fetcher>(dataBase, clock_);
  if (!decodePool_) decodePool_ = std::make_shared<Level2DecodeHostPool>();
  if (!level2ListingClient_) level2ListingClient_ = std::make_shared<tk::HttpClient>(level2ListingClientOptions(clock_));
  auto fetcher = chunkFetcher_;
  auto fetch = [fetcher](Level2Notice n) -> tk::Task<tk::Result<std::string>> {
    auto call = fetcher->call(std::move(n));
    co_return co_await call;
  };
  auto client = level2ListingClient_;
  tk::Clock* clock = &clock_;
  auto listing = [client, clock, dataBase](std::string site) -> tk::Task<tk::Result<std::vector<Level2Notice>>> {
    auto listed = listChunks(*client, *clock, dataBase, std::move(site));
    co_return co_await listed;
  };
  auto pool = decodePool_;
  // A radar's own position is checked against the catalog's entry for its site.
  auto known = [this, alive = alive_](const std::string& site) -> std::optional<SitePosition> {
    // May be asked after the console is gone, so the flag is tested before the catalog is touched.
    if (!*alive) return std::nullopt;
    for (const auto& s : catalog_.sites) {
      if (level2Sites().icaoFor(s.id) == site) return SitePosition{s.lat, s.lon};
    }
    return std::nullopt;
  };
  auto attach = [pool, known](std::string site, std::set<SweepKey> wanted)
      -> tk::Task<tk::Result<std::shared_ptr<Level2FeedDecoder>>> {
    auto attaching = decodePoolAttach(*pool, known)(std::move(site), std::move(wanted));
    co_return co_await attaching;
  };
  BrokerLinkOptions broker{level2BrokerUrl_.value_or(endpoints::address(endpoints::Service::broker)), dataBase,
                           &clock_, 0, level2TrustFile_};
  return std::make_shared<Level2Feed>(fetch, listing, attach, broker);
}

tk::Task<void> RadarConsole::watchLevel2(std::shared_ptr<Level2Watch> watch, Level2Product product) {
  if (watch->disposed()) co_return;
  // The order matters: the sweeps depend on the cut, and both are stored before the wait so that
  // onLevel2Changed compares against what was really asked for.
  watch->cut = level2TiltFor(*watch);
  watch->wanted = level2Wanted(product, *watch->feed, watch->cut);
  auto feed = watch->feed;
  auto watching = feed->watch(watch->site, watch->wanted);
  auto r = co_await watching;
  // A failed watch is only logged here; startLevel2 still counts it as done, so one radar cannot
  // hold up the other.
  if (!r) tk::log::debug("level2 watch of {}: {}", watch->site, r.error().message);
}

void RadarConsole::shareLevel2CacheBudget() {
  if (level2Watches_.empty()) return;
  // One radar gets the whole budget, two get half each. The return above keeps this from dividing
  // by zero.
  const long long share = kLevel2CacheBudget / static_cast<long long>(level2Watches_.size());
  for (const auto& w : level2Watches_) {
    if (w->feed->cacheBudget() != share) w->feed->setCacheBudget(share);
  }
}

void RadarConsole::onLevel2Changed(const std::shared_ptr<Level2Watch>& watch) {
  if (disposed_ || watch->disposed()) return;
  // The tilt is settled first, because the wanted sweeps below depend on it.
  holdLevel2Tilt();
  if (level2Product_) {
    const int cut = level2TiltFor(*watch);
    auto wanted = level2Wanted(*level2Product_, *watch->feed, cut);
    // The set changes when the tilt moves or a sibling cut shows up in the table; otherwise the
    // feed is not asked again.
    if (wanted != watch->wanted) {
      watch->cut = cut;
      // Stored before asking, so further changes arriving meanwhile do not repeat the request.
      watch->wanted = wanted;
      [](std::shared_ptr<Level2Feed> feed, std::string site, std::set<SweepKey> keys) -> tk::Task<void> {
        auto watching = feed->watch(site, std::move(keys));
        auto r = co_await watching;
        if (!r) tk::log::debug("level2 watch of {}: {}", site, r.error().message);
      }(watch->feed, watch->site, std::move(wanted))
                                                   .detach("level2 wanted sweeps");
    }
  }
  // Only sweeps with new data cause a drawing. The pending mark comes first, so a render already
  // under way picks it up.
  if (!watch->feed->takeDirty().empty()) {
    watch->renderPending = true;
    detach(renderLevel2(watch), "level2 render");
  }
  notifyListeners();
}

void RadarConsole::syncCoupletSearch() {
  const bool on = storms_.enabled();
  for (const auto& w : level2Watches_) {
    if (w->feed->coupletSearch() != on) w->feed->setCoupletSearch(on);
  }
}

std::vector<RadarCouplet> RadarConsole::level2Couplets() const {
  std::vector<RadarCouplet> out;
  if (!radarOn_ || !level2Product_) return out;
  std::optional<UtcInstant> at;
  // During a replay the couplets are those for the replayed moment; otherwise the time stays
  // empty.
  if (replayAt_) at = std::chrono::time_point_cast<std::chrono::milliseconds>(*replayAt_);
  for (const auto& w : level2Watches_) {
    if (auto volume = coupletVolumeAt(w->feed->couplets(), at)) {
      out.insert(out.end(), volume->couplets.begin(), volume->couplets.end());
    }
  }
  return out;
}

void RadarConsole::level2ScanTick() {
  if (!level2Product_) return;
  for (const auto& w : level2Watches_) {
    [](std::shared_ptr<Level2Feed> feed) -> tk::Task<void> {
      auto sweeping = feed->sweepStale();
      co_await sweeping;
    }(w->feed)
                 .detach("level2 stale sweeps");
  }
}

// ---- Pictures ----

bool RadarConsole::holdsWatch(const Level2Watch* watch) const {
  return std::any_of(level2Watches_.begin(), level2Watches_.end(), [&](const auto& w) { return w.get() == watch; });
}

tk::Task<void> RadarConsole::renderLevel2(std::shared_ptr<Level2Watch> watch) {
  // One render per watch at a time. A caller that finds one running has already set renderPending,
  // and the loop below goes round again for it.
  if (watch->rendering || !level2Product_ || !watch->feed->decoder()) co_return;
  const auto alive = alive_;
  watch->rendering = true;
  const std::string moment = level2Product_->moment;
  const std::string key = productKey(*level2Product_);
  try {
    do {
      // Cleared before the work begins, so a request made during the wait is not lost.
      watch->renderPending = false;
      const auto view = viewBounds_;
      const auto window = view ? level2Window(*view) : std::nullopt;
      const bool mosaic = level2Watches_.size() >= 2 && window;
      // Two radars can only be combined over a common window, so without one neither is drawn.
      if (level2Watches_.size() >= 2 && !window) break;
      auto decoder = watch->feed->decoder();
      if (!decoder) break;
      std::optional<SweepBox> viewBox;
      if (view) viewBox = sweepBoxOf(*view);
      // An explicit box is drawn exactly, so both radars of a mosaic share bounds and size; a
      // view box is padded by the worker itself.
      auto rendering = decoder->render({watch->cut, moment}, mosaic, mosaic ? window : std::nullopt,
                                       mosaic ? std::nullopt : viewBox);
      auto reply = co_await rendering;
      if (!*alive) break;
      if (!reply) {
        // A cancelled render is no sign of trouble with the drawing tier and is not reported to
        // it.
        if (reply.error().kind != tk::ErrorKind::Cancelled) Level2TierSession::instance().noteRenderFailure(reply.error().message);
        break;
      }
      // Product, tilt, site or the watch itself may have changed during the wait; a picture made
      // for the earlier state is thrown away.
      if (!*alive || disposed_ || !*reply || !level2Product_ || productKey(*level2Product_) != key || !holdsWatch(watch.get()) ||
          (*reply)->site != watch->site) {
        break;
      }
      SweepRaster& raster = **reply;
      // Codes are values still to be combined, so they go to the mosaic. Otherwise the raster is a
      // finished picture and goes straight to the watch's texture.
      if (raster.isCodes) {
        watch->raster = std::move(raster);
        mosaicBox_ = window;
        watch->texture.clear();
        composeLevel2();
      } else {
        watch->raster.reset();
        watch->texture.replaceWith(raster);
      }
      // Records the view that was asked for, not the one the map may have moved to since, so
      // level2CameraSettled can tell when a new picture is needed.
      watch->bounds = viewBox;
      // Marks the picture as belonging to the present tilt, which spares it in dropStaleCuts.
      watch->epoch = cutGeneration_;
      if (!disposed_) notifyListeners();
    } while (watch->renderPending);
  } catch (const std::exception& e) {
    // Caught here so that the line after it still runs; a `rendering` flag left set would block
    // this watch from drawing again.
    Level2TierSession::instance().noteRenderFailure(e.what());
  }
  watch->rendering = false;
}

void RadarConsole::composeLevel2() {
  // Telling listeners below can lead back here. The nested call leaves a note and the outer loop
  // composes once more.
  if (composing_) {
    composeAgain_ = true;
    return;
  }
  if (!level2Product_) return;
  composing_ = true;
  // Clears the flag on every way out, including the early returns in the loop.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{composing_};
  const std::string key = productKey(*level2Product_);
  do {
    composeAgain_ = false;
    if (!mosaicBox_) return;
    std::vector<SweepRaster> rasters;
    for (const auto& w : level2Watches_) {
      const auto& r = w->raster;
      // Only rasters drawn for exactly the current box can be laid over each other. After a pan
      // the first radar to redraw appears alone until the second has drawn the same box.
      if (r && r->north == mosaicBox_->north && r->south == mosaicBox_->south && r->west == mosaicBox_->west &&
          r->east == mosaicBox_->east) {
        rasters.push_back(*r);
      }
    }
    if (rasters.empty()) return;
    auto result = combineSweepRasters(rasters, mosaicPixels_, combineFor(level2Product_->measure()));
    // Fewer than two watches means single pictures are shown, and a late mosaic must not replace
    // them.
    if (!result || disposed_ || productKey(*level2Product_) != key || level2Watches_.size() < 2) return;
    mosaicTextures_.replaceWith(*result);
    if (!disposed_) notifyListeners();
  } while (composeAgain_);
}

void RadarConsole::level2CameraSettled() {
  if (!radarOn_ || !level2Product_) return;
  for (const auto& w : level2Watches_) {
    // A picture that still serves the view is kept, so small camera moves cost no render.
    if (!level2ViewNeedsImage(w->bounds, viewBounds_)) continue;
    w->renderPending = true;
    detach(renderLevel2(w), "level2 render");
  }
}

// Names the pictures to draw: one mosaic for two radars, else the single radar's texture under its
// site. The pointers are not owned by the caller and last only as long as the console and its
// watches do.
std::vector<std::pair<std::string, SweepTextureHolder*>> RadarConsole::level2Images() {
  std::vector<std::pair<std::string, SweepTextureHolder*>> out;
  if (!level2Product_) return out;
  if (level2Watches_.size() >= 2) {
    out.emplace_back("level2/mosaic", &mosaicTextures_);
  } else {
    for (const auto& w : level2Watches_) out.emplace_back("level2/" + w->site, &w->texture);
  }
  return out;
}

}  // namespace hv
