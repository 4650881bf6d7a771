// `level2-feed`: follows one site live through the application's own feed, with the addresses of
// HV_LEVEL2_BASE and HV_BROKER_URL, and prints a JSON line whenever what the feed shows changes.
#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/data/api/api.h"
#include "app/data/endpoints/endpoints.h"
#include "app/data/level2/level2_feed.h"
#include "app/data/level2/level2_feed_decoder.h"
#include "app/data/level2/level2_fetch.h"
#include "app/data/level2/level2_listing.h"
#include "toolkit/runtime/clock.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// The last return only answers for a value outside the four enumerators; each listed state returns
// from the switch.
const char* stateName(FeedState s) {
  switch (s) {
    case FeedState::off: return "off";
    case FeedState::connecting: return "connecting";
    case FeedState::waiting: return "waiting";
    case FeedState::streaming: return "streaming";
  }
  return "?";
}

// Empty optionals become null, apart from the site, which becomes an empty string. The ordered
// JSON type keeps the keys in insertion order, so equal states dump to equal text, which the
// duplicate check in runLevel2Feed relies on.
nlohmann::ordered_json describe(const Level2Feed& f) {
  nlohmann::ordered_json j;
  j["site"] = f.site().value_or("");
  j["state"] = stateName(f.state());
  j["broker"] = f.brokerUp();
  j["ingested"] = f.ingested();
  j["failures"] = f.failures();
  j["dropped"] = f.dropped();
  j["backfilled"] = f.backfilled();
  j["queued"] = f.queued();
  j["failure"] = f.failure() ? nlohmann::json(*f.failure()) : nlohmann::json(nullptr);
  j["latest"] = f.latest() ? nlohmann::json(f.latest()->toString()) : nlohmann::json(nullptr);
  j["status"] = f.status() ? nlohmann::json(f.status()->describe()) : nlohmann::json(nullptr);
  return j;
}

int runLevel2Feed(const std::vector<std::string>& args) {
  std::string token, site;
  int seconds = 30;
  // Options come as name and value pairs, so i steps by two and args[i + 1] exists inside the
  // loop.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--token") token = args[i + 1];
    else if (args[i] == "--site") site = args[i + 1];
    else if (args[i] == "--seconds") seconds = std::atoi(args[i + 1].c_str());
    else {
      std::fprintf(stderr, "unknown option %s\n", args[i].c_str());
      return 2;
    }
  }
  // atoi gives 0 for text that is not a number, so "--seconds abc" ends here as well.
  if (!normaliseLevel2Site(site) || seconds <= 0) {
    std::fprintf(stderr, "usage: inspect level2-feed --token T --site SITE --seconds N\n");
    return 2;
  }
  const std::string base = endpoints::address(endpoints::Service::level2);
  // The token is captured by copy, and the coroutine reads it through the closure, so a copy of
  // the closure has to live as long as a task made from it. An empty token is answered as none.
  auto tokenSource = [token]() -> tk::Task<std::optional<std::string>> {
    co_return token.empty() ? std::nullopt : std::optional<std::string>(token);
  };
  setLevel2TokenSource(tokenSource);
  setLevel2LoginSource(std::make_shared<Level2Credentials>(tokenSource, [](std::string t) -> tk::Task<std::optional<int>> {
    HvApi api;
    auto ask = api.accountId(t);
    auto id = co_await ask;
    // The range is checked before the cast to int: an id of 2147483648 gives none instead of a
    // wrapped number.
    if (!id || *id < 0 || *id > INT32_MAX) co_return std::nullopt;
    co_return static_cast<int>(*id);
  }));
  auto fetcher = std::make_shared<Level2Fetcher>(base);
  tk::HttpClient listingClient(level2ListingClientOptions(tk::Clock::system()));
  tk::ThreadPool pool(2);
  // The feed's callbacks use the fetcher, listingClient, base and pool, so these are declared
  // before it and destroyed after it.
  Level2Feed feed([fetcher](Level2Notice n) { return fetcher->call(std::move(n)); },
                  [&](std::string s) { return listChunks(listingClient, tk::Clock::system(), base, std::move(s)); },
                  threadPoolAttach(pool),
                  BrokerLinkOptions{endpoints::address(endpoints::Service::broker), base, nullptr, 0, ""});
  std::string last;
  // Skips a change that leaves the described state as it was, and flushes so that a reader on a
  // pipe gets each line at once.
  auto print = [&] {
    const std::string line = describe(feed).dump();
    if (line == last) return;
    last = line;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  auto changes = feed.changed().listen(print);
  bool watched = false;
  // The closure is a temporary that is gone once this statement ends, so the coroutine captures
  // nothing and takes what it needs as parameters, which live in its frame. The references name
  // locals of runLevel2Feed. A failed watch is only told on stderr; the exit code stays 0.
  [](Level2Feed& f, std::string s, bool& done) -> tk::Task<void> {
    auto w = f.watch(s, {{1, "REF"}, {2, "VEL"}});
    auto r = co_await w;
    if (!r) std::fprintf(stderr, "watch: %s\n", r.error().message.c_str());
    done = true;
  }(feed, site, watched).detach("level2-feed watch");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  tk::Timer deadline = tk::Clock::system().after(std::chrono::seconds(seconds), [loop] { g_main_loop_quit(loop); });
  // Blocks until the deadline timer quits the loop.
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  // The feed goes first because its callback calls the fetcher; the global sources are cleared
  // last.
  feed.dispose();
  fetcher->close();
  setLevel2LoginSource(nullptr);
  setLevel2TokenSource(nullptr);
  return 0;
}

const Registration kLevel2FeedCommand({"level2-feed", "--token T --site SITE --seconds N", runLevel2Feed});

}  // namespace
}  // namespace hv::inspect
