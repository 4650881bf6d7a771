// The refreshed look's settings sections: account, alert types, location and tracking, units and
// display, and about.
#include "app/data/endpoints/website.h"
#include "app/data/level2/gpu/level2_tier.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/settings_kit.h"
#include "app/screens/settings/appearance_screen.h"
#include "app/screens/settings/refresh_alert_types.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/settings/settings_texts.h"
#include "app/screens/settings/sign_in_screen.h"
#include "app/screens/spotter/spotter_outbox_screen.h"
#include "app/screens/settings/update_row.h"
#include "app/screens/spotter/profile/spotter_profile_screen.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

namespace {

const Color kDeleteRed{0xFFF04A46};

// Looks for the navigator at the time of the tap, from the widget given. Without one above it, no
// page opens.
void pushPage(Gtk::Widget& from, Gtk::Widget* page) {
  if (auto* nav = tk::Navigator::of(from)) nav->push(page);
}
Gtk::Widget* topGap(Gtk::Widget* w, int px) {
  w->set_margin_top(px);
  return w;
}

// ---- Account ----

Gtk::Widget* accountSection(const RefreshPalette& p, SettingsConsole& console, const SettingsScreenParts& parts,
                            Gtk::Widget& context) {
  auto& auth = console.auth();
  const bool signedIn = auth.signedIn(), busy = auth.busy();
  // Busy is tested first, so the title and body both speak of the running sign-in whatever
  // `signedIn` says. A signed-in account without an email reads "Signed in".
  const std::string title = busy ? "Signing in\u2026" : signedIn ? auth.email().value_or("Signed in") : "Not signed in";
  const std::string body = busy       ? "Finish in the browser, then come back."
                           : !signedIn ? "Your saved places stay on this device. Sign in to put them on your account."
                                       : auth.errorText().value_or("Your saved places follow this account.");
  const Callback action = accountAction(auth, parts.leaveMap, context);
  // The label, look and spoken text follow `signedIn` alone, so the button still reads "Sign in"
  // while a sign-in is running. What a press does is decided by accountAction().
  auto* button = refreshButton(p, {.label = signedIn ? "Sign out" : "Sign in",
                                   .onPressed = action,
                                   .variant = signedIn ? RefreshButtonVariant::outline : RefreshButtonVariant::primary,
                                   .semanticsLabel = signedIn ? "Sign out of Halvane" : "Sign in to Halvane",
                                   .key = "settings-sign-in"});
  auto* banner = settingsBanner(p, glyph::userCircle, title, body, std::nullopt, button);
  tk::setKey(*banner, "settings-account-banner");
  auto* col = tk::column(0);
  col->pack_start(*topGap(banner, 4), false, false);
  if (signedIn) {
    col->pack_start(*settingsSectionLabel(p, "Spotting", 22), false, false);
    // The page is made inside the callback, so building the section costs no page and each tap
    // gets a fresh one.
    col->pack_start(*settingsNavRow(p, {.title = "Spotter profile",
                                        .icon = glyph::idCard,
                                        .subtitle = "Your handle, callsign and the contact details a forecast office "
                                                    "would use to call you back about a report",
                                        .onTap = [&context] { pushPage(context, Gtk::make_managed<SpotterProfileScreen>()); },
                                        .key = "settings-spotter-profile"}),
                    false, false);
    // Two conditions stand before this row: the host must supply the outbox function, and that
    // function must return counts. If either is missing the row is left out.
    if (parts.outbox) {
      if (auto counts = parts.outbox()) {
        col->pack_start(*settingsNavRow(p, {.title = "Report outbox",
                                            .icon = counts->stuck > 0 ? glyph::warning : glyph::outbox,
                                            .subtitle = hvOutboxSubtitle(*counts),
                                            .onTap = [&context] { pushPage(context, Gtk::make_managed<SpotterOutboxScreen>()); },
                                            .key = "settings-spotter-outbox"}),
                        false, false);
      }
    }
    col->pack_start(*settingsSectionLabel(p, "Delete", 22), false, false);
    // The tap itself deletes nothing; it opens the page that carries the deletion on. The red disc
    // takes the place of the plain icon the other rows use.
    col->pack_start(*settingsNavRow(p, {.title = "Delete account",
                                        .disc = settingsIconDisc(p, glyph::trash, kDeleteRed, tk::kWhite, 40),
                                        .subtitle = "Removes your account and what it holds from Halvane, after you "
                                                    "sign in again. This cannot be undone.",
                                        .onTap = [&console, &context] { pushPage(context, deleteAccountPage(console, context)); },
                                        .key = "settings-delete-account"}),
                    false, false);
  }
  return col;
}

// ---- Delivery ----

Gtk::Widget* deliverySection(const RefreshPalette& p, SettingsConsole& console, const SettingsScreenParts& parts) {
  auto& settings = console.settings();
  auto* col = tk::column(0);
  col->pack_start(*settingsSectionLabel(p, "GPS receiver", 4), false, false);
  // Called without a check, unlike `parts.outbox`, so a host that shows this section must supply
  // it. The same goes for `parts.placeAlerts` once there is a live position.
  col->pack_start(*parts.gpsReceiver(console, false, false), false, false);
  col->pack_start(*settingsSectionLabel(p, "Type of tracking", 22), false, false);
  std::vector<ChipOption<HvLocationMode>> modes;
  for (auto m : {HvLocationMode::off, HvLocationMode::basic, HvLocationMode::advance}) {
    modes.push_back({m, std::string(texts(m).shortLabel)});
  }
  // Writes the default mode and nothing else; no saved place is touched from here.
  col->pack_start(*settingsChoiceField<HvLocationMode>(p, "New places start at", "", modes, settings.defaultMode(),
                                                       [&settings](const HvLocationMode& m) { settings.setDefaultMode(m); }),
                  false, false);
  col->pack_start(*topGap(refreshNote(p, "Basic is a single GPS point. Advance uses two to track bearing and speed, and warns "
                                      "you before you reach a warned area. This is how alerts are issued to your "
                                      "location, and the choice is yours."),
                       4),
                  false, false);
  // The position is read once, while building. The heading and the card appear or go away at the
  // next build of the section, not at the moment a position arrives or is lost.
  if (auto here = console.livePosition()) {
    col->pack_start(*settingsSectionLabel(p, "Notifications where you are", 22), false, false);
    col->pack_start(*parts.placeAlerts(console, *here), false, false);
  }
  return col;
}

// ---- Units ----

Gtk::Widget* level2Gpu(const RefreshPalette& p, HvSettings& settings) {
  // The builder runs again after this function has returned, so it takes the palette by value and
  // does not rely on the caller's reference. The settings are held by reference and must outlive
  // the card.
  auto* card = Gtk::make_managed<tk::Rebuild>([&settings, p](tk::Rebuild&) -> Gtk::Widget* {
    // Read once per run, so the reason, the probe line and the warning below describe the same
    // choice.
    const auto choice = Level2TierSession::instance().choice();
    std::vector<ChipOption<Level2GpuSetting>> options;
    for (auto s : {Level2GpuSetting::automatic, Level2GpuSetting::forcedOn, Level2GpuSetting::forcedOff}) {
      options.push_back({s, std::string(label(s))});
    }
    auto* col = tk::column(0);
    // The field shows the stored setting, while the lines under it come from the session's choice.
    // The two are separate: one is what was asked for, the other explains what was chosen.
    col->pack_start(*settingsChoiceField<Level2GpuSetting>(
                        p, "Level II on the GPU", std::string(description(settings.level2Gpu())), options,
                        settings.level2Gpu(), [&settings](const Level2GpuSetting& s) { settings.setLevel2Gpu(s); }),
                    false, false);
    auto* reason = settingsCheckLine(p, choice.reason(), glyph::cpu);
    tk::setKey(*reason, "settings-gpu-reason");
    col->pack_start(*topGap(reason, 12), false, false);
    auto* probe = settingsCheckLine(p, choice.probeLine(), glyph::gauge);
    tk::setKey(*probe, "settings-gpu-probe");
    col->pack_start(*topGap(probe, 10), false, false);
    // The warning is optional, and without one the card ends at the probe line.
    if (auto warning = choice.warning()) {
      auto* w = settingsCheckLine(p, *warning, glyph::warning);
      tk::setKey(*w, "settings-gpu-warning");
      col->pack_start(*topGap(w, 10), false, false);
    }
    return col;
  });
  followTierWhileShown(*card);
  return card;
}

// The description under the measurements and the sample under the clock are made from the stored
// values while building, so they match a new choice only after the section is built again.
Gtk::Widget* unitsSection(const RefreshPalette& p, SettingsConsole& console, Gtk::Widget& context) {
  auto& settings = console.settings();
  std::vector<ChipOption<HvUnitSystem>> units;
  for (auto u : {HvUnitSystem::auto_, HvUnitSystem::us, HvUnitSystem::metric, HvUnitSystem::uk}) {
    units.push_back({u, std::string(texts(u).label)});
  }
  auto* col = tk::column(0);
  col->pack_start(*topGap(settingsChoiceField<HvUnitSystem>(p, "Measurements", std::string(texts(settings.units()).description),
                                                         units, settings.units(),
                                                         [&settings](const HvUnitSystem& u) { settings.setUnits(u); }),
                       4),
                  false, false);
  // The option's value is the setting itself: false stands for the 12 hour clock and true for the
  // 24 hour one, as setClock24() takes it.
  std::vector<ChipOption<bool>> clocks{{false, "12 hour"}, {true, "24 hour"}};
  auto* clock = settingsChoiceField<bool>(p, "Clock", hvClockSample(settings.clock24()), clocks, settings.clock24(),
                                          [&settings](const bool& b) { settings.setClock24(b); });
  tk::setKey(*clock, "settings-clock");
  col->pack_start(*topGap(clock, 20), false, false);
  col->pack_start(*settingsSectionLabel(p, "Theme", 22), false, false);
  // The row shows the name of the current palette, and the page behind it gets the same settings
  // object, not a copy.
  col->pack_start(*settingsNavRow(p, {.title = "Appearance",
                                      .icon = glyph::palette,
                                      .subtitle = "Colors, light and dark, contrast",
                                      .value = std::string(label(settings.palette())),
                                      .onTap = [&settings, &context] {
                                        pushPage(context, Gtk::make_managed<AppearanceScreen>(settings));
                                      },
                                      .key = "settings-appearance"}),
                  false, false);
  col->pack_start(*settingsSectionLabel(p, "Radar rendering", 22), false, false);
  col->pack_start(*level2Gpu(p, settings), false, false);
  return col;
}

// ---- About ----

Gtk::Widget* aboutSection(const RefreshPalette& p, SettingsConsole& console, const SettingsScreenParts& parts,
                          Gtk::Widget& context) {
  auto* col = tk::column(0);
  // This row and the next only inform: they have no tap handler, and the chevron is turned off so
  // they do not look as if they lead somewhere.
  col->pack_start(*topGap(settingsNavRow(p, {.title = "What is kept where", .icon = glyph::info, .subtitle = kKeptWhere,
                                          .chevron = false}),
                       4),
                  false, false);
  col->pack_start(*settingsNavRow(p, {.title = "Where the readings come from", .icon = glyph::info, .subtitle = kReadingsFrom,
                                      .chevron = false}),
                  false, false);
  col->pack_start(*settingsSectionLabel(p, "Map credits", 22), false, false);
  col->pack_start(*refreshNote(p, kCreditsDetail), false, false);
  // Inside this loop `label` is the credit's own text and hides the label() function used
  // elsewhere here, so that function cannot be called by its plain name in the loop.
  for (const auto& [label, credit] : kMapCredits) {
    auto* line = settingsValueLine(p, label, credit);
    line->set_margin_top(6);
    line->set_margin_bottom(6);
    col->pack_start(*line, false, false);
  }
  col->pack_start(*topGap(refreshNote(p, kNotBuiltYet), 12), false, false);
  col->pack_start(*settingsSectionLabel(p, "Support", 22), false, false);
  // The update row depends on `parts.updates` alone and shows whether or not error reporting is
  // available.
  if (parts.updates) col->pack_start(*hvUpdateRow(p, *parts.updates), false, false);
  // The first test asks whether the host supplied the function, the second what it answers now.
  // The diagnostic id and the problem report stand or fall together on that answer.
  if (parts.errorReporting && parts.errorReporting()) {
    auto& diagnostics = console.diagnostics();
    col->pack_start(*settingsToggleRow(p, {.title = "Diagnostic id",
                                           .value = diagnostics.on(),
                                           .onChanged = [&diagnostics](bool v) { diagnostics.setChoice(v); },
                                           .subtitle = diagnosticsNote(diagnostics.on(), true),
                                           .key = "settings-diagnostics-toggle"}),
                    false, false);
    col->pack_start(*settingsNavRow(p, {.title = "Report a problem", .icon = glyph::bug,
                                        .onTap = [&context] { openProblemReport(context); },
                                        .key = "settings-report-problem"}),
                    false, false);
  }
  col->pack_start(*settingsNavRow(p, {.title = "Privacy policy",
                                      .icon = glyph::shieldCheck,
                                      .onTap = [] { hvOpenInBrowser(hvPrivacyPolicy()); },
                                      .key = "settings-privacy"}),
                  false, false);
  col->pack_start(*settingsNavRow(p, {.title = "Open source licenses", .icon = glyph::scroll,
                                      .onTap = [&context] { pushPage(context, licencesPage()); },
                                      .key = "settings-licences"}),
                  false, false);
  return col;
}

}  // namespace

