/*
 * Runs the full-screen view in which a hailstone in a photo is sized against a coin, a ruler or an
 * AR measurement, and hands back a measurement or nothing. The photo is decoded on a thread pool
 * while build() lays out empty slots in the classic or the refreshed look. Edits to the handles,
 * coin, unit or ruler text are written to input_ and followed by changed(), which syncs the photo
 * view and refills the slots when their content differs. input_ and photo_ outlive the widgets, so
 * a theme change can rebuild the tree without losing the work. confirm() and dismiss() both end in
 * finish(), which reports once; measureHailPhoto() puts the screen in an overlay and passes that
 * report on.
 */
#include "app/screens/spotter/hail_measure/hail_measure_screen.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/hail_measure/hail_photo_view.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {

namespace {

constexpr unsigned kCloseGlyph = glyph::close, kWarningGlyph = glyph::warning;
const Color kClassicPage(0xFF0B0C0E);   // near black: the photo's own colours read true on it
const Color kRefreshedPage(0xFF101114);
const Color kOnPage(0xFFF2F2F0);
const Color kStoneOrange(0xFFE79C3C);
// Appended to the coin instructions in the refreshed look only; the leading space separates it
// from the sentence before.
constexpr std::string_view kCoinSuffix =
    " A coin measurement counts as measured. On phones with depth sensing, we measure in AR instead.";
// Both looks offer their coin chips from this list and in this order, so a coin left out of it
// cannot be picked in either.
constexpr HvHailCoin kCoins[] = {HvHailCoin::quarter, HvHailCoin::nickel, HvHailCoin::penny,
                                 HvHailCoin::dime,    HvHailCoin::halfDollar, HvHailCoin::dollar};

// Empties a slot so that it can be refilled. The children go to disposeLater because this can run
// inside a child's own handler: tapping a coin chip reaches here through changed() and clears the
// row that holds the chip. get_children() returns a separate list, so removing while looping does
// not disturb the iteration.
void clear(Gtk::Box* box) {
  if (!box) return;
  for (auto* c : box->get_children()) {
    box->remove(*c);
    tk::disposeLater(c);
  }
}

tk::Text* text(const std::string& s, const tk::TextStyle& style, PangoAlignment align = PANGO_ALIGN_LEFT) {
  return Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true, .align = align});
}

tk::TextStyle plain(double size, int weight, Color c) {
  tk::TextStyle s;
  s.families = {"IBM Plex Sans", "sans-serif"};
  s.size = size;
  s.weight = weight;
  s.lineHeight = 1.35;
  s.color = c;
  return s;
}

// An empty onPressed is how a caller asks for the disabled form: it selects the disabled colours
// and is reported to accessibility as not enabled.
tk::Surface* classicFilledButton(const std::string& label, std::function<void()> onPressed, const std::string& key) {
  // Has to be read before onPressed is moved into the surface below, because a moved-from function
  // no longer tells whether one was given.
  const bool enabled = bool(onPressed);
  const HvButtonStyle style = HvButtonStyles(HvColors::palette()).filled();
  auto* t = Gtk::make_managed<tk::Text>(
      label, style.label.withColor(enabled ? style.foreground : style.disabledForeground),
      tk::TextOptions{.ellipsize = true, .shrink = true});
  t->set_halign(Gtk::ALIGN_CENTER);
  t->set_valign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<tk::Surface>(t);
  b->setLook({.fill = enabled ? style.background : style.disabledBackground, .corners = tk::Corners::all(10)}, false);
  b->setPadding(tk::Insets::symmetric(16, 0));
  b->setFixedHeight(48);
  b->setOnTap(std::move(onPressed));
  tk::setSemantics(*b, {.key = key, .label = label, .role = tk::Role::button, .enabled = enabled});
  return b;
}

// Empty when there is no AR measurement. Once a stone handle has been moved, in.adjusted is passed
// on, so the wording can depend on it.
std::string arLine(const HvHailMeasureInput& in) { return in.ar ? hvHailArLine(*in.ar, in.adjusted) : ""; }

}  // namespace

