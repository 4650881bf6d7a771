/*
 * Builds and runs the classic where step: a map under a fixed crosshair with controls laid over
 * it. Taps and typed points go to the placer, which owns the map and commits points to the wizard.
 * The wizard's notifications are passed on through one notifier that makes the toggle, the pill
 * and the card build themselves anew, so those pieces keep no state of their own. The marks are
 * painted from the wizard's points and the placer's live centre. Each layout derives the
 * arrangement from the sizes it was given and applies it later from an idle callback.
 */
#include "app/screens/spotter/report/where/where_step.h"

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "app/models/icon_glyphs.h"
#include "app/models/spotter_form/report_form.h"
#include "app/models/spotter_wizard/where_entry.h"
#include "app/screens/radar_map/search/location_search.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kPlusGlyph = glyph::plus, kMinusGlyph = glyph::minus, kTargetGlyph = glyph::target, kPinGlyph = glyph::mapPin;

// Turns a report point into pixels of the camera that is being painted, so a mark has to be
// projected again in each paint.
tk::map::ScreenPoint at(const tk::map::Camera& camera, HvLatLng p) { return camera.project({p.latitude, p.longitude}); }

tk::Text* text(const std::string& s, const tk::TextStyle& style, const std::string& key, bool wrap = true) {
  return whereText(s, style, key, wrap);
}

// `_Fab`: a 48 px square map button.
tk::Surface* fab(unsigned glyph, const std::string& label, std::function<void()> action, const std::string& key) {
  auto* s = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(glyph, 22, HvColors::accent200()));
  s->setLook({.fill = HvColors::surface().withOpacity(0.96), .border = HvColors::neutral800(), .borderWidth = 1,
              .corners = tk::Corners::all(12)});
  s->setMinSize(48, 48);
  // The button shows a glyph and no words, so the label serves both as its tooltip and as its
  // semantic name.
  s->setTooltip(label);
  s->setOnTap(std::move(action));
  tk::setSemantics(*s, {.key = key, .label = label, .role = tk::Role::button});
  return s;
}

// `_Segment` of the placing toggle.
tk::Surface* segment(const std::string& label, bool selected, std::function<void()> action, const std::string& key) {
  auto* t = Gtk::make_managed<tk::Text>(
      label, HvText::control().withSize(14).withColor(selected ? HvColors::accent200() : HvColors::neutral300()),
      tk::TextOptions{.ellipsize = true, .shrink = true, .align = PANGO_ALIGN_CENTER});
  t->set_halign(Gtk::ALIGN_CENTER);
  t->set_valign(Gtk::ALIGN_CENTER);
  auto* s = Gtk::make_managed<tk::Surface>(t);
  s->setLook({.fill = selected ? HvColors::accent().withOpacity(0.16) : tk::kTransparent, .corners = tk::Corners::all(8)});
  // No minimum width: the homogeneous toggle row gives both segments the same share, and a long
  // spotter name shrinks or ends in an ellipsis inside it. The height matches the 48 px map
  // buttons.
  s->setMinSize(0, 48);
  s->setOnTap(std::move(action));
  // The selected state is passed on here as well, because otherwise the colours alone would tell
  // which point is being placed.
  tk::setSemantics(*s, {.key = key, .label = label, .role = tk::Role::button, .selected = selected});
  return s;
}

// Centres the text's logical box on (cx, cy): for a text of 20 by 12 px at (100, 50) the drawing
// starts at (90, 44).
void paintLetters(cairo_t* cr, PangoContext* pc, const std::string& s, const tk::TextStyle& style, double cx,
                  double cy) {
  auto layout = tk::makeTextLayout(pc, s, style);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  cairo_move_to(cr, cx - w / 2.0, cy - h / 2.0);
  pango_cairo_show_layout(cr, layout.get());
}

}  // namespace

