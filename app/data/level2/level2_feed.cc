/*
 * Keeps one radar site's decoder supplied with chunks from three sources: notices from the broker
 * link, a listing poll that stands in while the broker is down, and a backfill of chunks already
 * listed. Live notices go through offer, the queue and pump to run, while two backfill workers
 * share a plan. Both routes load bytes with fetchCached, ingest them and record the outcome in
 * apply. Code that touches members after a co_await first checks its own copy of alive_, then
 * whether the site or generation it started with still holds.
 */
#include "app/data/level2/level2_feed.h"

#include <algorithm>

#include "app/data/level2/level2_fetch.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {
using namespace std::chrono_literals;
constexpr auto kListPollEvery = 20s;
// With a poll every 20 s, a listed chunk stays recent for about 15 polls, which is why pollListing
// remembers what it has offered.
constexpr auto kPollRecent = 300s;
}  // namespace

// clock_ must be declared ahead of link_: members are initialised in declaration order, and
// link_'s initialiser moves broker away. The hooks capture this, so the feed must stay at one
// address.
Level2Feed::Level2Feed(Level2FetchFn fetch, Level2ListingFn listing, Level2Attach attach, BrokerLinkOptions broker)
    : fetch_(std::move(fetch)),
      listing_(std::move(listing)),
      attach_(std::move(attach)),
      clock_(broker.clock ? *broker.clock : tk::Clock::system()),
      link_(std::move(broker), BrokerLink::Hooks{
                                   [this](const Level2Notice& n) { offer(n); },
                                   [this] { state_ = FeedState::waiting; },
                                   [this] {
                                     // Only a connecting feed falls back to waiting here; one that
                                     // is already streaming keeps its state.
                                     if (state_ == FeedState::connecting) state_ = FeedState::waiting;
                                   },
                                   [this] { notify(); },
                               }) {}

// Suspended coroutines hold their own reference to the alive_ flag. Clearing it tells them on
// resumption that the members are gone.
Level2Feed::~Level2Feed() {
  dispose();
  *alive_ = false;
}

void Level2Feed::notify() {
  if (!disposed_) changed_.notify();
}

// A new site resets everything and attaches a fresh decoder. New keys on the same site keep the
// decoder and only repeat the backfill. The same site with the same keys does nothing.
tk::Task<tk::Result<void>> Level2Feed::watch(std::string siteIn, std::set<SweepKey> wanted) {
  auto site = normaliseLevel2Site(siteIn);
  if (!site) {
    tk::Error e;
    e.kind = tk::ErrorKind::Invalid;
    e.message = "not a Level II site";
    co_return e;
  }
  const auto alive = alive_;
  const bool keysChanged = wanted != wanted_;
  wanted_ = wanted;
  if (site != site_) {
    site_ = *site;
    couplets_.clear();
    // A reply without a revision reads as 0, so -1 differs from it and the new site's first
    // couplets are accepted.
    coupletRevision_ = -1;
    shearMicros_ = 0;
    shearSearched_ = 0;
    availableCuts_.clear();
    status_.reset();
    latest_.reset();
    queue_.clear();
    dirty_.clear();
    backfilled_ = 0;
    failure_.reset();
    cache_.clear();
    cacheBytes_ = 0;
    // Bumping the generation before the await makes work begun for the former site stale. If site
    // A attaches under generation 1 and a switch to B makes it 2, A's attach resumes, sees 1
    // against 2 and disposes the decoder it was given.
    const int generation = ++generation_;
    if (auto old = std::exchange(decoder_, nullptr)) old->dispose();
    auto attaching = attach_(*site, wanted);
    auto decoder = co_await attaching;
    if (!*alive || disposed_) {
      // Disposed while it attached: the decoder it was given goes with it.
      if (decoder) (*decoder)->dispose();
      co_return tk::Result<void>();
    }
    if (!decoder) co_return decoder.error();
    if (generation != generation_) {  // another switch overtook this one
      (*decoder)->dispose();
      co_return tk::Result<void>();
    }
    decoder_ = *decoder;
    state_ = FeedState::connecting;
    notify();
    // A feed paused during the attach keeps its decoder but does not follow yet; resume does that
    // later.
    if (!paused_) follow(generation);
    co_return tk::Result<void>();
  }
  if (keysChanged && decoder_) {
    auto decoder = decoder_;
    // Sent before the backfill starts, so the worker has the new keys by the time the chunks are
    // ingested again.
    auto want = decoder->want(wanted);
    auto kept = co_await want;
    if (!*alive || disposed_ || site_ != site) co_return tk::Result<void>();
    const int generation = ++generation_;
    backfilled_ = 0;
    failure_.reset();
    notify();
    // The backfill goes ahead either way: a decoder that is gone fails it, and says so there.
    if (!paused_) backfill(*site, generation).detach("level2 backfill");
    co_return kept;
  }
  co_return tk::Result<void>();
}