// Starts the decoding and connects the handlers but lays out nothing; build() waits for the theme
// callback. The photo may therefore arrive before or after the first layout, and decoded() handles
// both orders.
HailMeasureScreen::HailMeasureScreen(HailMeasureArgs args)
    : Glib::ObjectBase("HvHailMeasureScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), args_(std::move(args)) {
  input_.kind = args_.kind;
  input_.ar = args_.ar;
  set_hexpand(true);
  set_vexpand(true);
  tk::setKey(*this, "hv.hail.measure");
  // The photo is read off the UI thread; a result that arrives after the screen closed (or went)
  // finds the token cancelled and is dropped.
  tk::ThreadPool& pool = args_.pool ? *args_.pool : tk::ThreadPool::shared();
  // The worker gets its own copy of the path and touches no member, so it may still be running
  // when the screen is destroyed. Only the completion uses this, which is why the token must be
  // cancelled first.
  pool.submit([path = args_.path] { return decodeHailPhoto(path); },
              [this](std::optional<HailPhoto> photo) { decoded(std::move(photo)); }, token_);
  followRefreshTheme(*this, themeWatch_, [this] {
    // For a widget outside any window GTK returns its topmost ancestor, possibly the widget
    // itself, so a non-null result is not enough: get_is_toplevel() confirms that there is a real
    // window. A finished screen is not rebuilt while it waits to be closed.
    if (!finished_ && get_toplevel() && get_toplevel()->get_is_toplevel()) build();
  });
  // Each allocation reports the page height, from which the height limit of the lower panel is
  // derived.
  connections_.push_back(signal_size_allocate().connect([this](Gtk::Allocation& a) { limitPanel(a.get_height()); }));
  // Escape is the desktop's way out of a full-screen view: the same as the close control.
  connections_.push_back(signal_key_press_event().connect(
      [this](GdkEventKey* e) {
        if (e->keyval != GDK_KEY_Escape) return false;
        dismiss();
        return true;
      },
      false));
}

// The child widgets go with the Gtk::Box base, after this class's members are gone. Handlers that
// capture this, such as those on the ruler entry, must therefore be disconnected here, before a
// late signal can reach them.
HailMeasureScreen::~HailMeasureScreen() {
  token_.cancel();
  for (auto& c : connections_) c.disconnect();
}

// Takes the first result and ignores later ones, as well as one that comes after the screen has
// finished. An empty photo sets failed_, which is final: no second decode is started.
void HailMeasureScreen::decoded(std::optional<HailPhoto> photo) {
  if (finished_ || photo_ || failed_) return;
  if (!photo) {
    failed_ = true;
  } else {
    photo_ = std::move(photo);
    input_.width = photo_->width;
    input_.height = photo_->height;
    // Handles are placed in relation to the photo's size, so they can be set only now. An AR
    // measurement, when there is one, takes part in the placement; nullptr stands for its absence.
    input_.handles = hvHailDefaultHandles(photo_->width, photo_->height, input_.ar ? &*input_.ar : nullptr);
  }
  // Before the first build there is no slot to fill. The result is already stored, and photoArea()
  // picks it up when build() runs.
  if (!built_) return;
  clear(photoSlot_);
  photoSlot_->pack_start(*photoArea(), true, true);
  photoSlot_->show_all();
  changed();
}

// Throws the whole widget tree away and makes it anew for the current look. The member pointers
// into the old tree are reset first, since the code elsewhere tests them for null before use.
// Handles, coin, unit and typed ruler text come back from input_.
void HailMeasureScreen::build() {
  for (auto* c : get_children()) {
    remove(*c);
    tk::disposeLater(c);
  }
  view_ = nullptr;
  rulerField_ = nullptr;
  rulerInput_ = nullptr;
  selectorSlot_ = readoutSlot_ = actionsSlot_ = unitSlot_ = nullptr;
  panelScroll_ = nullptr;
  // A signature contains separators even when its parts are empty, so it never equals the empty
  // string; clearing it forces the new slots to be filled.
  shownSignature_.clear();
  rangeText_ = nullptr;
  // No page height equals -1, so the next allocation sets a limit on the new panel even if the
  // page kept its size.
  limitedFor_ = -1;
  classic_ = RefreshTheme::classicOf(*this);
  if (classic_) {
    buildClassic();
  } else {
    buildRefreshed();
  }
  // Must be set before changed(), because refreshPanel() returns at once while it is false and the
  // slots would stay empty.
  built_ = true;
  show_all();
  changed();
}

