#pragma once
// The directory of radar sites the Level II service carries: which sites it carries, which are
// still sending, when each last sent, and the 4-letter identifier of a 3-letter radar id.
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/level2/level2_notice.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

// Exactly "Ddd, DD Mon YYYY HH:MM:SS GMT" (surrounding white space allowed); anything else none.
std::optional<Level2Time> parseDirectoryTime(std::string_view text);

class Level2Sites {
 public:
  explicit Level2Sites(std::string dataBase, tk::Clock& clock = tk::Clock::system());
  ~Level2Sites();

  // Refreshes the directory at most every 120 s; true when it was absorbed for the first time or
  // changed any site's sending state. A failure keeps what is known and gives false.
  tk::Task<bool> load();
  // Takes one directory reply as of `now` (what load() does with its answer).
  bool absorb(const nlohmann::json& reply, tk::TimePoint now);

  bool carries(std::string_view site) const;
  bool sending(std::string_view site) const;
  std::optional<Level2Time> lastChunk(std::string_view site) const;
  std::optional<std::string> icaoFor(std::string_view site) const;

  bool loaded() const { return loaded_; }
  bool loading() const { return loading_; }
  std::optional<Level2Time> newest() const { return newest_; }

 private:
  std::string base_;
  tk::Clock& clock_;
  std::unique_ptr<tk::HttpClient> client_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::string, std::string> icaoByShortId_;
  std::map<std::string, Level2Time> lastChunks_;
  std::optional<Level2Time> newest_;
  bool loaded_ = false, loading_ = false;
  std::optional<tk::TimePoint> loadedAt_;
};

}  // namespace hv