std::set<SweepKey> Level2Feed::takeDirty() { return std::exchange(dirty_, {}); }

// Switching off also resets the revision, so after switching on again the next reply's couplets
// are taken even if their revision was seen before.
void Level2Feed::setCoupletSearch(bool on) {
  if (on == coupletSearch_) return;
  coupletSearch_ = on;
  if (!on) {
    couplets_.clear();
    coupletRevision_ = -1;
  }
}

tk::Task<tk::Result<std::optional<SweepRaster>>> Level2FeedDecoder::render(SweepKey, bool, std::optional<SweepBox>,
                                                                           std::optional<SweepBox>) {
  tk::Error e;
  e.kind = tk::ErrorKind::Invalid;
  e.message = "this decoder draws no images";
  co_return e;
}

// A negative budget counts as 0. Lowering the budget evicts at once instead of at the next fetch.
void Level2Feed::setCacheBudget(long long bytes) {
  cacheBudget_ = std::max(0LL, bytes);
  evict();
}

tk::Task<void> Level2Feed::sweepStale() {
  if (!decoder_) co_return;
  // The local copy keeps the decoder alive across the await, even if a site change replaces
  // decoder_. No member is read afterwards, so no alive check is needed.
  auto decoder = decoder_;
  auto expire = decoder->expire();
  auto expired = co_await expire;
  if (!expired) tk::log::debug("level2 stale sweeps kept: {}", expired.error().message);
}

// Shared entry for broker notices and polled ones. Other sites' notices are dropped, and latest_
// moves only to a strictly later time, so late arrivals do not turn it back.
void Level2Feed::offer(const Level2Notice& notice) {
  if (disposed_ || paused_ || !site_ || notice.site != *site_) return;
  if (!latest_ || notice.time() > latest_->time()) latest_ = notice;
  queue_.push_back(notice);
  pump();
  notify();
}

// Shrinks an overfull queue in two steps: first everything older than the newest stamp goes, then
// the oldest chunks that are not starts. With a limit of 3 and stamps 7, 8, 8, 8, 8, the 7 goes
// first, then one non-start 8, and dropped_ grows by 2. A start is removed only when nothing but
// starts is left.
void Level2Feed::trim() {
  if (queue_.size() <= kQueueLimit) return;
  Level2Time newest = queue_.front().stamp;
  for (const auto& n : queue_) newest = std::max(newest, n.stamp);
  const auto before = queue_.size();
  std::erase_if(queue_, [&](const Level2Notice& n) { return n.stamp < newest; });
  dropped_ += static_cast<int>(before - queue_.size());
  while (queue_.size() > kQueueLimit) {
    auto it = std::find_if(queue_.begin(), queue_.end(), [](const Level2Notice& n) { return n.kind != ChunkKind::start; });
    queue_.erase(it == queue_.end() ? queue_.begin() : it);
    ++dropped_;
  }
}

