/*
 * Supplies a base page and a set of widget builders that the spotter screens are put together
 * from. The base page waits until it has a parent, settles its service once, and then calls
 * attached(), where a subclass can build its content and hand it to show(). A pull past the top of
 * a list and the F5 key both end in pulled(). The free functions build managed widgets from the
 * arguments and the current theme, and keep no state apart from the photo caches, which outlive
 * every page.
 */
#include "app/screens/spotter/spotter_page_kit.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>

#include "app/data/endpoints/endpoints.h"
#include "app/models/icon_glyphs.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {

SpotterPhotos& spotterPhotosOf(Gtk::Widget& w) {
  // A scope whose photos pointer is null counts as no scope, and the lookup falls through to the
  // shared caches.
  if (auto* scoped = tk::lookup<SpotterPagePhotos>(w); scoped && scoped->photos) return *scoped->photos;
  // Kept for the life of the process (photos in flight and pages' subscriptions hold on to them),
  // one per photo host, so a changed setting is never answered from the old host.
  static auto* made = new std::map<std::string, std::unique_ptr<SpotterPhotos>>();
  static auto* http = new tk::HttpClient();
  // The address is read on every call, so a changed setting takes effect at the next call. The map
  // access below adds an empty entry for a new address, which is filled at once; a known address
  // gets its existing cache back.
  const std::string origin = endpoints::address(endpoints::Service::photo);
  auto& photos = (*made)[origin];
  if (!photos) photos = std::make_unique<SpotterPhotos>(origin, *http, kSpotterPagePhotoCaps);
  return *photos;
}

void spotterSay(Gtk::Widget& context, const std::string& message) {
  auto* overlay = tk::OverlayHost::of(context);
  if (!overlay) return;
  if (RefreshTheme::classicOf(context)) {
    overlay->showSnackBar(hvSnackBar(HvThemeScope::of(context), message));
    return;
  }
  // The refreshed bar swaps the page's colours: text in the surface colour on a fill of the
  // onSurface colour.
  const auto& p = RefreshTheme::of(context);
  auto* bar = Gtk::make_managed<tk::Surface>(
      Gtk::make_managed<tk::Text>(message, refreshSans(14, 500, 1.3, p.surface), tk::TextOptions{.wrap = true}));
  bar->setLook({.fill = p.onSurface, .corners = tk::Corners::all(12)});
  bar->setPadding(tk::Insets::symmetric(16, 12));
  overlay->showSnackBar(bar);
}

SpotterPage::SpotterPage(HvSpotterSession* given, std::string key)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), given_(given) {
  tk::setKey(*this, std::move(key));
  // onAttach() returns while the page has no parent, so a call during construction can't reach the
  // pure virtual attached().
  followRefreshTheme(*this, themeSub_, [this] { onAttach(); });
  signal_map().connect([this] { watchKeys(); });
  signal_unmap().connect([this] { keys_.disconnect(); });
}

// Steps that took a copy of alive() read false from here on and must not touch the page. The key
// handler sits on the window, which can outlive the page, and a sigc::connection doesn't
// disconnect when it is destroyed.
SpotterPage::~SpotterPage() {
  *alive_ = false;
  keys_.disconnect();
}

void SpotterPage::onAttach() {
  if (!get_parent()) return;
  // The service is chosen on the first run with a parent: the given one wins, else the one in the
  // scope above, else it stays null. Later runs, such as a change of look, keep that choice and
  // pass first as false.
  const bool first = !settled_;
  if (first) {
    settled_ = true;
    service_ = given_;
    if (!service_) {
      if (auto* scope = HvSpotterScope::maybeOf(*this)) service_ = scope->session;
    }
  }
  attached(first);
}

