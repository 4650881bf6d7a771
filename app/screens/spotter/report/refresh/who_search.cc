/*
 * Asks the roster and the directory for a query and turns their answers into one list of hits and
 * at most one error line. Typing arms a timer; the timer and Enter both end in the same search,
 * which raises the generation, tells the listeners and starts a detached coroutine. That coroutine
 * works on its own copies and touches the members again only while the object lives and its
 * generation is still the newest.
 */
#include "app/screens/spotter/report/refresh/who_search.h"

#include <algorithm>

#include "app/data/spotter/spotter_session.h"
#include "app/models/warning_text/text.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

std::string trimmed(const std::string& s) { return std::string(wt::trim(s)); }

constexpr const char* kUnreachable = "Could not reach the roster. Check the connection, or enter a walk-up.";

// Treats an empty string like a missing one, so the fallbacks below cover both. Nothing is trimmed
// here: a single space still counts as text.
std::optional<std::string> given(const std::optional<std::string>& s) { return s && !s->empty() ? s : std::nullopt; }

}  // namespace

std::vector<WhoHit> whoHits(const HvRosterAnswer* roster, const HvDirectoryAnswer* directory,
                            const std::optional<HvSpotterOrg>& org) {
  std::vector<WhoHit> out;
  if (roster && roster->value) {
    for (const auto& e : *roster->value) {
      WhoHit h;
      h.observer = HvRosterObserver{e.userId, e.handle, e.fullName, e.callsign, e.team};
      h.callsign = given(e.callsign);
      // Full name, then handle, then the id: user 42 with neither reads "Member 42".
      if (auto n = given(e.fullName)) {
        h.name = *n;
      } else if (auto handle = given(e.handle)) {
        h.name = *handle;
      } else {
        h.name = "Member " + std::to_string(e.userId);
      }
      if (auto team = given(e.team)) {
        h.detail = *team;
      } else if (org) {
        h.detail = org->name;
      }
      h.tag = "Roster";
      h.userId = e.userId;
      h.roster = true;
      out.push_back(std::move(h));
    }
  }
  if (directory && directory->value) {
    for (const auto& e : *directory->value) {
      // Only roster hits are compared, so a person on both lists shows once, as the roster row.
      // Repeats within the directory itself are not merged.
      const bool onRoster = std::any_of(out.begin(), out.end(), [&](const WhoHit& h) { return h.roster && h.userId == e.userId; });
      if (onRoster) continue;
      WhoHit h;
      h.observer = HvDirectoryObserver{e.userId, e.handle, e.callsign};
      h.callsign = given(e.callsign);
      h.name = given(e.handle).value_or("Spotter " + std::to_string(e.userId));
      h.detail = "Opted in to the directory";
      h.tag = "Directory";
      // `roster` stays false here, which is how whoIsPicked tells the two kinds apart.
      h.userId = e.userId;
      out.push_back(std::move(h));
    }
  }
  return out;
}

// A null pointer means that the lookup was not asked, which is no error.
std::optional<std::string> whoErrorText(const HvRosterAnswer* roster, const HvDirectoryAnswer* directory) {
  if (roster && roster->message) return roster->message;
  if (directory && directory->message) return directory->message;
  // This does not depend on the other lookup: roster hits can stand beside this line when the
  // directory gave neither a value nor a message.
  if ((roster && !roster->value) || (directory && !directory->value))
    return std::string(kUnreachable);
  return std::nullopt;
}

// A walk-up observer matches no row, and neither does a directory pick against a roster row with
// the same id.
bool whoIsPicked(const WhoHit& hit, const std::optional<HvRelayObserver>& observer) {
  if (!observer) return false;
  if (const auto* r = std::get_if<HvRosterObserver>(&*observer)) return hit.roster && r->userId == hit.userId;
  if (const auto* d = std::get_if<HvDirectoryObserver>(&*observer)) return !hit.roster && d->userId == hit.userId;
  return false;
}

// Both closures keep the bare session pointer, so the session must outlive every call made through
// them.
std::optional<WhoSearch::Lookups> WhoSearch::lookupsOf(HvSpotterSession* session) {
  if (!session) return std::nullopt;
  return Lookups{[session](std::int64_t org, std::string q) { return session->roster(org, std::move(q)); },
                 [session](std::string q) { return session->directory(std::move(q)); }};
}

WhoSearch::WhoSearch(tk::Clock& clock, tk::Duration delay, std::optional<HvSpotterOrg> org,
                     std::optional<Lookups> lookups)
    : clock_(clock), delay_(delay), org_(std::move(org)), lookups_(std::move(lookups)) {}

// A run still waiting on its lookups holds only a weak copy of the flag, and the timer's callback
// holds `this`; both are shut off here.
WhoSearch::~WhoSearch() {
  *alive_ = false;
  timer_.cancel();
}

void WhoSearch::typed(std::string text) {
  timer_ = clock_.after(delay_, [this, text = std::move(text)] { search(text); });
}

void WhoSearch::submit(std::string text) {
  timer_.cancel();
  search(std::move(text));
}

// Raising the generation outdates any run still waiting. The old hits stay until new answers come,
// and listeners hear of the searching state before the lookups start. Without lookups nothing
// changes and nobody is told.
void WhoSearch::search(std::string text) {
  if (!lookups_) return;
  const int generation = ++generation_;
  searching_ = true;
  error_.reset();
  changed_.notify();
  run(generation, trimmed(text)).detach("who step: search");
}

tk::Task<void> WhoSearch::run(int generation, std::string query) {
  // The object may be gone after a suspension, so whatever is needed across the awaits is copied
  // into locals first.
  const std::weak_ptr<bool> alive = alive_;
  const Lookups lookups = *lookups_;
  const auto org = org_;
  std::optional<HvRosterAnswer> roster;
  std::optional<HvDirectoryAnswer> directory;
  bool failed = false;
  try {
    // Both are under way before either is awaited.
    std::optional<tk::Task<HvRosterAnswer>> rosterCall;
    std::optional<tk::Task<HvDirectoryAnswer>> directoryCall;
    // Without an organisation there is no roster to ask. An empty query still lists the roster but
    // skips the directory.
    if (org) {
      rosterCall.emplace(lookups.roster(org->id, query));
      rosterCall->start();
    }
    if (!query.empty()) {
      directoryCall.emplace(lookups.directory(query));
      directoryCall->start();
    }
    // If the directory throws, the roster's answer is already stored and its hits still show
    // beside the error. If the roster throws, the directory's answer is not collected either.
    if (rosterCall) roster.emplace(co_await std::move(*rosterCall));
    if (directoryCall) directory.emplace(co_await std::move(*directoryCall));
  } catch (const std::exception& e) {
    tk::log::warning("who step: a lookup failed: {}", e.what());
    failed = true;
  } catch (...) {
    tk::log::warning("who step: a lookup failed");
    failed = true;
  }
  const auto a = alive.lock();
  // The flag is tested before `generation_`, which is a member and may no longer exist. If run 3
  // ends after run 4 began, it leaves here without clearing `searching_`, which now belongs to run
  // 4.
  if (!a || !*a || generation != generation_) co_return;
  hits_ = whoHits(roster ? &*roster : nullptr, directory ? &*directory : nullptr, org);
  error_ = failed ? std::optional<std::string>(kUnreachable)
                  : whoErrorText(roster ? &*roster : nullptr, directory ? &*directory : nullptr);
  searching_ = false;
  changed_.notify();
}

}  // namespace hv
