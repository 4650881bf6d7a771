/*
 * Builds the page on which the palette, light or dark, and contrast are picked, and keeps it in
 * step with the stored settings. The constructor subscribes to the settings and to the theme, and
 * both lead to rebuild(), which drops the whole widget tree and makes a new one through build().
 * Tap and chip handlers only write to the settings object and touch no widget, so the marked
 * choice moves when a notification brings the next rebuild.
 */
#include "app/screens/settings/appearance_screen.h"

#include <gtkmm/scrolledwindow.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kCheck = glyph::checkCircle;
constexpr RefreshPaletteName kPalettes[] = {RefreshPaletteName::halvane, RefreshPaletteName::harbor,
                                            RefreshPaletteName::dusk, RefreshPaletteName::sandstone,
                                            RefreshPaletteName::graphite};

// Three overlapping discs of the card's palette; the upper two ringed in the card's ground.
Gtk::Widget* preview(const RefreshPalette& card, Color ring) {
  // The discs sit at x = 18, 42 and 66 with radius 18, so neighbours overlap by 12 and the last
  // ends at 84, the painted width. Changing the step or the radius means changing the size too.
  // Painting happens after this function has returned, which is why the lambda captures the colors
  // by value.
  const Color colors[] = {card.primary, card.primaryContainer, card.onPrimaryContainer};
  return Gtk::make_managed<tk::Painted>(tk::Size{84, 36}, [=](cairo_t* cr, double, double) {
    for (int i = 0; i < 3; ++i) {
      const double cx = 18 + 24 * i;
      // The ring is a disc of radius 21 painted just before its own disc, so it cuts a 3 wide gap
      // into the disc below. The first disc has nothing beneath it and needs none.
      if (i > 0) {
        cairo_arc(cr, cx, 18, 18 + 3, 0, 2 * G_PI);
        tk::setColor(cr, ring);
        cairo_fill(cr);
      }
      cairo_arc(cr, cx, 18, 18, 0, 2 * G_PI);
      tk::setColor(cr, colors[i]);
      cairo_fill(cr);
    }
  });
}

Gtk::Widget* themeCard(const RefreshPalette& p, RefreshPaletteName name, bool chosen, std::function<void()> onTap) {
  // The card shows its own palette in the page's current brightness but at standard contrast, so
  // the preview stays the same when the contrast setting changes.
  const auto card = RefreshPalette::resolve(name, p.brightness, RefreshContrast::standard);
  const Color ink = chosen ? p.onPrimaryContainer : p.onSurface;
  auto* r = tk::row(14);
  // The ring color has to match what lies behind the preview: the chosen card's fill, or the page
  // surface that shows through a transparent card.
  auto* pv = preview(card, chosen ? p.primaryContainer : p.surface);
  pv->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*pv, false, false);
  auto* texts = tk::column(3);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*Gtk::make_managed<tk::Text>(std::string(label(name)), refreshSans(16, 600, 1.25, ink)), false,
                    false);
  texts->pack_start(*Gtk::make_managed<tk::Text>(std::string(description(name)), refreshSans(13, 400, 1.3, ink)),
                    false, false);
  r->pack_start(*texts, true, true);
  if (chosen) {
    auto* check = Gtk::make_managed<tk::IconGlyph>(kCheck, 22, ink);
    check->set_valign(Gtk::ALIGN_CENTER);
    check->set_margin_start(8);
    r->pack_start(*check, false, false);
  }
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = chosen ? p.primaryContainer : tk::kTransparent, .corners = tk::Corners::all(28),
              .hoverTint = p.onSurface.withOpacity(0.05)});
  s->setPadding(tk::Insets::symmetric(16, 12));
  s->setMinSize(0, 72);
  s->setOnTap(std::move(onTap));
  tk::setSemantics(*s, {.key = "appearance-palette-" + std::string(enumName(name)),
                        .label = std::string(label(name)) + ", " + std::string(description(name)),
                        .role = tk::Role::button,
                        .selected = chosen});
  return s;
}

}  // namespace

