// Tile radar product and site choice: the chosen and drawn sites with their limits, following the
// map, the catalog and the scans of the primary site, and the radar sites pane's texts.
#include <algorithm>

#include "app/state/radar/radar_console.h"

namespace hv {
namespace {

// Twelve minutes. siteFreshness() compares against it and radarSitesNote() prints it as 720 / 60 =
// 12, so the text follows the limit.
constexpr std::chrono::seconds kLagAfter{720};

std::string plural(std::size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

// The network is judged before the directory, so a terminal radar gets its own answer even while
// the directory is missing or not loaded.
SiteFeed siteFreshness(const RadarSite& site, const Level2Sites* sites, tk::TimePoint now) {
  if (site.network == "TWDR") return {SiteFeedState::none, "Terminal radar: no Level II feed"};
  if (site.network != "NEXRAD") return {SiteFeedState::none, "Not carried on the Level II feed"};
  if (!sites || !sites->loaded()) return {SiteFeedState::unknown, "Feed status not available"};
  if (!sites->carries(site.id)) return {SiteFeedState::silent, "No chunks on the feed"};
  auto last = sites->lastChunk(site.id);
  auto newest = sites->newest();
  if (!last || !newest) return {SiteFeedState::feeding, "On the feed"};
  const auto age = radarAgeText(std::chrono::duration_cast<std::chrono::seconds>(now - *last));
  // Lag is measured against the directory's newest chunk and not against `now`, so a stall of the
  // whole feed does not turn every radar to lagging. With the newest chunk at 12:13 and this
  // site's at 12:00 the gap is 780 s, which is lagging; a gap of exactly 720 s still counts as
  // feeding. The age in the text does run from `now`.
  if (*newest - *last > kLagAfter) return {SiteFeedState::lagging, "Last chunk " + age};
  return {SiteFeedState::feeding, "Feeding, last chunk " + age};
}

// The loop takes its base back from the new client, so both ask the same address. Dropping the
// site directory makes siteFeed() answer unknown for NEXRAD sites until a directory has loaded
// again.
void RadarConsole::setRadarServices(std::string tilesBase, std::string level2Base) {
  catalogClient_ = RadarCatalogClient(tilesBase, clock_);
  loop_.setBase(catalogClient_.baseAddress());
  level2DataBase_ = std::move(level2Base);
  level2Sites_.reset();
}

int RadarConsole::siteLimit() const { return level2Product() ? kLevel2SiteLimit : kTileSiteLimit; }

// Under Level II the tile product stays held in product_, so the site choice must take its network
// from here and not from product_.
const RadarProduct& RadarConsole::choiceProduct() const {
  return level2Product() ? RadarProduct::level2() : product_;
}

// The product is cleared before the plain level2Sync() runs, so that call and the site choice
// after it already see a tile product in use. A change of sites leaves the product alone.
void RadarConsole::level2Sync(Level2Handover handover) {
  if (handover == Level2Handover::tileProductChosen) level2Product_.reset();
  level2Sync();
}

// The primary comes first, and without a primary the list is empty. sitesCode() builds on this
// order: KTLX with KINX beside it reads "KTLX+KINX".
std::vector<RadarSite> RadarConsole::drawnSites() const {
  std::vector<RadarSite> out;
  if (!primarySite_) return out;
  out.push_back(*primarySite_);
  out.insert(out.end(), companionSites_.begin(), companionSites_.end());
  return out;
}

std::string RadarConsole::sitesCode() const {
  std::string code;
  for (const RadarSite& s : drawnSites()) code += (code.empty() ? "" : "+") + s.id;
  return code.empty() ? "\u2013" : code;
}

bool RadarConsole::isDrawn(const std::string& id) const {
  auto drawn = drawnSites();
  return std::any_of(drawn.begin(), drawn.end(), [&](const RadarSite& s) { return sameSiteId(s.id, id); });
}

bool RadarConsole::isChosen(const std::string& id) const {
  return std::any_of(chosenSites_.begin(), chosenSites_.end(), [&](const std::string& c) { return sameSiteId(c, id); });
}

// Works out the primary and its companions from the chosen ids, or from the view when none of them
// can be used, and reports what changed in the drawn set. Level II is handed the new sites in
// here; the tile side is left to applySiteChange().
RadarConsole::SiteChange RadarConsole::chooseSite() {
  const bool level2 = static_cast<bool>(level2Product());
  const RadarProduct& product = choiceProduct();
  if (!level2 && !product.isSite()) return SiteChange::none;
  if (catalog_.sites.empty()) return SiteChange::none;
  const std::string oldPrimary = primarySite_ ? primarySite_->id : "";
  const std::string oldCode = sitesCode();
  const auto oldSkipped = skippedNearest_;

  std::vector<RadarSite> chosen;
  for (const std::string& id : chosenSites_) {
    const RadarSite* s = catalog_.site(id);
    // An id the catalog lacks or that belongs to another network is passed over but stays in
    // chosenSites_, so it counts again once a product of its network is in use.
    if (!s || s->network != product.network) continue;
    if (std::any_of(chosen.begin(), chosen.end(), [&](const RadarSite& c) { return sameSiteId(c.id, s->id); })) continue;
    chosen.push_back(*s);
  }
  std::optional<RadarSite> primary;
  if (chosen.empty()) {
    // Without a reported view there is nothing to follow, and the sites and the skipped radar stay
    // as they were.
    if (!viewCenter_) return SiteChange::none;
    // Level II asks for six candidates so that a silent radar can be passed over for one that is
    // sending. Tiles do without that check and need one.
    auto candidates = catalog_.nearest(product, level2 ? 6 : 1, viewCenter_->latitude, viewCenter_->longitude);
    skippedNearest_.reset();
    if (!candidates.empty()) {
      primary = candidates.front();
      if (level2) {
        Level2Sites& feed = level2Sites();
        auto sending = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const RadarSite& s) { return feed.sending(s.id); });
        if (sending != candidates.end()) primary = *sending;
        // If none of the six is sending, the first candidate stays primary and nothing counts as
        // skipped. Otherwise the radar passed over is kept, so that the screens can name it.
        if (!sameSiteId(primary->id, candidates.front().id)) skippedNearest_ = candidates.front();
      }
    }
  } else {
    primary = chosen.front();
    skippedNearest_.reset();
  }
  if (primary) {
    primarySite_ = primary;
    companionSites_.clear();
    // One less than the site limit, as the primary takes a place. With A, B and C chosen, tiles
    // draw A with B and C, while Level II draws A with B.
    const std::size_t companions = level2 ? 1 : 2;
    for (std::size_t i = 1; i < chosen.size() && companionSites_.size() < companions; ++i) {
      companionSites_.push_back(chosen[i]);
    }
    // The joined code covers both members and order. Going from A+B to A+C is a change of
    // companions; going from A+B to B, or from no site to A, is a change of primary.
    if (sitesCode() != oldCode) {
      if (level2) level2Sync(Level2Handover::sitesChanged);
      return !oldPrimary.empty() && sameSiteId(primary->id, oldPrimary) ? SiteChange::companions : SiteChange::primary;
    }
  }
  // The drawn sites are the same here, and followSite() stays quiet on `none`, so a change in the
  // skipped radar has to be announced from this place.
  if (skippedNearest_ != oldSkipped) notifyListeners();
  return SiteChange::none;
}

// Scans belong to the primary alone, so a change of companions just brings the loop up to date.
// For a new primary the old scans go first, or radarUrlOptions() would put the former radar's
// stamp on the new one's tiles.
void RadarConsole::applySiteChange(SiteChange change) {
  if (change == SiteChange::none || !product_.isSite()) return;
  if (change == SiteChange::primary) {
    scans_.clear();
    scansFetchedAt_.reset();
    detach(loadScans(true), "radar scans");
  }
  syncLoop();
}

// While a usable site is chosen, moving the map changes nothing, since chooseSite() looks at the
// view when it has no such choice.
void RadarConsole::followSite() {
  if (!radarOn_ || !(level2Product() || product_.isSite())) return;
  const SiteChange change = chooseSite();
  if (change == SiteChange::none) return;
  applySiteChange(change);
  notifyListeners();
}

void RadarConsole::setProduct(const RadarProduct& product) {
  if (product.slug == product_.slug && product.shape == product_.shape && !level2Product()) {
    if (!radarOn_) toggleRadar();
    return;
  }
  // Level II is left before product_ changes, so that chooseSite() below works with the tile
  // limits and the tile product's network.
  if (level2Product()) {
    skippedNearest_.reset();
    level2Sync(Level2Handover::tileProductChosen);
  }
  if (product.slug != product_.slug || product.shape != product_.shape) {
    product_ = product;
    if (!radarOn_) {
      radarOn_ = true;
      saveLayers();
    }
    scans_.clear();
    scansFetchedAt_.reset();
    if (product_.isSite()) {
      chooseSite();
      // From further out than zoom 7 the map is asked to move to the radar at zoom 7; from 7
      // inwards the camera is left where it is.
      if (primarySite_ && zoom_ < 7) pendingMove_ = PendingMove{{primarySite_->lat, primarySite_->lon}, 7};
      detach(loadScans(true), "radar scans");
    } else {
      // A product without sites draws no site, but chosenSites_ is kept, so the next site product
      // takes the choice up again.
      primarySite_.reset();
      companionSites_.clear();
    }
    syncLoop();
  }
  notifyListeners();
}

void RadarConsole::chooseRadarSite(const RadarSite& site, std::optional<RadarProduct> product) {
  chosenSites_ = {site.id};
  // Without a product the choice is just recorded: no site is picked and no listener is told here.
  if (!product) return;
  if (level2Product() || product->slug != product_.slug || product->shape != product_.shape || !radarOn_) {
    setProduct(*product);
  }
  // When setProduct() has already picked the site, this finds no change and does nothing more.
  // When the product stayed the same, the new site takes effect here.
  applySiteChange(chooseSite());
  notifyListeners();
}

// A drawn site passes even at the limit, so it can be removed, or pinned when it is drawn because
// the map follows it.
bool RadarConsole::canToggleSite(const std::string& id) const {
  return isDrawn(id) || static_cast<int>(drawnSites().size()) < siteLimit();
}

void RadarConsole::toggleSite(const std::string& id) {
  if (!canToggleSite(id)) return;
  if (isChosen(id)) {
    // Removing the last chosen id brings back following the view.
    std::erase_if(chosenSites_, [&](const std::string& c) { return sameSiteId(c, id); });
  } else {
    chosenSites_.push_back(id);
    const auto limit = static_cast<std::size_t>(siteLimit());
    // The list can outgrow the drawn set, because it also keeps ids of other networks. The oldest
    // go first: with a limit of 3 and four ids, the first is dropped.
    if (chosenSites_.size() > limit) chosenSites_.erase(chosenSites_.begin(), chosenSites_.end() - limit);
  }
  applySiteChange(chooseSite());
  notifyListeners();
}

bool RadarConsole::siteSelected(const RadarSite& site) const {
  return radarOn_ && (product_.isSite() || level2Product()) && primarySite_ && sameSiteId(site.id, primarySite_->id);
}

SiteFeed RadarConsole::siteFeed(const RadarSite& site) const {
  return siteFreshness(site, level2Sites_.get(), clock_.now());
}

void RadarConsole::radarSwitched() {
  if (radarOn_) {
    // The site is settled before the scans are asked for, as the view may have moved while the
    // radar was off. If that already started a load, scansLoading_ turns the second one away.
    followSite();
    if (product_.isSite()) detach(loadScans(true), "radar scans");
  }
  syncLoop();
}

void RadarConsole::radarSitesSwitched() {
  if (!radarSitesOn_) return;
  if (catalog_.sites.empty()) detach(loadCatalogNow(), "radar catalog");
  detach(refreshSiteListing(), "radar site listing");
}

// A site product has to ask for its scan times, and loadScans(false) skips the request within 60
// seconds of the last answer. Other products take their live scan from the clock, so bringing the
// loop up to date is enough.
void RadarConsole::radarScanTick() {
  if (product_.isSite()) detach(loadScans(false), "radar scans");
  else syncLoop();
  notifyListeners();
}

tk::Task<void> RadarConsole::refreshSiteListing() {
  const auto alive = alive_;
  auto pending = level2Sites().load();
  const bool changed = co_await pending;
  if (!*alive || disposed_) co_return;
  if (changed) notifyListeners();
}

tk::Task<void> RadarConsole::loadCatalogNow() {
  // Stamped before asking, so a slow answer is not asked for twice.
  catalogFetchedAt_ = clock_.now();
  const auto alive = alive_;
  // Ended with the console: the fetch reads its client after each answer.
  auto pending = catalogClient_.fetch(catalogToken_);
  auto fetched = co_await pending;
  // The shared flag is tested first because disposed_ is a member and must not be read once the
  // console is gone. A failed answer leaves the catalog in hand as it was.
  if (!*alive || disposed_ || !fetched) co_return;
  catalog_ = std::move(*fetched);
  // The same slug of the same shape first: a mosaic and a site product may share a slug.
  const RadarProduct* same = nullptr;
  for (const RadarProduct& p : catalog_.products) {
    if (p.slug == product_.slug && (!same || (p.shape == product_.shape && same->shape != product_.shape))) same = &p;
  }
  if (same) {
    product_ = *same;
  } else {
    // The product in use is no longer listed, so the first one listed replaces it, and the sites
    // and scans that belonged to the old one go.
    product_ = catalog_.products.front();
    primarySite_.reset();
    companionSites_.clear();
    scans_.clear();
    scansFetchedAt_.reset();
  }
  if (product_.isSite()) {
    // Sites chosen or followed before the catalog knew any site take effect here.
    applySiteChange(chooseSite());
    // Scans of the same radar asked within the last minute (a resume asks them itself) stand.
    detach(loadScans(false), "radar scans");
  }
  syncLoop();
  notifyListeners();
}

// One load runs at a time. A forced load skips the age check but not the check for a load in
// flight.
tk::Task<void> RadarConsole::loadScans(bool force) {
  if (!product_.isSite() || !primarySite_ || scansLoading_) co_return;
  if (!force && scansFetchedAt_ && clock_.now() - *scansFetchedAt_ < kScansEvery) co_return;
  scansLoading_ = true;
  const auto alive = alive_;
  // The site and slug are copied because both members may change during the wait; the answer is
  // compared with these copies.
  const RadarSite site = *primarySite_;
  const std::string slug = product_.slug;
  auto pending = catalogClient_.fetchScans(site, slug, catalogToken_);
  auto answer = co_await pending;
  if (!*alive) co_return;
  // Cleared ahead of the checks below, since the repeat load they may start would otherwise be
  // turned away as already running.
  scansLoading_ = false;
  if (disposed_) co_return;
  if (!primarySite_ || !sameSiteId(primarySite_->id, site.id) || product_.slug != slug) {
    // The load the change asked for found this one in flight and was skipped: ask again now.
    detach(loadScans(true), "radar scans");
    co_return;
  }
  // An empty answer keeps the earlier scans and leaves their time unstamped, so a later tick may
  // ask again without waiting out a new minute.
  if (answer.empty()) co_return;
  scans_ = std::move(answer);
  scansFetchedAt_ = clock_.now();
  syncLoop();
  notifyListeners();
}

std::string RadarConsole::radarSitesNote() const {
  if (catalog_.sites.empty()) return "Loading the radar network.";
  std::size_t shown = 0;
  for (const RadarSite& s : catalog_.sites) shown += radarSiteShown(s, zoom_);
  const std::size_t hidden = catalog_.sites.size() - shown;
  std::string note = plural(shown, "radar") + " drawn";
  if (hidden > 0) note += ", " + std::to_string(hidden) + " terminal radars hidden until you zoom in";
  if (!level2Sites_ || !level2Sites_->loaded()) {
    return note + ". Live feed status could not be read yet; the radars are all still selectable.";
  }
  std::size_t feeding = 0, lagging = 0, silent = 0;
  for (const RadarSite& s : catalog_.sites) {
    switch (siteFeed(s).state) {
      case SiteFeedState::feeding: ++feeding; break;
      case SiteFeedState::lagging: ++lagging; break;
      case SiteFeedState::silent: ++silent; break;
      // Sites in state unknown or none are left out, so the three counts need not add up to the
      // catalog's size.
      default: break;
    }
  }
  return note + ". " + std::to_string(feeding) + " feeding Level II in the last " +
         std::to_string(kLagAfter.count() / 60) + " min, " + std::to_string(lagging) + " lagging, " +
         std::to_string(silent) + " with nothing on the feed.";
}

std::string RadarConsole::radarUrl() const {
  return radarTileUrl(product_, primarySite_ ? &*primarySite_ : nullptr);
}

// The parameter changes with the scan, so a new scan gives a new tile address. A site product has
// an empty "v" until its scans arrive.
tk::map::TileParams RadarConsole::radarUrlOptions() const {
  if (!product_.isSite()) return {{"s", std::to_string(catalog_.liveScan(clock_.now()))}};
  return {{"v", scans_.empty() ? std::string() : scans_.back().stamp}};
}

// Companions do not enter the key. A site product without a primary gives the slug with a bare
// slash.
std::string RadarConsole::radarLayerKey() const {
  if (!product_.isSite()) return product_.slug;
  return product_.slug + "/" + (primarySite_ ? primarySite_->id : "");
}

}  // namespace hv
