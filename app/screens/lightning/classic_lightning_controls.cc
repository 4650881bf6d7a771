/*
 * Makes the dashboard's small controls: the live switch, the window and radius choices and the
 * chip for the selected cell. A tap calls only the console and leaves the control's look alone.
 * The look is set by functions handed to the binder, which read the console's state from a
 * LightningFrame, so a change made elsewhere shows here as well. The console is captured by
 * reference and must outlive the widgets.
 */
#include "app/screens/lightning/lightning_parts.h"

#include <fmt/format.h>

#include "app/screens/lightning/lightning_kit.h"
#include "app/theme/text.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

using namespace lightning_glyph;
using namespace lightning_kit;
// By name: a source batched with this one may hold a text() of its own, which would hide the kit's.
using lightning_kit::text;
using tk::Insets;

}  // namespace

// Builds the pill with either a glyph or a pulsing dot before the word. Height sets the minimum
// alone, as the vertical padding is zero.
Gtk::Widget* livePill(LightningBinder& b, LightningConsole& c, bool glyphForm, int height) {
  auto* content = tk::row(6);
  Glyph* glyph = nullptr;
  tk::Painted* dot = nullptr;
  std::shared_ptr<Pulse> pulse;
  // Shared by the dot's paint function and the frame function, which changes the colour when live
  // turns on or off.
  auto dotColour = std::make_shared<Color>(kGreen);
  if (glyphForm) {
    glyph = Gtk::make_managed<Glyph>(kLive, 14, HvColors::okBright());
    content->pack_start(*glyph, false, false);
  } else {
    auto opacity = std::make_shared<double>(0.9);
    dot = Gtk::make_managed<tk::Painted>(tk::Size{5, 5}, [dotColour, opacity](cairo_t* cr, double w, double h) {
      // Multiplies the colour's own alpha by the pulse, so a colour that is already half clear at
      // opacity 0.9 is drawn at 0.45.
      tk::setColor(cr, dotColour->withOpacity(dotColour->alpha() * *opacity));
      cairo_arc(cr, w / 2, h / 2, 2.5, 0, 2 * 3.14159265358979);
      cairo_fill(cr);
    });
    dot->set_valign(Gtk::ALIGN_CENTER);
    // The frame function below copies this pointer, which keeps the pulse alive after the builder
    // returns.
    pulse = std::make_shared<Pulse>(*dot, 1600, [opacity, dot](double o) {
      *opacity = o;
      dot->queue_draw();
    });
    content->pack_start(*dot, false, false);
  }
  auto* word = text("Live", HvText::control().withSize(14));
  content->pack_start(*word, false, false);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* pill = Gtk::make_managed<tk::Surface>(content);
  pill->setPadding(Insets::symmetric(12, 0));
  pill->setMinSize(0, height);
  pill->setOnTap([&c] { c.toggleLive(); });
  tk::setSemantics(*pill, {.key = "lightning-live", .label = "Live", .role = tk::Role::toggle});
  b.add([=](const LightningFrame& f) {
    const bool live = f.console.live();
    const Color ink = live ? HvColors::okBright() : HvColors::neutral500();
    put(word, live ? "Live" : "Paused", ink);
    if (glyph) glyph->set(live ? kLive : kPaused, ink);
    // The dot and its pulse are made together, so testing the dot covers both.
    if (dot) {
      *dotColour = live ? kGreen : HvColors::neutral600();
      pulse->set(live);
      dot->queue_draw();
    }
    pill->setLook({.fill = live ? kGreen.withOpacity(0.14) : tk::kTransparent,
                   .border = live ? kGreen.withOpacity(0.4) : HvColors::neutral800(),
                   .borderWidth = 1,
                   .corners = Corners::stadium(),
                   .hoverTint = HvColors::text().withOpacity(0.06)},
                  false);
    // The whole record is given again, key and role included, because only the label and the
    // checked state differ.
    tk::setSemantics(*pill, {.key = "lightning-live", .label = live ? "Live" : "Paused", .role = tk::Role::toggle, .checked = live});
  });
  return pill;
}

// Stretch gives all buttons the same width across the row; otherwise each keeps its own.
Gtk::Widget* windowPicker(LightningBinder& b, LightningConsole& c, bool stretch, int height) {
  auto* r = tk::row(stretch ? 5 : 4);
  r->set_homogeneous(stretch);
  for (int m : LightningConsole::windows) {
    auto* s = segButton(fmt::format("{} min", m), stretch, height, false, [&c, m] { c.setWindow(m); });
    tk::setSemantics(*s, {.key = fmt::format("lightning-window-{}", m), .label = fmt::format("{} min", m), .role = tk::Role::button});
    r->pack_start(*s, stretch, stretch);
    // Selection follows the console's window, not the tap, so at most one of the distinct window
    // lengths is marked.
    b.add([s, m](const LightningFrame& f) { segSelect(s, f.console.windowMin() == m, 4); });
  }
  return r;
}

Gtk::Widget* radiusPicker(LightningBinder& b, LightningConsole& c, int height) {
  auto* r = tk::row(4);
  for (int m : LightningConsole::radii) {
    auto* s = segButton(fmt::format("{} mi", m), false, height, true, [&c, m] { c.setRadius(m); });
    tk::setSemantics(*s, {.key = fmt::format("lightning-radius-{}", m), .label = fmt::format("{} mi", m), .role = tk::Role::button});
    r->pack_start(*s, false, false);
    // At a height of 24 or less the corner radius is 12, half of 24, which makes the ends round;
    // taller buttons get slightly rounded corners of 4.
    const double radius = height > 24 ? 4 : 12;
    b.add([s, m, radius](const LightningFrame& f) { segSelect(s, f.console.radiusMi() == m, radius); });
  }
  return r;
}

// Carries the selected cell's label and a cross; a tap clears the selection in the console.
Gtk::Widget* cellFilterChip(LightningBinder& b, LightningConsole& c) {
  auto* content = tk::row(6);
  auto* label = text("", HvText::control().withSize(14).withColor(HvColors::accent200()));
  content->pack_start(*label, false, false);
  content->pack_start(*Gtk::make_managed<Glyph>(kClose, 14, HvColors::accent200()), false, false);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* chip = Gtk::make_managed<tk::Surface>(content);
  chip->setMinSize(0, 28);
  chip->setPadding(Insets::symmetric(12, 0));
  chip->setLook({.fill = HvColors::accent().withOpacity(0.12), .border = HvColors::accent600(), .borderWidth = 1,
                 .corners = Corners::stadium(), .hoverTint = HvColors::text().withOpacity(0.06)});
  chip->setOnTap([&c] { c.clearCell(); });
  tk::setSemantics(*chip, {.key = "lightning-cell-filter", .role = tk::Role::button});
  // Keeps a show_all on the parent from revealing the chip before a frame has been read.
  chip->set_no_show_all(true);
  b.add([chip, label](const LightningFrame& f) {
    // The selection is looked up in this frame's view, so a selected cell that is no longer among
    // its cells counts as none and the chip is hidden.
    const StormCell* cell = f.view->cell(f.console.selectedCell());
    if (cell) {
      put(label, cell->label);
      tk::setSemantics(*chip, {.key = "lightning-cell-filter", .label = cell->label, .role = tk::Role::button});
      chip->show_all();
    } else {
      chip->hide();
    }
  });
  return chip;
}

}  // namespace hv
