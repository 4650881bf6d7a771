/*
 * Builds the page on which one saved place's notification choices are shown and changed, and opens
 * it on the nearest navigator. The body holds a single rebuildable child: build() reads the
 * settings console afresh, and a change in the console, a theme change or an arriving preview runs
 * it again. Account-backed choices go back through write(), which stays quiet on success and shows
 * a snack bar on failure. Previews are fetched by ask() and kept between builds for as long as
 * their group is shown. Both start coroutines that can outlast the page, so they share a flag that
 * the destructor clears and look at it before touching the page.
 */
#include "app/screens/locations/place_notifications.h"

#include <fmt/format.h>
#include <sigc++/adaptors/track_obj.h>

#include <exception>

#include "app/data/places/saved_locations.h"
#include "app/data/settings/life_safety.h"
#include "app/models/icon_glyphs.h"
#include "app/models/place_view/place_view.h"
#include "app/refresh/settings_page.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

constexpr unsigned kWarningsGlyph = glyph::warningOctagon, kSunrise = glyph::sun, kSunset = glyph::moon, kStorm = glyph::stormCell;
constexpr Color kAlarmTint{0xFFF04A46};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a mode is added. The empty text after it only serves a value outside the listed ones.
std::string levelLabel(HvLocationMode m) {
  switch (m) {
    case HvLocationMode::off: return "Off";
    case HvLocationMode::basic: return "Basic";
    case HvLocationMode::advance: return "Advance";
  }
  return "";
}

// Zero stands for no threshold and reads "Off"; 15 reads "15%".
std::string percent(int v) { return v == 0 ? "Off" : std::to_string(v) + "%"; }

// "Off" comes first with the value 0, which is also what the hazard fields select when nothing is
// stored. The stored value goes to thresholdOptions along with the listed ones, so that function
// decides which percentages are offered.
std::vector<ChipOption<int>> thresholdChips(std::vector<int> listed, std::optional<int> stored) {
  std::vector<ChipOption<int>> out{{0, "Off"}};
  for (int v : place_view::thresholdOptions(std::move(listed), stored)) out.push_back({v, percent(v)});
  return out;
}

// The first text of each pair is the mode that is compared with the stored one and sent on saving;
// the second is only what the chip shows. Changing a first text changes what is saved.
std::vector<ChipOption<std::string>> modeChips() {
  return {{"off", "Off"}, {"alert", "Full alert"}, {"silent", "Silent"}};
}

// Hands back the same widget it was given, so a key can be set inside a pack_start call without a
// local variable.
Gtk::Widget* keyed(Gtk::Widget* w, std::string key) {
  tk::setKey(*w, std::move(key));
  return w;
}

// What the service says now at the place: one line each, under the group's heading.
Gtk::Widget* answerLines(const RefreshPalette& p, const std::vector<std::string>& lines, const std::string& key) {
  auto* col = tk::column(4);
  // Keys follow the position and not the text: under "sky-preview" the first line is
  // "sky-preview-0" and the next "sky-preview-1".
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto* t = Gtk::make_managed<tk::Text>(lines[i], refreshSans(14, 500, 1.35, p.onSurface), tk::TextOptions{.wrap = true});
    t->set_halign(Gtk::ALIGN_START);
    tk::setSemantics(*t, {.key = key + "-" + std::to_string(i), .label = lines[i]});
    col->pack_start(*t, false, false);
  }
  tk::setKey(*col, key);
  return col;
}

// Takes the overlay and palette rather than the page, so it can still run once the page is gone.
// Text and fill use the theme's surface pair swapped round, which sets the bar off from the page,
// and the live region role lets a screen reader announce it.
void showSaveFailed(tk::OverlayHost& overlay, const RefreshPalette& p) {
  auto* text = Gtk::make_managed<tk::Text>(kSaveFailedNotice, refreshSans(15, 500, 1.3, p.surface), tk::TextOptions{.wrap = true});
  auto* bar = Gtk::make_managed<tk::Surface>(text);
  bar->setPadding(tk::Insets::symmetric(16, 12));
  bar->setLook({.fill = p.onSurface, .corners = tk::Corners::all(12)});
  tk::setSemantics(*bar, {.key = "place-save-failed", .label = kSaveFailedNotice, .role = tk::Role::liveRegion});
  overlay.showSnackBar(bar, 4000);
}

}  // namespace