// Works on UTF-8 characters, not bytes: "dale" gives "DAL", and an empty name gives an empty
// string. Capitals are made after the cut, so the result can be longer than three characters:
// "maß" becomes "MASS".
std::string relayMarkLetters(const std::string& spotterName) {
  // Up to three characters, never cutting one in half.
  std::string out;
  const char* p = spotterName.c_str();
  for (int n = 0; n < 3 && *p; ++n) {
    const char* next = g_utf8_next_char(p);
    out.append(p, next);
    p = next;
  }
  gchar* upper = g_utf8_strup(out.c_str(), -1);
  // The GLib string is copied first, because g_utf8_strup hands over a buffer that has to be
  // released with g_free.
  std::string result(upper);
  g_free(upper);
  return result;
}

// ---- Typed coordinates ----

ReportCoordinateEntry::ReportCoordinateEntry(HvReportWizard& wizard, std::function<void(HvLatLng)> typed)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), fields_(wizard, std::move(typed), [this] { shown(); }) {
  tk::setKey(*this, "wizard-where-entry");
  auto* row = tk::row(0);
  auto* words = tk::column(2);
  caption_ = text("", HvText::control().withSize(15), "wizard-where-entry-caption");
  help_ = text("", hvReportHelp(), "wizard-where-entry-help");
  words->pack_start(*caption_, false, false);
  words->pack_start(*help_, false, false);
  words->set_valign(Gtk::ALIGN_END);
  row->pack_start(*words, true, true);
  auto field = [](Gtk::Entry& e, const std::string& name, const std::string& hint) {
    auto* col = tk::column(4);
    col->pack_start(*text(name, hvReportHelp(), ""), false, false);
    // The size is given in "px", which Pango takes as an absolute size; a bare 14 would mean
    // points and grow with the screen's resolution setting.
    e.override_font(Pango::FontDescription(HvText::mono(HvText::MonoArgs{.size = 14}).familyList() + " 14px"));
    col->pack_start(*hvReportInput(e, hint), false, false);
    col->set_size_request(150, -1);
    // The name stands above its input, so aligning the columns at the bottom puts both inputs on
    // one line with the Place button and the caption.
    col->set_valign(Gtk::ALIGN_END);
    return col;
  };
  row->pack_start(*tk::gap(12, 0), false, false);
  row->pack_start(*field(fields_.latitude(), "Latitude", "35.2201"), false, false);
  row->pack_start(*tk::gap(10, 0), false, false);
  row->pack_start(*field(fields_.longitude(), "Longitude", "-97.4389"), false, false);
  row->pack_start(*tk::gap(10, 0), false, false);
  auto* place = Gtk::make_managed<ReportOutlineButton>(ReportOutlineButtonArgs{.label = "Place",
                                                                                .onPressed = [this] { fields_.submit(); },
                                                                                .glyph = kPinGlyph,
                                                                                .color = HvColors::accent(),
                                                                                .key = "wizard-where-place"});
  place->set_valign(Gtk::ALIGN_END);
  row->pack_start(*place, false, false);
  errorText_ = text("", hvReportHelp().withColor(reportDangerRed()), "wizard-where-error");
  errorText_->set_margin_top(6);
  // Kept out of show_all, so that showing the whole step does not bring up an empty error line;
  // shown() alone decides whether it is visible.
  errorText_->set_no_show_all(true);
  auto* band = tk::column(0);
  band->pack_start(*row, false, false);
  band->pack_start(*errorText_, false, false);
  auto* surface = Gtk::make_managed<tk::Surface>(band);
  surface->setLook({.fill = HvColors::surface()});
  surface->setPadding({16, 10, 16, 12});
  surface->setPaintOver([](cairo_t* cr, double w, double) {
    tk::setColor(cr, HvColors::border());
    cairo_rectangle(cr, 0, 0, w, 1);
    cairo_fill(cr);
  });
  pack_start(*surface, true, true);
  // Comes last because the fields report back through shown(), which writes into all three texts
  // built above.
  fields_.write();
}

// The callback given to the fields: it copies their caption, error and placed end into the texts.
// With the spotter being placed, the help reads "Sets the spotter and moves the map."
void ReportCoordinateEntry::shown() {
  // The text pointers are declared before the fields and so are already null while the fields are
  // constructed. A callback from that constructor therefore ends here instead of reaching texts
  // that do not exist.
  if (!caption_) return;  // still being built
  caption_->set(fields_.caption(), caption_->style());
  help_->set(std::string("Decimal degrees. Sets the ") + (fields_.placingSpotter() ? "spotter" : "event") +
                 " and moves the map.",
             help_->style());
  errorText_->set(fields_.error(), errorText_->style());
  // Without an error the line is hidden rather than left blank, so it takes no room under the
  // inputs.
  errorText_->set_visible(!fields_.error().empty());
}

