/*
 * Gives the feed two kinds of site decoder. The first runs its work as thread pool jobs over one
 * shared SiteState, and a turn queue lets one request at a time reach that state. A request takes
 * the turn or waits for it, runs its job, then hands the turn to the longest waiting request. The
 * second kind forwards calls to a decoder from the decode host pool. Both attach functions give
 * out a decoder only after its attachment has succeeded, and otherwise return the error.
 */
#include "app/data/level2/level2_feed_decoder.h"

#include <coroutine>
#include <deque>

#include "app/data/level2/chunk.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/shear_store.h"
#include "app/data/level2/sweep_store.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

UtcInstant utcNow() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Touched only by the one job that holds the turn.
struct SiteState {
  // The site is declared before the shear store, so it is copied from s before s is moved away.
  explicit SiteState(std::string s) : site(s), shear(std::move(s)) {}
  std::string site;
  RadarStores stores;
  ShearStore shear;
};

// Decodes one chunk into the site's stores and reports what the site now holds. A failure is put
// in r.error instead of leaving the job, and the fields after the catch are filled either way, so
// a bad chunk still reports the cuts, status and couplets already there.
IngestResult ingestJob(SiteState& s, const std::string& bytes, std::optional<int> sequence, bool merge,
                       bool coupletSearch) {
  IngestResult r;
  r.site = s.site;
  SweepStore& store = s.stores.forSite(s.site);
  // These are running totals, so the result carries the difference: 12 searches before and 15
  // after report 3 for this chunk.
  const auto microsBefore = s.shear.searchMicros();
  const int searchedBefore = s.shear.searched();
  try {
    auto inflated = inflateChunk(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::set<std::string> moments = store.moments();
    // Must be read before VEL is added below, as it records whether the store itself asked for
    // velocity. If not, VEL is decoded for the couplet search alone and the store gets the chunk
    // with that moment taken out.
    const bool velocityWanted = moments.count("VEL") > 0;
    if (coupletSearch) moments.insert("VEL");
    const std::vector<std::string> wanted(moments.begin(), moments.end());
    const DecodedChunk chunk = decodeBody(std::move(inflated), wanted);
    r.touched = coupletSearch && !velocityWanted
                    ? s.stores.ingest(s.site, withoutMoment(chunk), merge, std::nullopt, sequence)
                    : s.stores.ingest(s.site, chunk, merge, std::nullopt, sequence);
    if (coupletSearch) s.shear.ingest(chunk, store.volumeTime());
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  r.available = store.availableCuts();
  r.status = s.stores.trackerFor(s.site).assess(store, utcNow());
  r.couplets = s.shear.volumes();
  r.coupletRevision = s.shear.revision();
  r.shearMicros = s.shear.searchMicros() - microsBefore;
  r.shearSearched = s.shear.searched() - searchedBefore;
  return r;
}

// Holds the queue and the site state by shared pointer, so a job still running keeps both after
// the decoder is gone. It leaves render to the base class.
class ThreadPoolDecoder final : public Level2FeedDecoder {
 public:
  ThreadPoolDecoder(tk::ThreadPool& pool, std::string site)
      : pool_(pool), queue_(std::make_shared<Queue>()), state_(std::make_shared<SiteState>(std::move(site))) {}
  ~ThreadPoolDecoder() override { dispose(); }

  tk::Task<tk::Result<IngestResult>> ingest(std::string bytes, std::optional<int> sequence, bool merge,
                                            bool coupletSearch) override {
    auto state = state_;
    auto data = std::make_shared<const std::string>(std::move(bytes));
    return serial<IngestResult>([state, data, sequence, merge, coupletSearch] {
      return ingestJob(*state, *data, sequence, merge, coupletSearch);
    });
  }

  tk::Task<tk::Result<void>> want(std::set<SweepKey> keys) override {
    auto state = state_;
    // The bool is only a filler that lets this go through serial; voided drops it and keeps the
    // error.
    auto task = serial<bool>([state, keys] {
      state->stores.forSite(state->site).want(keys);
      return true;
    });
    return voided(std::move(task));
  }

  tk::Task<tk::Result<void>> expire() override {
    auto state = state_;
    auto task = serial<bool>([state] {
      // Data is measured against a limit of 720000 ms, which is 12 minutes.
      state->stores.forSite(state->site).expire(720000ms, utcNow());
      return true;
    });
    return voided(std::move(task));
  }

  // Only refuses requests that start afterwards. Those already waiting still get their turn, and
  // nothing here waits for them.
  void dispose() override { queue_->closed = true; }

  tk::Task<tk::Result<void>> attach(std::set<SweepKey> keys) { return want(std::move(keys)); }

 private:
  // busy stays true from the first request taking the turn until release finds nobody waiting.
  // There is no lock, so requests and their resumption must stay on one thread.
  struct Queue {
    bool busy = false, closed = false;
    std::deque<std::coroutine_handle<>> waiting;
  };
  // Awaited to join the end of the queue. After a handover busy is already true, so setting it
  // again on resumption changes nothing.
  struct Turn {
    std::shared_ptr<Queue> q;
    bool await_ready() const { return !q->busy; }
    void await_suspend(std::coroutine_handle<> h) { q->waiting.push_back(h); }
    void await_resume() const { q->busy = true; }
  };
  // Passes the turn on in arrival order. With B and C waiting, B is taken out and posted; a
  // request D that arrives before B resumes finds busy set and queues behind C. Posting lets the
  // finished request go on to return its result without running B inside it.
  static void release(const std::shared_ptr<Queue>& q) {
    q->busy = false;
    if (q->waiting.empty()) return;
    auto h = q->waiting.front();
    q->waiting.pop_front();
    q->busy = true;  // handed over: nobody may slip in before it resumes
    tk::post([h] { h.resume(); });
  }

  // Runs one job under the turn. The queue and the pool are taken into locals before the first
  // wait, so the later steps read no member of the decoder.
  template <typename T>
  tk::Task<tk::Result<T>> serial(std::function<T()> job) {
    auto q = queue_;
    if (q->closed) co_return closedError();
    tk::ThreadPool& pool = pool_;
    if (q->busy) {
      Turn turn{q};  // named: see task.h on g++ 12 and temporaries in co_await
      co_await turn;
    } else {
      q->busy = true;
    }
    // Kept outside the try so that the turn is released before the result is returned. A
    // std::exception becomes an Invalid error here, because leaving early would keep busy set and
    // the site's later requests would wait for ever.
    std::optional<tk::Result<T>> out;
    try {
      auto running = pool.run(std::move(job));
      out.emplace(co_await running);
    } catch (const std::exception& e) {
      tk::Error err;
      err.kind = tk::ErrorKind::Invalid;
      err.message = e.what();
      out.emplace(err);
    }
    release(q);
    co_return std::move(*out);
  }

  static tk::Task<tk::Result<void>> voided(tk::Task<tk::Result<bool>> task) {
    auto r = co_await task;
    if (!r) co_return r.error();
    co_return tk::Result<void>();
  }

  static tk::Error closedError() {
    tk::Error e;
    e.kind = tk::ErrorKind::Cancelled;
    e.message = "decoder is closed";
    return e;
  }

  tk::ThreadPool& pool_;
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<SiteState> state_;
};

}  // namespace

// The wanted keys are sent as the decoder's first request, so they are in place before the feed
// can send a chunk.
Level2Attach threadPoolAttach(tk::ThreadPool& pool) {
  return [&pool](std::string site, std::set<SweepKey> wanted) -> tk::Task<tk::Result<std::shared_ptr<Level2FeedDecoder>>> {
    auto decoder = std::make_shared<ThreadPoolDecoder>(pool, std::move(site));
    auto attaching = decoder->attach(std::move(wanted));
    auto r = co_await attaching;
    if (!r) co_return r.error();
    co_return std::shared_ptr<Level2FeedDecoder>(decoder);
  };
}

namespace {

// Adapts a decode pool decoder, which it owns, to the feed's interface. Unlike the thread pool
// decoder it can pass on render.
class PoolFeedDecoder final : public Level2FeedDecoder {
 public:
  explicit PoolFeedDecoder(std::unique_ptr<Level2Decoder> decoder) : decoder_(std::move(decoder)) {}

  tk::Task<tk::Result<IngestResult>> ingest(std::string bytes, std::optional<int> sequence, bool merge,
                                            bool coupletSearch) override {
    // The decoder takes unsigned bytes, so the string is copied into a vector, which is then moved
    // on.
    std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
    return decoder_->ingest(std::move(buffer), sequence, merge, coupletSearch);
  }
  tk::Task<tk::Result<void>> want(std::set<SweepKey> keys) override { return decoder_->want(std::move(keys)); }
  tk::Task<tk::Result<void>> expire() override { return decoder_->expire(); }
  tk::Task<tk::Result<std::optional<SweepRaster>>> render(SweepKey key, bool codes, std::optional<SweepBox> window,
                                                          std::optional<SweepBox> bounds) override {
    return decoder_->render(std::move(key), codes, window, bounds);
  }
  void dispose() override { decoder_->dispose(); }

 private:
  std::unique_ptr<Level2Decoder> decoder_;
};

// A plain coroutine, not a lambda one: its frame holds the pool itself, where a lambda coroutine
// reads its captures through the closure, which a caller may have destroyed by the first resume.
tk::Task<tk::Result<std::shared_ptr<Level2FeedDecoder>>> attachThrough(Level2DecodeHostPool& pool, std::string site,
                                                                     std::set<SweepKey> wanted,
                                                                     std::optional<SitePosition> at) {
  auto attaching = pool.attach(std::move(site), std::move(wanted), at);
  auto r = co_await attaching;
  if (!r) co_return r.error();
  co_return std::shared_ptr<Level2FeedDecoder>(std::make_shared<PoolFeedDecoder>(std::move(*r)));
}

}  // namespace

Level2Attach decodePoolAttach(Level2DecodeHostPool& pool, SitePositionFn known) {
  return [&pool, known = std::move(known)](std::string site, std::set<SweepKey> wanted) {
    // Asked here and not in the coroutine, so it runs during the caller's own call and before site
    // is moved from. With no function given, the position stays empty.
    std::optional<SitePosition> at = known ? known(site) : std::nullopt;
    return attachThrough(pool, std::move(site), std::move(wanted), at);
  };
}

}  // namespace hv
