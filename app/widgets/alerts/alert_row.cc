/*
 * Shows alerts in short form: the rows of a list with their headings and empty line, and the sheet
 * that previews one alert. An AlertsRow builds its widgets once with empty texts; update then
 * compares new arguments with the stored ones and changes only the parts that differ, so a list
 * can refresh without making its rows again. The sheet is built whole in its constructor from
 * arguments it keeps, and its header follows the pointer to close on a quick downward fling. Both
 * take badges and text helpers from the shared alert widgets.
 */
#include "app/widgets/alerts/alert_row.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>

#include "app/models/alerts/alert_texts.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/alerts/alert_full.h"

namespace hv {
namespace {

// `also` must hold at least one alert, because the badge comes from its first; the sheet checks
// this before calling. One text serves as both the shown line and the spoken label.
Gtk::Widget* alsoActiveLine(const RefreshPalette& p, const std::vector<HvAlert>& also, std::function<void()> onTap) {
  const std::string text = alsoActiveText(also);
  return alertOffer(p, {.lead = alertsBadge(p, also.front(), 28, false),
                        .content = alertText(text, 14, 500, p.onPrimaryContainer), .arrowSize = 18,
                        .onTap = std::move(onTap), .radius = 20, .minHeight = 52,
                        .padding = tk::Insets::symmetric(14, 8), .key = "alerts-also-active-line", .label = text});
}

}  // namespace

std::string alertsRowSpoken(bool unread, bool muted) {
  if (unread && muted) return "Unread. Expired.";
  if (unread) return "Unread.";
  if (muted) return "Expired.";
  return {};
}

// Joins the parts that are not empty with spaces and ends each with a full stop unless it already
// has an end mark, so they are read as separate sentences. "Flood Warning", "" and "Until 5 PM."
// on an unread row give "Flood Warning. Until 5 PM. Unread."
std::string alertsRowName(const std::vector<std::string>& texts, bool unread, bool muted) {
  std::string out;
  auto add = [&out](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += ' ';
    out += part;
    if (out.back() != '.' && out.back() != '!' && out.back() != '?') out += '.';
  };
  for (const auto& t : texts) add(t);
  add(alertsRowSpoken(unread, muted));
  return out;
}

// Builds the fixed frame of the row: dot slot, badge box, then title, subtitle, meta line and
// progress bar. Texts start empty and optional parts hidden; the update at the end fills them in,
// so construction and refresh share the same code.
AlertsRow::AlertsRow(const RefreshPalette& p, const AlertsRowArgs& a)
    : Glib::ObjectBase("HvAlertsRow"), palette_(p), args_(a) {
  auto* r = tk::row(0);
  // The unread dot's slot keeps its width when read, so rows line up.
  slot_ = tk::column(0);
  slot_->set_size_request(12, -1);
  slot_->set_valign(Gtk::ALIGN_CENTER);
  // Copied, because the paint function runs long after this constructor has returned.
  const Color dot = p.primary;
  dot_ = Gtk::make_managed<tk::Painted>(tk::Size{8, 8}, [dot](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), dot);
  });
  dot_->set_halign(Gtk::ALIGN_START);
  // The dot, the meta line and the progress bar stay out of show_all; otherwise showing the list
  // would reveal parts that update has hidden.
  dot_->set_no_show_all(true);
  tk::setKey(*dot_, "alerts-unread-dot");
  slot_->pack_start(*dot_, false, false);
  r->pack_start(*slot_, false, false);
  badgeBox_ = tk::column(0);
  badgeBox_->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*badgeBox_, false, false);
  r->pack_start(*tk::gap(14, 0), false, false);

  auto* col = tk::column(2);
  col->set_valign(Gtk::ALIGN_CENTER);
  titleRow_ = tk::row(8);
  title_ = alertLine("", 16, 600, p.onSurface);
  tk::setKey(*title_, "alerts-row-title");
  // Not expanded, so that a status chip packed later follows the title and is not pushed to the
  // far end of the row.
  titleRow_->pack_start(*title_, false, true);
  col->pack_start(*titleRow_, false, false);
  subtitle_ = alertText("", 13, 400, p.onSurfaceMuted, 2);
  col->pack_start(*subtitle_, false, false);
  meta_ = alertLine("", 12, 400, p.onSurfaceMuted);
  meta_->set_no_show_all(true);
  col->pack_start(*meta_, false, false);
  progress_ = Gtk::make_managed<tk::Painted>();
  progress_->setMeasure([](int) { return tk::Size{0, 3}; });
  // Reads args_ and fraction_ at the time of drawing, since update replaces both. The track is
  // drawn first over the full width and the fill on top of it.
  progress_->setPaint([this](cairo_t* cr, double w, double h) {
    const Color fill(HvSignificance::of(args_.alert.severity, args_.alert.significance));
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), palette_.primaryContainer);
    if (fraction_ > 0) tk::fillRounded(cr, 0, 0, w * fraction_, h, tk::Corners::stadium(), fill);
  });
  hideFromReaders(*progress_);
  progress_->set_margin_top(6);
  progress_->set_no_show_all(true);
  tk::setKey(*progress_, "alerts-row-progress");
  col->pack_start(*progress_, false, false);
  r->pack_start(*col, true, true);
  add(*r);

  setPadding({4, 12, 16, 12});
  setMinSize(0, 68);
  // Tap and hover are connected here only. update does not connect them again, so a row keeps the
  // handlers it was built with.
  if (a.onTap) setOnTap(a.onTap);
  if (a.onHover) {
    auto hover = a.onHover;
    // Returning false lets the event go on to other handlers of the crossing.
    signal_enter_notify_event().connect([hover](GdkEventCrossing*) { hover(true); return false; });
    signal_leave_notify_event().connect([hover](GdkEventCrossing*) { hover(false); return false; });
  }
  // Must come before the id is overwritten below, as the badge is made from args_. The first
  // update then leaves this badge in place.
  setBadge();
  args_.alert.id = -2;  // forces the first update to set every part
  update(a);
}

