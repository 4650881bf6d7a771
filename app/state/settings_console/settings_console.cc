/*
 * Merges the changes of several services into one notification for the settings pages, and answers
 * their queries from what those services hold at that moment. Settings changes and accepted
 * account commands meet in settingsChanged, which raises the saved flag and lets a timer lower it.
 * Changes to places first bring the per-place settings into line with the list. Commands for a
 * single place go out through the saved places and report the account's answer. After dispose no
 * subscription or timer calls back into this object.
 */
#include "app/state/settings_console/settings_console.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/models/settings/settings_values.h"

namespace hv {

namespace {

// Indexed by the numeric value of HvSettingsSection, so the rows must keep the enum's order: units
// has value 3 and gets the fourth row. A new section needs its row at the matching position.
constexpr HvSettingsSectionTexts kSectionTexts[] = {
    {"Account", "Account", "", "Sign in and your spotter profile"},
    {"Alert types", "Alert types", "Which hazards are worth telling you about, and how loudly",
     "Tornado, severe, flood, wind and more"},
    {"Delivery", "Delivery", "Your GPS receiver, and how closely your position is tracked",
     "GPS receiver and type of tracking"},
    {"Units and display", "Display", "Applies to the app and to notification text", "Theme, measurements and the clock"},
    {"About", "About", "Where the readings and the map come from, and where what you set is kept",
     "Sources, credits and storage"},
};

std::string upper(std::string s) {
  // The cast matters because toupper is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool inGroup(const std::vector<const HvAlertType*>& types, HvAlertGroup group) {
  return std::any_of(types.begin(), types.end(), [&](const HvAlertType* t) { return t->group == group; });
}

}  // namespace

const HvSettingsSectionTexts& texts(HvSettingsSection section) { return kSectionTexts[int(section)]; }

// Only settings and places need work of their own on a change; the other services just pass their
// change on to the pages. The callbacks capture this, so the subscriptions must not outlive the
// object.
SettingsConsole::SettingsConsole(SettingsConsoleServices services) : s_(services) {
  subs_.push_back(s_.settings.listen([this] { settingsChanged(); }));
  subs_.push_back(s_.places.listen([this] { placesChanged(); }));
  auto pass = [this] { notifier_.notify(); };
  subs_.push_back(s_.alerts.listen(pass));
  subs_.push_back(s_.auth.listen(pass));
  subs_.push_back(s_.device.listen(pass));
  subs_.push_back(s_.serial.listen(pass));
  subs_.push_back(s_.diagnostics.changed().listen(pass));
  if (s_.updates) subs_.push_back(s_.updates->listen(pass));
}

SettingsConsole::~SettingsConsole() { dispose(); }

void SettingsConsole::open(HvSettingsSection section) {
  section_ = section;
  notifier_.notify();
}

void SettingsConsole::back() {
  section_.reset();
  notifier_.notify();
}

// May be called early by the owner and again by the destructor; the second call does nothing.
// Clearing the shared alive flag tells a command still waiting in accepted not to touch this
// object when it resumes.
void SettingsConsole::dispose() {
  if (disposed_) return;
  disposed_ = true;
  *alive_ = false;
  flash_.cancel();
  subs_.clear();
}

void SettingsConsole::settingsChanged() {
  if (disposed_) return;
  saved_ = true;
  // Each change restarts the full 2200 ms: with changes at 0 and 1500 ms the flag stays up until
  // 3700 ms, rather than dropping at 2200.
  flash_.cancel();
  flash_ = s_.clock.after(kSavedFor, [this] {
    if (disposed_) return;
    saved_ = false;
    notifier_.notify();
  });
  notifier_.notify();
}

void SettingsConsole::placesChanged() {
  // Before the list has loaded it can't tell which places exist, and pruning against it would
  // discard the settings of places that are merely not read yet.
  if (s_.places.loaded()) {
    // The device's own place is never a saved one, and never stale.
    std::set<HvPlaceId> ids{SavedLocation::deviceId};
    for (const auto& p : s_.places.items()) ids.insert(p.id);
    s_.settings.pruneTo(ids);
    // The account's mutes replace the local ones for each place it reports, with codes in upper
    // case. Places it doesn't report keep their local mutes.
    for (const auto& [id, codes] : s_.places.remoteMutes()) {
      std::vector<std::string> upperCodes;
      for (const auto& c : codes) upperCodes.push_back(upper(c));
      s_.settings.setMutedAt(id, upperCodes);
    }
  }
  notifier_.notify();
}

std::optional<SavedLocation> SettingsConsole::livePosition() const {
  for (auto& p : s_.alerts.watching()) {
    if (p.id == SavedLocation::deviceId) return p;
  }
  return std::nullopt;
}

std::string SettingsConsole::meta(HvSettingsSection section) const {
  switch (section) {
    case HvSettingsSection::account: return s_.auth.signedIn() ? "signed in" : "signed out";
    case HvSettingsSection::alerts: return fmt::format("{}/{}", s_.settings.enabledCount(), hvAlertTypes().size());
    case HvSettingsSection::delivery: return std::string(texts(s_.settings.defaultMode()).shortLabel);
    case HvSettingsSection::units: return std::string(texts(s_.settings.units()).label);
    case HvSettingsSection::data: return "";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return "";
}

std::string SettingsConsole::rootSubtitle() const {
  const auto n = s_.places.items().size();
  return fmt::format("{} · {} alert types on", n == 1 ? std::string("1 place") : fmt::format("{} places", n),
                     s_.settings.enabledCount());
}

// The order of the checks decides the text: the approach type is answered first, so it never gets
// the local wording. Until the alerts have loaded the line says checking, because a count of zero
// would read as a real answer.
std::string SettingsConsole::countLine(const HvAlertType& type) const {
  if (type.key == "approach") return "sent as a push";
  if (type.isLocal()) return "not raised yet";
  if (!s_.alerts.loaded()) return "checking";
  const int n = inEffect(type);
  return n > 0 ? fmt::format("{} in effect now", n) : "none in effect";
}

int SettingsConsole::inEffect(const HvAlertType& type) const {
  if (type.isLocal()) return 0;
  // One alert can be listed once for each place it touches, so ids are gathered in a set: alert 7
  // listed at two places counts as 1.
  std::set<std::int64_t> ids;
  for (const auto& a : s_.alerts.current()) {
    if (type.matches(a.alert)) ids.insert(a.alert.id);
  }
  return int(ids.size());
}

// Counts the entries listed for this place alone, so an alert that touches two places shows in the
// line of both. The device's place gets its own wording and shows no radius.
std::string SettingsConsole::placeMeta(const SavedLocation& place) const {
  int n = 0;
  for (const auto& a : s_.alerts.current()) {
    if (a.placeId() == place.id) ++n;
  }
  const std::string phrase = n == 0 ? "nothing in effect" : n == 1 ? "1 alert in effect" : fmt::format("{} alerts in effect", n);
  if (place.id == SavedLocation::deviceId) return "Watched as well as your places · " + phrase;
  return fmt::format("{} mi radius · {}", place.alertRadiusMi, phrase);
}

// The count follows the place's mode. Basic leaves out the enabled types of the advanceOnly group:
// with 10 types enabled, 3 of them in that group, basic reports 7 and advance reports 10.
std::string SettingsConsole::modeNote(const SavedLocation& place) const {
  const auto enabled = s_.settings.enabledTypes();
  switch (s_.settings.modeFor(place.id)) {
    case HvLocationMode::off: return "Silenced. Nothing is announced for this place";
    case HvLocationMode::basic: {
      std::vector<const HvAlertType*> basic;
      std::copy_if(enabled.begin(), enabled.end(), std::back_inserter(basic),
                   [](const HvAlertType* t) { return t->group != HvAlertGroup::advanceOnly; });
      return fmt::format("{} · {} types active here",
                         inGroup(basic, HvAlertGroup::stormTracking) ? "Warnings, advisories and approaching storms"
                                                                     : "Warnings and advisories, on issue",
                         basic.size());
    }
    case HvLocationMode::advance: {
      std::string note = "Watches, warnings and storm tracking";
      if (place.id == SavedLocation::deviceId) note += ", with your direction of travel";
      // The suffix appears only when neither tracking group has an enabled type; one type in
      // either is enough to drop it.
      if (!inGroup(enabled, HvAlertGroup::stormTracking) && !inGroup(enabled, HvAlertGroup::advanceOnly)) {
        note += " (no tracking types on)";
      }
      return fmt::format("{} · {} types active here", note, enabled.size());
    }
  }
  return "";
}

// Account preferences need both a sign-in and an account copy of the place. Without either, the
// queries below answer hidden or empty and don't ask the places for a value.
bool SettingsConsole::accountSide(const SavedLocation& place) const {
  return s_.auth.signedIn() && place.remoteId.has_value();
}

bool SettingsConsole::skyShownFor(const SavedLocation& place) const {
  return accountSide(place) && s_.places.skyFor(place.id).has_value();
}

bool SettingsConsole::outlookShownFor(const SavedLocation& place) const {
  return accountSide(place) && s_.places.outlookFor(place.id).has_value();
}

std::pair<std::optional<int>, bool> SettingsConsole::lightningRangeFor(const SavedLocation& place) const {
  if (!accountSide(place)) return {std::nullopt, false};
  return s_.places.lightningRangeFor(place.id);
}

std::pair<std::optional<std::string>, std::optional<std::string>> SettingsConsole::stormCenterFor(
    const SavedLocation& place) const {
  if (!accountSide(place)) return {std::nullopt, std::nullopt};
  return s_.places.stormCenterFor(place.id);
}

// Common ending of the account commands: a refusal passes through as false and leaves the saved
// flag alone. The alive flag is copied into the coroutine before the wait because the console may
// be gone when the answer comes, and must be checked before any member is used.
tk::Task<bool> SettingsConsole::accepted(tk::Task<bool> call) {
  auto alive = alive_;
  const bool ok = co_await call;
  if (ok && *alive) settingsChanged();
  co_return ok;
}

tk::Task<bool> SettingsConsole::setSky(SavedLocation place, HvSkyPrefs prefs) {
  return accepted(s_.places.setSky(std::move(place), std::move(prefs)));
}

tk::Task<bool> SettingsConsole::setOutlook(SavedLocation place, HvOutlookPrefs prefs) {
  return accepted(s_.places.setOutlook(std::move(place), std::move(prefs)));
}

tk::Task<bool> SettingsConsole::setLightningRange(SavedLocation place, std::optional<int> km) {
  return accepted(s_.places.setLightningRange(std::move(place), km));
}

tk::Task<bool> SettingsConsole::setStormCenter(SavedLocation place, std::optional<std::string> tropical,
                                               std::optional<std::string> winterImpacts) {
  return accepted(s_.places.setStormCenter(std::move(place), std::move(tropical), std::move(winterImpacts)));
}

// The mute is applied locally first, then sent. A place without an account copy has nothing to
// send, so the local change is final and counts as success.
tk::Task<bool> SettingsConsole::setPlaceMute(SavedLocation place, const HvAlertType& type, bool muted) {
  s_.settings.setTypeMutedAt(place.id, type, muted);
  if (!place.remoteId) co_return true;
  // The whole set of sendable mutes goes out, not just the code that changed, so the account
  // receives the place's complete state.
  const auto sendable = s_.settings.sendableMutesAt(place.id);
  std::set<std::string> codes(sendable.begin(), sendable.end());
  // A page may still hold a place that left the list (or its account copy) meanwhile: there is
  // nothing to send to, and the change is told as not saved.
  const auto& held = s_.places.items();
  // Matches on the account id, not the local one, so a place that is still listed but has lost its
  // account copy doesn't count as carried.
  const bool carried = std::any_of(held.begin(), held.end(), [&](const SavedLocation& p) { return p.remoteId == place.remoteId; });
  bool ok = false;
  if (carried) {
    auto push = s_.places.pushMutes(*place.remoteId, std::move(codes));
    ok = co_await push;
  }
  if (!ok && !disposed_) {
    // The screen shows what the account holds, not a change that will be undone at the next sync.
    const auto confirmed = s_.places.remoteMutes();
    const auto it = confirmed.find(place.id);
    // A place missing from the confirmed mutes leaves this list empty, which clears its local
    // mutes. If A was confirmed and B was just muted, a refusal puts the place back to A alone.
    std::vector<std::string> back;
    if (it != confirmed.end()) back.assign(it->second.begin(), it->second.end());
    s_.settings.setMutedAt(place.id, back);
  }
  co_return ok;
}

}  // namespace hv
