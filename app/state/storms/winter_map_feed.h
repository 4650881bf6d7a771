#pragma once
// The radar map's winter overlay: the areas of one winter map the user chose, read under the
// signed-in "/v1" prefix on the feed's own client. One load in flight; a late reply for a map no
// longer shown, or after dispose or destruction, is dropped. UI thread only.
#include <optional>
#include <string>
#include <vector>

#include "app/models/storms/winter.h"
#include "app/state/storms/storm_feed.h"
#include "toolkit/platform/http_client.h"

namespace hv {

class WinterMapFeed : public OverlayFeedBase {
 public:
  explicit WinterMapFeed(std::string base, tk::Clock& clock = tk::Clock::system());

  // A query of another key empties the areas first; the same one keeps them while it reloads.
  tk::Task<void> show(WinterMapQuery query);
  // On only with a query set; loads when there are no areas yet.
  void setEnabled(bool on);
  tk::Task<void> load();
  void dispose() { disposeBase(); }

  const std::optional<WinterMapQuery>& query() const { return query_; }
  const std::vector<WinterArea>& areas() const { return areas_; }
  bool failed() const { return failed_; }
  bool loading() const { return load_.has_value(); }

 private:
  std::string base_;
  tk::HttpClient client_;
  std::optional<WinterMapQuery> query_;
  std::vector<WinterArea> areas_;
  bool failed_ = false;
};

}  // namespace hv