// Gives the photo slot one of three contents: the failure text, a spinner while decoding, or the
// photo with its handles. view_ stays null in the first two, and changed() then skips the sync.
Gtk::Widget* HailMeasureScreen::photoArea() {
  view_ = nullptr;
  if (failed_) {
    auto* t = text(std::string(kHvHailPhotoFailed), plain(16, 500, kOnPage), PANGO_ALIGN_CENTER);
    t->set_valign(Gtk::ALIGN_CENTER);
    t->set_halign(Gtk::ALIGN_CENTER);
    tk::setKey(*t, "hv.hail.measure.failed");
    return t;
  }
  if (!photo_) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(36, 36);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->start();
    tk::setKey(*spinner, "hv.hail.measure.loading");
    return spinner;
  }
  // The page is dark in every palette: the refreshed accent is taken from the palette's dark form.
  const Color reference = classic_ ? HvColors::accent()
                                   : RefreshPalette::standard(RefreshTheme::of(*this).name, HvBrightness::dark).primary;
  // The view is given a pointer to this screen's handles, not a list of its own, so input_ must
  // stay in place while the view lives. onMoved stores the new point there, and changed() then
  // syncs the view and recomputes the panel.
  view_ = Gtk::make_managed<HailPhotoView>(HailPhotoViewArgs{
      .kind = input_.kind,
      .referenceColour = reference,
      .stoneColour = kStoneOrange,
      .handles = &input_.handles,
      .onMoved =
          [this](int index, HvHailPoint to) {
            const auto from = input_.handles[index];
            input_.handles[index] = to;
            // Only in AR do the handles from index 2 on mark the result as adjusted; moving 0 or 1
            // does not. A report with an unchanged position is ignored too. Nothing here resets
            // the flag, so dragging a handle back to where it was still counts as an adjustment.
            if (input_.kind == HvHailMeasureKind::ar && index >= 2 && !(from == to)) input_.adjusted = true;
            changed();
          },
      .onActive = [](int) {},
  });
  view_->setPhoto(photo_->surface.get(), photo_->width, photo_->height);
  view_->set_hexpand(true);
  view_->set_vexpand(true);
  return view_;
}

// Called from the two build methods and not from the panel fills. The entry thus survives each
// refill, keeping focus and cursor while its own typing triggers changed(); the unit chips beside
// it are the part that gets replaced.
Gtk::Widget* HailMeasureScreen::rulerFieldBox() {
  rulerField_ = Gtk::make_managed<Gtk::Entry>();
  // Set before the changed handler is connected, so restoring the text after a rebuild does not
  // call changed() on a half-built panel.
  rulerField_->set_text(input_.rulerText);
  rulerField_->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
  tk::setKey(*rulerField_, "hv.hail.measure.ruler");
  // The hints are about the same length in either unit: 2 in is 5.08 cm.
  rulerInput_ = hvReportInput(*rulerField_, input_.centimetres ? "5" : "2");
  // Only digits and a point can be typed.
  connections_.push_back(rulerField_->signal_insert_text().connect(
      [this](const Glib::ustring& typed, int*) {
        // The handler is connected with false so that it runs before GTK's own insertion and can
        // stop it. Text arrives here in one piece when pasted, and a single foreign character
        // rejects all of it: pasting "2 in" inserts nothing.
        for (gunichar c : typed) {
          if (!(c == '.' || (c >= '0' && c <= '9'))) {
            rulerField_->signal_insert_text().emission_stop();
            return;
          }
        }
      },
      false));
  connections_.push_back(rulerField_->signal_changed().connect([this] {
    input_.rulerText = rulerField_->get_text();
    changed();
  }));
  auto* row = tk::row(8);
  row->pack_start(*rulerInput_, true, true);
  unitSlot_ = tk::row(8);
  row->pack_start(*unitSlot_, false, false);
  return row;
}