// ---- The step ----

WhereStep::WhereStep(HvReportWizard& wizard, HvApi* api, bool wide, WhereMapServices services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      wizard_(wizard),
      api_(api),
      wide_(wide),
      services_(std::move(services)),
      placer_(std::make_unique<WherePlacer>(wizard)) {
  tk::setKey(*this, "wizard-where-step");
  auto& map = placer_->map();
  map.setBackground(HvColors::well().argb);
  // The painter holds a bare pointer to this step, which owns the placer and through it the map,
  // so it must not be handed to a map that outlives the step.
  auto marks = std::make_shared<tk::map::PainterLayer>(
      [this](cairo_t* cr, const tk::map::Camera& camera) { paintMarks(cr, camera); });
  marks->setKey("where-marks");
  // The palette's brightness is read once, here. The theme may finish loading after the step is
  // gone, hence the alive flag that goes with it.
  placer_->setLayers(whereBasemapBand(services_.basemap, HvColors::palette().isDark(), alive_), marks);
  // The only subscription to the wizard in this class; the rebuilt pieces watch wizardChanged_, so
  // ending this one cuts them all off from the wizard.
  wizardSub_ = wizard_.listen([this] { wizardChanged_.notify(); });

  // 1. The relay bar.
  if (wizard_.relay() && (api_ || wizard_.positionSource() == HvSpotterPositionSource::saidOnAir)) {
    relayBar_ = tk::column(8);
    relayBar_->set_homogeneous(false);
    if (api_) relayBar_->pack_start(*whereSearch(*api_, services_, *placer_), true, true);
    // Wrapped in a rebuild because the toggle depends on the position source and the placing, both
    // of which can change while the bar stays.
    auto* toggle = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return buildToggle(); });
    toggle->watch(wizardChanged_);
    relayBar_->pack_start(*toggle, true, true);
    auto* bar = Gtk::make_managed<tk::Surface>(relayBar_);
    bar->setLook({.fill = HvColors::surface()});
    bar->setPadding({16, 10, 16, 10});
    bar->setPaintOver([](cairo_t* cr, double w, double h) {
      tk::setColor(cr, HvColors::neutral800());
      cairo_rectangle(cr, 0, h - 1, w, 1);
      cairo_fill(cr);
    });
    tk::setKey(*bar, "wizard-where-relay");
    pack_start(*bar, false, false);
  }

  // 2. The map stack.
  stack_ = Gtk::make_managed<Gtk::Overlay>();
  stack_->add(whereMapWidget(*placer_));
  keepWhereOverlaysOnTheMap(*stack_);

  // moved() is read when the pill is built, but the pill watches the wizard's changes and not the
  // placer's.
  auto* pill = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) -> Gtk::Widget* {
    auto* t = text(whereInstruction(wizard_, placer_->moved()), HvText::note().withSize(14).withColor(HvColors::text()),
                   "wizard-where-instruction");
    auto* s = Gtk::make_managed<tk::Surface>(t);
    s->setLook({.fill = HvColors::surface().withOpacity(0.96), .border = HvColors::neutral800(), .borderWidth = 1,
                .corners = tk::Corners::all(10)});
    s->setPadding({12, 8, 12, 8});
    return s;
  });
  pill->watch(wizardChanged_);
  pill->set_halign(Gtk::ALIGN_FILL);
  pill->set_valign(Gtk::ALIGN_START);
  pill->set_margin_start(12);
  pill->set_margin_top(12);
  // Leaves the buttons' column free: 12 px margin, 48 px button and 12 px between the two.
  pill->set_margin_end(72);
  pill_ = pill;
  stack_->add_overlay(*pill);

  buttons_ = tk::column(0);
  buttons_->set_halign(Gtk::ALIGN_END);
  buttons_->set_valign(Gtk::ALIGN_START);
  buttons_->set_margin_top(12);
  buttons_->set_margin_end(12);
  buttons_->pack_start(*fab(kPlusGlyph, "Zoom in", [this] { placer_->zoomBy(1); }, "wizard-where-zoom-in"), false, false);
  buttons_->pack_start(*tk::gap(6, 6), false, false);
  buttons_->pack_start(*fab(kMinusGlyph, "Zoom out", [this] { placer_->zoomBy(-1); }, "wizard-where-zoom-out"), false,
                       false);
  // A relayed report gets no such button, as the reporter's own location is not the spotter's.
  if (!wizard_.relay()) {
    buttons_->pack_start(*tk::gap(18, 18), false, false);
    // The task runs on after the tap; it may wait for a fix and moves the map only if the placer
    // still exists by then.
    buttons_->pack_start(*fab(kTargetGlyph, "Back to my location",
                              [this] { placer_->toMyLocation(services_.locate).detach("where: to my location"); },
                              "wizard-where-my-location"),
                         false, false);
  }
  stack_->add_overlay(*buttons_);

  auto* card = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return buildCard(); });
  card->watch(wizardChanged_);
  // 12 px from the map's edges, inside the scroller so that the card's shadow has room there.
  card->set_margin_start(12), card->set_margin_end(12), card->set_margin_top(12), card->set_margin_bottom(12);
  // As tall as the card while the map has room for it; a card taller than the room scrolls.
  auto* holder = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Never scrolling sideways makes the card's texts wrap to the width they get; only the height
  // can scroll.
  holder->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  holder->set_propagate_natural_height(true);
  holder->set_shadow_type(Gtk::SHADOW_NONE);
  holder->add(*card);
  // GTK puts a child that cannot scroll by itself into a viewport, so the scroller's child is that
  // viewport, with a shadow of its own to switch off, and not the card.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(holder->get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  tk::setKey(*holder, "wizard-where-card-scroll");
  cardHolder_ = holder;
  // Added after the pill and the buttons, so the card lies on top where the map is too small to
  // keep them apart.
  stack_->add_overlay(*holder);
  pack_start(*stack_, true, true);

  // 3. The typed coordinates.
  if (wide_) {
    entry_ = Gtk::make_managed<ReportCoordinateEntry>(wizard_, [this](HvLatLng point) { placer_->typed(point); });
    // Starts hidden and out of show_all: only a layout that finds the step tall enough makes
    // arrange() show it.
    entry_->set_no_show_all(true);
    entry_->hide();
    pack_start(*entry_, false, false);
  }
  // No size is known yet, so this applies the defaults: stacked relay bar, card across the map, no
  // entry. The first layout corrects them.
  arrange();
}

