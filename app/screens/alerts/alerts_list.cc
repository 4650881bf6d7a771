#include "app/screens/alerts/alerts_screen.h"

#include <glibmm/main.h>

#include "app/models/alerts/alert_tone.h"
#include "app/models/alerts/list_clock.h"
#include "app/models/warning_text/cap_product.h"
#include "app/refresh/controls.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/alerts/alerts_filters.h"
#include "app/screens/alerts/alerts_screen_parts.h"
#include "app/screens/alerts/alerts_texts.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/alerts/alert_cards.h"
#include "app/widgets/alerts/alert_product_detail.h"
#include "app/widgets/alerts/alert_row.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"

namespace hv {

using namespace alerts_screen_detail;

namespace {

std::optional<std::string> labelOf(const ScopedAlert& s) {
  if (!s.place) return std::nullopt;
  return s.place->chipLabel();
}

Gtk::Widget* refreshedBanner(int warnings, bool tornado) {
  const auto colors = *toneColors(tornado ? AlertTone::tornado : AlertTone::warning);
  auto* texts = tk::column(2);
  texts->pack_start(*plain(alertsBannerTitle(warnings, tornado), refreshSans(16, 600, 1.3, Color(colors.onInk))), false,
                    false);
  texts->pack_start(*plain(alertsBannerBody(tornado), refreshSans(13, 400, 1.35, Color(colors.onInkSoft))), false, false);
  auto* r = tk::row(14);
  auto* mark = alertsToneMark(colors, tornado ? AlertGlyph::tornado : AlertGlyph::warningSign, 40);
  mark->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*mark, false, false);
  r->pack_start(*texts, true, true);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = Color(colors.ink), .border = colors.border ? Color(*colors.border) : tk::kTransparent,
              .borderWidth = colors.border ? 3.0 : 0.0, .corners = tk::Corners::all(24)},
             false);
  s->setPadding(tk::Insets::all(16));
  s->set_margin_start(12), s->set_margin_end(12), s->set_margin_top(8), s->set_margin_bottom(4);
  tk::setSemantics(*s, {.key = "alerts-warning-count",
                        .label = alertsBannerTitle(warnings, tornado) + ". " + alertsBannerBody(tornado)});
  return s;
}

Gtk::Widget* classicBanner(int warnings) {
  const Color red(0xFFF04A46);
  // The palette's warning colour, deepened where it would not read on the red-tinted box (the
  // light palette's red falls just short of 4.5 to 1 there).
  const Color ink = readableWarningInk(HvColors::palette().warningInk, tk::alphaBlend(red.withOpacity(0.10), HvColors::bg()));
  auto* texts = tk::column(3);
  auto* title = plain(classicBannerTitle(warnings), HvText::rowTitle().withColor(ink));
  tk::setKey(*title, "alerts-classic-banner-title");
  texts->pack_start(*title, false, false);
  texts->pack_start(*plain("Occurring or imminent. Open one for what the office is telling people to do.", HvText::note()),
                    false, false);
  auto* r = tk::row(12);
  r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 20, red), false, false);
  r->pack_start(*texts, true, true);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = red.withOpacity(0.10), .border = red.withOpacity(0.40), .borderWidth = 1,
              .corners = tk::Corners::all(8)},
             false);
  s->setPadding(tk::Insets::all(12));
  s->set_margin_start(14), s->set_margin_end(14), s->set_margin_top(12);
  tk::setKey(*s, "alerts-classic-banner");
  return s;
}

Gtk::Widget* classicGroupHeader(AlertKind kind, int count, Color colour) {
  auto* r = tk::row(8);
  auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{5, 5}, [colour](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), colour);
  });
  dot->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*dot, false, false);
  std::string label(plural(kind));
  for (auto& ch : label) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  r->pack_start(*plain(label, HvText::sectionLabel()), true, true);
  r->pack_end(*plain(std::to_string(count), HvText::mono({.size = 12, .color = HvColors::neutral500()})), false, false);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = HvColors::panel()}, false);
  s->setPadding({18, 8, 18, 8});
  return s;
}

// The kind of every item of a list update, so a kept row is brought up to date in place.
tk::KeyedBox::Item rowItem(std::string key, std::function<Gtk::Widget*()> create,
                           std::function<void(Gtk::Widget&)> update = nullptr) {
  return {std::move(key), std::move(create), std::move(update)};
}

tk::KeyedBox::Item fixedItem(std::string key, std::function<Gtk::Widget*()> create) {
  return {std::move(key), std::move(create), nullptr};
}