// Naming the type through Glib::ObjectBase registers a GType of its own for this widget; as a
// virtual base it has to be initialised here, in the most derived class.
PlaceNotificationsBody::PlaceNotificationsBody(SettingsConsole& settings, SavedLocation place)
    : Glib::ObjectBase("HvPlaceNotificationsBody"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), settings_(settings),
      place_(std::move(place)) {
  // The theme is looked up from the rebuild's own context at each build, and watching its signal
  // makes a theme change redraw the page. Without a theme in scope there is nothing to watch.
  page_ = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& ctx) {
    if (RefreshTheme* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
    return build();
  });
  // Set up after page_ because the callback uses it.
  watch_ = settings_.listen([this] { page_->rebuild(); });
  pack_start(*page_, true, true);
}

// ask() and write() each hand their coroutine a share of this flag, so it can still be read after
// the page is destroyed. Clearing it is what keeps them from using a dangling page pointer.
PlaceNotificationsBody::~PlaceNotificationsBody() { *alive_ = false; }

// More than a read: besides making all rows anew it refreshes place_ and starts or drops the
// previews. It runs often, so anything costly added here needs a guard like the one on
// skyPreview_.
Gtk::Widget* PlaceNotificationsBody::build() {
  const auto& p = RefreshTheme::of(*this);
  // The place as the console knows it now: a rename or a sync reaches the open page.
  for (const auto& known : settings_.places()) {
    // Matched by id, since the name may be what changed. If the console no longer lists the place,
    // the last known copy stays in use.
    if (known.id == place_.id) place_ = known;
  }
  auto* col = tk::column(14);
  const HvLocationMode level = settings_.settings().modeFor(place_.id);
  // One reading serves both the banner and the list of mutes below, so the two agree within a
  // build.
  const auto safety = HvLifeSafety::current();
  // Both endings start with the full stop that closes the reason, so the reason itself has to come
  // without one.
  const std::string banner =
      safety->reason + (level == HvLocationMode::off
                            ? ". This place is set to Off, so nothing else is announced here."
                            : ". Tornado, severe thunderstorm, flash flood and other life-safety warnings for this place reach "
                              "you as soon as they are issued, through quiet times and silent mode.");
  auto* bannerBox = settingsBanner(p, kWarningsGlyph, "Warnings for this place", banner, kAlarmTint);
  tk::setSemantics(*bannerBox, {.key = "place-notify-banner", .label = banner});
  col->pack_start(*bannerBox, false, false);

  std::vector<ChipOption<HvLocationMode>> levels;
  for (auto m : {HvLocationMode::off, HvLocationMode::basic, HvLocationMode::advance}) levels.push_back({m, levelLabel(m)});
  // The level is set on the settings object directly and no result is looked at here, unlike the
  // choices below that go through write().
  col->pack_start(*keyed(settingsChoiceField<HvLocationMode>(p, "Alert level", settings_.modeNote(place_), levels, level,
                                                             [this](const HvLocationMode& m) { settings_.settings().setMode(place_.id, m); }),
                         "place-notify-level"),
                  false, false);

  col->pack_start(*settingsSectionLabel(p, "Never tell me about", 8), false, false);
  col->pack_start(*refreshNote(p, "At " + place_.name +
                                      ". Anything switched on here is silent on every channel for this place: push, text, email and "
                                      "calls. Everything else still arrives, including hazards added later."),
                  false, false);
  // The row's handler keeps a reference to the type and uses it when the switch is flipped, long
  // after this loop. The list from hvAlertTypes() therefore has to outlive the page.
  for (const HvAlertType& type : hvAlertTypes()) {
    // A type without codes gets no row, and neither does one locked by the life-safety rules, so
    // no switch on this page can ask to mute it.
    if (type.codes.empty() || safety->locksType(type)) continue;
    // The sense is reversed from the other switches: on means the type is silent at this place.
    const bool on = settings_.settings().typeMutedAt(place_.id, type);
    col->pack_start(*settingsToggleRow(p, {.title = std::string(type.label),
                                           .value = on,
                                           .onChanged =
                                               // The account may refuse it: the row goes back and the notice says so.
                                               [this, &type](bool muted) { write(settings_.setPlaceMute(place_, type, muted)); },
                                           .icon = unsigned(type.icon),
                                           .subtitle = std::string(type.blurb),
                                           .semanticLabel = "Mute " + std::string(type.label) + " at " + place_.name,
                                           .key = "place-mute-" + std::string(type.key)}),
                    false, false);
  }
  // The preview and the outlook now are asked for once while their group is shown; a group that
  // comes back asks afresh.
  if (settings_.skyShownFor(place_)) {
    // Asked only when no answer is held. The answer itself triggers a rebuild, so asking on each
    // build would ask again after each answer without end.
    if (!skyPreview_) skyPreview_ = ask(settings_.skyPreview(place_));
    col->pack_start(*keyed(skyGroup(), "sky-" + std::to_string(place_.id)), false, false);
  } else {
    // This drops the only lasting owner of the answer; the weak pointer in ask() then expires and
    // a late reply is discarded.
    skyPreview_.reset();
  }
  if (settings_.outlookShownFor(place_)) {
    if (!outlookNow_) outlookNow_ = ask(settings_.outlookAtPlace(place_));
    col->pack_start(*keyed(outlookGroup(), "outlook-" + std::to_string(place_.id)), false, false);
  } else {
    outlookNow_.reset();
  }
  // The second part of the pair says whether the group is shown; the first is the stored range,
  // which lightningGroup() reads for itself.
  if (settings_.lightningRangeFor(place_).second)
    col->pack_start(*keyed(lightningGroup(), "lightning-" + std::to_string(place_.id)), false, false);
  // One of the two modes is enough to show the group; stormGroup() reads the pair again and leaves
  // out the row that has no mode.
  const auto [tropical, winter] = settings_.stormCenterFor(place_);
  if (tropical || winter) col->pack_start(*keyed(stormGroup(), "storm-forecasts-" + std::to_string(place_.id)), false, false);
  return col;
}

