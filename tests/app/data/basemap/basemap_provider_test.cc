// The offline-first provider against a real HTTP server on 127.0.0.1 and a real cache folder.
#include "app/data/basemap/basemap_provider.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/data/diagnostics/error_reporting.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/scratch_dir.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using tk::vector::TileAnswer;

// Reads in binary mode so that the bytes compare exactly with what the server sends. A file that
// cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gives each test a fresh cache folder and an HTTP server whose first path part chooses the
// answer. libsoup serves requests from the main context of the thread that started listening, so
// answers need the loop to be pumped. `requests` counts the hits for each path, which is how the
// tests tell a download from a cache read.
class TileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    tile = slurp(fs::path(HV_TEST_DATA_DIR) / "vector-tiles/chicago/13-2102-3043.mvt");
    // `mkdtemp` writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/basemap-provider-XXXXXX";
    root = mkdtemp(tmpl);
    server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, "/", onRequest, this, nullptr);
    GError* err = nullptr;
    // Port 0 lets the system pick a free port, so test programs can run side by side; the port
    // chosen is read back from the server's URI below.
    ASSERT_TRUE(soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err));
    GSList* uris = soup_server_get_uris(server);
    base = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    // The caller owns both the list and the URIs in it, so both are released here.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  void TearDown() override {
    g_object_unref(server);
    fs::remove_all(root);
  }

  // /<mode>/z/x/y.mvt: "tile" answers the real tile, "html" a sign-in page, a number that status.
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    auto* t = static_cast<TileServer*>(self);
    ++t->requests[path];
    const std::string p = path;
    // For "/tile/13/2102/3043.mvt" the second slash is at 5, so `substr(1, 4)` gives "tile".
    const std::string mode = p.substr(1, p.find('/', 1) - 1);
    if (mode == "tile") {
      soup_server_message_set_status(msg, 200, nullptr);
      // libsoup copies the bytes because the string belongs to the fixture; the page below is a
      // literal that outlives every request and needs no copy.
      soup_server_message_set_response(msg, "application/x-protobuf", SOUP_MEMORY_COPY, t->tile.data(), t->tile.size());
    } else if (mode == "html") {
      const char* page = "<html><body>Please sign in to the hotel Wi-Fi</body></html>";
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_STATIC, page, strlen(page));
    } else {
      // Here the mode must be a number, such as "503"; `stoi` throws on other text.
      soup_server_message_set_status(msg, std::stoi(mode), nullptr);
    }
  }

  // The mode goes into the template and the placeholders are left for the provider to fill. As the
  // cache folder is named after the template, each mode has a folder of its own under `root`, and
  // a tile cached in one mode cannot answer for another.
  std::shared_ptr<OfflineFirstTileProvider> provider(const std::string& mode) {
    const std::string tmpl = base + "/" + mode + "/{z}/{x}/{y}.mvt";
    auto store = std::make_shared<BasemapStore>(tmpl, [this](std::string&) { return std::optional<fs::path>(root); });
    return std::make_shared<OfflineFirstTileProvider>(store, tmpl, tk::map::makeSoupFetch("halvane-test"));
  }
  template <typename F>
  static void spinUntil(F done) {
    // The answers come from a real server on another thread: the limit only bounds a failure.
    EXPECT_TRUE(testing::pumpUntil(done, std::chrono::seconds(60)));
  }
  // Sums over all paths, so 0 means that no request of any kind arrived.
  int total() const {
    int n = 0;
    for (auto& [k, v] : requests) n += v;
    return n;
  }

  std::string tile;
  fs::path root;
  SoupServer* server = nullptr;
  std::string base;
  std::map<std::string, int> requests;
};

TEST_F(TileServer, ConcurrentRequestsShareOneDownloadAndTheTileIsCached) {
  auto p = provider("tile");
  std::vector<TileAnswer> answers;
  p->provide({13, 2102, 3043}, [&](TileAnswer a) { answers.push_back(a); });
  // Asked before the loop has turned, so the first download is still open and this request has to
  // join it. The server's count of 1 below proves that it did.
  p->provide({13, 2102, 3043}, [&](TileAnswer a) { answers.push_back(a); });
  spinUntil([&] { return answers.size() == 2; });
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& a : answers) {
    ASSERT_TRUE(a.bytes);
    EXPECT_EQ(*a.bytes, tile);
  }
  EXPECT_EQ(requests["/tile/13/2102/3043.mvt"], 1);
  // Both callbacks have run, so the entry that joined them must be gone, or a later request would
  // wait on a download that has ended.
  EXPECT_EQ(p->inFlight(), 0u);
  EXPECT_TRUE(p->store().hasNow(13, 2102, 3043));
  // Now from the disk, without the network; the disk is read off this thread, so the answer
  // comes once the loop turns.
  bool got = false;
  p->provide({13, 2102, 3043}, [&](TileAnswer a) { got = a.bytes && *a.bytes == tile; });
  EXPECT_FALSE(got);
  spinUntil([&] { return got; });
  EXPECT_EQ(p->inFlight(), 0u);
  // Still the single request from the shared download: the third answer caused no traffic.
  EXPECT_EQ(total(), 1);
}

