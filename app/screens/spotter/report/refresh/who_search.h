#pragma once
// The search of the who step, the same in both looks: a delay after the last keystroke on the
// injectable clock, Enter at once, the organisation's roster and the spotter directory asked
// together, and a generation count so that only the latest search's answers are shown whatever
// order they arrive in. Answers that arrive after the search is gone change nothing. No GTK.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/spotter/spotter_api.h"
#include "app/models/spotter_wizard/report_wizard.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvSpotterSession;

using HvRosterAnswer = HvSpotterResult<std::vector<HvRosterEntry>>;
using HvDirectoryAnswer = HvSpotterResult<std::vector<HvDirectoryEntry>>;

// One row of the results: a roster or directory observer and what the row shows of it.
struct WhoHit {
  HvRelayObserver observer;
  std::optional<std::string> callsign;
  std::string name;
  std::string detail;
  std::string tag;  // "Roster" or "Directory"
  std::int64_t userId = 0;
  bool roster = false;
};

// Roster hits first in the service's order, then the directory's people not on the roster.
std::vector<WhoHit> whoHits(const HvRosterAnswer* roster, const HvDirectoryAnswer* directory,
                            const std::optional<HvSpotterOrg>& org);
// The roster's message, else the directory's; a lookup that answered nothing at all reads as an
// unreachable service.
std::optional<std::string> whoErrorText(const HvRosterAnswer* roster, const HvDirectoryAnswer* directory);
// Same kind (roster with roster, directory with directory) and the same user id.
bool whoIsPicked(const WhoHit& hit, const std::optional<HvRelayObserver>& observer);

class WhoSearch {
 public:
  struct Lookups {
    std::function<tk::Task<HvRosterAnswer>(std::int64_t orgId, std::string query)> roster;
    std::function<tk::Task<HvDirectoryAnswer>(std::string query)> directory;
  };
  // The session's lookups, or none without a session (the search then does nothing).
  static std::optional<Lookups> lookupsOf(HvSpotterSession* session);

  WhoSearch(tk::Clock& clock, tk::Duration delay, std::optional<HvSpotterOrg> org, std::optional<Lookups> lookups);
  ~WhoSearch();
  WhoSearch(const WhoSearch&) = delete;
  WhoSearch& operator=(const WhoSearch&) = delete;

  // The field changed: the search runs `delay` after the last change, with the text then.
  void typed(std::string text);
  // Enter: the pending search is dropped and this one runs now.
  void submit(std::string text);
  void search(std::string text);
  bool pending() const { return timer_.active(); }

  const std::vector<WhoHit>& hits() const { return hits_; }
  bool searching() const { return searching_; }
  const std::optional<std::string>& error() const { return error_; }
  int generation() const { return generation_; }
  // Told when the hits, the searching flag or the error change.
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return changed_.listen(std::move(fn)); }

 private:
  tk::Task<void> run(int generation, std::string query);

  tk::Clock& clock_;
  tk::Duration delay_;
  std::optional<HvSpotterOrg> org_;
  std::optional<Lookups> lookups_;
  tk::Timer timer_;
  std::vector<WhoHit> hits_;
  bool searching_ = false;
  std::optional<std::string> error_;
  int generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Notifier changed_;
};

}  // namespace hv
