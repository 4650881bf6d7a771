/*
 * Shows chase mode, the alert count and the account button in the map header, and opens the chase
 * panel. ChaseScoped looks up the scope when its place in the widget tree changes, subscribes to
 * it and fills itself through the virtual build(). The panel and button read the service's state
 * while building, and their switches only start tasks on it; the result comes back as a scope
 * notification and a rebuild from the idle loop. ActiveCountChip keeps its widgets and updates
 * them in place. The handlers hold the service and console by reference, so both must outlive
 * these widgets.
 */
#include "app/screens/radar_map/chase/chase_mode_panel.h"

#include <gtkmm/scrolledwindow.h>

#include "app/data/feeds/obs_field/obs_field_feed.h"
#include "app/models/icon_glyphs.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "app/widgets/map/hv_controls.h"
#include "app/widgets/screen_frame.h"
#include "app/widgets/settings/settings_controls.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/task.h"

namespace hv {
namespace {

constexpr unsigned kChaseIcon = glyph::carProfile;
constexpr unsigned kAccountIcon = glyph::user;
constexpr double kDialogFrom = 700;
constexpr double kDialogWidth = 460;
constexpr tk::Color kStaleDot{0xFFE79C3C};

// The order here is the order of the rows in the panel; a feature left out gets no row.
constexpr HvChaseFeature kFeatures[] = {HvChaseFeature::position, HvChaseFeature::advance, HvChaseFeature::audible,
                                        HvChaseFeature::awake,    HvChaseFeature::distance, HvChaseFeature::locate};

unsigned featureIcon(HvChaseFeature f) {
  switch (f) {
    case HvChaseFeature::position: return glyph::mapPin;
    case HvChaseFeature::advance: return glyph::bellRinging;
    case HvChaseFeature::audible: return glyph::speaker;
    case HvChaseFeature::awake: return glyph::sun;
    case HvChaseFeature::distance: return glyph::target;
    case HvChaseFeature::locate: return glyph::clockClockwise;
  }
  // Reached for a value without a case above, so a newly added feature shows the map pin until it
  // gets its own icon.
  return glyph::mapPin;
}

tk::TextStyle note(double lineHeight, std::optional<tk::Color> color = std::nullopt) {
  auto s = HvText::note().withSize(14).withLineHeight(lineHeight);
  return color ? s.withColor(*color) : s;
}

tk::Text* text(const std::string& t, tk::TextStyle style) {
  return Gtk::make_managed<tk::Text>(t, std::move(style), tk::TextOptions{.wrap = true});
}

// The label is both the visible text and the spoken name. Aligned to the start, the button keeps
// its own width instead of stretching across the column.
Gtk::Widget* textButton(const std::string& label, std::string key, std::function<void()> onTap) {
  auto* s = Gtk::make_managed<tk::Surface>(
      Gtk::make_managed<tk::Text>(label, HvText::body().withSize(14).withWeight(600).withColor(HvColors::accent300())));
  s->setPadding(tk::Insets::symmetric(4, 6));
  s->setOnTap(std::move(onTap));
  s->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*s, {.key = std::move(key), .label = label, .role = tk::Role::button});
  return s;
}

// A switch that takes no change while a switch-over runs.
tk::Surface* chaseSwitch(HvToggleArgs a, bool busy) {
  // Cleared before hvToggle() takes the arguments; `a` is a copy, so the caller's own is
  // untouched.
  if (busy) a.onChanged = nullptr;
  auto* t = hvToggle(a);
  t->set_sensitive(!busy);
  return t;
}

}  // namespace

// Nothing is built here, since build() is still pure virtual during this constructor. The first
// build comes from the hierarchy signal, once the widget is placed under a parent in a window.
ChaseScoped::ChaseScoped(Gtk::Orientation o) : Gtk::Box(o) {
  hierarchy_ = signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    auto* scope = HvChaseScope::maybeOf(*this);
    HvChaseMode* now = scope ? &scope->service : nullptr;
    // Moving about under the same service keeps the content and the subscription. Leaving a scope
    // makes `now` null, which drops the subscription and empties the box below.
    if (now == chase_) return;
    chase_ = now;
    // A switch that starts a switch-over is told of it inside its own tap: the rebuild that
    // replaces the switch waits for the loop.
    sub_ = scope ? scope->changed.listen([this] {
      // Several notifications before the loop runs share one rebuild. pending_ is cleared before
      // rebuild(), so a notification arriving during it can queue another.
      if (!pending_) pending_ = tk::idle([this] {
        pending_.reset();
        rebuild();
      });
    })
                 : tk::Subscription{};
    rebuild();
  });
}

// The handler calls the virtual build(), so it is cut off before the base destructors take the
// widget apart.
ChaseScoped::~ChaseScoped() { hierarchy_.disconnect(); }