void HailMeasureScreen::buildClassic() {
  auto* page = Gtk::make_managed<tk::Surface>();
  page->setLook({.fill = kClassicPage}, false);
  auto* col = tk::column(0);
  page->add(*col);
  page->set_vexpand(true);

  auto* bar = tk::row(0);
  auto* close = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(kCloseGlyph, 22, kOnPage));
  close->setMinSize(48, 48);
  close->setOnTap([this] { dismiss(); });
  close->setTooltip("Close without measuring");
  tk::setSemantics(*close, {.key = "hv.hail.measure.close", .label = "Close without measuring", .role = tk::Role::button});
  bar->pack_start(*close, false, false);
  auto* title = text(std::string(hvHailTitle(input_.kind)), hvReportHeadline().withSize(20).withColor(kOnPage),
                     PANGO_ALIGN_CENTER);
  title->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*title, {.label = std::string(hvHailTitle(input_.kind)), .role = tk::Role::heading});
  bar->pack_start(*title, true, true);
  // As wide as the close control on the other side, so the title is centred on the page and not
  // merely in the space left over.
  bar->pack_start(*tk::gap(48, 48), false, false);
  bar->set_margin_start(4);
  bar->set_margin_end(4);
  col->pack_start(*bar, false, false);

  photoSlot_ = tk::column(0);
  photoSlot_->pack_start(*photoArea(), true, true);
  col->pack_start(*photoSlot_, true, true);

  auto* panel = tk::column(12);
  panel->pack_start(*text(std::string(hvHailInstructions(input_.kind)), hvReportHelp()), false, false);
  selectorSlot_ = tk::column(8);
  panel->pack_start(*selectorSlot_, false, false);
  // The ruler field goes into the selector slot once, at build time. The fill methods must
  // therefore not clear this slot for the ruler kind; they clear unitSlot_ instead.
  if (input_.kind == HvHailMeasureKind::ruler) {
    selectorSlot_->pack_start(*Gtk::make_managed<ReportLabel>("Distance between the ruler marks"), false, false);
    selectorSlot_->pack_start(*rulerFieldBox(), false, false);
  }
  readoutSlot_ = tk::column(0);
  panel->pack_start(*readoutSlot_, false, false);
  actionsSlot_ = tk::row(12);
  panel->pack_start(*actionsSlot_, false, false);
  auto* surface = Gtk::make_managed<tk::Surface>(panel);
  surface->setLook({.fill = HvColors::surface(), .border = HvColors::neutral800(), .borderWidth = 1,
                    .corners = tk::Corners{14, 14, 0, 0}},
                   false);
  surface->setPadding({16, 16, 16, 20});
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Lets the panel be as tall as its content until the limit set by limitPanel() is reached;
  // beyond that it scrolls, and the photo keeps the rest of the page.
  scroll->set_propagate_natural_height(true);
  scroll->add(*surface);
  panelScroll_ = scroll;
  panelShare_ = 0.52;
  col->pack_start(*scroll, false, false);
  pack_start(*page, true, true);
}

