/*
 * Builds the notification settings pages as widget trees that are drawn again from the settings
 * console whenever it sends a notice. Each page is a ConsolePage around a builder function: the
 * builder reads the current settings into rows, and the rows' callbacks write straight back into
 * HvSettings without touching any widget, so a changed value shows up through the next redraw.
 * Page arguments are copied into the builders, but the console inside them is a reference, so it
 * has to outlive every page built here. The text helpers further down turn the life-safety set
 * into the sentence that the always-on panel unfolds.
 */
#include "app/screens/settings/notifications/notifications_screen.h"

#include <glib.h>

#include "app/models/alerts/alert_types.h"
#include "app/models/icon_glyphs.h"
#include "app/models/settings/settings_values.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/refresh/settings_kit.h"
#include "app/screens/settings/refresh_alert_types.h"
#include "app/screens/settings/notifications/time_picker_dialog.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

constexpr unsigned kClockGlyph = glyph::clock;
constexpr unsigned kPlacesGlyph = glyph::mapPin;
constexpr unsigned kAddPlaceGlyph = glyph::mapPinPlus;
constexpr unsigned kTypesGlyph = glyph::sliders;
constexpr unsigned kExpandGlyph = glyph::caretDown;
constexpr unsigned kAlertGlyph = glyph::warning;
constexpr std::uint32_t kWarningRed = 0xFFF04A46;

// A page that rebuilds on every notice of the console and on a change of theme.
class ConsolePage : public Gtk::Box {
 public:
  using Build = std::function<Gtk::Widget*(tk::Rebuild&, const RefreshPalette&)>;
  // The build function runs inside the Rebuild, which sits under RefreshScreenTheme, so the
  // palette it gets is the one in force at that spot in the tree and is looked up again at each
  // redraw.
  ConsolePage(SettingsConsole& console, Build build) : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
    auto* content = Gtk::make_managed<tk::Rebuild>([build = std::move(build)](tk::Rebuild& ctx) {
      // Watching the theme is repeated on every build. Without a theme scope above, the page still
      // draws with the palette that `of` returns, but no theme change is watched.
      if (RefreshTheme* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
      return build(ctx, RefreshTheme::of(ctx));
    });
    // The listener holds a bare pointer to the content, which is a child of this box. The
    // subscription is kept in `sub_`, a member, and members are destroyed before the Gtk::Box
    // base, so it goes first.
    sub_ = console.listen([content] { content->rebuild(); });
    pack_start(*Gtk::make_managed<RefreshScreenTheme>(*content), true, true);
  }

 private:
  tk::Subscription sub_;
};

// Splits minutes since midnight into hour and minute: 1350 gives 22 and 30. The 12 or 24 hour form
// follows the settings at the time of the call, so a redraw is needed to show a changed clock
// setting.
std::string clockOf(const HvSettings& s, int minutes) { return hvClock(HvTimeOfDay{minutes / 60, minutes % 60}, s.clock24()); }

// The always-on panel; it starts collapsed each time it is built. The chevron turns and the
// explanation grows or shrinks over 150 ms.
class LifeSafetyPanel : public Gtk::Box {
 public:
  static constexpr int kMotionMs = 150;

