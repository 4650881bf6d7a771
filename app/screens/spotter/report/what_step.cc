/*
 * Draws the wizard's choice of event type and sends each pick straight to the wizard. The free
 * functions build a single row, tile or button from the values handed to them and keep no state.
 * The step makes its headline and search field once, then refills one body box whenever the
 * wizard, the theme, the search text or the opened list changes. That refill reads the wizard
 * afresh, so the widgets in the body never hold an answer of their own.
 */
#include "app/screens/spotter/report/what_step.h"

#include <gtkmm/scrolledwindow.h>

#include <algorithm>

#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// Row and tile of a type share this key, so the type is found the same way in whichever form it is
// shown.
std::string typeKey(HvEventType t) { return "wizard-type-" + std::string(eventSlug(t)); }

struct TypeInk {
  Color fill, border, label, glyph;
};
// While tornado is selected the accent border is left alone, so the choice still shows around the
// red glyph.
TypeInk typeInk(HvEventType type, bool selected) {
  TypeInk ink = selected ? TypeInk{HvColors::accentRow(), HvColors::accent500(), HvColors::accent200(), HvColors::accent300()}
                         : TypeInk{HvColors::surface(), HvColors::neutral800(), HvColors::text(), HvColors::neutral400()};
  // Tornado stands out: its glyph is always red, and so is its border while not selected.
  if (type == HvEventType::tornado) {
    ink.glyph = reportDangerRed();
    if (!selected) ink.border = reportDangerRed().withOpacity(0.45);
  }
  return ink;
}

// The frame shared by rows and tiles. The selected flag reaches only the semantics here, because
// the colours in the ink have already been chosen for it. An empty onTap leaves the surface
// without a tap handler.
tk::Surface* typeBox(Gtk::Widget* content, const TypeInk& ink, int minHeight, std::function<void()> onTap,
                     const std::string& key, const std::string& label, bool selected) {
  auto* s = Gtk::make_managed<tk::Surface>(content);
  s->setLook({.fill = ink.fill, .border = ink.border, .borderWidth = 1, .corners = tk::Corners::all(10),
              .splash = ink.label.withOpacity(0.12)},
             false);
  s->setPadding(tk::Insets::symmetric(14, 8));
  // Only the height has a floor; the width is left to the grid or column the box stands in.
  s->setMinSize(0, minHeight);
  if (onTap) s->setOnTap(std::move(onTap));
  tk::setSemantics(*s, {.key = key, .label = label, .role = tk::Role::button, .selected = selected});
  return s;
}

}  // namespace

// Two nested boxes serve both layouts: with hintBelow the hint joins the label's column, otherwise
// it joins the inner row after that column. The caller picks by the width it has.
tk::Surface* reportTypeRow(HvEventType type, bool selected, std::function<void()> onTap, bool hintBelow) {
  const auto ink = typeInk(type, selected);
  const auto pres = hvEventPresentation(type);
  const std::string label(eventLabel(type));
  auto* r = tk::row(14);
  // A presentation without an icon falls back to the shared glyph, so the labels still line up.
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(pres.icon ? unsigned(pres.icon) : kReportNoTypeGlyph, 24, ink.glyph);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*glyph, false, false);
  auto* texts = tk::column(2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*Gtk::make_managed<tk::Text>(label, HvText::control().withSize(17).withWeight(500).withColor(ink.label)),
                    false, false);
  // The hint stands under the label, or 8 px after the label block.
  auto* inner = tk::row(8);
  // With the hint below, the label block expands over the whole row. Otherwise it takes just its
  // natural width and the hint gets what remains.
  inner->pack_start(*texts, hintBelow, true);
  r->pack_start(*inner, true, true);
  if (pres.shortHint) {
    const auto hintStyle = HvText::note().withColor(HvColors::neutral500());
    // The hint may be cut short, while the label above is made without that option: in a narrow
    // row the hint gives way first.
    auto* hint = Gtk::make_managed<tk::Text>(*pres.shortHint, hintStyle.withSize(hintBelow ? 12 : 14),
                                             tk::TextOptions{.ellipsize = true, .shrink = true});
    if (hintBelow) {
      texts->pack_start(*hint, false, false);
    } else {
      hint->set_valign(Gtk::ALIGN_CENTER);
      inner->pack_start(*hint, true, true);
    }
  }
  return typeBox(r, ink, 54, std::move(onTap), typeKey(type), label, selected);
}