// Deletes the old children at once, so it must not run from inside a handler of one of them; the
// listener above goes through the idle loop for that reason. Without a scope the box stays empty.
void ChaseScoped::rebuild() {
  for (auto* c : get_children()) remove(*c), delete c;
  if (!chase_) return;
  auto* w = build(*chase_);
  pack_start(*w, true, true);
  // New GTK widgets start hidden, so the fresh content has to be shown after each rebuild.
  w->show_all();
}

// --- The panel.

ChaseModePanel::ChaseModePanel(std::function<void()> signIn, std::function<void()> openProfile)
    : Glib::ObjectBase("HvChaseModePanel"),
      ChaseScoped(Gtk::ORIENTATION_VERTICAL),
      signIn_(std::move(signIn)),
      openProfile_(std::move(openProfile)) {
  tk::setKey(*this, "chase-mode/panel");
}

ChaseModePanel::~ChaseModePanel() = default;

// Takes a snapshot of the service: nothing in the column updates by itself, and a change shows up
// when the whole column is built again.
Gtk::Widget* ChaseModePanel::build(HvChaseMode& chase) {
  const bool active = chase.active(), busy = chase.busy();
  auto* column = tk::column(0);
  auto* head = tk::row(12);
  head->pack_start(*Gtk::make_managed<tk::IconGlyph>(kChaseIcon, 22,
                                                      active ? HvColors::accent300() : HvColors::neutral400()),
                   false, false);
  auto* titles = tk::column(2);
  titles->pack_start(*Gtk::make_managed<tk::Text>("Chase mode", HvText::panelTitle()), false, false);
  titles->pack_start(*Gtk::make_managed<tk::Text>(active ? "On" : "Off",
                                                  note(0, active ? HvColors::accent300() : HvColors::neutral500())),
                     false, false);
  head->pack_start(*titles, true, true);
  // The tap starts the switch-over as a detached task and does not wait for it. While the service
  // reports busy, this switch and those of the features are all built disabled.
  auto* master = chaseSwitch(
      {.value = active,
       .onChanged = [&chase](bool on) { chase.setActive(on).detach("chase mode switch"); },
       .label = "Chase mode",
       .width = 46,
       .height = 26,
       .key = "chase-mode/master"},
      busy);
  master->set_valign(Gtk::ALIGN_CENTER);
  head->pack_start(*master, false, false);
  column->pack_start(*head, false, false);
  column->pack_start(*tk::gap(1, 10), false, false);
  column->pack_start(*text("Everything you need while out after a storm, in one switch. Choose which parts it "
                           "includes below. Turning it off puts each setting back the way you had it.",
                           note(1.45)),
                     false, false);
  column->pack_start(*tk::gap(1, 14), false, false);
  for (auto f : kFeatures) {
    column->pack_start(*featureRow(chase, f), false, false);
    column->pack_start(*tk::gap(1, 8), false, false);
  }
  auto* pad = Gtk::make_managed<tk::Surface>(column);
  pad->setPadding({16, 18, 16, 16});
  return pad;
}

// The tint and the switch follow what the user wants, not what is in force. For the position
// feature the two can differ, and problem() then tells why.
Gtk::Widget* ChaseModePanel::featureRow(HvChaseMode& chase, HvChaseFeature f) {
  const bool wanted = chase.wants(f);
  auto* r = tk::row(12);
  auto* icon = Gtk::make_managed<tk::IconGlyph>(featureIcon(f), 18, wanted ? HvColors::accent300() : HvColors::neutral600());
  // Held at the top, so the icon stays beside the title when the description wraps to more lines.
  icon->set_valign(Gtk::ALIGN_START);
  icon->set_margin_top(1);
  r->pack_start(*icon, false, false);
  auto* words = tk::column(4);
  const std::string title(chaseTitle(f));
  words->pack_start(*Gtk::make_managed<tk::Text>(title, HvText::rowTitle().withSize(15)), false, false);
  words->pack_start(*text(std::string(chaseDescription(f)), note(1.4, HvColors::neutral400())), false, false);
  r->pack_start(*words, true, true);
  auto* sw = chaseSwitch(
      {.value = wanted,
       .onChanged = [&chase, f](bool on) { chase.setWanted(f, on).detach("chase feature switch"); },
       .label = title,
       .key = featureKey(f)},
      chase.busy());
  sw->set_valign(Gtk::ALIGN_START);
  r->pack_start(*sw, false, false);
  auto* body = tk::column(0);
  body->pack_start(*r, false, false);
  if (f == HvChaseFeature::position) {
    // Null when there is nothing to explain; the gap is added only together with the box.
    if (auto* p = problem(chase)) {
      body->pack_start(*tk::gap(1, 10), false, false);
      body->pack_start(*p, false, false);
    }
  }
  auto* card = Gtk::make_managed<tk::Surface>(body);
  card->setLook({.fill = HvColors::surface(), .border = HvColors::neutral800(), .borderWidth = 1,
                 .corners = tk::Corners::all(12)},
                false);
  card->setPadding(tk::Insets::symmetric(14, 12));
  return card;
}