void Level2Feed::pump() {
  if (paused_) return;
  trim();
  while (inFlight_ < kLiveInFlight && !queue_.empty()) {
    Level2Notice n = std::move(queue_.front());
    queue_.pop_front();
    // The notice is off the queue and counted before run begins, because run ends by calling pump
    // again.
    ++inFlight_;
    run(std::move(n)).detach("level2 chunk");
  }
}

// Every path that leaves the feed alive reaches the decrement at the end, failures included;
// otherwise a slot would be lost for good.
tk::Task<void> Level2Feed::run(Level2Notice notice) {
  const auto alive = alive_;
  auto got = fetchCached(notice);
  auto bytes = co_await got;
  if (!*alive) co_return;
  if (!bytes) {
    ++failures_;
  } else if (decoder_ && !disposed_ && site_ == notice.site) {
    auto decoder = decoder_;
    auto ingesting = decoder->ingest(std::move(*bytes), notice.sequence, false, coupletSearch_);
    auto result = co_await ingesting;
    if (!*alive) co_return;
    if (!result) {
      ++failures_;
    } else if (!disposed_ && site_ == notice.site && result->site == notice.site) {
      apply(*result);
    }
  }
  --inFlight_;
  if (!disposed_) pump();
  notify();
}

void Level2Feed::apply(const IngestResult& r) {
  // Comes before the error check, so search counters and couplets are taken even from a reply
  // whose chunk failed.
  takeCouplets(r);
  if (r.error) {
    ++failures_;
    return;
  }
  ++ingested_;
  dirty_.insert(r.touched.begin(), r.touched.end());
  availableCuts_ = r.available;
  status_ = r.status;
  state_ = FeedState::streaming;
}

void Level2Feed::takeCouplets(const IngestResult& r) {
  shearMicros_ += r.shearMicros;
  shearSearched_ += r.shearSearched;
  // The list is copied only when the revision changes. With the search off, the counters above
  // still add up but couplets are ignored.
  if (coupletSearch_ && r.coupletRevision != coupletRevision_) {
    coupletRevision_ = r.coupletRevision;
    couplets_ = r.couplets;
  }
}

// A hit returns a copy and does not move the entry, so eviction goes by age of storing, not by
// last use.
tk::Task<tk::Result<std::string>> Level2Feed::fetchCached(Level2Notice notice) {
  for (const auto& [url, body] : cache_)
    if (url == notice.url) co_return std::string(*body);
  const auto alive = alive_;
  auto fetching = fetch_(notice);
  auto r = co_await fetching;
  if (!r || !*alive || disposed_) co_return r;
  // A body larger than the whole budget is returned but not stored, as it would push out every
  // other entry and then itself.
  if (static_cast<long long>(r->size()) <= cacheBudget_) {
    // Two fetches of one URL can overlap, for example from run and a backfill worker. The earlier
    // entry is replaced and its size subtracted, so cacheBytes_ stays the sum of the stored
    // bodies.
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if (it->first == notice.url) {
        cacheBytes_ -= static_cast<long long>(it->second->size());
        cache_.erase(it);
        break;
      }
    }
    cache_.emplace_back(notice.url, std::make_shared<const std::string>(*r));
    cacheBytes_ += static_cast<long long>(r->size());
    evict();
  }
  co_return r;
}

// Removes the oldest entries first: bodies of 60, 30 and 40 bytes under a budget of 100 lose the
// 60 and leave 70.
void Level2Feed::evict() {
  while (cacheBytes_ > cacheBudget_ && !cache_.empty()) {
    cacheBytes_ -= static_cast<long long>(cache_.front().second->size());
    cache_.pop_front();
  }
}

