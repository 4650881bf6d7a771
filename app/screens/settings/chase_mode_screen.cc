/*
 * Builds the chase mode page: a master switch, a row per feature, the automatic turn-off and the
 * privacy notes. The theme callback finds the chase and spotter scopes around this widget,
 * subscribes to both and rebuilds, and later notifications from either rebuild the page again.
 * Each build reads its state from the chase service. Handlers send changes back through run() as
 * detached tasks, and while the service is busy the controls are built without handlers.
 */
#include "app/screens/settings/chase_mode_screen.h"

#include "app/data/chase/chase_mode.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/settings_page.h"
#include "app/screens/spotter/profile/spotter_profile_screen.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"

namespace hv {

namespace {

// This is the order of the rows on the page; a feature missing here gets no row.
constexpr HvChaseFeature kFeatures[] = {HvChaseFeature::position, HvChaseFeature::advance, HvChaseFeature::audible,
                                        HvChaseFeature::awake,    HvChaseFeature::distance, HvChaseFeature::locate};
constexpr HvChaseAutoOff kAutoOff[] = {HvChaseAutoOff::h2, HvChaseAutoOff::h4, HvChaseAutoOff::h8,
                                       HvChaseAutoOff::never};

// With no default case, a compiler can warn when a new feature lacks an icon; the last return only
// serves values outside the enumerators.
unsigned iconOf(HvChaseFeature f) {
  switch (f) {
    case HvChaseFeature::position: return glyph::navigationArrow;
    case HvChaseFeature::advance: return glyph::warning;
    case HvChaseFeature::audible: return glyph::speaker;
    case HvChaseFeature::awake: return glyph::deviceMobile;
    case HvChaseFeature::distance: return glyph::ruler;
    case HvChaseFeature::locate: return glyph::crosshair;
  }
  return glyph::navigationArrow;
}

// A change runs under chase mode's busy flag; the page redraws when it notifies.
template <class Fn>
void run(Fn fn) {
  // The callable is passed as a parameter and not captured, so the coroutine frame keeps its own
  // copy. A capture would live in the temporary lambda, which is gone once this statement ends,
  // while the task may still be waiting. Callers capture the service pointer and not the screen,
  // so the service must outlive the change, but the page's widgets need not.
  [](Fn f) -> tk::Task<void> {
    auto changing = f();
    co_await changing;
  }(std::move(fn)).detach("chase mode: change");
}

// Returns the same widget, so a margin can be set inside a push_back call.
Gtk::Widget* spaced(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}

}  // namespace

ChaseModeScreen::ChaseModeScreen(std::function<void(Gtk::Widget&)> signIn)
    : Glib::ObjectBase("HvChaseModeScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), signIn_(std::move(signIn)) {
  tk::setKey(*this, "chase-mode-page");
  // The scopes are looked up afresh on each call, and the new subscriptions replace the former
  // ones. Without a chase scope the pointer is null and the page shows a single note. Both lookups
  // come before rebuild(), since build() reads chase_.
  followRefreshTheme(*this, themeSub_, [this] {
    auto* scope = HvChaseScope::maybeOf(*this);
    chase_ = scope ? &scope->service : nullptr;
    chaseSub_ = scope ? scope->changed.listen([this] { rebuild(); }) : tk::Subscription{};
    auto* spotter = HvSpotterScope::maybeOf(*this);
    spotterSub_ = spotter ? spotter->changed.listen([this] { rebuild(); }) : tk::Subscription{};
    rebuild();
  });
}

void ChaseModeScreen::rebuild() {
  if (!get_parent()) return;
  for (auto* c : get_children()) remove(*c), delete c;
  pack_start(*build(), true, true);
  show_all();
}

Gtk::Widget* ChaseModeScreen::build() {
  // The handlers below capture this local pointer by value, so they keep to the service the page
  // was built from, even if chase_ is reassigned later.
  HvChaseMode* chase = chase_;
  return settingsPage({.title = "Chase mode", .eyebrow = "Settings", .sections = [this, chase](const RefreshPalette& p) {
    std::vector<Gtk::Widget*> out;
    if (!chase) {
      out.push_back(refreshNote(p, "Chase mode is not available on this build."));
      return out;
    }
    // Read once, so that all controls of one build agree on whether they accept input.
    const bool busy = chase->busy();
    auto* master = settingsHeroSwitch(
        p, "Chase mode",
        "One tap turns on everything below that you leave checked. Each one stays adjustable on its own.",
        chase->active(),
        busy ? std::function<void(bool)>() : [chase](bool on) { run([chase, on] { return chase->setActive(on); }); },
        chase->active() ? "Chase mode is on. Turning it off restores your previous settings." : "",
        "refresh-chase/master");
    out.push_back(spaced(master, 8));

    out.push_back(spaced(settingsSectionLabel(p, "What it changes", 0), 28));
    for (auto f : kFeatures) {
      const bool wanted = chase->wants(f);
      // Stays empty while busy, which leaves the row without a handler but still showing its
      // value.
      std::function<void(bool)> change;
      if (!busy) change = [chase, f](bool on) { run([chase, f, on] { return chase->setWanted(f, on); }); };
      out.push_back(settingsToggleRow(p, {.title = std::string(chaseTitle(f)),
                                          .value = wanted,
                                          .onChanged = change,
                                          .icon = iconOf(f),
                                          .subtitle = std::string(chaseDescription(f)),
                                          .key = "refresh-chase/" + std::string(enumName(f))}));
      // Only the position row can be followed by a banner, and only when it is wanted but not
      // applied; all other rows end here.
      if (f != HvChaseFeature::position || !wanted || chase->applied(f)) continue;
      // Why the position is not on the map yet.
      switch (chase->positionGate()) {
        case HvChasePositionGate::ready:
          // When the gate is ready, the service's message is the only explanation to show; without
          // one there is no banner.
          if (chase->message()) {
            auto* open = refreshButton(p, {.label = "Open my spotter profile",
                                           .onPressed = busy ? Callback() : Callback([this] {
                                             // The navigator is looked up at the tap, not at build
                                             // time; where none is found the tap does nothing.
                                             if (auto* nav = tk::Navigator::of(*this)) nav->push(Gtk::make_managed<SpotterProfileScreen>());
                                           }),
                                           .variant = RefreshButtonVariant::outline});
            out.push_back(settingsBanner(p, glyph::info, "Not on the map yet", *chase->message(), std::nullopt, open));
          }
          break;
        // The callback receives this screen as its context and must not be empty, because calling
        // an empty std::function throws. This banner and the checking one share a key, which
        // cannot clash since a single case runs.
        case HvChasePositionGate::signedOut: {
          auto* in = refreshButton(p, {.label = "Sign in",
                                       .onPressed = busy ? Callback() : Callback([this] { signIn_(*this); }),
                                       .key = "refresh-chase/sign-in"});
          auto* banner = settingsBanner(p, glyph::info, "Not on the map yet",
                                        "Sign in to share your position. Only signed-in spotters appear on the map.",
                                        std::nullopt, in);
          tk::setKey(*banner, "refresh-chase/banner");
          out.push_back(banner);
          break;
        }
        case HvChasePositionGate::checking: {
          auto* banner = settingsBanner(p, glyph::info, "Not on the map yet", "Checking your spotter standing.");
          tk::setKey(*banner, "refresh-chase/banner");
          out.push_back(banner);
          break;
        }
      }
    }

    out.push_back(spaced(settingsSectionLabel(p, "Turn off automatically", 0), 28));
    std::vector<ChipOption<HvChaseAutoOff>> chips;
    for (auto a : kAutoOff) chips.push_back({a, std::string(chaseAutoOffLabel(a))});
    std::function<void(const HvChaseAutoOff&)> pick;
    if (!busy) pick = [chase](const HvChaseAutoOff& a) { run([chase, a] { return chase->setAutoOff(a); }); };
    auto* group = refreshChipGroup<HvChaseAutoOff>(p, chips, chase->autoOff(), pick);
    tk::setKey(*group, "refresh-chase/auto-off");
    // The chips are also made insensitive as a group, beyond having no handler.
    if (busy) group->set_sensitive(false);
    out.push_back(group);
    std::string note;
    // The end time is optional, so it is tested before it is read. When present, its sentence goes
    // in front of the fixed text, and its trailing space keeps the two apart.
    if (chase->active() && chase->endsAt()) {
      note = "Turns off at " + hvClock(HvTimeZone::local().timeOfDay(*chase->endsAt())) + ". ";
    }
    note += "Frequent location updates use battery and data. This keeps chase mode from being left on by accident.";
    auto* n = refreshNote(p, note);
    tk::setKey(*n, "refresh-chase/auto-off-note");
    out.push_back(spaced(n, 8));

    out.push_back(spaced(settingsSectionLabel(p, "Location and privacy", 0), 28));
    // Adjacent literals join, so this list holds three notes, not six; a comma lost between two
    // notes would merge them without an error.
    for (const char* s : {"Chase mode needs background location set to Always allow, so alerts keep working with the "
                          "screen off.",
                          "Sharing your position and keeping the screen on use more battery and data. Turn chase mode "
                          "off when you are done.",
                          "While Share my position is on, your position is shown on the spotter map to other spotters "
                          "and the forecast office, and only while the app is open."}) {
      out.push_back(spaced(refreshNote(p, s), 10));
    }
    return out;
  }});
}

// The screen is a managed widget, so the container it is added to takes ownership.
ChaseModeScreen* chaseModeScreen(std::function<void(Gtk::Widget&)> signIn) {
  return Gtk::make_managed<ChaseModeScreen>(std::move(signIn));
}

}  // namespace hv
