/*
 * Builds the widgets that stand for one alert in a list, plus two panels on its valid time and its
 * instruction. The entry builders branch on the classic flag: classic entries are assembled here
 * from small text and bar helpers, while refreshed ones only turn the card arguments into row
 * arguments for alertsRow. ClassicAlertCard keeps pointers to its chip, age text and countdown
 * bar, so tick() can move them to a later time without a rebuild. The current time arrives as an
 * argument, and no timer is started here.
 */
#include "app/widgets/alerts/alert_cards.h"

#include <glib.h>

#include "app/models/alerts/alert_texts.h"
#include "app/models/alerts/list_clock.h"
#include "app/models/warning_text/cap_product.h"
#include "app/refresh/controls.h"
#include "app/theme/text.h"
#include "app/widgets/alerts/alert_row.h"
#include "toolkit/kit/paint.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

// Held to a single line that may shrink and end in an ellipsis, so a long event or area name gives
// way instead of widening the list.
tk::Text* line(const std::string& text, const tk::TextStyle& style) {
  return Gtk::make_managed<tk::Text>(text, style, tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true});
}

// Asks for a height of only 1. Packed into a row it is stretched to the row's height, so the
// stripe runs beside the whole text column.
tk::Painted* bar(double width, Color colour) {
  auto* b = Gtk::make_managed<tk::Painted>();
  b->setMeasure([width](int) { return tk::Size{int(width), 1}; });
  b->setPaint([colour](cairo_t* cr, double w, double h) {
    tk::setColor(cr, colour);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  });
  return b;
}

// A 2-px bar with rounded ends draining from the right.
void paintCountdown(tk::Painted& b, double fraction, Color colour) {
  // The clamped fraction is captured by value, so an existing bar moves only when this is called
  // again with a new one, as tick() does. At 0 or below the bare track is drawn.
  const double f = std::clamp(fraction, 0.0, 1.0);
  const Color track = HvColors::neutral900();
  b.setPaint([f, colour, track](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), track);
    if (f > 0) tk::fillRounded(cr, 0, 0, w * f, h, tk::Corners::stadium(), colour);
  });
}

// Claims 2 px of height and no width of its own; the column it is packed into decides how long it
// gets.
tk::Painted* countdown(double fraction, Color colour) {
  auto* b = Gtk::make_managed<tk::Painted>();
  b->setMeasure([](int) { return tk::Size{0, 2}; });
  paintCountdown(*b, fraction, colour);
  tk::setKey(*b, "alert-card-countdown");
  return b;
}

Gtk::Widget* divider() {
  auto* d = Gtk::make_managed<tk::Painted>(tk::Size{1, 9}, [](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::neutral800());
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  });
  d->set_margin_start(9);
  d->set_margin_end(9);
  d->set_valign(Gtk::ALIGN_CENTER);
  return d;
}

// An expired alert loses its significance colour here, and the panels derive their fill and border
// from this result.
Color cardColour(const HvAlert& a, tk::TimePoint now) {
  return a.expiredAt(now) ? HvColors::neutral500() : Color(HvSignificance::of(a.severity, a.significance));
}

}  // namespace

namespace {

// The -1 tells GLib that the text ends at its null byte. Case is mapped by Unicode rules, so
// accented letters are converted too.
std::string chipText(const std::string& label) { return tk::adoptString(g_utf8_strup(label.c_str(), -1)); }

// The tint's alpha is 0x29, 41 of 255 or about 16 %, so it is blended over the background first:
// the ink must be judged against the opaque colour that ends up behind it. chipLook() fills with
// the same tint, so the two have to change together.
tk::TextStyle chipStyle(bool urgent) {
  // The palette's warning ink, deepened where it would not read on the red-tinted chip.
  const Color ink = urgent ? readableWarningInk(HvColors::palette().warningInk,
                                                tk::alphaBlend(Color(0x29F04A46), HvColors::bg()))
                           : HvColors::neutral500();
  return HvText::mono({.size = 11, .weight = 600, .color = ink});
}

tk::SurfaceLook chipLook(bool urgent) {
  return {.fill = urgent ? Color(0x29F04A46) : HvColors::text().withOpacity(0.05), .corners = tk::Corners::all(4)};
}

// Only a warning still in force is urgent. A warning that expires between ticks therefore changes
// the chip's colours as well as its text.
bool chipUrgent(const HvAlert& alert, tk::TimePoint now) {
  return alert.kind() == AlertKind::warning && !alert.expiredAt(now);
}

// Reads alert.issued without a test, so a caller must know that it is set.
std::string issuedText(const HvAlert& alert, tk::TimePoint now) {
  return "Issued " + agoPhrase(formatSpan(std::chrono::duration_cast<std::chrono::microseconds>(now - *alert.issued)));
}

}  // namespace