  // Only the head row is built here; the explanation is made by toggle() when it is first needed.
  // The panel therefore has no body widget while it is folded.
  explicit LifeSafetyPanel(const RefreshPalette& p) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), palette_(p) {
    auto* head = tk::row(12);
    head->pack_start(*Gtk::make_managed<tk::IconGlyph>(kAlertGlyph, 22, Color(kWarningRed)), false, false);
    auto* title = Gtk::make_managed<tk::Text>("Warnings that are always on", refreshSans(16, 600, 1.3, p.onSurface),
                                              tk::TextOptions{.wrap = true});
    title->set_valign(Gtk::ALIGN_CENTER);
    head->pack_start(*title, true, true);
    chevron_ = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(kExpandGlyph, 22, p.onSurfaceMuted));
    chevron_->set_valign(Gtk::ALIGN_CENTER);
    tk::setKey(*chevron_, "life-safety-help-chevron");
    head->pack_end(*chevron_, false, false);
    toggle_ = Gtk::make_managed<tk::Surface>(head);
    toggle_->setMinSize(0, 56);
    toggle_->setPadding(tk::Insets::symmetric(20, 0));
    toggle_->setOnTap([this] { toggle(); });
    col_ = tk::column(0);
    col_->pack_start(*toggle_, false, false);
    auto* panel = Gtk::make_managed<tk::Surface>(col_);
    panel->setLook({.fill = p.card, .border = p.outlineVariant, .borderWidth = 1, .corners = tk::Corners::all(24)}, false);
    // The body is drawn at part of its height while it moves, so the panel clips what it holds to
    // its own outline.
    panel->setClipChild(true);
    tk::setKey(*panel, "life-safety-help");
    pack_start(*panel, false, false);
    // Comes last because announce() dereferences `toggle_`, which has to be set by then.
    announce();
  }
  bool expanded() const { return expanded_; }

 private:
  // Writes the whole set of semantics again, since the expanded state is part of it. It has to
  // follow each change of `expanded_`, or assistive tools would be told the old state.
  void announce() {
    tk::setSemantics(*toggle_, {.key = "life-safety-help-toggle", .label = "Warnings that are always on",
                                .role = tk::Role::button, .expanded = expanded_});
  }

  // Flips the state at once and lets the drawing catch up: `expanded_` is the goal, `shown_` is
  // how far the panel has got. The body exists from the first frame of unfolding to the last frame
  // of folding.
  void toggle() {
    expanded_ = !expanded_;
    announce();
    // A tap during folding finds the old body still in place and reuses it; a second one would
    // show the text twice.
    if (expanded_ && !body_) {
      auto* text = Gtk::make_managed<tk::Text>(lifeSafetyExplanation(*HvLifeSafety::current()),
                                               refreshSans(14, 400, 1.45, palette_.onSurfaceMuted),
                                               tk::TextOptions{.wrap = true});
      tk::setKey(*text, "life-safety-help-body");
      body_ = Gtk::make_managed<tk::Surface>(text);
      body_->setPadding({20, 0, 20, 18});
      body_->setClipChild(true);
      // Starts at no height, so the full text does not flash up before the first frame of the
      // motion.
      body_->setFixedHeight(0.0);
      col_->pack_start(*body_, false, false);
      body_->show_all();
    }
    // Starts from what is drawn now and not from 0 or 1. A tap while folding at 0.6 runs from 0.6
    // back up to 1.0, with no jump.
    const double from = shown_, to = expanded_ ? 1.0 : 0.0;
    // Grows to the explanation's height at the panel's width, and back to nothing.
    motion_.start(*this, kMotionMs, tk::Curve::easeInOut, [this, from, to](double t) {
      shown_ = from + (to - from) * t;
      // Half a turn when fully open, so the downward caret ends pointing up.
      chevron_->setRotation(M_PI * shown_);
      if (!body_) return;
      int min = 0, nat = 0;
      // Measures the text itself, not the padded body, whose height is being forced. The 40 is the
      // body's left and right padding of 20 each, and the floor of 1 keeps the width valid before
      // the column has been given a size.
      body_->get_child()->get_preferred_height_for_width(std::max(1, col_->get_allocated_width() - 40), min, nat);
      // The 18 is the body's bottom padding. With text 100 high and the panel half open, the body
      // is 0.5 * 118 = 59 high.
      body_->setFixedHeight(shown_ * (nat + 18));
      // What follows belongs to the last frame only. It looks at `expanded_` to tell whether the
      // panel has ended open or folded.
      if (t < 1) return;
      if (expanded_) {
        // Gives up the fixed height once open, so the text can take more or fewer lines when the
        // window changes width.
        body_->setFixedHeight(std::nullopt);
      } else {
        // The column holds the managed body, so removing it lets it go, and the pointer must be
        // cleared in the same step. The next unfolding then builds the text anew from the
        // life-safety set current at that time.
        col_->remove(*body_);
        body_ = nullptr;
      }
    });
  }

  // A copy, because the body is styled on a later tap, when the palette passed to the constructor
  // may be gone.
  RefreshPalette palette_;
  Gtk::Box* col_ = nullptr;
  tk::Surface* toggle_ = nullptr;
  tk::Surface* chevron_ = nullptr;
  tk::Surface* body_ = nullptr;
  bool expanded_ = false;
  double shown_ = 0;  // 0 folded .. 1 open, as drawn
  tk::Tween motion_;
};