// The wizard is only referenced and can go on notifying, and an idle arrangement may still be
// waiting; both are cut off here, before the members they use are destroyed. Clearing the flag
// tells the basemap band's loading that the step is gone.
WhereStep::~WhereStep() {
  *alive_ = false;
  arrangeIdle_.reset();
  wizardSub_.reset();
}

// Chooses the arrangement from the sizes just given. The relay row and the entry depend on the
// step's own size and exclude each other: the row needs a height under 420, the entry at least
// 420. The side arrangement depends on the map area, which is what remains once bar and entry have
// taken their room.
void WhereStep::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Box::on_size_allocate(a);
  const bool row = a.get_height() < kEntryMinHeight && a.get_width() >= kRowMinWidth;
  const bool entry = wide_ && a.get_height() >= kEntryMinHeight;
  // Valid only after the base class has laid out the children; before that it would be the
  // previous layout's size.
  const auto s = stack_->get_allocation();
  const bool side = s.get_height() <= kSideMaxHeight && s.get_width() >= kRowMinWidth;
  // Half the map less 52 px, at most 360: a map 600 px wide gives 248, and from 824 px on the
  // width stays at 360.
  const int cardWidth = int(std::min(s.get_width() / 2.0 - 52, 360.0));
  // An unchanged outcome stops here, so the layout that arrange() causes does not schedule another
  // one. The card's width counts only in the side arrangement, the one place it is used.
  if (row == relayRow_ && entry == entryWanted_ && side == side_ && (!side || cardWidth == cardWidth_)) return;
  relayRow_ = row;
  entryWanted_ = entry;
  side_ = side;
  cardWidth_ = cardWidth;
  // Arranged after this layout, never inside it.
  arrangeIdle_ = tk::idle([this] {
    arrangeIdle_.reset();
    arrange();
  });
}