// Lays the photo under the title bar, where the classic look stacks the two, and puts the readout
// above the selector. The slots have the same roles in both looks, so refreshPanel() needs to
// choose only the fill method.
void HailMeasureScreen::buildRefreshed() {
  const RefreshPalette& p = RefreshTheme::of(*this);
  auto* page = Gtk::make_managed<tk::Surface>();
  page->setLook({.fill = kRefreshedPage}, false);
  auto* col = tk::column(0);
  page->add(*col);

  auto* top = Gtk::make_managed<tk::PositionedStack>();
  photoSlot_ = tk::column(0);
  photoSlot_->pack_start(*photoArea(), true, true);
  top->put(*photoSlot_, tk::Position::fill());
  // The close control and the title over the photo's top edge, on a darkening gradient.
  auto* shade = Gtk::make_managed<tk::Painted>(tk::Size{1, 96}, [](cairo_t* cr, double w, double h) {
    // Black fades from 0.7 opacity at the top edge to nothing at the bottom; with a height of 96
    // it is 0.35 at 48.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0.7);
    cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
  });
  top->put(*shade, tk::Position{.left = 0.0, .top = 0.0, .right = 0.0, .height = 96.0}, true);
  auto* bar = tk::row(12);
  auto* close = refreshIconButton(p, {.icon = kCloseGlyph, .tooltip = "Close without measuring",
                                      .onPressed = [this] { dismiss(); }, .diameter = 44, .iconSize = 20,
                                      .filled = true, .key = "hv.hail.measure.close"});
  close->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*close, false, false);
  auto* heads = tk::column(2);
  heads->set_valign(Gtk::ALIGN_CENTER);
  heads->pack_start(*refreshEyebrow(p, "Hail", kOnPage.withOpacity(0.8)), false, false);
  const std::string titleText(hvHailTitle(input_.kind));
  auto* title = Gtk::make_managed<tk::Text>(titleText, refreshSerif(22, 600, 1.1, kOnPage));
  tk::setSemantics(*title, {.label = titleText, .role = tk::Role::heading});
  heads->pack_start(*title, false, false);
  bar->pack_start(*heads, true, true);
  auto* barBox = Gtk::make_managed<tk::Surface>(bar);
  barBox->setPadding({12, 10, 16, 10});
  top->put(*barBox, tk::Position{.left = 0.0, .top = 0.0, .right = 0.0});
  top->set_vexpand(true);
  col->pack_start(*top, true, true);

  auto* panel = tk::column(12);
  readoutSlot_ = tk::column(8);
  selectorSlot_ = tk::column(8);
  actionsSlot_ = tk::column(4);
  panel->pack_start(*readoutSlot_, false, false);
  panel->pack_start(*selectorSlot_, false, false);
  if (input_.kind == HvHailMeasureKind::ruler) {
    selectorSlot_->pack_start(*text("Distance between the ruler marks", refreshSans(14, 600, 1.3, p.onSurface)),
                              false, false);
    selectorSlot_->pack_start(*rulerFieldBox(), false, false);
  }
  std::string instructions(hvHailInstructions(input_.kind));
  if (input_.kind == HvHailMeasureKind::coin) instructions += kCoinSuffix;
  panel->pack_start(*refreshNote(p, instructions), false, false);
  panel->pack_start(*actionsSlot_, false, false);
  auto* surface = Gtk::make_managed<tk::Surface>(panel);
  surface->setLook({.fill = p.surface, .corners = tk::Corners{28, 28, 0, 0}}, false);
  surface->setPadding({20, 20, 20, 16});
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->add(*surface);
  panelScroll_ = scroll;
  panelShare_ = 0.55;
  col->pack_start(*scroll, false, false);
  pack_start(*page, true, true);
}

void HailMeasureScreen::limitPanel(int pageHeight) {
  if (!panelScroll_ || pageHeight <= 0 || pageHeight == limitedFor_) return;
  limitedFor_ = pageHeight;
  // Both build methods store a Gtk::ScrolledWindow in panelScroll_, which this cast relies on.
  auto* scroll = static_cast<Gtk::ScrolledWindow*>(panelScroll_);
  const int limit = int(pageHeight * panelShare_);
  // Outside the allocation now under way: a new limit asks for another one.
  Glib::signal_idle().connect_once([this, scroll, limit, alive = std::weak_ptr<bool>(alive_)] {
    // The liveness test has to come first, because the second one reads a member of the screen.
    // The captured scroll pointer is only compared until both tests have passed, as it may refer
    // to a widget already disposed of.
    if (alive.expired() || scroll != panelScroll_) return;  // gone, or the panel was made anew
    scroll->set_max_content_height(limit);
  });
}

// Whoever writes to input_ calls this afterwards; nothing watches the fields themselves.
void HailMeasureScreen::changed() {
  if (view_) view_->sync();
  refreshPanel();
}

void HailMeasureScreen::refreshPanel() {
  if (!built_ || !readoutSlot_) return;
  const auto st = state();
  // Rebuilt only when something the panel shows has changed; while a drag moves only the range
  // (most frames), its one text is set in place.
  std::string signature = fmt::format("{}|{}|{}|{}|{}|{}|{}", int(input_.coin), input_.centimetres, failed_, loaded(),
                                      hvHailUseLabel(st), st.refusal ? hvHailRefusalText(*st.refusal, input_.kind, st.referencePx) : "",
                                      st.estimate && st.measured() && st.estimate->nearSevere());
  signature += "|" + arLine(input_);
  // The prefix and unit repeat what the fill methods write, including the capital of the refreshed
  // look, so an unchanged range compares equal and the text is not set again.
  const std::string range = st.measured() ? (classic_ ? "range " : "Range ") + hvHailRangeText(*st.estimate) + " in" : "";
  if (signature == shownSignature_) {
    if (rangeText_ && range != rangeText_->text()) rangeText_->set(range, rangeText_->style());
    return;
  }
  shownSignature_ = signature;
  // The old text is about to be disposed of with its slot. The fill methods set the pointer again
  // only when there is a measurement, so null also means that no range is shown.
  rangeText_ = nullptr;
  if (classic_) {
    fillClassicPanel();
  } else {
    fillRefreshedPanel();
  }
}