// Explains why a wanted position is not applied, or returns null. It does not look at active(), so
// the explanation does not depend on the master switch.
Gtk::Widget* ChaseModePanel::problem(HvChaseMode& chase) {
  if (!chase.wants(HvChaseFeature::position) || chase.applied(HvChaseFeature::position)) return nullptr;
  std::string sentence;
  Gtk::Widget* action = nullptr;
  switch (chase.positionGate()) {
    case HvChasePositionGate::checking:
      sentence = "Checking your spotter standing.";
      break;
    case HvChasePositionGate::signedOut:
      sentence = "Sign in to share your position. Only signed-in spotters appear on the map.";
      action = textButton("Sign in", "chase-mode/sign-in", [this] {
        if (signIn_) signIn_();
      });
      break;
    case HvChasePositionGate::ready:
      // Ready but not applied, with no message from the service: there is no reason to give, so no
      // box.
      if (!chase.message()) return nullptr;
      sentence = *chase.message();
      action = textButton("Open my spotter profile", "chase-mode/profile", [this] {
        if (openProfile_) openProfile_();
      });
      break;
  }
  auto* column = tk::column(0);
  column->pack_start(*text(sentence, note(1.4)), false, false);
  if (action) column->pack_start(*action, false, false);
  auto* box = Gtk::make_managed<tk::Surface>(column);
  box->setLook({.fill = HvColors::well().withOpacity(0.5), .corners = tk::Corners::all(8)}, false);
  box->setPadding({12, 10, 8, 6});
  // The box carries the full sentence as its label; the action inside keeps a key of its own.
  tk::setSemantics(*box, {.key = "chase-mode/problem", .label = sentence});
  return box;
}

// --- The button.

ChaseModeButton::ChaseModeButton(bool pill, std::function<void(Gtk::Widget&)> open)
    : Glib::ObjectBase("HvChaseModeButton"), ChaseScoped(Gtk::ORIENTATION_HORIZONTAL), pill_(pill), open_(std::move(open)) {}

ChaseModeButton::~ChaseModeButton() = default;

Gtk::Widget* ChaseModeButton::build(HvChaseMode& chase) {
  const bool active = chase.active();
  const std::string tooltip = active ? "Chase mode is on" : "Chase mode";
  // Passes this widget and not the inner button, which the next rebuild deletes. The receiver gets
  // a widget that stays in the tree and can look up the overlay host from it.
  auto tap = [this] {
    if (open_) open_(*this);
  };
  tk::Surface* b = pill_ ? hvPillButton(kChaseIcon, active ? "Chasing" : "Chase mode", active, tap, tooltip)
                         : hvIconButton(kChaseIcon, tap, tooltip, active ? HvControlState::on : HvControlState::none,
                                        36, 18);
  // Both forms share one key, so finding the button does not depend on the layout.
  tk::setKey(*b, "chase-mode-button");
  return b;
}

// --- The count.

ActiveCountChip::ActiveCountChip(RadarConsole& console, bool wide)
    : Glib::ObjectBase("HvActiveCountChip"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), console_(console), wide_(wide) {
  auto* r = tk::row(7);
  dotView_ = Gtk::make_managed<tk::Surface>();
  dotView_->setFixedWidth(6), dotView_->setFixedHeight(6);
  dotView_->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*dotView_, false, false);
  auto style = HvText::body().withSize(14).withLineHeight(1.3).withColor(HvColors::neutral400());
  // Digits of equal width keep the chip from changing size when a count goes from, say, 1204 to
  // 1311.
  style.tabular = true;
  label_ = Gtk::make_managed<tk::Text>("", style);
  r->pack_start(*label_, false, false);
  auto* pill = Gtk::make_managed<tk::Surface>(r);
  pill->setLook({.fill = HvColors::surface().withOpacity(0.88), .border = HvColors::neutral800(), .borderWidth = 1,
                 .corners = tk::Corners::stadium()},
                false);
  pill->setPadding(tk::Insets::symmetric(10, 4));
  pack_start(*pill, false, false);
  // The listener reports later changes; the direct call after it fills the empty label and the dot
  // for the first time.
  sub_ = console_.listen([this] { update(); });
  update();
}

