#pragma once
// The map's small HTTP need: GET one address with a time limit, answer on the main loop.
// Tile layers and the basemap take this interface so tests and other clients can stand in.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tk::map {

struct FetchResponse {
  int status = 0;        // HTTP status; 0 when no answer came
  std::string body;
  std::string error;     // transport error text when status is 0
  bool timedOut = false;
};

class HttpFetch {
 public:
  virtual ~HttpFetch() = default;
  virtual void get(const std::string& url, std::chrono::milliseconds timeout,
                   std::function<void(FetchResponse)> done) = 0;
};

// A tile address: the template with {z}, {x} and {y} replaced by the decimal numbers.
std::string expandTileTemplate(const std::string& urlTemplate, int z, int x, int y);

// tk::HttpClient on the thread-default main context, with several connections per host so tiles
// load side by side. `timeout` bounds connecting and then receiving. Bodies larger than maxBody
// fail as soon as they pass it.
std::shared_ptr<HttpFetch> makeSoupFetch(const std::string& userAgent, int maxConnsPerHost = 8,
                                         std::size_t maxBody = 8u << 20);

}  // namespace tk::map