void HailMeasureScreen::fillClassicPanel() {
  const auto st = state();
  // The selector: coins, or the unit chips beside the ruler field, or the AR line.
  if (input_.kind == HvHailMeasureKind::coin) {
    clear(selectorSlot_);
    selectorSlot_->pack_start(*Gtk::make_managed<ReportLabel>("Coin in the photo"), false, false);
    std::vector<Gtk::Widget*> chips;
    for (HvHailCoin c : kCoins) {
      chips.push_back(Gtk::make_managed<ReportChip>(ReportChipArgs{
          .label = std::string(hailCoinLabel(c)),
          .note = fmt::format("{:.2f} mm", hailCoinMm(c)),
          .chosen = input_.coin == c,
          .onPressed = [this, c] {
            // A different coin changes the signature, and the refill draws the new choice. Tapping
            // the chosen coin again leaves the signature as it was and rebuilds nothing.
            input_.coin = c;
            changed();
          },
          .minHeight = 56,
          .key = "hv.hail.measure.coin." + std::string(hailCoinSlug(c))}));
    }
    selectorSlot_->pack_start(*Gtk::make_managed<ReportGrid>(3, chips, 8), false, false);
  } else if (input_.kind == HvHailMeasureKind::ruler) {
    // Just the chips are cleared: clearing selectorSlot_ here would remove the entry the user may
    // be typing in.
    clear(unitSlot_);
    for (bool cm : {false, true}) {
      auto* chip = Gtk::make_managed<ReportChip>(ReportChipArgs{
          .label = cm ? "cm" : "in",
          .chosen = input_.centimetres == cm,
          .onPressed = [this, cm] {
            input_.centimetres = cm;
            // The entry is not rebuilt on a unit change, so its hint is updated by hand. The typed
            // number is kept without conversion: "2" stays "2" after switching from inches to
            // centimetres.
            if (rulerInput_) rulerInput_->setHint(cm ? "5" : "2");
            changed();
          },
          .minHeight = 40,
          .key = std::string("hv.hail.measure.unit.") + (cm ? "cm" : "in")});
      chip->set_size_request(56, -1);
      unitSlot_->pack_start(*chip, false, false);
    }
  } else {
    clear(selectorSlot_);
    selectorSlot_->pack_start(*text(arLine(input_), hvReportHelp()), false, false);
  }
  selectorSlot_->show_all();

  clear(readoutSlot_);
  Gtk::Widget* body = nullptr;
  std::optional<Color> border;
  // One card is shown, by precedence: a measurement first, then a refusal once the photo is
  // loaded, framed in amber, and otherwise the request to place the handles.
  if (st.measured()) {
    auto* col = tk::column(8);
    auto* line = tk::row(12);
    auto* size = text(hvHailSizeText(*st.estimate) + " in", hvReportHeadline());
    tk::setKey(*size, "hv.hail.measure.size");
    line->pack_start(*size, false, false);
    auto* range = text("range " + hvHailRangeText(*st.estimate) + " in", hvReportHelp());
    range->set_valign(Gtk::ALIGN_CENTER);
    rangeText_ = range;
    line->pack_start(*range, true, true);
    col->pack_start(*line, false, false);
    if (st.estimate->nearSevere()) {
      auto* note = tk::row(8);
      auto* icon = Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 16, reportWarningAmber());
      icon->set_valign(Gtk::ALIGN_START);
      note->pack_start(*icon, false, false);
      note->pack_start(*text(std::string(kHvHailNearSevereNote), hvReportHelp()), true, true);
      col->pack_start(*note, false, false);
    }
    body = col;
  } else if (loaded() && st.refusal) {
    auto* line = tk::row(8);
    auto* icon = Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 18, reportWarningAmber());
    icon->set_valign(Gtk::ALIGN_START);
    line->pack_start(*icon, false, false);
    auto* refusal = text(hvHailRefusalText(*st.refusal, input_.kind, st.referencePx), HvText::body().withColor(HvColors::text()));
    tk::setKey(*refusal, "hv.hail.measure.refusal");
    line->pack_start(*refusal, true, true);
    body = line;
    border = reportWarningAmber();
  } else {
    body = text(std::string(kHvHailPlaceHandles), hvReportHelp());
  }
  auto* card = Gtk::make_managed<ReportCard>(body, tk::Insets::all(14), border);
  tk::setKey(*card, "hv.hail.measure.readout");
  readoutSlot_->pack_start(*card, false, false);
  readoutSlot_->show_all();

  clear(actionsSlot_);
  auto* skip = Gtk::make_managed<ReportOutlineButton>(ReportOutlineButtonArgs{
      .label = std::string(hvHailSkipLabel(input_.kind)), .onPressed = [this] { dismiss(); }, .key = "hv.hail.measure.skip"});
  actionsSlot_->pack_start(*skip, true, true);
  // Without a measurement the callback is null, which disables the button while its label still
  // comes from the current state.
  auto* use = classicFilledButton(hvHailUseLabel(st), st.measured() ? std::function<void()>([this] { confirm(); }) : nullptr,
                                  "hv.hail.measure.confirm");
  actionsSlot_->pack_start(*use, true, true);
  actionsSlot_->show_all();
}