// Only the system choice uses the brightness: with dark in effect it gives "Follows this device,
// which is dark now." The other choices add a full stop to their description, which must therefore
// come without one.
std::string appearanceThemeNote(HvThemeChoice choice, HvBrightness inEffect) {
  if (choice == HvThemeChoice::system) {
    return std::string("Follows this device, which is ") + (inEffect == HvBrightness::dark ? "dark" : "light") +
           " now.";
  }
  return std::string(texts(choice).description) + ".";
}

AppearanceScreen::AppearanceScreen(HvSettings& settings)
    : Glib::ObjectBase("HvAppearanceScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), settings_(settings) {
  tk::setKey(*this, "settings-appearance-page");
  settingsSub_ = settings_.listen([this] { rebuild(); });
  followRefreshTheme(*this, themeSub_, [this] { rebuild(); });
}

void AppearanceScreen::rebuild() {
  // The theme is looked up from this widget, so nothing is built until it has a parent.
  if (!get_parent()) return;
  // get_children() returns a copy of the list, so removing while looping does not disturb the
  // iteration.
  for (auto* c : get_children()) remove(*c), delete c;
  auto* page = Gtk::make_managed<RefreshScreenTheme>(*build());
  pack_start(*page, true, true);
  // GTK 3 widgets start hidden, so the new tree must be shown after each rebuild.
  show_all();
}

Gtk::Widget* AppearanceScreen::build() {
  const auto& p = RefreshTheme::of(*this);
  auto* list = tk::column(0);
  list->pack_start(*refreshSectionHeading(p, "Theme"), false, false);
  // The heading is the column's only child at this point, so back() is the heading; this has to
  // stay ahead of the cards.
  list->get_children().back()->set_margin_top(10);
  for (auto name : kPalettes) {
    auto* card = themeCard(p, name, settings_.palette() == name, [this, name] { settings_.setPalette(name); });
    card->set_margin_bottom(6);
    list->pack_start(*card, false, false);
  }
  auto* light = refreshSectionHeading(p, "Light and dark");
  light->set_margin_top(22);
  list->pack_start(*light, false, false);
  std::vector<ChipOption<HvThemeChoice>> themes;
  for (auto c : {HvThemeChoice::system, HvThemeChoice::light, HvThemeChoice::dark}) {
    themes.push_back({c, std::string(texts(c).label)});
  }
  list->pack_start(*refreshChipGroup<HvThemeChoice>(p, themes, settings_.themeChoice(),
                                                    [this](const HvThemeChoice& c) { settings_.setThemeChoice(c); }),
                   false, false);
  // The palette's brightness is the one in effect, so the note can name it even when the choice is
  // to follow the device.
  auto* note = refreshNote(p, appearanceThemeNote(settings_.themeChoice(), p.brightness));
  note->set_margin_top(2);
  tk::setKey(*note, "appearance-theme-note");
  list->pack_start(*note, false, false);
  auto* contrast = refreshSectionHeading(p, "Contrast");
  contrast->set_margin_top(28);
  list->pack_start(*contrast, false, false);
  std::vector<ChipOption<RefreshContrast>> contrasts;
  for (auto c : {RefreshContrast::standard, RefreshContrast::medium, RefreshContrast::high}) {
    contrasts.push_back({c, std::string(label(c))});
  }
  list->pack_start(*refreshChipGroup<RefreshContrast>(p, contrasts, settings_.contrast(),
                                                      [this](const RefreshContrast& c) { settings_.setContrast(c); }),
                   false, false);
  auto* last = refreshNote(p, "Warning and radar colors never change with the theme.");
  last->set_margin_top(2);
  list->pack_start(*last, false, false);

  auto* padded = Gtk::make_managed<tk::Surface>(list);
  padded->setPadding({20, 8, 20, 32});
  // Only the list scrolls, and only vertically; the header is packed outside it and stays in
  // place.
  auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sw->add(*padded);
  auto* col = tk::column(0);
  col->pack_start(*refreshHeader(p, {.title = "Appearance", .eyebrow = "Settings", .showBack = true, .canPop = true}),
                  false, false);
  col->pack_start(*sw, true, true);
  auto* page = Gtk::make_managed<tk::Surface>(col);
  page->setLook({.fill = p.surface}, false);
  return page;
}

}  // namespace hv