// Unlike the row, the tile carries no hint and lets its label be cut, since two tiles share the
// width. Its least height is 52 against the row's 54.
tk::Surface* reportTypeTile(HvEventType type, bool selected, std::function<void()> onTap) {
  const auto ink = typeInk(type, selected);
  const auto pres = hvEventPresentation(type);
  const std::string label(eventLabel(type));
  auto* r = tk::row(10);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(pres.icon ? unsigned(pres.icon) : kReportNoTypeGlyph, 18, ink.glyph);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*glyph, false, false);
  auto* t = Gtk::make_managed<tk::Text>(label, HvText::control().withSize(15).withWeight(500).withColor(ink.label),
                                        tk::TextOptions{.ellipsize = true, .shrink = true});
  t->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*t, true, true);
  return typeBox(r, ink, 52, std::move(onTap), typeKey(type), label, selected);
}

// The same text is shown and given to the semantics, so the count that is read out cannot differ
// from the visible one.
tk::Surface* reportMoreTypesButton(std::size_t count, std::function<void()> onTap) {
  const std::string text = hvMoreTypesText(count);
  auto* r = tk::row(8);
  // Centring the row as a whole keeps glyph and text side by side in the middle of a wide button.
  r->set_halign(Gtk::ALIGN_CENTER);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(kReportMoreTypesGlyph, 16, HvColors::neutral300());
  glyph->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*glyph, false, false);
  auto* t = Gtk::make_managed<tk::Text>(text, HvText::control().withSize(15).withColor(HvColors::neutral300()),
                                        tk::TextOptions{.ellipsize = true, .shrink = true});
  t->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*t, false, false);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setPadding(tk::Insets::symmetric(14, 8));
  s->setMinSize(0, 52);
  // No fill or border is set in the look, because the dashed outline is painted over the surface
  // below. Both use a radius of 10, so the splash and the dashes follow the same corners.
  s->setLook({.corners = tk::Corners::all(10), .splash = HvColors::neutral300().withOpacity(0.12)}, false);
  const Color dash = HvColors::neutral700();
  // The colour is captured by value, as the painter runs long after this function has returned. A
  // new theme reaches it because rebuild makes a new button.
  s->setPaintOver([dash](cairo_t* cr, double w, double h) { paintReportDashedBorder(cr, w, h, dash, 10); });
  if (onTap) s->setOnTap(std::move(onTap));
  tk::setSemantics(*s, {.key = "wizard-more-types", .label = text, .role = tk::Role::button});
  return s;
}

// Nothing fills the body here: rebuild does nothing until the step has a parent, so the first
// filling comes from a call made after the step is packed.
WhatStep::WhatStep(HvReportWizard& wizard, tk::Insets insets, bool wide)
    : Glib::ObjectBase("HvReportWhatStep"),
      Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      ReportInsetsHolder(insets),
      wizard_(wizard),
      wide_(wide) {
  // Opened already when the chosen type is one of the further types, so a revisit shows it.
  const auto more = wizard_.moreTypes();
  // Decided from the wizard only here. Later the button can open the further types, and nothing
  // closes them while this step lives.
  more_ = wizard_.type() && std::find(more.begin(), more.end(), *wizard_.type()) != more.end();
  tk::setKey(*this, "wizard-step-what");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // No sideways scrolling, so the content has to fit the given width; it scrolls only downwards,
  // and only when it is too tall.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* col = tk::column(12);
  holdInsets(*col);
  col->pack_start(*Gtk::make_managed<ReportHeadline>(wizard_.relay() ? "What did the spotter see?" : "What did you see?"),
                  false, false);
  if (wide_) {
    col->pack_start(*Gtk::make_managed<tk::Text>(
                        "Most reported first. Search covers all " + std::to_string(wizard_.typeOrder().size()) + " types.",
                        hvReportHelp(), tk::TextOptions{.wrap = true}),
                    false, false);
    // Kept across rebuilds, so typing and focus survive every change of the wizard.
    search_ = Gtk::make_managed<Gtk::Entry>();
    search_->signal_changed().connect([this] { rebuild(); });
    // Enter picks without the mouse.
    search_->signal_activate().connect([this] { takeFirstMatch(); });
    tk::setKey(*search_, "wizard-what-search");
    col->pack_start(*hvReportInput(*search_, "Search event types",
                                   Gtk::make_managed<tk::IconGlyph>(glyph::search, 18, HvColors::neutral500())),
                    false, false);
  }
  // A box of its own, so that rebuild can empty it without touching the headline and the search
  // field above.
  body_ = tk::column(8);
  col->pack_start(*body_, false, false);
  scroll->add(*col);
  pack_start(*scroll, true, true);
  // Listening starts last, because both callbacks run rebuild, which fills the body made above.
  wizardSub_ = wizard_.listen([this] { rebuild(); });
  followRefreshTheme(*this, themeSub_, [this] { rebuild(); });
}