// Without a count the chip shows just the words and is spoken as loading. With 1204 alerts and a
// stale feed, it is spoken as "1204 active alerts nationally, feed stale". The dot depends on
// freshness alone, not on whether a count is there.
void ActiveCountChip::update() {
  const auto count = console_.nationalCount();
  const bool fresh = !console_.alertsStale();
  const std::string words = wide_ ? "active alerts" : "active";
  text_ = count ? groupedCount(*count) + " " + words : words;
  spoken_ = count ? std::to_string(*count) + " active alerts nationally" + (fresh ? "" : ", feed stale")
                  : "Active alerts nationally, loading";
  // The style is handed back unchanged, which keeps the tabular digits.
  label_->set(text_, label_->style());
  // The console tells of much besides the count and its freshness: the dot is drawn again only
  // for another colour. It glows in its own colour.
  const tk::Color dot = fresh ? HvColors::accent() : kStaleDot;
  // dot_ starts with a default colour, so comparing colours alone could not tell a dot never drawn
  // from one already drawn in that colour; dotLit_ forces the first drawing.
  if (dot != dot_ || !dotLit_) {
    dot_ = dot, dotLit_ = true;
    dotView_->setLook({.fill = dot, .corners = tk::Corners::stadium(), .shadows = {{.color = dot, .blur = 7}}}, false);
  }
  // Outside the colour test, because the count can change while the dot stays the same.
  tk::setSemantics(*this, {.key = "active-count", .label = spoken_});
}

// --- Account.

Gtk::Widget* accountButton(RadarConsole& console) {
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(kAccountIcon, 17, HvColors::neutral200(), 36);
  auto* b = Gtk::make_managed<tk::Surface>(glyph);
  b->setLook({.fill = HvColors::surface().withOpacity(0.88), .border = HvColors::neutral700(), .borderWidth = 1,
              .corners = tk::Corners::stadium()},
             false);
  b->setFixedWidth(36);
  b->setFixedHeight(36);
  b->setOnTap([&console] { console.openAccount(); });
  b->setTooltip("Account");
  tk::setSemantics(*b, {.key = "account-button", .label = "Account", .role = tk::Role::button});
  return b;
}

// --- Opening the panel.

void openChaseModeSheet(Gtk::Widget& context, RadarConsole& console, std::function<void()> openProfile) {
  // Without an overlay host above `context` there is nowhere to show the panel, and nothing opens.
  auto* host = tk::OverlayHost::of(context);
  if (!host) return;
  const auto area = screenArea(context);
  // A width of 700 gives the dialog and 699 the sheet; an unknown window area counts as narrow.
  const bool dialog = area && area->width >= kDialogFrom;
  // The panel's callbacks are made before the host hands out the layer's id. Sharing the number
  // lets them read the value stored at the end; a plain copy would stay at -1.
  auto id = std::make_shared<int>(-1);
  auto* panel = Gtk::make_managed<ChaseModePanel>(
      [host, id, &console] {
        host->close(*id);
        console.openAccount();
      },
      // The profile opens as a page under this layer: closed first, or it would stay over it.
      [host, id, openProfile = std::move(openProfile)] {
        host->close(*id);
        if (openProfile) openProfile();
      });
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // No sideways scrolling, so the texts wrap to the width given. With its natural height passed
  // on, the panel takes the height it needs and scrolls when it gets less.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->add(*panel);
  auto* frame = Gtk::make_managed<tk::Surface>(scroll);
  frame->setLook({.fill = HvColors::bg(), .corners = dialog ? tk::Corners::all(14) : tk::Corners{14, 14, 0, 0}}, false);
  tk::setKey(*frame, dialog ? "chase-mode/dialog" : "chase-mode/sheet");
  if (dialog) {
    frame->setMaxChildWidth(kDialogWidth);
    frame->setFixedWidth(kDialogWidth);
    *id = host->showDialog(frame, {});
  } else {
    *id = host->showSheet(frame, {});
  }
}

// --- Slots.

Gtk::Widget* buildChaseButton(const MapSlotArgs& a, std::function<void()> openProfile) {
  // Taken out of `a` so that the handler refers to the console itself and not to the slot
  // arguments, which may be gone by the time of a tap.
  RadarConsole& console = a.console;
  // A compact header gets the icon button, a wide one the pill with words.
  return Gtk::make_managed<ChaseModeButton>(!a.compact, [&console, openProfile](Gtk::Widget& from) {
    openChaseModeSheet(from, console, openProfile);
  });
}

// Compact shortens the visible words to "active"; the spoken text stays the same.
Gtk::Widget* buildCountChip(const MapSlotArgs& a) { return Gtk::make_managed<ActiveCountChip>(a.console, !a.compact); }

Gtk::Widget* buildAccountButton(const MapSlotArgs& a) { return accountButton(a.console); }

// For opening the panel from a widget other than the chase button. The anchor serves just to find
// the overlay host and the window's width; the panel is not positioned beside it.
std::function<void(Gtk::Widget&)> openChaseSheetFor(RadarConsole& console, std::function<void()> openProfile) {
  return [&console, openProfile](Gtk::Widget& anchor) { openChaseModeSheet(anchor, console, openProfile); };
}

}  // namespace hv