TEST_F(TileServer, FailuresCarryStatusAndRetryVerdict) {
  struct Case {
    const char* mode;
    std::optional<int> status;
    bool retry;
  };
  // 503 and 408 are worth another try, while 404 and 500 are final. The sign-in page comes with
  // status 200 but is no tile, so it is a failure that keeps the 200 and is not retried.
  const Case cases[] = {{"404", 404, false}, {"503", 503, true}, {"408", 408, true}, {"500", 500, false},
                        {"html", 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto p = provider(c.mode);
    std::optional<TileAnswer> answer;
    p->provide({7, 36, 50}, [&](TileAnswer a) { answer = a; });
    spinUntil([&] { return answer.has_value(); });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->bytes);
    EXPECT_EQ(answer->failure.status, c.status);
    EXPECT_EQ(answer->failure.retry, c.retry);
    // The page did not fail by its HTTP status, so the status message does not apply to it.
    if (std::string(c.mode) != "html") {
      EXPECT_EQ(answer->failure.message,
                "Cannot retrieve tile: HTTP " + std::string(c.mode) + ": " + base + "/" + c.mode + "/7/36/50.mvt");
    }
    EXPECT_FALSE(p->store().hasNow(7, 36, 50));  // nothing but a real tile is ever stored
  }
}

TEST_F(TileServer, InvalidCoordinatesNeverTouchDiskOrNetwork) {
  auto p = provider("tile");
  // One case for each rule: zoom 14 is above the maximum of 13, zoom -1 is below 0, column 8 is
  // outside 0 to 7 at zoom 3, and row -1 is negative.
  for (tk::vector::TileId t : {tk::vector::TileId{14, 0, 0}, {-1, 0, 0}, {3, 8, 0}, {3, 0, -1}}) {
    std::optional<TileAnswer> answer;
    p->provide(t, [&](TileAnswer a) { answer = a; });
    // There is no pumping before this check, so the refusal has to arrive before `provide`
    // returns.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->failure.status, 400);
    EXPECT_FALSE(answer->failure.retry);
    EXPECT_EQ(answer->failure.message, "Invalid tile coordinates " + t.text());
  }
  EXPECT_EQ(total(), 0);
  // Even looking for the tile must not create the cache folder.
  EXPECT_FALSE(fs::exists(root / "basemap"));
}