void SpotterPage::watchKeys() {
  // Each mapping connects afresh, since the page may now be in another window; dropping the old
  // connection first keeps one press from refreshing twice.
  keys_.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
  if (!window) return;
  keys_ = window->signal_key_press_event().connect(
      [this](GdkEventKey* e) {
        // Returning false leaves the key to the window's other handlers. The false passed to
        // connect puts this handler ahead of the window's default one, so F5 is seen before the
        // focused widget gets it.
        if (e->keyval != GDK_KEY_F5 || !get_mapped()) return false;
        // Only the page on top answers: pages under it stay mapped while a push slides.
        if (auto* nav = tk::Navigator::of(*this); nav && nav->top() && nav->top() != this && !is_ancestor(*nav->top()))
          return false;
        pulled();
        return true;
      },
      false);
}

void SpotterPage::show(Gtk::Widget* content) {
  // The old content is deleted here, so pointers a page kept into it dangle afterwards and must be
  // set again from the new content. get_children() returns a copy, which makes removing inside the
  // loop valid.
  for (auto* c : get_children()) remove(*c), delete c;
  pack_start(*content, true, true);
  show_all();
}

Gtk::ScrolledWindow* SpotterPage::pullList(Gtk::Widget* content) {
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  tk::setKey(*content, "spotter-pull-content");
  scroll->add(*content);
  scroll->signal_edge_overshot().connect([this](Gtk::PositionType pos) {
    // Pulled after the scroll event is over: the new read may replace this very list, which GTK is
    // still scrolling.
    if (pos == Gtk::POS_TOP) Glib::signal_idle().connect_once(sigc::mem_fun(*this, &SpotterPage::pulled));
  });
  return scroll;
}

bool SpotterPage::classic() const { return RefreshTheme::classicOf(*this); }

// Uses the queue's own clock when there is a service, so times shown on a page are measured on the
// same clock as the queue.
tk::TimePoint SpotterPage::now() const {
  if (service_) return service_->queue().clock().now();
  return tk::Clock::system().now();
}

Gtk::Widget* spotterRefreshPage(Gtk::Widget& context, const SpotterRefreshPageArgs& a) {
  const auto& p = RefreshTheme::of(context);
  auto* nav = tk::Navigator::of(context);
  auto* col = tk::column(0);
  col->pack_start(*refreshHeader(p, {.title = a.title, .eyebrow = a.eyebrow, .showBack = true,
                                     .canPop = nav && nav->canPop(), .trailing = a.trailing}),
                  false, false);
  if (a.body) col->pack_start(*a.body, true, true);
  if (a.bottomBar) col->pack_start(*a.bottomBar, false, false);
  Gtk::Widget* content = col;
  if (a.floating) {
    // Over the content column, not the whole window.
    auto* stack = Gtk::make_managed<tk::PositionedStack>();
    // The column goes in first so that the floating widget lies over it. At the full width of 680,
    // the side insets leave it 680 - 20 - 20 = 640.
    stack->put(*col, tk::Position::fill());
    stack->put(*a.floating, tk::Position{.left = 20.0, .right = 20.0, .bottom = 28.0});
    content = stack;
  }
  auto* bg = Gtk::make_managed<tk::Surface>(content);
  bg->setLook({.fill = p.surface});
  bg->setMaxChildWidth(680);
  return bg;
}

tk::Text* spotterEmptyLine(const RefreshPalette& p, const std::string& text, const std::string& key) {
  auto* line = Gtk::make_managed<tk::Text>(text, refreshSans(16, 400, 1.45, p.onSurfaceMuted),
                                           tk::TextOptions{.wrap = true, .align = PANGO_ALIGN_CENTER});
  line->set_margin_start(24), line->set_margin_end(24), line->set_margin_top(64), line->set_margin_bottom(64);
  if (!key.empty()) tk::setKey(*line, key);
  return line;
}

