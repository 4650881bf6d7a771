/*
 * Decides which reminders are due and records when each was shown, with all state held as entries
 * in the preference store. A lost session is marked by the presence of its timestamp, which due()
 * reads and remind() acts on.
 */
#include "app/data/account/reach.h"

#include "app/models/local_time.h"

namespace hv {

namespace {
std::string k(std::string_view key) { return std::string(key); }
}  // namespace

// Keeps the first recorded time when the session is already marked lost.
bool HvReach::markSessionLost(tk::PreferenceStore& store, tk::TimePoint now) {
  if (sessionLost(store)) return true;
  return store.setString(k(kSessionLostAt), formatIso8601Utc(now));
}

// Both removals run before the results are combined, so a failure of the first does not skip the
// second.
bool HvReach::clearSessionLost(tk::PreferenceStore& store) {
  const bool a = store.remove(k(kSessionLostAt));
  const bool b = store.remove(k(kSignedOutRemindedAt));
  return a && b;
}

bool HvReach::sessionLost(const tk::PreferenceStore& store) { return store.getString(k(kSessionLostAt)).has_value(); }

bool HvReach::backgroundLocationDeclined(const tk::PreferenceStore& store) {
  return store.getBool(k(kBackgroundLocationDeclined)).value_or(false);
}

// A missing or unreadable timestamp counts as elapsed. The slack lets a check that runs slightly
// early still pass.
bool HvReach::elapsed(const tk::PreferenceStore& store, std::string_view key, tk::TimePoint now,
                      tk::Duration interval) {
  auto text = store.getString(k(key));
  if (!text) return true;
  auto at = parseIso8601(*text);
  if (!at) return true;
  return now - *at >= interval - kSlack;
}

std::vector<HvReachReminder> HvReach::due(bool always, bool sharing, tk::TimePoint now,
                                          const tk::PreferenceStore& store) {
  std::vector<HvReachReminder> out;
  if (sessionLost(store) && elapsed(store, kSignedOutRemindedAt, now, kSignedOutInterval)) {
    out.push_back(HvReachReminder::signedOut);
  }
  if (!sharing || always) return out;
  if (!backgroundLocationDeclined(store) && elapsed(store, kLocationRemindedAt, now, kLocationInterval)) {
    out.push_back(HvReachReminder::backgroundLocation);
  }
  return out;
}

std::vector<HvReachReminder> HvReach::remind(bool always, bool sharing, tk::PreferenceStore& store,
                                             tk::TimePoint now, const Show& show) {
  std::vector<HvReachReminder> shown;
  for (HvReachReminder r : due(always, sharing, now, store)) {
    // A reminder that could not be shown gets no timestamp and stays due; later ones are not tried
    // in this call.
    if (!show(r)) break;
    const auto key = r == HvReachReminder::backgroundLocation ? kLocationRemindedAt : kSignedOutRemindedAt;
    store.setString(k(key), formatIso8601Utc(now));
    shown.push_back(r);
  }
  return shown;
}

}  // namespace hv