// Applies what on_size_allocate() last stored and measures nothing itself, so it can be repeated
// freely. The relay bar and the entry may both be null.
void WhereStep::arrange() {
  if (relayBar_) {
    relayBar_->set_orientation(relayRow_ ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL);
    // In one row the search and the toggle get equal widths; stacked, each keeps its own height.
    relayBar_->set_homogeneous(relayRow_);
  }
  // On a map at most 320 px high the pill would compete with the card for the same few pixels.
  pill_->set_visible(!side_);
  buttons_->set_orientation(side_ ? Gtk::ORIENTATION_HORIZONTAL : Gtk::ORIENTATION_VERTICAL);
  // At the foot of the map: in the side arrangement a column at its left, else across it.
  cardHolder_->set_halign(side_ ? Gtk::ALIGN_START : Gtk::ALIGN_FILL);
  cardHolder_->set_valign(Gtk::ALIGN_END);
  // The card's 12 px margins lie inside the scroller, so 24 is added: a card of 248 needs a holder
  // of 272. With -1 the request is dropped and the holder fills the width again.
  cardHolder_->set_size_request(side_ ? std::max(cardWidth_, 0) + 24 : -1, -1);
  if (entry_) showWhereEntry(*entry_, entryWanted_);
}

// Null unless the spotter's position was said on air, since only then is there a second point to
// place. Taps go through the placer and the new selection shows at the next rebuild.
Gtk::Widget* WhereStep::buildToggle() {
  if (wizard_.positionSource() != HvSpotterPositionSource::saidOnAir) return nullptr;
  const auto placing = wizard_.placing();
  auto* row = tk::row(0);
  row->set_homogeneous(true);
  row->pack_start(*segment("Placing: the event", placing == HvPlacingPoint::event,
                           [this] { placer_->place(HvPlacingPoint::event); }, "wizard-where-placing-event"),
                  true, true);
  row->pack_start(*segment("Placing: " + wizard_.spotterName(), placing == HvPlacingPoint::spotter,
                           [this] { placer_->place(HvPlacingPoint::spotter); }, "wizard-where-placing-spotter"),
                  true, true);
  auto* box = Gtk::make_managed<tk::Surface>(row);
  box->setLook({.fill = HvColors::well(), .corners = tk::Corners::all(10)});
  box->setPadding(tk::Insets::all(2));
  tk::setSemantics(*box, {.key = "wizard-where-placing", .label = "What the crosshair places", .role = tk::Role::group});
  return box;
}