// The refreshed rows' rounded selection and the group headings stand in from the column's edges,
// in line with the header and the filters above them, never against the rail or the window.
Gtk::Widget* standIn(Gtk::Widget* w, int side) {
  w->set_margin_start(side), w->set_margin_end(side);
  return w;
}
constexpr int kRefreshedRowInset = 12;
constexpr int kRefreshedHeadingInset = 20;

// The recently expired section's head is kept while it is shown, so its turn is seen.
tk::KeyedBox::Item expiredHeadItem(const RefreshPalette& p, bool classic, bool open, int count, double inset,
                                   AlertsConsole& c) {
  return {"expired-head",
          [p, classic, open, count, inset, &c] {
            return Gtk::make_managed<ExpiredHeader>(p, classic, open, count, [&c] { c.toggleExpired(); }, inset);
          },
          [open, count](Gtk::Widget& w) {
            if (auto* head = dynamic_cast<ExpiredHeader*>(&w)) head->update(open, count);
          }};
}

// Brings a kept refreshed row up to date with the arguments given.
std::function<void(Gtk::Widget&, const AlertCardArgs&)> rowApply(AlertsRowArgs (*rowArgs)(const AlertCardArgs&)) {
  return [rowArgs](Gtk::Widget& w, const AlertCardArgs& a) {
    if (auto* r = dynamic_cast<AlertsRow*>(&w)) r->update(rowArgs(a));
  };
}

// What lays a classic card out differently; the ticking values (countdown, age) are not in it, a
// kept card takes them in place.
std::string classicCardKey(const AlertCardArgs& a) {
  const HvAlert& alert = a.alert;
  return std::to_string(alert.id) + "/" + alert.event + "/" + alert.area + "/" + alert.severity.value_or("") + "/" +
         alert.significance.value_or("") + "/" + alert.product().threatTag().value_or(alert.office) + "/" +
         a.placeLabel.value_or("-") + "/" + (alert.issued ? "i" : "") + (a.selected ? "s" : "") + (a.unread ? "u" : "");
}

}  // namespace

std::string AlertsScreen::listShape() const {
  const AlertsConsole& c = in_.alerts;
  std::string s;
  auto add = [&s](auto v) {
    s += std::to_string(v);
    s += ',';
  };
  // Copies of one alert record share its parsed product: its address tells a record apart from a
  // changed one under the same id, without copying a single alert.
  auto addAlert = [&](const ScopedAlert& a) {
    add(a.alert.id);
    add(reinterpret_cast<std::uintptr_t>(&a.alert.product()));
    s += a.place ? a.place->chipLabel() : "-";
    if (a.covering)
      for (auto id : *a.covering) add(id);
    s += ';';
  };
  for (const auto& a : c.current()) addAlert(a);
  s += '|';
  for (const auto& a : c.expired()) addAlert(a);
  s += '|';
  for (const auto& place : c.watching()) {
    add(place.id);
    s += place.chipLabel() + ';';
  }
  s += '|';
  for (auto id : c.readIds()) add(id);
  add(c.scope().value_or(0));
  add(c.scope().has_value());
  add(c.kindFilter() ? int(*c.kindFilter()) : -1);
  add(c.selectedId().value_or(0));
  add(c.selectedId().has_value());
  add(c.showEnded());
  add(c.stale());
  add(c.loaded());
  add(c.updatedAt() ? c.updatedAt()->time_since_epoch().count() : -1);
  return s;
}

