// The backend client's observation-field reads: the manifest, and the wind grid of a cycle.
#include "app/data/api/api.h"
#include "app/data/api/read_or_none.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

namespace {
std::function<void()>& windParseObserver() {
  static std::function<void()> observer;
  return observer;
}
}  // namespace

void HvApi::observeWindParse(std::function<void()> observer) { windParseObserver() = std::move(observer); }

tk::Task<tk::Result<tk::HttpResponse>> HvApi::rawGet(std::string path, Query query, tk::CancelToken token,
                                                     std::size_t cap, bool publicRead) {
  auto request = tk::HttpRequest::get(url(path, query));
  request.header("accept", "application/json");
  request.maxBodyBytes = cap;
  if (publicRead) {
    if (auto bearerToken = hvCurrentToken()) request.header("authorization", "Bearer " + *bearerToken);
  }
  tk::CancelToken linked = closed_.child();
  auto link = token.onCancel([linked] { linked.cancel(); });
  auto pending = client_.fetch(std::move(request), linked);
  co_return co_await pending;
}

tk::Task<std::optional<ObsFieldManifest>> HvApi::obsFieldManifest(tk::CancelToken token) {
  // Read from the text, so the fields keep the reply's order.
  auto pending = rawGet("/obsfield/manifest.json", {}, token, 4u << 20, true);
  auto answer = co_await pending;
  if (!answer) co_return std::nullopt;
  co_return readOrNone("Observation-field manifest", [&] { return ObsFieldManifest::fromText(answer->body); })
      .value_or(std::nullopt);
}

tk::Task<std::shared_ptr<const WindGrid>> HvApi::obsFieldWind(tk::CancelToken token, std::string time,
                                                              std::string path) {
  // The name comes from the manifest: it must be one the backend may give, and it is still
  // encoded as one segment so it can never name another path.
  if (!WindFieldInfo::safePath(path)) co_return nullptr;
  const auto segment = pathSegment(path);
  if (!segment) co_return nullptr;
  // Held here: the client may be gone by the time the worker answers.
  const tk::CancelToken closed = closed_;
  Query query;
  if (!time.empty()) query.emplace_back("t", time);
  auto pending = rawGet("/obsfield/" + *segment, query, token, kWindBodyCap, false);
  auto answer = co_await pending;
  if (!answer || answer->body.empty() || token.cancelled()) co_return nullptr;
  // The worker is not handed the token: it always answers, so this task always ends; a result
  // for a request cancelled meanwhile is dropped here.
  auto parse = tk::ThreadPool::shared().run([body = std::move(answer->body),
                                             observer = windParseObserver()]() -> std::shared_ptr<const WindGrid> {
    if (observer) observer();
    auto grid = readOrNone("Wind grid", [&] { return parseWindGrid(body); });
    if (!grid || !*grid) return nullptr;
    return std::make_shared<const WindGrid>(std::move(**grid));
  });
  auto grid = co_await parse;
  if (token.cancelled() || closed.cancelled()) co_return nullptr;
  co_return grid;
}

}  // namespace hv