void AlertsRow::setBadge() {
  // A managed child is destroyed with its last reference.
  for (auto* old : badgeBox_->get_children()) badgeBox_->remove(*old);
  auto* badge = alertsBadge(palette_, args_.alert, 40, args_.muted);
  badgeBox_->pack_start(*badge, false, false);
  // Shown by hand, because a badge replaced later joins a row that is already on screen and no
  // show_all follows.
  badge->show();
}

// Can be called at any time with new arguments. Each part is compared first and set only on a
// difference, so an unchanged row causes no new layout or drawing.
void AlertsRow::update(const AlertsRowArgs& a) {
  const RefreshPalette& p = palette_;
  // The comparisons need the old arguments, so they are made before args_ is replaced. The badge
  // is built anew, not restyled, when one of these fields changes.
  const bool badgeChanged = a.muted != args_.muted || a.alert.id != args_.alert.id ||
                            a.alert.significance != args_.alert.significance || a.alert.event != args_.alert.event ||
                            a.alert.severity != args_.alert.severity;
  const bool fresh = args_.alert.id == -2;
  const bool lookChanged = fresh || a.selected != args_.selected;
  args_ = a;
  if (badgeChanged && !fresh) setBadge();
  if (dot_->get_visible() != a.unread) dot_->set_visible(a.unread);
  // Muted wins over selected: an expired row keeps its faded title even while it is chosen.
  const Color titleInk = a.muted ? p.onSurfaceMuted : a.selected ? p.onPrimaryContainer : p.onSurface;
  if (title_->text() != a.alert.event || title_->style().color != titleInk)
    title_->set(a.alert.event, title_->style().withColor(titleInk));
  if (subtitle_->text() != a.subtitle) subtitle_->set(a.subtitle, subtitle_->style());
  if (meta_->text() != a.meta) meta_->set(a.meta, meta_->style());
  if (meta_->get_visible() != !a.meta.empty()) meta_->set_visible(!a.meta.empty());
  // There are three cases: a chip is made when a status first appears, given new text when the
  // status changes, and removed when the status goes.
  if (a.status) {
    if (!chip_) {
      chip_ = refreshStatusChip(p, *a.status, RefreshStatusTone::tonal);
      tk::setKey(*chip_, "alerts-row-status");
      chip_->set_valign(Gtk::ALIGN_CENTER);
      titleRow_->pack_start(*chip_, false, false);
      chip_->show_all();
      chipText_ = nullptr;
      // Walks the chip's widgets depth first and keeps the first text found, so that a later
      // status can be written into it without making a new chip. The pointer stays null if there
      // is no text.
      std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& w) {
        if (auto* t = dynamic_cast<tk::Text*>(&w); t && !chipText_) chipText_ = t;
        if (auto* c = dynamic_cast<Gtk::Container*>(&w))
          for (auto* ch : c->get_children()) find(*ch);
      };
      find(*chip_);
    } else if (chipText_ && chipText_->text() != *a.status) {
      chipText_->set(*a.status, chipText_->style());
    }
  } else if (chip_) {
    titleRow_->remove(*chip_);
    // Removing the managed chip can destroy it along with its text, so both pointers are cleared.
    // A null chip_ is also what makes the next status build a new one.
    chip_ = nullptr;
    chipText_ = nullptr;
  }
  // Values outside the range are cut to it, so 1.3 counts as 1 and -0.2 as 0. No progress also
  // counts as 0.
  const double f = a.progress ? std::clamp(*a.progress, 0.0, 1.0) : 0;
  if (f != fraction_) {
    fraction_ = f;
    progress_->queue_draw();
  }
  // An expired row shows no bar even when it has progress. A progress of 0 still shows the empty
  // track.
  if (const bool bar = a.progress && !a.muted; progress_->get_visible() != bar) progress_->set_visible(bar);
  // The fill depends on the selection alone, so other changes leave the look as it is.
  if (lookChanged)
    setLook({.fill = a.selected ? p.primaryContainer : tk::kTransparent, .corners = tk::Corners::all(24),
             .hoverTint = p.onSurface.withOpacity(0.04)},
            false);
  // Without a key of its own the row is known by the alert's id. An absent status becomes an empty
  // part, which alertsRowName skips.
  tk::Semantics spoken{.key = a.key.empty() ? "alerts-row-" + std::to_string(a.alert.id) : a.key,
                       .label = alertsRowName({a.alert.event, a.status.value_or(""), a.subtitle, a.meta}, a.unread,
                                              a.muted),
                       .role = tk::Role::button,
                       .selected = a.selected};
  const tk::Semantics* now = tk::semanticsOf(*this);
  // There are no semantics yet on the first update, hence the null test. The role is not compared,
  // as it is the same each time.
  if (!now || now->key != spoken.key || now->label != spoken.label || now->selected != spoken.selected)
    tk::setSemantics(*this, std::move(spoken));
}