// The text must stay the surface's direct child, because ClassicAlertCard fetches it with
// get_child() and a static cast. Screen readers get the label in its own case, not the upper-case
// form on show.
tk::Surface* alertChip(const std::string& label, bool urgent) {
  auto* t = Gtk::make_managed<tk::Text>(chipText(label), chipStyle(urgent));
  auto* s = Gtk::make_managed<tk::Surface>(t);
  s->setLook(chipLook(urgent), false);
  s->setPadding(tk::Insets::symmetric(6, 3));
  tk::setSemantics(*s, {.key = "alert-card-chip", .label = label});
  return s;
}

// Naming the ObjectBase gives the class its own GType. The colour is settled once from severity
// and significance, so unlike cardColour() it does not turn grey on expiry; place label, unread,
// selected and the tap handler are fixed here as well.
ClassicAlertCard::ClassicAlertCard(const AlertCardArgs& a)
    : Glib::ObjectBase("HvClassicAlertCard"), colour_(HvSignificance::of(a.alert.severity, a.alert.significance)) {
  const HvAlert& alert = a.alert;
  const Color colour = colour_;
  auto* col = tk::column(4);

  auto* l1 = tk::row(8);
  // A read alert keeps a transparent dot, so titles of read and unread entries start at the same
  // x.
  const Color dotColour = a.unread ? colour : tk::kTransparent;
  auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{6, 6}, [dotColour](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), dotColour);
  });
  dot->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*dot, "alert-card-dot");
  l1->pack_start(*dot, false, false);
  l1->pack_start(*line(alert.event, HvText::rowTitle().withColor(a.unread ? HvColors::text() : HvColors::neutral200())),
                 true, true);
  chip_ = alertChip(remainingLabel(alert, a.now), chipUrgent(alert, a.now));
  chipText_ = static_cast<tk::Text*>(chip_->get_child());
  chip_->set_valign(Gtk::ALIGN_CENTER);
  l1->pack_start(*chip_, false, false);
  col->pack_start(*l1, false, false);
  col->pack_start(*line(alert.area, HvText::rowArea()), false, false);

  auto* l3 = tk::row(0);
  if (a.placeLabel) {
    l3->pack_start(*line(*a.placeLabel, HvText::rowMeta()), false, false);
    l3->pack_start(*divider(), false, false);
  }
  // The threat tag wins over the issuing office; an empty result adds no text at all.
  const std::string tag = alert.product().threatTag().value_or(alert.office);
  if (!tag.empty()) l3->pack_start(*line(tag, HvText::rowMeta()), false, true);
  if (alert.issued) {
    // Made only when an issue time exists. A null issued_ is what later tells tick() to leave the
    // age alone.
    issued_ = line(issuedText(alert, a.now), HvText::rowMeta());
    // Kept apart from a tag cut short in a narrow list.
    issued_->set_margin_start(10);
    l3->pack_end(*issued_, false, false);
  }
  col->pack_start(*l3, false, false);
  // Remembered as the fraction last painted, which tick() compares against.
  fraction_ = std::clamp(alert.progressAt(a.now), 0.0, 1.0);
  countdown_ = countdown(fraction_, colour);
  countdown_->set_margin_top(6);
  col->pack_start(*countdown_, false, false);

  auto* r = tk::row(12);
  r->pack_start(*bar(3, colour), false, false);
  r->pack_start(*col, true, true);
  add(*r);
  setLook({.fill = a.selected ? HvColors::accentRow() : tk::kTransparent, .hoverTint = HvColors::text().withOpacity(0.04)},
          false);
  setPadding({a.inset, 12, a.inset, 12});
  const bool selected = a.selected;
  // The selection flag is copied into the painter, so a change of selection needs a new card.
  setPaintOver([selected](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::border());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
    if (selected) {
      tk::setColor(cr, HvColors::accent());
      // The selection mark scales with the card: at a width of 500 px it starts at 497 and is 3 px
      // wide.
      cairo_rectangle(cr, w * 0.994, 0, w * 0.006, h);
      cairo_fill(cr);
    }
  });
  if (a.onTap) setOnTap(a.onTap);
  tk::setSemantics(*this, {.key = "alert-card-" + std::to_string(alert.id), .label = alert.event,
                           .role = tk::Role::button, .selected = a.selected});
}