void AlertsScreen::updateList(const RefreshPalette& p, bool classic, bool wide) {
  AlertsConsole& c = in_.alerts;
  // A row kept across the update (a scope or filter change keeps most) keeps its arguments when its
  // alert record is the same one, rather than copying the alert twice more.
  std::map<std::string, std::shared_ptr<AlertCardArgs>> before;
  for (auto& row : rows_) before.emplace(row.key, std::move(row.args));
  rows_.clear();
  const auto now = now_;
  const auto ck = in_.alertClock;
  std::vector<tk::KeyedBox::Item> items;
  // The groups hold the listed alerts; the ranked list is read only where it is shown as one.
  const auto groups = c.groups();
  const bool noneListed = groups.empty();
  const auto selectedId = c.selectedId();
  // The classic entries stand 18 in from the column's sides on a desktop, 16 on a phone.
  const double inset = wide ? 18 : 16;
  auto cardArgs = [&](const std::string& key, const ScopedAlert& s, bool selectable) {
    const bool selected = selectable && selectedId == s.alert.id, unread = !c.readIds().count(s.alert.id);
    if (auto it = before.find(key); it != before.end() && &it->second->alert.product() == &s.alert.product() &&
                                    it->second->placeLabel == labelOf(s)) {
      auto& a = *it->second;
      a.selected = selected, a.unread = unread, a.now = now, a.clock = ck;
      return it->second;
    }
    auto a = std::make_shared<AlertCardArgs>(AlertCardArgs{
        .alert = s.alert, .placeLabel = labelOf(s), .selected = selected, .unread = unread, .now = now, .inset = inset,
        .clock = ck});
    // The tap's own copy is shared, so copying the arguments at each tick copies no alert twice.
    a->onTap = [this, opened = std::make_shared<const ScopedAlert>(s)] { openAlert(*opened); };
    return a;
  };
  // A classic card is made again when its face (what lays it out) changes, and otherwise brought
  // to the new time in place; it sits in a box of its own that keeps its place in the list.
  struct ClassicKind {
    std::function<std::string(const AlertCardArgs&)> face;
    std::function<Gtk::Widget*(const AlertCardArgs&)> make;
    std::function<void(Gtk::Widget&, const AlertCardArgs&)> tick;
  };
  const ClassicKind classicCard{classicCardKey, [](const AlertCardArgs& a) { return Gtk::make_managed<ClassicAlertCard>(a); },
                                [](Gtk::Widget& w, const AlertCardArgs& a) {
                                  if (auto* card = dynamic_cast<ClassicAlertCard*>(&w)) card->tick(a);
                                }};
  const ClassicKind classicExpired{[](const AlertCardArgs& a) { return remainingLabel(a.alert, a.now); },
                                   [p](const AlertCardArgs& a) { return expiredAlertCard(p, true, a); }, nullptr};
  auto classicEntry = [&](const char* prefix, const ScopedAlert& s, bool selectable, const ClassicKind& kind) {
    const std::string key = prefix + std::to_string(s.alert.id);
    auto a = cardArgs(key, s, selectable);
    auto apply = [kind](Gtk::Widget& w, const AlertCardArgs& args) {
      auto* slot = dynamic_cast<tk::KeyedBox*>(&w);
      if (!slot) return;
      std::function<void(Gtk::Widget&)> tick;
      if (kind.tick) tick = [&](Gtk::Widget& card) { kind.tick(card, args); };
      slot->update({{kind.face(args), [&] { return kind.make(args); }, tick}});
    };
    const std::size_t at = rows_.size();
    rows_.push_back({key, a, apply});
    items.push_back(rowItem(
        rows_.back().key,
        [a, apply] {
          auto* slot = Gtk::make_managed<tk::KeyedBox>();
          apply(*slot, *a);
          return slot;
        },
        [this, at](Gtk::Widget& w) { bringUp(rows_[at], w); }));
  };
  const int warnings = c.warningCount();
  if (!classic) {
    if (warnings > 0) {
      const bool tornado = alertsScopeHasTornado(c);
      items.push_back(fixedItem("banner/" + alertsBannerTitle(warnings, tornado),
                                [warnings, tornado] { return refreshedBanner(warnings, tornado); }));
    }
    bool first = true;
    for (const auto& g : groups) {
      std::string note = first && c.updatedAt()
                             ? "Updated " + hvClock(ck.zone.timeOfDay(*c.updatedAt()), ck.clock24)
                             : std::to_string(g.rows.size());
      first = false;
      const std::string title(plural(g.kind));
      items.push_back(fixedItem("group/" + title + "/" + note, [p, title, note] {
        auto* w = standIn(alertsGroupHeading(p, title, note), kRefreshedHeadingInset);
        tk::setKey(*w, "alerts-group-" + title);
        return w;
      }));
      for (const auto& s : g.rows) {
        // One copy of the alert per row, shared by both paths and kept for the ticks after.
        const std::string key = "row/" + std::to_string(s.alert.id);
        auto a = cardArgs(key, s, wide);
        const std::size_t at = rows_.size();
        rows_.push_back({key, a, rowApply(alertCardRowArgs)});
        items.push_back(rowItem(
            rows_.back().key, [p, a] { return standIn(alertCard(p, false, *a), kRefreshedRowInset); },
            [this, at](Gtk::Widget& w) { bringUp(rows_[at], w); }));
      }
    }
    if (noneListed) {
      const std::string text = c.loaded() ? "Nothing in effect for this filter" : "Loading";
      items.push_back(fixedItem("empty/" + text, [p, text] { return alertsEmptyLine(p, text); }));
    }
    const auto expired = c.expired();
    if (!expired.empty()) {
      const bool open = c.showEnded();
      const int n = int(expired.size());
      items.push_back(expiredHeadItem(p, false, open, n, 18, c));
      if (open) {
        for (const auto& s : expired) {
          const std::string key = "expired/" + std::to_string(s.alert.id);
          auto a = cardArgs(key, s, false);
          const std::size_t at = rows_.size();
          rows_.push_back({key, a, rowApply(expiredCardRowArgs)});
          items.push_back(rowItem(
              rows_.back().key, [p, a] { return standIn(expiredAlertCard(p, false, *a), kRefreshedRowInset); },
              [this, at](Gtk::Widget& w) { bringUp(rows_[at], w); }));
        }
      }
    }
    const std::string foot = alertsFootNote(c, AlertsFoot::refreshed);
    const bool stale = c.stale();
    items.push_back(fixedItem("foot/" + foot, [p, foot, stale] {
      auto* t = plain(foot, stale ? refreshSans(12, 600, 1.4, p.onSurface) : refreshSans(12, 400, 1.4, p.onSurfaceMuted));
      t->set_margin_start(20), t->set_margin_end(20), t->set_margin_top(14);
      tk::setKey(*t, "alerts-foot");
      return t;
    }));
  } else {
    if (!wide && warnings > 0)
      items.push_back(fixedItem("banner/" + std::to_string(warnings), [warnings] { return classicBanner(warnings); }));
    if (!wide) {
      const std::string updated = c.updatedAt() ? "Updated " + clockZ(c.updatedAt()) : "";
      items.push_back(fixedItem("in-effect/" + updated, [updated] {
        auto* r = tk::row(8);
        r->pack_start(*plain("IN EFFECT", HvText::sectionLabel()), true, true);
        if (!updated.empty()) r->pack_end(*plain(updated, HvText::mono({.size = 12, .color = HvColors::neutral500()})), false, false);
        r->set_margin_start(18), r->set_margin_end(18), r->set_margin_top(14), r->set_margin_bottom(6);
        return r;
      }));
      for (const auto& s : c.visible()) classicEntry("card/", s, false, classicCard);
    } else {
      for (const auto& g : groups) {
        const Color colour(HvSignificance::of(g.rows.front().alert.severity, g.rows.front().alert.significance));
        const int n = int(g.rows.size());
        const auto kind = g.kind;
        items.push_back(fixedItem("ghead/" + std::string(plural(kind)) + "/" + std::to_string(n),
                                  [kind, n, colour] { return classicGroupHeader(kind, n, colour); }));
        for (const auto& s : g.rows) classicEntry("card/", s, true, classicCard);
      }
    }
    if (noneListed) {
      const std::string text = c.loaded() ? "Nothing in effect for this filter." : "Loading\u2026";
      items.push_back(fixedItem("empty/" + text, [text] {
        auto* t = plain(text, HvText::note());
        t->set_margin_start(18), t->set_margin_top(16), t->set_margin_bottom(16);
        return t;
      }));
    }
    const auto expired = c.expired();
    const bool open = c.showEnded();
    const int n = int(expired.size());
    items.push_back(expiredHeadItem(p, true, open, n, inset, c));
    if (open) {
      for (const auto& s : expired) classicEntry("expired/", s, false, classicExpired);
    }
    const std::string foot = alertsFootNote(c, wide ? AlertsFoot::classicDesktop : AlertsFoot::classicPhone);
    // The phone's stale note stands out in the watch ink; the desktop's reads as its other notes.
    const bool warn = c.stale() && !wide;
    items.push_back(fixedItem("foot/" + foot + (warn ? "/warn" : ""), [foot, warn] {
      auto* t = plain(foot, warn ? HvText::note().withColor(Color(HvSignificance::watchInk())) : HvText::note());
      t->set_margin_start(18), t->set_margin_end(18), t->set_margin_top(14);
      tk::setKey(*t, "alerts-foot");
      return t;
    }));
  }
  list_->update(items);
}

bool AlertsScreen::nearView(Gtk::Widget& row) const {
  if (!listScroll_ || !row.get_visible()) return false;
  const auto adj = listScroll_->get_vadjustment();
  const double page = adj->get_page_size();
  const double top = row.get_allocation().get_y() - list_->get_allocation().get_y();
  const double bottom = top + row.get_allocated_height();
  // A row not laid out yet, or a list not shown yet, counts as in view.
  if (page <= 1 || row.get_allocated_height() <= 1) return true;
  return bottom >= adj->get_value() && top <= adj->get_value() + page;
}

void AlertsScreen::bringUp(ListRow& row, Gtk::Widget& widget) {
  row.behind = !nearView(widget);
  if (row.behind) return;
  row.apply(widget, *row.args);
}

void AlertsScreen::catchUp() {
  catchUp_.reset();
  if (!list_) return;
  for (auto& row : rows_) {
    if (!row.behind) continue;
    if (auto* w = list_->childFor(row.key)) bringUp(row, *w);
  }
}

}  // namespace hv