tk::Surface* spotterCardButton(const std::string& label, unsigned icon, bool destructive, std::function<void()> onTap,
                               const std::string& key) {
  constexpr Color kDanger{0xFFF04A46};
  // Being disabled outranks being destructive: without an action, even a destructive button is
  // grey. An icon of 0 means no icon.
  const Color ink = !onTap ? HvColors::neutral600() : destructive ? kDanger : HvColors::text();
  auto* r = tk::row(6);
  r->set_halign(Gtk::ALIGN_CENTER);
  if (icon) r->pack_start(*Gtk::make_managed<tk::IconGlyph>(icon, 15, ink), false, false);
  // A label too long for its share of the row is cut: it never widens the button, nor the window.
  auto* text = Gtk::make_managed<tk::Text>(label, HvText::note().withSize(14).withColor(ink),
                                           tk::TextOptions{.ellipsize = true, .shrink = true});
  r->pack_start(*text, false, false);
  auto* b = Gtk::make_managed<tk::Surface>(r);
  b->setLook({.border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::all(10),
              .splash = ink.withOpacity(0.12)});
  b->setPadding(tk::Insets::symmetric(10, 0));
  b->setMinSize(0, 44);
  // The enabled state is read from onTap before the next line moves it away; after the move its
  // content is unspecified.
  tk::setSemantics(*b, {.key = key, .label = label, .role = tk::Role::button, .enabled = bool(onTap)});
  if (onTap) b->setOnTap(std::move(onTap));
  return b;
}

// Sizes, radius and colours come from the theme's text style, unlike the card button's fixed ones.
tk::Surface* spotterTextButton(const std::string& label, std::function<void()> onTap, const std::string& key) {
  const HvButtonStyle style = HvButtonStyles(HvColors::palette()).text();
  const Color ink = onTap ? style.foreground : style.disabledForeground;
  auto* b = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>(label, style.label.withColor(ink)));
  b->setLook({.corners = tk::Corners::all(style.radius), .splash = ink.withOpacity(0.12)});
  b->setPadding(tk::Insets::symmetric(style.padH, 0));
  b->setMinSize(style.minWidth, style.minHeight);
  tk::setSemantics(*b, {.key = key, .label = label, .role = tk::Role::button, .enabled = bool(onTap)});
  if (onTap) b->setOnTap(std::move(onTap));
  return b;
}

Gtk::Widget* classicSpotterPage(Gtk::Widget& context, const std::string& title, Gtk::Widget* content,
                                Gtk::Widget* trailing) {
  auto* page = tk::column(0);
  auto* bar = tk::row(8);
  // The tap handler keeps this pointer, so the context must live as long as the bar. Whether the
  // back button appears is decided once, at build time, while the navigator is looked up again on
  // each tap.
  auto* ctx = &context;
  auto* nav = tk::Navigator::of(context);
  if (nav && nav->canPop()) {
    bar->pack_start(*spotterCardButton("Back", glyph::caretLeft, false, [ctx] {
      if (auto* n = tk::Navigator::of(*ctx)) n->pop();
    }, "spotter-back"), false, false);
  }
  auto* heading = Gtk::make_managed<tk::Text>(title, HvText::panelTitle());
  heading->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*heading, "spotter-title");
  bar->pack_start(*heading, true, true);
  if (trailing) bar->pack_end(*trailing, false, false);
  auto* barSurface = Gtk::make_managed<tk::Surface>(bar);
  barSurface->setLook({.fill = HvColors::bg()});
  barSurface->setPadding(tk::Insets::symmetric(12, 8));
  page->pack_start(*barSurface, false, false);
  page->pack_start(*content, true, true);
  auto* bg = Gtk::make_managed<tk::Surface>(page);
  bg->setLook({.fill = HvColors::bg()});
  return bg;
}

tk::Text* spotterText(const std::string& s, tk::TextStyle style, const std::string& key, int maxLines) {
  auto* t = Gtk::make_managed<tk::Text>(
      s, style, tk::TextOptions{.maxLines = maxLines, .ellipsize = maxLines > 0, .wrap = true});
  if (!key.empty()) tk::setKey(*t, key);
  return t;
}

tk::TextStyle threadBodyStyle(bool muted) {
  // Muting changes only the colour, so both forms keep the same size and line height.
  return HvText::note().withSize(14).withLineHeight(1.45).withColor(muted ? HvColors::neutral400() : HvColors::text());
}

}  // namespace hv