// Each handler copies the preferences as they were at this build, changes one field and sends the
// whole set. A place with nothing stored starts from the defaults of HvSkyPrefs.
Gtk::Widget* PlaceNotificationsBody::skyGroup() {
  const auto& p = RefreshTheme::of(*this);
  const HvSkyPrefs sky = settings_.skyFor(place_).value_or(HvSkyPrefs{});
  // With sunrise and sunset both off, the forecast, score, push and email rows still appear but
  // get no handler, as there is no reminder for them to shape.
  const bool live = sky.sunrise || sky.sunset;
  auto set = [this](HvSkyPrefs next) { write(settings_.setSky(place_, std::move(next))); };
  auto* g = tk::column(10);
  g->pack_start(*settingsSectionLabel(p, "Sunrise and sunset", 12), false, false);
  // Nothing is shown while the question is open, nor when it was answered without a value; done
  // tells those two apart from a usable answer only together with value.
  if (skyPreview_ && skyPreview_->done && skyPreview_->value) {
    std::vector<std::string> lines;
    // An unavailable preview is said in words, while an available one without events leaves the
    // list empty, which is why the list is checked before it is packed.
    if (!skyPreview_->value->available) {
      lines.push_back("Not offered at this place yet.");
    } else {
      for (const auto& e : skyPreview_->value->events) lines.push_back(e.datedSummary());
    }
    if (!lines.empty()) g->pack_start(*answerLines(p, lines, "sky-preview"), false, false);
  }
  const std::string subtitle = "A reminder before each, with the photo forecast";
  g->pack_start(*settingsToggleRow(p, {.title = "Sunrise", .value = sky.sunrise,
                                       .onChanged = [set, sky](bool v) { auto n = sky; n.sunrise = v; set(n); },
                                       .icon = kSunrise, .subtitle = subtitle, .semanticLabel = "Sunrise at " + place_.name,
                                       .key = "sky-sunrise"}),
                false, false);
  g->pack_start(*settingsToggleRow(p, {.title = "Sunset", .value = sky.sunset,
                                       .onChanged = [set, sky](bool v) { auto n = sky; n.sunset = v; set(n); },
                                       .icon = kSunset, .subtitle = subtitle, .semanticLabel = "Sunset at " + place_.name,
                                       .key = "sky-sunset"}),
                false, false);
  std::function<void(const std::string&)> product;
  std::function<void(const int&)> score;
  if (live) {
    product = [set, sky](const std::string& v) { auto n = sky; n.product = v; set(n); };
    score = [set, sky](const int& v) { auto n = sky; n.minScore = v; set(n); };
  }
  g->pack_start(*keyed(settingsChoiceField<std::string>(p, "Which forecast", "",
                                                        {{"colour", "Colorful sky"}, {"clear", "Clear sun"}, {"both", "Both"}},
                                                        sky.product, product),
                       "sky-product"),
                false, false);
  // Only two scores are offered, so a stored one is shown as the nearest chip at or below it, or
  // as 50 when lower still: 60 selects 50 and 80 selects 75. The stored number itself changes only
  // when a chip is chosen.
  g->pack_start(*keyed(settingsChoiceField<int>(p, "Tell me when it scores", "",
                                                {{50, std::string(place_view::kScoreGood)}, {75, std::string(place_view::kScoreGreat)}},
                                                sky.minScore < 75 ? 50 : 75, score),
                       "sky-score"),
                false, false);
  // The std::function is spelled out because a lambda and nullptr have no common type for the
  // conditional.
  g->pack_start(*settingsToggleRow(p, {.title = "Push", .value = sky.push,
                                       .onChanged = live ? std::function<void(bool)>([set, sky](bool v) { auto n = sky; n.push = v; set(n); }) : nullptr,
                                       .semanticLabel = "Sunrise and sunset by push at " + place_.name, .key = "sky-push"}),
                false, false);
  g->pack_start(*settingsToggleRow(p, {.title = "Email", .value = sky.email,
                                       .onChanged = live ? std::function<void(bool)>([set, sky](bool v) { auto n = sky; n.email = v; set(n); }) : nullptr,
                                       .semanticLabel = "Sunrise and sunset by email at " + place_.name, .key = "sky-email"}),
                false, false);
  g->pack_start(*refreshNote(p, "Sunrise alerts arrive the evening before, around 8 PM. Sunset alerts arrive about 6 hours ahead."), false,
                false);
  return g;
}