TEST_F(TileServer, OldTilesAreServedAtOnceAndRefreshedInTheBackground) {
  auto p = provider("tile");
  // `writeNow` stores the bytes without asking whether they are a tile, so the placeholder text
  // can be told apart from the real tile later.
  ASSERT_TRUE(p->store().writeNow(13, 1, 1, "old bytes"));
  ASSERT_TRUE(p->store().writeNow(13, 1, 2, "recent bytes"));
  const fs::path dir = *p->store().directory();
  // Ages of 121 and 119 days lie on either side of the refresh limit, so one file is due and the
  // other is not.
  fs::last_write_time(dir / "13/1/1.mvt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 121));
  fs::last_write_time(dir / "13/1/2.mvt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 119));
  std::string a, b;
  p->provide({13, 1, 1}, [&](TileAnswer x) { a = x.bytes.value_or(""); });
  p->provide({13, 1, 2}, [&](TileAnswer x) { b = x.bytes.value_or(""); });
  spinUntil([&] { return !a.empty() && !b.empty(); });
  EXPECT_EQ(a, "old bytes");  // answered from the disk, not after the refresh
  EXPECT_EQ(b, "recent bytes");
  // `inFlight()` can be 0 before the refresh has begun as well as after it, so the wait also asks
  // for at least one request to have reached the server.
  spinUntil([&] { return p->inFlight() == 0 && total() > 0; });
  EXPECT_EQ(requests["/tile/13/1/1.mvt"], 1);
  EXPECT_EQ(requests["/tile/13/1/2.mvt"], 0);
  EXPECT_EQ(p->store().readNow(13, 1, 1)->bytes, tile);  // refreshed in place
}

// Error reporting over a capture server: the tile failures that reach it.
struct ReportedTiles {
  // Members are destroyed after the destructor's body has run, so the server and the folder are
  // still there while `hvStopSentry()` shuts reporting down.
  testing::LoopbackServer ingest;
  testing::ScratchDir scratch{"basemap-reports"};
  std::vector<int> statuses;
  ReportedTiles() {
    ingest.on("/api/5/envelope/", [this](SoupServerMessage* msg) {
      const std::string body = testing::requestBody(msg);
      // The body is text in lines: `a` ends the first, `b` the second, and the event is what
      // follows. Parsing with exceptions off gives a discarded value on bad input, which
      // `is_object()` turns away.
      const auto a = body.find('\n'), b = body.find('\n', a + 1);
      const auto event = nlohmann::json::parse(body.substr(b + 1), nullptr, false);
      // Events without a tile context are ignored, so other reports cannot disturb the list of
      // statuses.
      if (event.is_object() && event.contains("contexts") && event["contexts"].contains("tile")) {
        statuses.push_back(event["contexts"]["tile"].value("status", 0));
      }
      // A success answer lets the sender take the event off its queue, which `sent()` waits for.
      testing::reply(msg, 200, R"({"id":"1"})");
    });
    // The last path part, 5, is the project number and has to match the "/api/5/envelope/" path
    // handled above.
    const std::string dsn = "http://fedcba9876543210fedcba9876543210@127.0.0.1:" + std::to_string(ingest.port()) + "/5";
    EXPECT_TRUE(tk::runUntilDone(hvStartSentry({.dsn = dsn, .crashMarker = (scratch / "crash-marker").string()})));
  }
  ~ReportedTiles() { hvStopSentry(); }
  bool sent() const { return hvSentry()->queued() == 0; }
};

// A failure a map waited for is reported once per download, however many asked; the event hook
// drops the ones the provider will retry; the prefetch's own failures are not reported.
TEST_F(TileServer, AFailureAMapWaitedForIsReportedOncePerDownload) {
  ReportedTiles reported;
  for (const char* mode : {"404", "503"}) {
    auto p = provider(mode);
    int answers = 0;
    p->provide({7, 36, 50}, [&](TileAnswer) { ++answers; });
    p->provide({7, 36, 50}, [&](TileAnswer) { ++answers; });
    // Another tile, so this is a download of its own and cannot join the two requests above.
    p->fetch(7, 36, 51, [&](TileAnswer) { ++answers; });  // the prefetch
    // Waits for the queue as well as the answers, so each mode's reports are delivered before the
    // next provider is made.
    spinUntil([&] { return answers == 3 && reported.sent(); });
  }
  spinUntil([&] { return !reported.statuses.empty(); });
  // Comparing the whole list checks three things at once: the two waiting callers gave one report,
  // the prefetch gave none, and the 503 was dropped.
  EXPECT_EQ(reported.statuses, std::vector<int>{404});
  EXPECT_EQ(requests["/404/7/36/50.mvt"], 1);
}

// A client whose every request runs out of time.
struct TimingOut : tk::map::HttpFetch {
  // Answers before `get` returns, so the provider must also cope with a download that ends inside
  // the call that starts it.
  void get(const std::string&, std::chrono::milliseconds, std::function<void(tk::map::FetchResponse)> done) override {
    tk::map::FetchResponse r;
    r.timedOut = true;
    done(r);
  }
};

TEST_F(TileServer, TimeOutIsARetryableFailureNamingTheTile) {
  // The template needs no placeholders, because this client does not look at the address.
  auto store = std::make_shared<BasemapStore>("t", [this](std::string&) { return std::optional<fs::path>(root); });
  auto p = std::make_shared<OfflineFirstTileProvider>(store, "t", std::make_shared<TimingOut>());
  std::optional<TileAnswer> answer;
  p->provide({7, 36, 50}, [&](TileAnswer a) { answer = a; });
  spinUntil([&] { return answer.has_value(); });  // the disk is looked at first, off this thread
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->failure.message, "Timed out fetching basemap tile 7/36/50");
  EXPECT_TRUE(answer->failure.retry);
  // No response arrived, so there is no status to pass on, and the verdict to retry rests on the
  // time-out alone.
  EXPECT_FALSE(answer->failure.status);
}

}  // namespace
}  // namespace hv