// Unlike the classic readout, the size line is present in every state and says "Not yet" until
// there is a measurement, with range, note or refusal added beneath it.
void HailMeasureScreen::fillRefreshedPanel() {
  const RefreshPalette& p = RefreshTheme::of(*this);
  const auto st = state();
  clear(readoutSlot_);
  auto* head = tk::row(8);
  head->pack_start(*refreshEyebrow(p, "Largest stone"), true, true);
  const std::string sizeText = st.measured() ? hvHailSizeText(*st.estimate) + " in" : "Not yet";
  auto* size = Gtk::make_managed<tk::Text>(sizeText, refreshSerif(22, 600, 1.1, p.onSurface));
  // A live region, so that assistive technology can announce a new size without the focus moving
  // there.
  tk::setSemantics(*size, {.key = "hv.hail.measure.size", .label = sizeText, .role = tk::Role::liveRegion});
  head->pack_end(*size, false, false);
  readoutSlot_->pack_start(*head, false, false);
  if (st.measured()) {
    rangeText_ = text("Range " + hvHailRangeText(*st.estimate) + " in", refreshSans(13, 500, 1.3, p.onSurfaceMuted),
                      PANGO_ALIGN_RIGHT);
    readoutSlot_->pack_start(*rangeText_, false, false);
    if (st.estimate->nearSevere())
      readoutSlot_->pack_start(*text(std::string(kHvHailNearSevereNote), refreshSans(13, 500, 1.4, p.onSurface)),
                               false, false);
  }
  if (loaded() && st.refusal) {
    // The refusal colour follows the panel's surface: a light orange on a dark palette and a deep
    // amber on a light one, to stay readable on both.
    auto* refusal = text(hvHailRefusalText(*st.refusal, input_.kind, st.referencePx),
                         refreshSans(14, 500, 1.4, p.isDark() ? Color(0xFFF2A65A) : Color(0xFF975D00)));
    tk::setKey(*refusal, "hv.hail.measure.refusal");
    readoutSlot_->pack_start(*refusal, false, false);
  }
  readoutSlot_->show_all();

  if (input_.kind == HvHailMeasureKind::coin) {
    clear(selectorSlot_);
    selectorSlot_->pack_start(*text("Coin in the photo", refreshSans(14, 600, 1.3, p.onSurface)), false, false);
    std::vector<ChipOption<HvHailCoin>> options;
    for (HvHailCoin c : kCoins) options.push_back({c, std::string(hailCoinLabel(c))});
    selectorSlot_->pack_start(*refreshChipGroup<HvHailCoin>(p, options, input_.coin, [this](const HvHailCoin& c) {
      input_.coin = c;
      changed();
    }),
                              false, false);
  } else if (input_.kind == HvHailMeasureKind::ruler) {
    clear(unitSlot_);
    for (bool cm : {false, true}) {
      auto* chip = refreshFilterChip(p, cm ? "cm" : "in", input_.centimetres == cm, [this, cm] {
        input_.centimetres = cm;
        if (rulerInput_) rulerInput_->setHint(cm ? "5" : "2");
        changed();
      });
      tk::setKey(*chip, std::string("hv.hail.measure.unit.") + (cm ? "cm" : "in"));
      unitSlot_->pack_start(*chip, false, false);
    }
  } else {
    clear(selectorSlot_);
    selectorSlot_->pack_start(*refreshNote(p, arLine(input_)), false, false);
  }
  selectorSlot_->show_all();

  clear(actionsSlot_);
  actionsSlot_->pack_start(*refreshButton(p, {.label = hvHailUseLabel(st),
                                              .onPressed = st.measured() ? Callback([this] { confirm(); }) : nullptr,
                                              .expand = true,
                                              .key = "hv.hail.measure.confirm"}),
                           false, false);
  actionsSlot_->pack_start(*refreshButton(p, {.label = std::string(hvHailSkipLabel(input_.kind)),
                                              .onPressed = [this] { dismiss(); },
                                              .variant = RefreshButtonVariant::text,
                                              .expand = true,
                                              .key = "hv.hail.measure.skip"}),
                           false, false);
  actionsSlot_->show_all();
}