// Works like skyGroup(): handlers hold the preferences of this build and send a changed copy of
// the whole set through write().
Gtk::Widget* PlaceNotificationsBody::outlookGroup() {
  const auto& p = RefreshTheme::of(*this);
  const HvOutlookPrefs o = settings_.outlookFor(place_).value_or(HvOutlookPrefs{});
  auto set = [this](HvOutlookPrefs next) { write(settings_.setOutlook(place_, std::move(next))); };
  auto* g = tk::column(10);
  g->pack_start(*settingsSectionLabel(p, "Storm Center", 12), false, false);
  g->pack_start(*refreshNote(p, "Off by default. Turning one on adds messages for this place only."), false, false);
  // Unlike the sky preview, an outlook that is unavailable adds no line at all.
  if (outlookNow_ && outlookNow_->done && outlookNow_->value && outlookNow_->value->available) {
    g->pack_start(*answerLines(p, outlookNow_->value->lines(), "outlook-now"), false, false);
  }
  // The day is captured by value, since the loop variable is gone by the time a switch is flipped.
  for (int day = 1; day <= 3; ++day) {
    g->pack_start(*settingsToggleRow(p, {.title = "Convective outlook, Day " + std::to_string(day), .value = o.watches(day),
                                         .onChanged = [set, o, day](bool v) { set(o.withDay(day, v)); }, .icon = kStorm,
                                         .semanticLabel = "Day " + std::to_string(day) + " outlook at " + place_.name,
                                         .key = "outlook-day-" + std::to_string(day)}),
                  false, false);
  }
  std::vector<ChipOption<HvOutlookLevel>> levels;
  // Listed from the lowest risk category to the highest, so "or higher" covers the chosen chip and
  // those after it.
  for (auto l : {HvOutlookLevel::tstm, HvOutlookLevel::mrgl, HvOutlookLevel::slgt, HvOutlookLevel::enh, HvOutlookLevel::mdt,
                 HvOutlookLevel::high})
    levels.push_back({l, std::string(label(l))});
  std::function<void(const HvOutlookLevel&)> onLevel;
  // The level can be changed only while at least one day is watched. The empty first argument
  // passes no new days.
  if (!o.days.empty()) onLevel = [set, o](const HvOutlookLevel& l) { set(o.copyWith(std::nullopt, l)); };
  g->pack_start(*keyed(settingsChoiceField<HvOutlookLevel>(p, "Notify me at this risk or higher", "", levels, o.minLevel, onLevel),
                       "outlook-level"),
                false, false);
  g->pack_start(*settingsSectionLabel(p, "Day 1 probabilities, within 25 miles", 8), false, false);
  // The key does double duty: it names the hazard to withThreshold() and ends the widget's key, as
  // in "outlook-hail".
  struct Hazard {
    const char* key;
    const char* title;
    std::vector<int> listed;
    std::optional<int> stored;
  } hazards[] = {{"tornado", "Tornado", {2, 5, 10, 15, 30}, o.tornadoMin},
                 {"hail", "Hail", {5, 15, 30, 45}, o.hailMin},
                 {"wind", "Wind", {5, 15, 30, 45}, o.windMin}};
  for (const auto& h : hazards) {
    // The handler needs its own copy of the name, because the hazards array ends with this
    // function.
    const std::string kind = h.key;
    // A stored tornado threshold of 10 selects "10%"; with none stored the value is 0 and "Off" is
    // selected. Choosing "Off" passes that 0 on to withThreshold().
    g->pack_start(*keyed(settingsChoiceField<int>(p, h.title, "", thresholdChips(h.listed, h.stored), h.stored.value_or(0),
                                                  [set, o, kind](const int& v) { set(o.withThreshold(kind, v)); }),
                         std::string("outlook-") + h.key),
                  false, false);
  }
  const bool any = o.any();
  g->pack_start(*settingsToggleRow(p, {.title = "Push", .value = o.push,
                                       .onChanged = any ? std::function<void(bool)>([set, o](bool v) { set(o.copyWith(std::nullopt, std::nullopt, v)); }) : nullptr,
                                       .semanticLabel = "Outlooks by push at " + place_.name, .key = "outlook-push"}),
                false, false);
  // The arguments of copyWith() go by position: days, level, push, email. Three empty ones have to
  // stand before this value; with one fewer it would land on push.
  g->pack_start(*settingsToggleRow(p, {.title = "Email", .value = o.email,
                                       .onChanged = any ? std::function<void(bool)>([set, o](bool v) {
                                         set(o.copyWith(std::nullopt, std::nullopt, std::nullopt, v));
                                       })
                                                        : nullptr,
                                       .semanticLabel = "Outlooks by email at " + place_.name, .key = "outlook-email"}),
                false, false);
  g->pack_start(*refreshNote(p, "Told once per outlook day, and again only if the risk here is raised. Lower 48 only."), false, false);
  return g;
}