// Edits one end of the quiet times, the start or the end as `start` says. The two ends are not
// compared, so a window across midnight such as 1320 to 420 (22:00 to 07:00) is stored as it is.
void pickBoundary(Gtk::Widget& context, SettingsConsole& console, bool start) {
  HvSettings& s = console.settings();
  const HvQuietTimes now = s.quietTimes();
  const int minutes = start ? now.start : now.end;
  showTimePicker(context, start ? "Quiet times start" : "Quiet times end", {minutes / 60, minutes % 60}, s.clock24(),
                 [&s, start](std::optional<HvTimeOfDay> picked) {
                   // A cancelled dialog leaves the quiet times untouched.
                   if (!picked) return;
                   // Read again at this point and not taken from `now`, so that a change made to
                   // the other end while the dialog was open is kept.
                   HvQuietTimes next = s.quietTimes();
                   (start ? next.start : next.end) = picked->hour * 60 + picked->minute;
                   s.setQuietTimes(next);
                 });
}

// The rows catch the console and `context` by reference. `context` is the page's Rebuild, which
// stays while its rows are replaced, so a tap still has a live widget from which to find the
// overlay.
std::vector<Gtk::Widget*> quietRows(const RefreshPalette& p, SettingsConsole& console, Gtk::Widget& context) {
  HvSettings& s = console.settings();
  std::vector<Gtk::Widget*> rows;
  rows.push_back(settingsToggleRow(p, {.title = "Silent mode",
                                       .value = s.silentMode(),
                                       .onChanged = [&s](bool on) { s.setSilentMode(on); },
                                       .subtitle = "No sound or vibration from Halvane. Life-safety warnings still sound.",
                                       .key = "notifications-silent"}));
  const auto q = s.quietTimes();
  const std::string start = clockOf(s, q.start), end = clockOf(s, q.end);
  rows.push_back(settingsToggleRow(
      p, {.title = "Quiet times",
          .value = s.quietTimesOn(),
          .onChanged = [&s](bool on) { s.setQuietTimesOn(on); },
          .subtitle = s.quietTimesOn() ? start + " to " + end + ". Only life-safety warnings make a sound."
                                       : "A nightly window when only life-safety warnings make a sound",
          .key = "notifications-quiet"}));
  // The two time rows exist only while quiet times are on; the switch above changes the setting,
  // and the redraw adds or drops them.
  if (s.quietTimesOn()) {
    rows.push_back(settingsNavRow(p, {.title = "Starts", .icon = kClockGlyph, .value = start,
                                      .onTap = [&console, &context] { pickBoundary(context, console, true); },
                                      .key = "notifications-quiet-start"}));
    rows.push_back(settingsNavRow(p, {.title = "Ends", .icon = kClockGlyph, .value = end,
                                      .onTap = [&console, &context] { pickBoundary(context, console, false); },
                                      .key = "notifications-quiet-end"}));
  }
  return rows;
}