AlertsRow* alertsRow(const RefreshPalette& p, const AlertsRowArgs& a) { return Gtk::make_managed<AlertsRow>(p, a); }

Gtk::Widget* alertsGroupHeading(const RefreshPalette& p, const std::string& title, const std::optional<std::string>& note) {
  auto* r = tk::row(12);
  auto* e = refreshEyebrow(p, title);
  tk::setSemantics(*e, {.label = title, .role = tk::Role::heading});
  // Title and note differ in size, so both are set to the bottom of the row to stand on a common
  // edge.
  e->set_valign(Gtk::ALIGN_END);
  r->pack_start(*e, false, false);
  if (note) {
    auto* n = alertLine(*note, 13, 400, p.onSurfaceMuted);
    n->set_valign(Gtk::ALIGN_END);
    r->pack_start(*n, false, false);
  }
  r->set_margin_top(20);
  r->set_margin_bottom(6);
  return r;
}

Gtk::Widget* alertsEmptyLine(const RefreshPalette& p, const std::string& text) {
  auto* t = Gtk::make_managed<tk::Text>(text, refreshSans(16, 400, 1.4, p.onSurfaceMuted),
                                        tk::TextOptions{.wrap = true, .align = PANGO_ALIGN_CENTER});
  t->set_margin_top(48);
  t->set_margin_bottom(48);
  return t;
}

// Names the first alert and counts the others: three alerts led by a Flood Watch give "Also
// active: Flood Watch and 2 more". One alert gets no count, and none gives an empty text.
std::string alsoActiveText(const std::vector<HvAlert>& also) {
  if (also.empty()) return {};
  std::string out = "Also active: " + also.front().event;
  if (also.size() >= 2) out += " and " + std::to_string(also.size() - 1) + " more";
  return out;
}