// Chooses the builder for one section and hands it what it needs. `context` serves twice: the
// palette is looked up from it now, and the callbacks later use it to find the navigator, so it
// must outlive the returned body.
Gtk::Widget* hvRefreshSettingsBody(HvSettingsSection section, SettingsConsole& console,
                                   const SettingsScreenParts& parts, SettingsViewState& state, Gtk::Widget& context) {
  const RefreshPalette& p = RefreshTheme::of(context);
  switch (section) {
    case HvSettingsSection::account: return accountSection(p, console, parts, context);
    case HvSettingsSection::alerts:
      // The screen redraws the whole section from the console; a group opened or closed asks it to.
      return refreshAlertTypesSection(p, console, state.openGroups, [&context] {
        // `context` is a plain widget here, so the cast checks that it really is the settings
        // screen. With another host the tap still changes `state.openGroups`, but nothing is
        // redrawn from here.
        if (auto* screen = dynamic_cast<SettingsScreen*>(&context)) screen->redraw();
      });
    case HvSettingsSection::delivery: return deliverySection(p, console, parts);
    case HvSettingsSection::units: return unitsSection(p, console, context);
    case HvSettingsSection::data: return aboutSection(p, console, parts, context);
  }
  // Reached when the value matches none of the cases above. An empty column gives the caller a
  // real widget to pack instead of a null pointer. Leaving out a default case lets compilers warn
  // when a new section is added without a builder.
  return tk::column(0);
}

}  // namespace hv
