// What a photo upload costs in memory: the body is streamed from disk as it is sent, so the
// process should grow by a few buffers, not by the file. The goal: a 50 MB upload adds less than
// 4 MB to the resident size. The peak resident size is reset before each upload
// (/proc/self/clear_refs) and read after it; the counter rss_growth_MB is the peak minus the
// resident size before the upload. The receiving SoupServer in this process keeps no body, it
// only counts the bytes, so what grows is the sender.
//
// BM_StreamedUpload: the HTTP client's streamed body (the multipart shape of a photo upload)
// with a file of range(0) MB. BM_AttachPhoto: the spotter client's own upload of the largest
// photo it sends (20 MB).
#include <benchmark/benchmark.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/data/spotter/spotter_api.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/task.h"

namespace {

namespace fs = std::filesystem;

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// 127.0.0.1: every POST is read chunk by chunk and dropped, then answered as a kept photo.
class DiscardingServer {
 public:
  DiscardingServer() : server_(tk::GObjectPtr<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
    soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server_.get());
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    soup_server_add_early_handler(
        server_.get(), nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
          soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
          g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage*, GBytes* chunk, gpointer s) {
                             static_cast<DiscardingServer*>(s)->received += g_bytes_get_size(chunk);
                           }),
                           self);
        },
        this, nullptr);
    soup_server_add_handler(
        server_.get(), nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
          static const char kAnswer[] = R"({"ref":"P1","provenance":"live"})";
          soup_server_message_set_status(msg, 201, nullptr);
          soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_STATIC, kAnswer, sizeof kAnswer - 1);
        },
        nullptr, nullptr);
  }
  ~DiscardingServer() { soup_server_disconnect(server_.get()); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint64_t received = 0;

 private:
  tk::GObjectPtr<SoupServer> server_;
  int port_ = 0;
};

// A JPEG-looking file of `bytes` in a scratch photo folder.
struct ScratchPhoto {
  fs::path root = [] {
    char tmpl[] = "/tmp/hv-upload-bench-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  fs::path dir = root / "spotter" / "photos";
  fs::path file = dir / "big.jpg";
  explicit ScratchPhoto(std::uint64_t bytes) {
    fs::create_directories(dir);
    std::ofstream out(file, std::ios::binary);
    out << "\xFF\xD8\xFF\xE0";
    const std::string block(1u << 20, 'j');
    for (std::uint64_t left = bytes - 4; left > 0;) {
      const auto n = std::min<std::uint64_t>(left, block.size());
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  ~ScratchPhoto() { fs::remove_all(root); }
};

void report(benchmark::State& state, long peakGrowthKb, std::uint64_t sent, std::uint64_t expected) {
  state.counters["rss_growth_MB"] = static_cast<double>(peakGrowthKb) / 1024.0;
  state.counters["upload_MB"] = static_cast<double>(sent) / (1u << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  if (sent < expected) state.SkipWithError("the server did not receive the whole body");
}

void BM_StreamedUpload(benchmark::State& state) {
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0)) << 20;
  ScratchPhoto photo(size);
  DiscardingServer server;
  tk::HttpClient client;
  long worst = 0;
  for (auto _ : state) {
    auto body = std::make_shared<tk::HttpStreamBody>();
    body->text("--b\r\nContent-Disposition: form-data; name=\"live_capture\"\r\n\r\ntrue\r\n"
               "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\n"
               "Content-Type: image/jpeg\r\n\r\n")
        .file(photo.file.string(), size)
        .text("\r\n--b--\r\n");
    tk::HttpRequest req;
    req.method = tk::HttpMethod::Post;
    req.url = server.base() + "/spotter/reports/R1/photos";
    req.stream = body;
    req.contentType = "multipart/form-data; boundary=b";
    req.sendLimit = std::chrono::seconds(45);
    server.received = 0;
    resetPeak();
    const long before = statusKb("VmRSS");
    auto r = tk::runUntilDone(client.send(std::move(req)));
    worst = std::max(worst, statusKb("VmHWM") - before);
    if (!r || r->status != 201) state.SkipWithError("the upload failed");
  }
  report(state, worst, server.received, size);
}
BENCHMARK(BM_StreamedUpload)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AttachPhoto(benchmark::State& state) {
  ScratchPhoto photo(hv::kSpotterPhotoMaxBytes);
  DiscardingServer server;
  hv::HvSpotterApi api({.base = server.base(), .photos = photo.dir});
  hv::HvSpotterDraft draft;
  draft.photoPath = photo.file.string();
  draft.photoLiveCapture = true;
  long worst = 0;
  for (auto _ : state) {
    server.received = 0;
    resetPeak();
    const long before = statusKb("VmRSS");
    auto r = tk::runUntilDone(api.attachPhoto(draft, "R1", "bench-token"));
    worst = std::max(worst, statusKb("VmHWM") - before);
    if (!r.value) state.SkipWithError("the upload failed");
  }
  report(state, worst, server.received, hv::kSpotterPhotoMaxBytes);
}
BENCHMARK(BM_AttachPhoto)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