Gtk::Widget* PlaceNotificationsBody::lightningGroup() {
  const auto& p = RefreshTheme::of(*this);
  const auto km = settings_.lightningRangeFor(place_).first;
  // The range is kept in kilometres and offered in miles. No stored range stays empty here and
  // becomes 0, the "Off" chip, when the field is built.
  const std::optional<int> miles = km ? std::optional(SavedLocations::lightningMilesForKm(*km)) : std::nullopt;
  std::vector<ChipOption<int>> options{{0, "Off"}};
  for (int m : place_view::lightningMileOptions(miles)) options.push_back({m, std::to_string(m) + " mi"});
  auto* g = tk::column(10);
  g->pack_start(*settingsSectionLabel(p, "Lightning range", 12), false, false);
  g->pack_start(*keyed(settingsChoiceField<int>(p, "Lightning near this place",
                                                "Lightning seen from orbit within this distance of the place. Off means no lightning "
                                                "notices for it.",
                                                options, miles.value_or(0),
                                                [this](const int& m) {
                                                  // The way back: 0 clears the range and any other
                                                  // choice is converted to kilometres. A failed save
                                                  // is told even if the page has closed by then.
                                                  write(settings_.setLightningRange(
                                                            place_, m == 0 ? std::nullopt : std::optional(SavedLocations::lightningKmForMiles(m))),
                                                        Tell::evenClosed);
                                                }),
                       "lightning-range"),
                false, false);
  return g;
}