// Builds the whole card from the wizard's present state at each change. Texts and buttons are new
// every time, so nothing may keep a pointer to them across a rebuild.
Gtk::Widget* WhereStep::buildCard() {
  auto* col = tk::column(0);
  // An own report is always titled and tagged as the event, whatever the wizard's placing says.
  const bool spotter = wizard_.relay() && wizard_.placing() == HvPlacingPoint::spotter;
  auto* head = tk::row(8);
  const std::string title = spotter ? "Where " + wizard_.spotterName() + " was"
                                    : wizard_.eventFromSpotter().value_or("Where the crosshair is");
  auto* titleText = text(title, HvText::body().withSize(18).withWeight(600).withColor(HvColors::text()),
                         "wizard-where-card-title");
  head->pack_start(*titleText, true, true);
  auto* tag = text(spotter ? "spotter" : "event",
                   HvText::note().withColor(spotter ? HvColors::accent400() : reportWarningAmber()), "wizard-where-card-role",
                   false);
  tag->set_valign(Gtk::ALIGN_CENTER);
  head->pack_end(*tag, false, false);
  col->pack_start(*head, false, false);
  // This is the wizard's committed point, not the live centre, so the numbers stand still during a
  // drag while the dashed line already follows the map.
  const auto placed = spotter ? wizard_.relaySpotterPoint() : wizard_.eventPoint();
  auto* point = text(placed ? hvPointText(*placed) : "Not placed yet",
                     HvText::mono(HvText::MonoArgs{.size = 14, .color = HvColors::neutral300()}), "wizard-where-card-point",
                     false);
  point->set_margin_top(4);
  col->pack_start(*point, false, false);

  std::string line;
  std::optional<Color> dot;
  bool retry = false;
  // The order of the cases matters: a search that is running is reported before a missing fix, so
  // "No GPS fix" and Retry appear only once nothing is being waited for. Relays get no dot, as the
  // device's own fix says nothing about them.
  if (wizard_.relay()) {
    if (wizard_.positionSource() == HvSpotterPositionSource::saidOnAir) {
      line = wizard_.relaySpotterPoint() ? "Spotter position relayed by voice \u00b7 scored as relayed"
                                         : "Place " + wizard_.spotterName() + " too: switch to Placing above";
    } else {
      line = "Spotter position unknown \u00b7 the event only";
    }
  } else if (wizard_.locating()) {
    line = "Getting your position...";
    dot = HvColors::neutral500();
  } else if (!wizard_.deviceFix()) {
    line = "No GPS fix \u00b7 sent as a map pin";
    dot = reportWarningAmber();
    retry = true;
  } else {
    line = "Your GPS fix";
    // Rounded to whole metres, 12.4 to "±12 m" and 12.5 to "±13 m"; left out when the fix came
    // without an accuracy.
    if (wizard_.fixAccuracyM()) line += " \u00b1" + std::to_string(std::lround(*wizard_.fixAccuracyM())) + " m";
    line += " \u00b7 bearing worked out for you";
    dot = HvColors::okBright();
  }
  auto* status = tk::row(8);
  status->set_margin_top(4);
  if (dot) {
    // The colour is captured by value because the painter runs long after this method and its
    // local `dot` have ended.
    auto* d = Gtk::make_managed<tk::Painted>(tk::Size{8, 8}, [c = *dot](cairo_t* cr, double w, double h) {
      tk::setColor(cr, c);
      cairo_arc(cr, w / 2, h / 2, 4, 0, 2 * M_PI);
      cairo_fill(cr);
    });
    d->set_valign(Gtk::ALIGN_CENTER);
    status->pack_start(*d, false, false);
  }
  auto* statusText = text(line, HvText::note().withSize(14).withColor(HvColors::neutral400()), "wizard-where-card-status");
  statusText->set_valign(Gtk::ALIGN_CENTER);
  status->pack_start(*statusText, true, true);
  if (retry) {
    status->pack_start(*Gtk::make_managed<ReportLinkButton>(
                           "Retry", [this] { if (services_.locate) services_.locate().detach("where: retry locating"); },
                           "wizard-where-retry"),
                       false, false);
  }
  col->pack_start(*status, false, false);
  // Pressing the button brings the event to the fix; with the two no more than 15 m apart, the
  // next rebuild leaves the button out.
  if (whereOffersFellHere(wizard_)) {
    auto* here = Gtk::make_managed<ReportOutlineButton>(
        ReportOutlineButtonArgs{.label = "It fell here, where I am",
                                .onPressed = [this] { placer_->moveToFix(kWhereMyLocationZoom); },
                                .glyph = kReportFellHereGlyph,
                                .color = HvColors::accent400(),
                                .key = "wizard-where-fell-here"});
    here->set_margin_top(8);
    col->pack_start(*here, false, false);
  }
  auto* card = Gtk::make_managed<tk::Surface>(col);
  card->setLook({.fill = HvColors::surface().withOpacity(0.97), .border = HvColors::neutral800(), .borderWidth = 1,
                 .corners = tk::Corners::all(12), .shadows = HvShadow::md()});
  card->setPadding({14, 12, 14, 12});
  tk::setKey(*card, "wizard-where-card");
  return card;
}