Gtk::Widget* typesPage(SettingsConsole& console) {
  // The open groups outlast the page's redraws, and go with the page.
  auto open = std::make_shared<std::set<HvAlertGroup>>(firstOpenAlertGroups());
  auto* page = Gtk::make_managed<ConsolePage>(console, [&console, open](tk::Rebuild& ctx, const RefreshPalette& p) {
    tk::Navigator* nav = tk::Navigator::of(ctx);
    // Opening or folding a group changes `open` and not a setting, so the console has nothing to
    // announce and the section is given its own way to redraw the page.
    auto* section = refreshAlertTypesSection(p, console, *open, [&ctx] { ctx.rebuild(); });
    tk::setKey(*section, "alert-types-section");
    return settingsPageBody(p, {.title = "Alert types", .eyebrow = "Notifications", .canPop = nav && nav->canPop(),
                                .sections = {section}});
  });
  tk::setKey(*page, "notifications-alert-types-page");
  return page;
}

// A new page over the navigator holding `context`; false (and nothing built) without one.
bool pushPage(Gtk::Widget& context, const std::function<Gtk::Widget*()>& build) {
  auto* nav = tk::Navigator::of(context);
  if (!nav) return false;
  nav->push(build());
  return true;
}

}  // namespace

// Works on UTF-8 characters, not bytes: for a first letter of two bytes `n` is 2. The upper-cased
// part is joined to the rest instead of written over it, because it can take a different number of
// bytes. The text must be valid UTF-8.
std::string lifeSafetyCap(const std::string& text) {
  if (text.empty()) return text;
  const char* next = g_utf8_next_char(text.c_str());
  const std::size_t n = std::size_t(next - text.c_str());
  return tk::adoptString(g_utf8_strup(text.c_str(), gssize(n))) + text.substr(n);
}

std::string lifeSafetyList(const std::vector<std::string>& items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items[0];
  std::string out;
  // Joins all but the last item with commas; the last one gets " and " with no comma before it.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + " and " + items.back();
}

// Lowers each event name, drops the word "warning" and says it once at the end: "Tornado Warning"
// and "Flash Flood Warning" become "Tornado and flash flood warnings". With no names left the
// general wording stands and `emergencies` is not looked at. The reason has to come without its
// full stop, which is added here.
std::string lifeSafetyExplanation(const HvLifeSafety& set) {
  std::vector<std::string> names;
  for (const auto& e : set.events) {
    std::string n = tk::adoptString(g_utf8_strdown(e.c_str(), -1));
    // Removes the 8 bytes of " warning" wherever they occur. The leading space is part of the
    // match, so a name that is just "warning" stays. Each round shortens the string, so the loop
    // ends.
    for (std::size_t at; (at = n.find(" warning")) != std::string::npos;) n.erase(at, 8);
    if (!n.empty()) names.push_back(n);
  }
  std::string warnings = "Life-safety warnings";
  if (!names.empty()) {
    warnings = lifeSafetyCap(lifeSafetyList(names)) + " warnings";
    if (set.emergencies) warnings += ", and every emergency,";
  }
  return set.reason + ". " + warnings + " reach every place, through quiet times and silent mode.";
}