// Each field sends only its own mode and passes the other as empty, tropical first and winter
// second, so the order of the two arguments decides which one is meant.
Gtk::Widget* PlaceNotificationsBody::stormGroup() {
  const auto& p = RefreshTheme::of(*this);
  const auto [tropical, winter] = settings_.stormCenterFor(place_);
  auto* g = tk::column(10);
  g->pack_start(*settingsSectionLabel(p, "Hurricane and winter forecasts", 12), false, false);
  if (tropical) {
    g->pack_start(*keyed(settingsChoiceField<std::string>(p, "Hurricanes and tropical storms", "", modeChips(), *tropical,
                                                          [this](const std::string& v) { write(settings_.setStormCenter(place_, v, std::nullopt), Tell::evenClosed); }),
                         "storm-tropical"),
                  false, false);
  }
  if (winter) {
    g->pack_start(*keyed(settingsChoiceField<std::string>(p, "Winter storms, moderate impacts or higher", "", modeChips(), *winter,
                                                          [this](const std::string& v) { write(settings_.setStormCenter(place_, std::nullopt, v), Tell::evenClosed); }),
                         "storm-winter"),
                  false, false);
  }
  g->pack_start(*refreshNote(p, "Hurricane and winter storm forecasts for this place. Silent puts them in your notifications without a sound."),
                false, false);
  return g;
}

template <class T>
std::shared_ptr<PlaceNotificationsBody::Asked<T>> PlaceNotificationsBody::ask(tk::Task<std::optional<T>> asking) {
  // The caller gets this holder at once, still unanswered, and its ownership says whether the
  // answer is still wanted. Even if the task finishes immediately, this local share keeps the
  // holder alive until it is returned.
  auto answer = std::make_shared<Asked<T>>();
  // Everything is passed as a parameter because a coroutine copies those into its own frame.
  // Captures would live in the temporary lambda, which is destroyed at the end of this statement
  // while the coroutine may still be waiting.
  [](tk::Task<std::optional<T>> asking, std::weak_ptr<Asked<T>> kept, PlaceNotificationsBody* self,
     std::shared_ptr<bool> alive) -> tk::Task<void> {
    auto value = co_await asking;
    // Locked only after the wait, so the coroutine does not itself keep a dropped holder alive.
    auto answer = kept.lock();
    // A group gone meanwhile dropped its answer; the next showing asks again.
    if (!answer || !*alive) co_return;
    answer->value = std::move(value);
    // Set even when the value is empty, so an answer without content counts as answered and is not
    // asked for again while the group stays shown.
    answer->done = true;
    // Never from inside a build: an answer may come at once.
    tk::post([self, alive] {
      // Checked a second time, since the page can be destroyed between the posting and the run. By
      // then the caller has also stored the holder, so the build finds the answer.
      if (*alive) self->page_->rebuild();
    });
  }(std::move(asking), answer, this, alive_)
                                                      .detach("asking a place's preview");
  return answer;
}