// Runs the same match over the same order as rebuild, so while matches are shown Enter takes the
// one at the top. Without a match the wizard is left as it is.
void WhatStep::takeFirstMatch() {
  const auto matches = hvMatchingTypes(wizard_.typeOrder(), search_ ? std::string(search_->get_text()) : "");
  if (!matches.empty()) wizard_.chooseType(matches.front());
}

// Empties the body and fills it again for the present state: either the matches for the query, or
// the most reported types followed by the button or the further tiles.
void WhatStep::rebuild() {
  if (!get_parent()) return;
  // The old widgets are taken out now but disposed of later, because this can run inside the tap
  // of one of them: the "more" button calls rebuild from its own handler. The children come as a
  // copied list, so removing them during the loop is fine.
  for (auto* c : body_->get_children()) body_->remove(*c), tk::disposeLater(c);
  const auto chosen = wizard_.type();
  // Makes a separate callback for each type, holding the type by value so that it outlives the
  // loop that built it.
  auto choose = [this](HvEventType t) { return [this, t] { wizard_.chooseType(t); }; };
  const std::string query = search_ ? std::string(search_->get_text()) : "";
  if (hvShowsTypeSearch(wide_, query)) {
    const auto matches = hvMatchingTypes(wizard_.typeOrder(), query);
    body_->pack_start(*Gtk::make_managed<ReportLabel>("Matching types", std::to_string(matches.size())), false, false);
    if (matches.empty()) {
      body_->pack_start(*Gtk::make_managed<tk::Text>(
                            "No type by that name. \"Other\" covers anything the list does not.", hvReportHelp(),
                            tk::TextOptions{.wrap = true}),
                        false, false);
    } else {
      std::vector<Gtk::Widget*> rows;
      // Before any choice the optional is empty and equals no type, so no row is marked as
      // selected.
      for (const auto t : matches) rows.push_back(reportTypeRow(t, chosen == t, choose(t), true));
      body_->pack_start(*Gtk::make_managed<ReportGrid>(2, rows, 8), false, false);
    }
  } else {
    body_->pack_start(*Gtk::make_managed<ReportLabel>("Most reported"), false, false);
    std::vector<Gtk::Widget*> rows;
    // The wide form sets rows two abreast and puts the hint under the label; the narrow form has a
    // full line for each row and puts it after.
    for (const auto t : wizard_.priorityTypes()) rows.push_back(reportTypeRow(t, chosen == t, choose(t), wide_));
    if (wide_) {
      body_->pack_start(*Gtk::make_managed<ReportGrid>(2, rows, 8), false, false);
    } else {
      auto* list = tk::column(6);
      for (auto* r : rows) list->pack_start(*r, false, false);
      body_->pack_start(*list, false, false);
    }
    const auto more = wizard_.moreTypes();
    if (!more_) {
      // 8 under the grid: the column's own spacing.
      auto* button = reportMoreTypesButton(more.size(), [this] {
        // Set before the rebuild, which reads it to choose between button and tiles.
        more_ = true;
        rebuild();
      });
      body_->pack_start(*button, false, false);
    } else {
      auto* label = Gtk::make_managed<ReportLabel>("More types");
      // Adds to the column's spacing: 8 + 8 gives 16 px above the label, which sets the further
      // types apart from the grid.
      label->set_margin_top(8);
      body_->pack_start(*label, false, false);
      std::vector<Gtk::Widget*> tiles;
      for (const auto t : more) tiles.push_back(reportTypeTile(t, chosen == t, choose(t)));
      body_->pack_start(*Gtk::make_managed<ReportGrid>(2, tiles, 6), false, false);
    }
  }
  // GTK 3 widgets start out hidden, so each refill has to show its new children.
  body_->show_all();
}

}  // namespace hv