Gtk::Widget* NotificationsScreen::page(NotificationsScreenArgs args) {
  SettingsConsole& console = args.console;
  auto* page = Gtk::make_managed<ConsolePage>(console, [args](tk::Rebuild& ctx, const RefreshPalette& p) {
    SettingsConsole& c = args.console;
    HvSettings& s = c.settings();
    std::vector<Gtk::Widget*> sections;
    sections.push_back(Gtk::make_managed<LifeSafetyPanel>(p));
    sections.push_back(settingsSectionLabel(p, "Quiet", 24));
    for (auto* r : quietRows(p, c, ctx)) sections.push_back(r);
    // If the table has no such type, the "Optional" heading is left out along with the row.
    if (const auto* approach = hvAlertTypeByKey("approach")) {
      sections.push_back(settingsSectionLabel(p, "Optional", 24));
      // An own string, so the callback keeps the key by value for as long as the row lives.
      const std::string key(approach->key);
      sections.push_back(settingsToggleRow(p, {.title = std::string(approach->label),
                                               .value = s.prefFor(key).on,
                                               .onChanged = [&s, key](bool on) { s.setType(key, on); },
                                               .icon = unsigned(approach->icon),
                                               .subtitle = std::string(approach->blurb),
                                               .key = "notifications-type-" + key}));
    }
    sections.push_back(settingsSectionLabel(p, "Sound", 24));
    auto* tone = refreshWarningTone(p, c, args.testTone);
    tk::setKey(*tone, "notifications-tone");
    sections.push_back(tone);
    sections.push_back(settingsSectionLabel(p, "Manage", 24));
    sections.push_back(settingsNavRow(
        p, {.title = "Alert types", .icon = kTypesGlyph,
            .subtitle = "On or off, watches, critical and tone for each type",
            .value = std::to_string(s.enabledCount()) + " of " + std::to_string(hvAlertTypes().size()) + " on",
            .onTap = [&c, &ctx] {
              // The navigator is looked up at the tap, not at the build; without one the tap does
              // nothing.
              if (auto* nav = tk::Navigator::of(ctx)) nav->push(typesPage(c));
            },
            .key = "notifications-alert-types"}));
    sections.push_back(settingsNavRow(p, {.title = "Notifications by place", .icon = kPlacesGlyph,
                                          .subtitle = "Each place has its own alert level, sunrise and sunset, and outlooks",
                                          .onTap = [args, &ctx] { NotificationsByPlacePage::open(ctx, args); },
                                          .key = "notifications-by-place"}));
    tk::Navigator* nav = tk::Navigator::of(ctx);
    return settingsPageBody(p, {.title = "Notifications", .eyebrow = "Settings", .canPop = nav && nav->canPop(),
                                .sections = sections, .scrollKey = "notifications"});
  });
  tk::setKey(*page, "notifications-page");
  return page;
}

// Moving the arguments is sound because pushPage calls the function at most once, and before it
// returns, so the references it catches are still valid.
bool NotificationsScreen::open(Gtk::Widget& context, NotificationsScreenArgs args) {
  return pushPage(context, [&] { return page(std::move(args)); });
}

Gtk::Widget* NotificationsByPlacePage::page(NotificationsScreenArgs args) {
  auto* page = Gtk::make_managed<ConsolePage>(args.console, [args](tk::Rebuild& ctx, const RefreshPalette& p) {
    SettingsConsole& c = args.console;
    std::vector<Gtk::Widget*> rows;
    for (const auto& place : c.places()) {
      rows.push_back(settingsNavRow(
          p, {.title = place.name, .icon = kPlacesGlyph, .subtitle = c.modeNote(place),
              .value = std::string(texts(c.settings().modeFor(place.id)).label),
              .onTap =
                  [args, place, &ctx] {
                    // Without an opener the row is still shown, but a tap has no effect.
                    if (args.openPlace) args.openPlace(ctx, place, "Back to Notifications by place");
                  },
              .key = "notifications-by-place/" + std::to_string(place.id)}));
    }
    // The last row is there in both cases and only changes its wording, so an empty list still
    // offers a way on.
    const bool none = c.places().empty();
    rows.push_back(settingsNavRow(p, {.title = none ? "Add a place" : "Add another place", .icon = kAddPlaceGlyph,
                                      .subtitle = none ? "Save a place to choose what it is told about" : "Opens My Places",
                                      .onTap = args.addPlace,
                                      .key = "notifications-by-place/add"}));
    tk::Navigator* nav = tk::Navigator::of(ctx);
    return settingsPageBody(p, {.title = "Notifications by place", .eyebrow = "Notifications",
                                .canPop = nav && nav->canPop(), .sections = rows});
  });
  tk::setKey(*page, "notifications-by-place-page");
  return page;
}

bool NotificationsByPlacePage::open(Gtk::Widget& context, NotificationsScreenArgs args) {
  return pushPage(context, [&] { return page(std::move(args)); });
}

Gtk::Widget* buildNotificationsRoute(SettingsConsole& console, std::function<void()> addPlace,
                                     PlaceNotificationsOpener openPlace) {
  // The tone test is not among the route's arguments, so `testTone` stays empty here.
  return NotificationsScreen::page({console, std::move(addPlace), std::move(openPlace)});
}

}  // namespace hv