// Computes the result from input_ at the moment of the tap, not from what the panel last showed.
// If that yields no measurement, the screen stays open and the user can go on adjusting.
void HailMeasureScreen::confirm() {
  if (finished_ || !photo_) return;
  auto measurement = hvHailConfirm(input_);
  if (!measurement) return;
  finish(std::move(measurement));
}

void HailMeasureScreen::dismiss() { finish(std::nullopt); }

// Ends the screen once; later calls return at the first test. The flag is set before anything else
// so that a second call made during the callback does nothing, and cancelling the token drops a
// photo still being decoded.
void HailMeasureScreen::finish(std::optional<HvHailMeasurement> result) {
  if (finished_) return;
  finished_ = true;
  token_.cancel();
  if (view_) view_->endDrag();
  if (args_.onDone) {
    // The callback may close the overlay and with it this screen, so it is moved to a local first
    // and runs from there. No member may be touched after the call.
    auto done = std::move(args_.onDone);
    args_.onDone = nullptr;
    done(std::move(result));
  }
}

// Returns false if the context has no overlay host, and done is then not called. With true, done
// is called when the dialog closes, with an empty value if the user left without measuring. The ar
// argument is used for the AR kind and dropped for the others.
bool measureHailPhoto(Gtk::Widget& context, HvHailMeasureKind kind, const std::string& path, HailMeasureDone done,
                      std::optional<HvArMeasurement> ar) {
  auto* host = tk::OverlayHost::of(context);
  if (!host) return false;
  // The dialog's id is known only once showDialog() has returned, after the screen and its onDone
  // were made. Both sides share this integer, and onDone reads it when the screen finishes.
  auto id = std::make_shared<int>(0);
  // Carries the outcome from the screen to the close handler. It starts empty, so a dialog closed
  // by some way other than onDone reports no measurement.
  auto result = std::make_shared<std::optional<HvHailMeasurement>>();
  auto* screen = Gtk::make_managed<HailMeasureScreen>(HailMeasureArgs{
      .kind = kind,
      .path = path,
      .ar = kind == HvHailMeasureKind::ar ? std::move(ar) : std::nullopt,
      .onDone =
          [host, id, result](std::optional<HvHailMeasurement> m) {
            *result = std::move(m);
            host->close(*id);
          },
  });
  *id = host->showDialog(screen, {.scrim = Color(0xFF000000), .dismissOnScrim = false},
                         [result, done = std::move(done)](std::any) { done(std::move(*result)); });
  // Stretches the screen over the whole host in place of the position showDialog() gave it.
  host->move(*screen, tk::Position::fill());
  return true;
}

}  // namespace hv