namespace {

// The chunks of the listing's last volume, in listing order.
std::vector<Level2Notice> newestVolume(const std::vector<Level2Notice>& listing) {
  std::vector<Level2Notice> out;
  if (listing.empty()) return out;
  // The last entry's position decides, not the largest volume number.
  const int v = listing.back().volume;
  for (const auto& n : listing)
    if (n.volume == v) out.push_back(n);
  return out;
}

// The plan's last start goes first, as it carries its volume's coverage pattern; when the plan
// holds no end, the listing's last end goes second.
std::vector<Level2Notice> planFirst(const std::vector<Level2Notice>& plan, const std::vector<Level2Notice>& listing) {
  // For a plan of i4, i5, start, i1, i2 and a listing whose last end is e, the result is start, e,
  // i4, i5, i1, i2. A plan without a start is returned unchanged, with no end added.
  std::vector<Level2Notice> rest = plan;
  auto start = std::find_if(rest.rbegin(), rest.rend(), [](const Level2Notice& n) { return n.kind == ChunkKind::start; });
  if (start == rest.rend()) return rest;
  std::vector<Level2Notice> out{*start};
  // The start was copied out before this erase. Stepping the reverse iterator once before base()
  // gives the same element; base() alone would point one past it.
  rest.erase(std::next(start).base());
  const bool hasEnd = std::any_of(rest.begin(), rest.end(), [](const Level2Notice& n) { return n.kind == ChunkKind::end; });
  if (!hasEnd) {
    auto end = std::find_if(listing.rbegin(), listing.rend(), [](const Level2Notice& n) { return n.kind == ChunkKind::end; });
    if (end != listing.rend()) out.push_back(*end);
  }
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

// Uses the last volume alone if it has enough chunks, otherwise the whole listing, and keeps at
// most the final kBackfillChunks of that choice.
std::vector<Level2Notice> Level2Feed::backfillPlan(const std::vector<Level2Notice>& listing) {
  auto newest = newestVolume(listing);
  const auto& from = newest.size() < kNewestVolumeEnough ? listing : newest;
  std::vector<Level2Notice> plan(from.size() > kBackfillChunks ? from.end() - kBackfillChunks : from.begin(), from.end());
  return planFirst(plan, listing);
}

tk::Task<void> Level2Feed::backfill(std::string site, int generation) {
  const auto alive = alive_;
  ++backfills_;
  // Lowers backfills_ on every exit, early returns included. It holds a reference to a member, so
  // it must check alive before writing.
  struct Running {
    std::shared_ptr<bool> alive;
    int& count;
    ~Running() {
      if (*alive) --count;
    }
  } running{alive, backfills_};
  auto listing = listing_(site);
  auto listed = co_await listing;
  // The feed may be gone by now: its members can only be read once `alive` says it is not.
  if (!*alive || !current(generation)) co_return;
  if (!listed) {
    failure_ = describeLevel2Failure(listed.error());
    notify();
    co_return;
  }
  const auto& all = *listed;
  auto ordered = std::make_shared<std::vector<Level2Notice>>(backfillPlan(all));
  std::optional<int> newestNumber;
  if (!all.empty()) newestNumber = all.back().volume;
  backfilled_ = 0;
  failure_.reset();
  notify();
  // Both workers draw from this one position. Each advances it before its next await, so no chunk
  // is taken twice.
  auto position = std::make_shared<std::size_t>(0);
  auto a = backfillWorker(ordered, position, newestNumber, generation);
  auto b = backfillWorker(ordered, position, newestNumber, generation);
  // Both are started before either is awaited, so that two chunks can be in progress at a time.
  a.start();
  b.start();
  co_await a;
  co_await b;
}

tk::Task<void> Level2Feed::backfillWorker(std::shared_ptr<std::vector<Level2Notice>> plan,
                                          std::shared_ptr<std::size_t> position, std::optional<int> newestNumber,
                                          int generation) {
  const auto alive = alive_;
  while (current(generation) && *position < plan->size()) {
    const Level2Notice notice = (*plan)[(*position)++];
    auto got = fetchCached(notice);
    auto bytes = co_await got;
    if (!*alive) co_return;
    if (!bytes) {
      ++failures_;
      // Only the first failure is kept for display; later ones just add to the count.
      if (!failure_) failure_ = describeLevel2Failure(bytes.error());
    } else {
      if (!current(generation) || !decoder_) {
        ++backfilled_;
        notify();
        co_return;
      }
      auto decoder = decoder_;
      // Only chunks of the listing's last volume carry their sequence. If that volume is 412, its
      // chunk 7 is sent with 7, while a chunk of volume 411 is sent with none.
      const std::optional<int> sequence =
          newestNumber && notice.volume == *newestNumber ? std::optional<int>(notice.sequence) : std::nullopt;
      // Backfilled chunks are ingested with merge on, whereas run passes false for live ones.
      auto ingesting = decoder->ingest(std::move(*bytes), sequence, true, coupletSearch_);
      auto result = co_await ingesting;
      if (!*alive) co_return;
      if (!current(generation)) {
        ++backfilled_;
        notify();
        co_return;
      }
      if (!result) {
        ++failures_;
        if (!failure_) failure_ = describeLevel2Failure(result.error());
      } else {
        apply(*result);
      }
    }
    ++backfilled_;
    notify();
  }
}

// Needs site_ to be set. The link gets its site before connect is called.
void Level2Feed::follow(int generation) {
  backfill(*site_, generation).detach("level2 backfill");
  startListPoll();
  link_.setSite(*site_);
  link_.connect();
}

// Queued notices are discarded, but the decoder, the cache and the dirty sweeps stay for resume.
// Chunks already being fetched still finish and are applied.
void Level2Feed::pause() {
  if (paused_ || disposed_) return;
  paused_ = true;
  queue_.clear();
  listPoll_.cancel();
  // Without a site a dial under way stops at its next step instead of connecting.
  link_.setSite(std::nullopt);
  link_.disconnect();
}

void Level2Feed::resume() {
  if (!paused_ || disposed_) return;
  paused_ = false;
  // A watch still attaching its decoder follows the site itself once it has one.
  if (!site_ || !decoder_) return;
  // The new generation marks earlier backfills as stale before a fresh one starts; bodies still
  // cached are not fetched again.
  follow(++generation_);
}

void Level2Feed::startListPoll() {
  polled_.clear();
  listPoll_ = clock_.every(kListPollEvery, [this] { pollListing().detach("level2 listing poll"); });
}

tk::Task<void> Level2Feed::pollListing() {
  // polling_ keeps a listing slower than the 20 s interval from overlapping with the next poll.
  if (!site_ || brokerUp() || disposed_ || paused_ || polling_) co_return;
  polling_ = true;
  const auto alive = alive_;
  const int generation = generation_;
  const std::string site = *site_;
  auto listing = listing_(site);
  auto listed = co_await listing;
  if (!*alive) co_return;
  // Cleared before the early returns below; left set, it would block all later polls.
  polling_ = false;
  if (!listed || !current(generation) || brokerUp()) co_return;
  const auto cutoff = std::chrono::time_point_cast<std::chrono::milliseconds>(clock_.now()) - kPollRecent;
  // Entries are forgotten by the same cutoff that filters the listing, so polled_ stays small and
  // a forgotten chunk is too old to be offered again.
  std::erase_if(polled_, [&](const auto& entry) { return entry.second < cutoff; });
  for (const auto& n : *listed) {
    if (n.time() < cutoff) continue;
    if (polled_.emplace(n.url, n.time()).second) offer(n);
  }
}

void Level2Feed::dispose() {
  if (disposed_) return;
  // Set before anything is torn down, so notify stays silent if cancelling or disconnecting calls
  // back into the feed.
  disposed_ = true;
  queue_.clear();
  cache_.clear();
  cacheBytes_ = 0;
  listPoll_.cancel();
  link_.disconnect();
  if (auto d = std::exchange(decoder_, nullptr)) d->dispose();
}

}  // namespace hv