// Paints from back to front: the dashed line, the mark of the end that is not being placed, then
// the crosshair. The end being placed gets no mark, since the crosshair stands for it, and its end
// of the line follows the live centre.
void WhereStep::paintMarks(cairo_t* cr, const tk::map::Camera& camera) {
  const WhereEnds ends = whereEnds(wizard_, placer_->liveCentre());
  if (ends.spotter && ends.event) {
    // Drawn first so that the marks and the crosshair cover the ends of the line.
    paintWhereDashes(cr, at(camera, *ends.spotter), at(camera, *ends.event), HvColors::text().withOpacity(0.7));
  }
  // Owned by this method and released near its end; a return added in between would have to
  // release it too.
  PangoContext* pc = pango_cairo_create_context(cr);
  if (!ends.placingSpotter && ends.spotter) {
    const auto c = at(camera, *ends.spotter);
    if (!wizard_.relay()) {
      // `_FixMark`.
      tk::setColor(cr, HvColors::accent400().withOpacity(0.14));
      // Starts from an empty path, since cairo_arc would otherwise join a leftover current point
      // to the circle with a line. The fill then preserves the circle so that the stroke can reuse
      // it.
      cairo_new_path(cr);
      cairo_arc(cr, c.x, c.y, 22, 0, 2 * M_PI);
      cairo_fill_preserve(cr);
      tk::setColor(cr, HvColors::accent400().withOpacity(0.4));
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      tk::setColor(cr, HvColors::well());
      // A disc of radius 8 under one of 6 leaves a ring 2 px wide that sets the point off from the
      // map.
      cairo_arc(cr, c.x, c.y, 8, 0, 2 * M_PI);
      cairo_fill(cr);
      tk::setColor(cr, HvColors::accent200());
      cairo_arc(cr, c.x, c.y, 6, 0, 2 * M_PI);
      cairo_fill(cr);
    } else {
      // `_RelaySpotterMark`: the circle holds the letters, "said on air" under it.
      tk::setColor(cr, HvColors::surface());
      cairo_new_path(cr);
      cairo_arc(cr, c.x, c.y, 17, 0, 2 * M_PI);
      cairo_fill_preserve(cr);
      tk::setColor(cr, HvColors::accent400());
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
      tk::setColor(cr, HvColors::accent200());
      paintLetters(cr, pc, relayMarkLetters(wizard_.spotterName()),
                   HvText::mono(HvText::MonoArgs{.size = 10, .weight = 600, .color = HvColors::accent200()}), c.x, c.y);
      auto layout = tk::makeTextLayout(pc, "said on air", HvText::note().withSize(11).withColor(HvColors::neutral300()));
      int w = 0, h = 0;
      pango_layout_get_pixel_size(layout.get(), &w, &h);
      // The circle's radius plus 4; as its 2 px stroke reaches 1 px outside the radius, 3 px stay
      // clear.
      const double top = c.y + 17 + 4;
      // 5 px wider than the text on each side and 1 px higher above and below: for a text of 60 px
      // around x = 200 the box runs from 165 to 235 and the text starts at 170.
      tk::fillRounded(cr, c.x - (w + 10) / 2.0, top, w + 10, h + 2, tk::Corners::all(5), HvColors::well().withOpacity(0.85));
      tk::setColor(cr, HvColors::neutral300());
      cairo_move_to(cr, c.x - w / 2.0, top + 1);
      pango_cairo_show_layout(cr, layout.get());
    }
  }
  if (ends.placingSpotter && ends.event) {
    // `_EventMark`.
    const auto c = at(camera, *ends.event);
    const Color amber = reportWarningAmber();
    tk::setColor(cr, amber.withOpacity(0.18));
    cairo_new_path(cr);
    cairo_arc(cr, c.x, c.y, 15, 0, 2 * M_PI);
    cairo_fill_preserve(cr);
    tk::setColor(cr, amber);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // A report whose type is not chosen yet gets the icon of "other".
    const unsigned glyph = hvEventPresentation(wizard_.type().value_or(HvEventType::other)).icon;
    auto layout = tk::makeIconLayout(pc, glyph, 14);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    // The source colour is still the amber of the stroke, so the icon is drawn under the same
    // colour setting as its circle.
    cairo_move_to(cr, c.x - w / 2.0, c.y - h / 2.0);
    pango_cairo_show_layout(cr, layout.get());
  }
  g_object_unref(pc);
  // Painted last and in every case, even when neither end is known, so that no mark can cover the
  // spot being placed.
  paintWhereCrosshairAtCentre(cr, camera, reportWarningAmber(), HvColors::well().withOpacity(0.6), 4.4);
}

}  // namespace hv