// Starts one save and returns without waiting. A false result and a standard exception both count
// as failure.
void PlaceNotificationsBody::write(tk::Task<bool> call, Tell tell) {
  // The window's overlay outlives the page: a failure told after the page closed shows there.
  sigc::slot<void()> tellClosed;
  // The overlay and palette are gathered now, while the page is still in the widget tree; after it
  // closes there would be no ancestor to search from.
  if (tell == Tell::evenClosed) {
    if (auto* overlay = tk::ancestor<tk::OverlayHost>(*this)) {
      // track_obj ties the slot to the overlay: once the overlay is destroyed the slot becomes
      // empty and is not called. The palette is captured by value, so it does not depend on the
      // page.
      tellClosed = sigc::track_obj([overlay, p = RefreshTheme::of(*this)] { showSaveFailed(*overlay, p); }, *overlay);
    }
  }
  // No captures here for the same reason as in ask(): the parameters live in the coroutine's frame
  // until the save ends.
  [](tk::Task<bool> call, PlaceNotificationsBody* self, std::shared_ptr<bool> alive, sigc::slot<void()> tellClosed) -> tk::Task<void> {
    // Starts as false so that an exception, which skips the assignment, leaves the save counted as
    // failed.
    bool ok = false;
    try {
      ok = co_await call;
    } catch (const std::exception& e) {
      // A place removed meanwhile: nothing was saved.
      tk::log::warning("place settings: {}", e.what());
    }
    if (ok) co_return;
    // The flag has to be tested first, as self may dangle otherwise. A page that exists but is not
    // on screen also gives no overlay, and the prepared slot takes over if there is one.
    auto* overlay = *alive && self->get_mapped() ? tk::ancestor<tk::OverlayHost>(*self) : nullptr;
    if (overlay) {
      showSaveFailed(*overlay, RefreshTheme::of(*self));
    } else if (!tellClosed.empty()) {
      tellClosed();
    }
  }(std::move(call), this, alive_, std::move(tellClosed))
                                                      .detach("saving a place's account settings");
}

Gtk::Widget* buildPlaceNotificationsBody(SettingsConsole& settings, const SavedLocation& place) {
  // The managed widget belongs to the container it is put into, so the caller should pack it and
  // not delete it.
  return Gtk::make_managed<PlaceNotificationsBody>(settings, place);
}

// The task ends only when the page has been closed, so a caller can await it to act afterwards.
// The place is taken by value to last through that wait; the console is a reference and has to
// outlive the page.
tk::Task<void> openPlaceNotificationsPage(Gtk::Widget& context, SettingsConsole& settings, SavedLocation place,
                                          std::optional<std::string> backLabel) {
  auto* nav = tk::Navigator::of(context);
  // Without a navigator above the context no page opens and the task ends at once.
  if (!nav) co_return;
  tk::Completion closed;
  // A place called "Cabin" gives "Back to Cabin" unless the caller names another label.
  const std::string back = backLabel.value_or("Back to " + place.name);
  auto* page = settingsPage({.title = "Notifications",
                             .eyebrow = place.name + " only",
                             .leading = [back, nav](const RefreshPalette& p) -> Gtk::Widget* {
                               auto* b = refreshButton(p, {.label = back, .onPressed = [nav] { nav->pop(); },
                                                           .variant = RefreshButtonVariant::text, .icon = glyph::caretLeft,
                                                           .key = "place-notify-back"});
                               b->set_halign(Gtk::ALIGN_START);
                               return b;
                             },
                             .sections = [&settings, place](const RefreshPalette&) -> std::vector<Gtk::Widget*> {
                               return {buildPlaceNotificationsBody(settings, place)};
                             }});
  // The handler finishes a copy of the completion while the wait below is on the local one, so
  // this relies on copies sharing one state. It is mutable because captured copies are otherwise
  // const.
  nav->push(page, [closed](std::any) mutable { closed.finish(); });
  auto waiting = closed.wait();
  co_await waiting;
}

}  // namespace hv