// Expects the alert the card was built from. Event, area, tag and stripe are not looked at again,
// and the issue time is read on the strength of issued_ alone.
void ClassicAlertCard::tick(const AlertCardArgs& a) {
  // Only a changed text is set: setting one lays the card out again.
  const std::string label = remainingLabel(a.alert, a.now);
  const bool urgent = chipUrgent(a.alert, a.now);
  // The colour is compared as well as the text, so a change of urgency gets through even if the
  // wording stays the same. The spoken label is renewed together with the visible one.
  if (const auto upper = chipText(label); upper != chipText_->text() || chipStyle(urgent).color != chipText_->style().color) {
    chipText_->set(upper, chipStyle(urgent));
    chip_->setLook(chipLook(urgent), false);
    tk::setSemantics(*chip_, {.key = "alert-card-chip", .label = label});
  }
  if (issued_) {
    if (auto text = issuedText(a.alert, a.now); text != issued_->text()) issued_->set(std::move(text), issued_->style());
  }
  // The bar is drawn again only when its filled end moves by a pixel.
  const double f = std::clamp(a.alert.progressAt(a.now), 0.0, 1.0);
  const int w = countdown_->get_allocated_width();
  // An unallocated GTK widget reports a width of 1, so until layout the bar is simply repainted.
  // With 300 px and 0.500 painted, 0.501 still rounds to 150 and returns, while 0.502 gives 151
  // and paints. Returning before fraction_ is updated matters: small steps add up against the last
  // painted value instead of being lost one by one.
  if (w > 1 && std::lround(w * f) == std::lround(w * fraction_)) return;
  fraction_ = f;
  paintCountdown(*countdown_, f, colour_);
}

// The meta line runs from place to end time to threat tag, with the issuer standing in for a
// missing tag.
AlertsRowArgs alertCardRowArgs(const AlertCardArgs& a) {
  std::string meta;
  // Empty parts are skipped and the separator goes in only before a later part, so "Home", "" and
  // "Tornado" join as "Home · Tornado" with no stray dot.
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!meta.empty()) meta += " \u00b7 ";
    meta += part;
  };
  if (a.placeLabel) add(*a.placeLabel);
  add(alertsUntilShort(a.alert, a.now, a.clock));
  add(a.alert.product().threatTag().value_or(alertsIssuedBy(a.alert)));
  return {.alert = a.alert, .subtitle = a.alert.area, .meta = meta, .status = alertsRemaining(a.alert, a.now),
          .unread = a.unread, .selected = a.selected, .muted = a.alert.expiredAt(a.now),
          .progress = a.alert.progressAt(a.now), .onTap = a.onTap};
}

// The remaining-time text moves from the status slot to the meta line, and no progress is handed
// over. The key prefix also sets these rows apart from those in force.
AlertsRowArgs expiredCardRowArgs(const AlertCardArgs& a) {
  return {.alert = a.alert, .subtitle = a.alert.area, .meta = alertsRemaining(a.alert, a.now).value_or(""),
          .muted = true, .onTap = a.onTap, .key = "alerts-expired-row-" + std::to_string(a.alert.id)};
}

// Only the classic result is a ClassicAlertCard with a tick(). A refreshed row is brought up to
// date from alertCardRowArgs() instead, which is why that mapping is a function of its own.
Gtk::Widget* alertCard(const RefreshPalette& p, bool classic, const AlertCardArgs& a) {
  if (classic) return Gtk::make_managed<ClassicAlertCard>(a);
  return alertsRow(p, alertCardRowArgs(a));
}

// The classic form is a plain surface with no chip, countdown or tick(), so its text stays as it
// was at build time.
Gtk::Widget* expiredAlertCard(const RefreshPalette& p, bool classic, const AlertCardArgs& a) {
  if (!classic) return alertsRow(p, expiredCardRowArgs(a));
  const Color muted = HvColors::neutral500();
  auto* col = tk::column(3);
  auto* l1 = tk::row(8);
  l1->pack_start(*line(a.alert.event, HvText::rowTitle().withColor(muted)), true, true);
  l1->pack_start(*line(remainingLabel(a.alert, a.now), HvText::rowMeta()), false, false);
  col->pack_start(*l1, false, false);
  col->pack_start(*line(a.alert.area, HvText::rowArea().withColor(muted)), false, false);
  auto* r = tk::row(12);
  r->pack_start(*bar(3, HvColors::neutral700()), false, false);
  r->pack_start(*col, true, true);
  auto* card = Gtk::make_managed<tk::Surface>(r);
  card->setLook({.hoverTint = HvColors::text().withOpacity(0.04)}, false);
  card->setPadding({a.inset, 11, a.inset, 11});
  card->setPaintOver([](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::border());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
  });
  // Fades the whole card, stripe included, on top of the grey inks already chosen.
  card->set_opacity(0.62);
  if (a.onTap) card->setOnTap(a.onTap);
  tk::setSemantics(*card, {.key = "alert-expired-card-" + std::to_string(a.alert.id), .label = a.alert.event,
                           .role = tk::Role::button});
  return card;
}