// The state is fixed when the sheet is built: whether the alert has ended is judged once, at
// args_.now. Header and button lie outside the scrolled body, so they stay in view however long
// the text is.
AlertsDetailSheet::AlertsDetailSheet(const RefreshPalette& p, AlertsDetailSheetArgs args)
    : Glib::ObjectBase("HvAlertsDetailSheet"), args_(std::move(args)) {
  // Refers to the stored copy, because the parameter has been moved from.
  const HvAlert& alert = args_.alert;
  const bool ended = alert.expiredAt(args_.now);
  auto* col = tk::column(0);

  // Header: grab handle, badge, event and area, close button. A downward fling here closes.
  auto* headCol = tk::column(0);
  const Color handleInk = p.outline;
  auto* handle = Gtk::make_managed<tk::Painted>(tk::Size{36, 4}, [handleInk](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), handleInk);
  });
  handle->set_halign(Gtk::ALIGN_CENTER);
  handle->set_margin_top(10);
  handle->set_margin_bottom(10);
  hideFromReaders(*handle);
  headCol->pack_start(*handle, false, false);
  auto* headRow = tk::row(14);
  auto* badge = alertsBadge(p, alert, 44, ended);
  badge->set_valign(Gtk::ALIGN_START);
  headRow->pack_start(*badge, false, false);
  auto* titles = tk::column(2);
  auto* event = Gtk::make_managed<tk::Text>(alert.event, refreshSerif(22, 600, 1.2, p.onSurface),
                                            tk::TextOptions{.wrap = true});
  tk::setSemantics(*event, {.label = alert.event, .role = tk::Role::heading});
  titles->pack_start(*event, false, false);
  if (!alert.area.empty()) titles->pack_start(*alertText(alert.area, 14, 400, p.onSurfaceMuted, 2), false, false);
  headRow->pack_start(*titles, true, true);
  auto* close = refreshIconButton(p, {.icon = glyph::close, .tooltip = "Close alert details", .onPressed = args_.onClose,
                                      .diameter = 48, .key = "alerts-sheet-close"});
  close->set_valign(Gtk::ALIGN_START);
  headRow->pack_start(*close, false, false);
  headCol->pack_start(*headRow, false, false);
  header_ = Gtk::make_managed<Gtk::EventBox>();
  // Without a visible window the box receives pointer events but paints no background over the
  // sheet's rounded fill.
  header_->set_visible_window(false);
  header_->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);
  header_->add(*padded(headCol, {20, 0, 12, 0}));
  header_->signal_event().connect([this](GdkEvent* e) { return onHeaderEvent(e); });
  tk::setKey(*header_, "alerts-sheet-header");
  col->pack_start(*header_, false, false);

  // Body: instruction (else the summary, four lines), the two facts, the also-active line.
  auto* body = tk::column(16);
  if (const auto instruction = alertsInstruction(alert)) {
    body->pack_start(*alertText(*instruction, 15, 400, p.onSurface), false, false);
  } else if (const auto summary = alertsWhatsHappening(alert)) {
    body->pack_start(*alertText(*summary, 15, 400, p.onSurface, 4), false, false);
  }
  auto* facts = tk::row(24);
  facts->pack_start(*alertsFact(p, ended ? "No longer in effect" : "In effect", alertsUntil(alert, args_.now, args_.clock)),
                    false, false);
  facts->pack_start(*alertsFact(p, "Issued by", alertsIssuedBy(alert)), false, false);
  body->pack_start(*facts, false, false);
  if (!args_.alsoActive.empty()) {
    std::function<void()> tap;
    // Opens the first alert, the one named on the line. Callback and alert are copied into the
    // closure, and without openAlso the tap stays empty.
    if (args_.openAlso) tap = [open = args_.openAlso, first = args_.alsoActive.front()] { open(first); };
    body->pack_start(*alsoActiveLine(p, args_.alsoActive, tap), false, false);
  }
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The body asks for the height of its content and scrolls only when the sheet gives it less.
  scroll->set_propagate_natural_height(true);
  scroll->add(*padded(body, {20, 16, 20, 0}));
  col->pack_start(*scroll, true, true);

  auto* full = refreshButton(p, {.label = "View full alert", .onPressed = args_.onFullAlert, .expand = true,
                                 .key = "alerts-view-full"});
  col->pack_start(*padded(full, {20, 16, 20, 20}), false, false);

  add(*col);
  setLook({.fill = p.card, .corners = {28, 28, 0, 0}, .shadows = p.sheetShadow()}, false);
  tk::setSemantics(*this, {.key = "alerts-detail-sheet", .label = alert.event, .role = tk::Role::group});
}

// Follows a press on the header until its release. Every path returns false, so the events also
// reach their usual handlers. Root coordinates are used because they do not depend on where the
// header stands in the window.
bool AlertsDetailSheet::onHeaderEvent(GdkEvent* e) {
  switch (e->type) {
    case GDK_BUTTON_PRESS:
      // Only the primary button starts a drag; moves and releases without one are ignored.
      if (e->button.button == 1) drag_.start(e->button.x_root, e->button.y_root, e->button.time);
      return false;
    case GDK_MOTION_NOTIFY:
      if (drag_.active()) drag_.move(e->motion.x_root, e->motion.y_root, e->motion.time);
      return false;
    case GDK_BUTTON_RELEASE: {
      if (!drag_.active() || e->button.button != 1) return false;
      const auto [vx, vy] = drag_.end(e->button.x_root, e->button.y_root, e->button.time);
      (void)vx;
      // Screen y grows downward, so a positive speed is a downward one. A slow drag or an upward
      // fling leaves the sheet open, and sideways speed does not count.
      if (vy > kSheetCloseSpeed && args_.onClose) args_.onClose();
      return false;
    }
    default:
      return false;
  }
}

}  // namespace hv