Gtk::Widget* validWindowCard(const HvAlert& alert, tk::TimePoint now, bool compact) {
  const bool expired = alert.expiredAt(now);
  const Color colour = cardColour(alert, now);
  auto* col = tk::column(8);
  tk::Text* window = nullptr;
  // A span needs both ends. Without them window stays null, and both layouts below have to test it
  // before use.
  if (alert.issued && alert.end()) {
    window = Gtk::make_managed<tk::Text>(clockZ(alert.issued) + " \u2192 " + clockZ(alert.end()), HvText::mono({.size = 13}));
    tk::setKey(*window, "valid-window-span");
  }
  auto mainStyle = HvText::rowTitle().withColor(colour).withSize(compact ? 18 : 21);
  mainStyle.families = kPlexSans;
  mainStyle.tabular = true;
  auto* main = Gtk::make_managed<tk::Text>(remainingLabel(alert, now), mainStyle);
  tk::setKey(*main, "valid-window-remaining");
  // Compact puts the span on the same row as the remaining time; the full form adds a heading and
  // leaves the span for below the bar.
  if (compact) {
    auto* r = tk::row(8);
    r->pack_start(*main, true, true);
    main->set_halign(Gtk::ALIGN_START);
    if (window) {
      window->set_valign(Gtk::ALIGN_BASELINE);
      r->pack_end(*window, false, false);
    }
    col->pack_start(*r, false, false);
  } else {
    auto* label = Gtk::make_managed<tk::Text>("Valid window", HvText::sectionLabel());
    label->set_halign(Gtk::ALIGN_START);
    col->pack_start(*label, false, false);
    main->set_halign(Gtk::ALIGN_START);
    col->pack_start(*main, false, false);
  }
  const double f = alert.progressAt(now);
  const Color track = HvColors::text().withOpacity(0.07);
  auto* progress = Gtk::make_managed<tk::Painted>();
  progress->setMeasure([](int) { return tk::Size{0, 3}; });
  progress->setPaint([f, colour, track](cairo_t* cr, double w, double h) {
    tk::setColor(cr, track);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    tk::setColor(cr, colour);
    // The progress is clamped only here, so a raw value of 1.2 fills the bar exactly and a
    // negative one draws nothing over the track.
    cairo_rectangle(cr, 0, 0, w * std::clamp(f, 0.0, 1.0), h);
    cairo_fill(cr);
  });
  tk::setKey(*progress, "valid-window-progress");
  col->pack_start(*progress, false, false);
  if (!compact && window) {
    window->set_halign(Gtk::ALIGN_START);
    col->pack_start(*window, false, false);
  }
  if (const auto& movement = alert.product().movement) {
    auto* m = Gtk::make_managed<tk::Text>(*movement, HvText::rowMeta(), tk::TextOptions{.wrap = true});
    col->pack_start(*m, false, false);
  }
  auto* box = Gtk::make_managed<tk::Surface>(col);
  // Expiry swaps the tinted fill and border for neutral ones, so the panel no longer carries the
  // alert's colour.
  box->setLook({.fill = expired ? HvColors::text().withOpacity(0.03) : colour.withOpacity(0.08),
                .border = expired ? HvColors::neutral900() : colour.withOpacity(0.34),
                .borderWidth = 1,
                .corners = tk::Corners::all(8)},
               false);
  box->setPadding(tk::Insets::all(14));
  tk::setKey(*box, "valid-window-card");
  return box;
}

// Does not check for an instruction itself: without one the heading would stand over an empty
// text, so the caller has to test first.
Gtk::Widget* instructionCard(const HvAlert& alert, tk::TimePoint now) {
  const Color colour = cardColour(alert, now);
  auto* col = tk::column(8);
  auto* label = Gtk::make_managed<tk::Text>("INSTRUCTION", HvText::sectionLabel().withColor(colour));
  label->set_halign(Gtk::ALIGN_START);
  col->pack_start(*label, false, false);
  col->pack_start(*Gtk::make_managed<tk::Text>(CapProduct::squash(alert.instruction.value_or("")),
                                               HvText::body().withColor(HvColors::neutral200()),
                                               tk::TextOptions{.wrap = true}),
                  false, false);
  auto* box = Gtk::make_managed<tk::Surface>(col);
  box->setLook({.fill = colour.withOpacity(0.08), .border = colour.withOpacity(0.34), .borderWidth = 1,
                .corners = tk::Corners::all(8)},
               false);
  box->setPadding(tk::Insets::all(14));
  tk::setKey(*box, "instruction-card");
  return box;
}

}  // namespace hv
