/*
 * Lets the user choose the watched place through three surfaces: a popover under the classic
 * desktop button, a classic phone sheet and a refreshed sheet. All three list the console's sites
 * when opened and end in setSite() with the chosen id; the new place then comes back to the button
 * and the bar through their binder updates. siteRow() and siteList() serve both classic forms,
 * while the refreshed sheet builds its own rows. SitePanel holds the popover's state and belongs
 * to the button's tap action, so callbacks kept elsewhere reach it through weak pointers.
 */
#include "app/screens/lightning/lightning_parts.h"

#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <memory>

#include "app/models/lightning/lightning_texts.h"
#include "app/refresh/controls.h"
#include "app/refresh/refresh_sheet.h"
#include "app/screens/lightning/lightning_kit.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/text_scale.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/task.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

using namespace lightning_glyph;
using namespace lightning_kit;
// By name: a source batched with this one may hold a text() of its own, which would hide the kit's.
using lightning_kit::text;
using tk::Insets;

}  // namespace

namespace {

constexpr const char* kSitePickerHint = "Choose the place the dashboard measures from";

// With no place the ordinary pin is used, so the caller needs no check of its own.
unsigned placeGlyph(const std::optional<SavedLocation>& p) {
  return p && p->id == SavedLocation::deviceId ? kDevice : kPlace;
}

// One row of the popover (dense) or the sheet.
Gtk::Widget* siteRow(LightningConsole& c, const SavedLocation& place, bool dense, std::function<void()> picked) {
  // Read once while the row is built. An open list does not move its highlight, but choosing a row
  // closes the list anyway.
  const bool watched = c.isWatching(place);
  auto* r = tk::row(8);
  auto* titles = tk::column(2);
  titles->pack_start(*text(place.name, HvText::rowTitle().withColor(watched ? HvColors::accent200() : HvColors::text()), {},
                           {.ellipsize = true, .shrink = true}),
                     false, false);
  // The second line appears when it adds something: a place whose two names are equal gets a
  // single line.
  if (place.displayName != place.name) {
    titles->pack_start(*text(place.displayName, HvText::rowMeta(), {}, {.ellipsize = true, .shrink = true}), false, false);
  }
  r->pack_start(*titles, true, true);
  auto* offset = text(siteOffset(c.offsetFromHome(place), false),
                      HvText::mono({.size = 14, .color = watched ? HvColors::accent200() : HvColors::neutral500()}));
  offset->set_valign(Gtk::ALIGN_CENTER);
  r->pack_end(*offset, false, false);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setPadding(Insets::symmetric(12, dense ? 7 : 12));
  s->setLook({.fill = watched ? HvColors::accentRow() : tk::kTransparent, .hoverTint = HvColors::text().withOpacity(0.06)});
  // The separator is drawn along the bottom first, then the watched row's 3 px bar over the full
  // height, so the bar covers the separator's left end.
  s->setPaintOver([watched](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::neutral900());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
    if (watched) {
      tk::setColor(cr, HvColors::accent());
      cairo_rectangle(cr, 0, 0, 3, h);
      cairo_fill(cr);
    }
  });
  // The id is copied because place refers to an element of the list siteList() is looping over,
  // while the tap comes long after that loop. In the tap, picked() asks the popover or sheet to
  // close before the watched place changes.
  const std::int64_t id = place.id;
  s->setOnTap([&c, id, picked] {
    picked();
    c.setSite(id);
  });
  tk::setSemantics(*s, {.key = "lightning-site-" + std::to_string(id), .label = place.name, .role = tk::Role::button,
                        .selected = watched});
  return s;
}


Gtk::Widget* siteList(LightningConsole& c, bool dense, std::function<void()> picked) {
  auto* col = tk::column(0);
  auto* label = text("WATCHING FROM", HvText::sectionLabel());
  label->set_margin_start(12), label->set_margin_top(10), label->set_margin_bottom(8);
  col->pack_start(*label, false, false);
  if (dense) {
    auto* divider = tk::rule(HvColors::border());
    tk::setKey(*divider, "lightning-site-divider");
    col->pack_start(*divider, false, false);
  }
  auto* rows = tk::column(0);
  tk::setKey(*rows, "lightning-site-rows");
  // The rows are a snapshot of the sites at opening; a place added later shows up the next time
  // the list is opened. Each row gets its own copy of picked.
  for (const auto& place : c.sites()) rows->pack_start(*siteRow(c, place, dense, picked), false, false);
  col->pack_start(*rows, false, false);
  auto* note = text(kSiteSentence, HvText::note(), {}, {.wrap = true});
  note->set_margin_start(12), note->set_margin_end(12), note->set_margin_top(10), note->set_margin_bottom(12);
  col->pack_start(*note, false, false);
  return col;
}

}  // namespace

namespace {

// The site button's panel while it is open: a transparent layer over the window that closes it on
// a tap anywhere, and above it the panel, 36 px below the button's top-left corner and moved with
// the button each time the window is laid out. Once the button is off the screen (the screen
// left, the layout swapped) the panel goes too.
class SitePanel : public std::enable_shared_from_this<SitePanel> {
 public:
  static constexpr int kWidth = 272, kBelow = 36;

  // The host can outlive this object, so its size handler is disconnected here along with the
  // button's.
  ~SitePanel() { hostSized_.disconnect(), buttonUnmapped_.disconnect(); }
  bool isOpen() const { return id_ != 0; }

  // Shows the panel, places it at once, then follows the host's layouts and the button's
  // unmapping. onClosed runs after the state is cleared, so isOpen() is already false by then.
  void open(Gtk::Widget& button, Gtk::Widget* panel, std::function<void()> onClosed) {
    auto* host = tk::OverlayHost::of(button);
    if (!host) return;
    // The weak holder is reused while the button stays under the same host. this-> is needed
    // because the local variable hides the method.
    if (this->host() != host) host_ = std::make_shared<tk::WeakWidget>(host);
    button_ = &button, panel_ = panel;
    // The host stores the callbacks below. A strong pointer in them could keep this object alive
    // after its button has gone.
    std::weak_ptr<SitePanel> weak = weak_from_this();
    id_ = host->showDialog(panel, {.scrim = tk::kTransparent}, [weak, onClosed](std::any) {
      // Only while the button (which holds this) is still there to show it closed.
      if (auto self = weak.lock()) {
        self->forget();
        if (onClosed) onClosed();
      }
    });
    place();
    hostSized_ = host->signal_size_allocate().connect([weak](Gtk::Allocation&) {
      auto self = weak.lock();
      // Not while GTK lays the window out: the new place is asked for just after.
      if (self && !self->placing_) self->placing_ = tk::idle([weak] {
        if (auto s = weak.lock()) {
          s->placing_.reset();
          s->place();
        }
      });
    });
    // Closed after GTK's own unmapping, which may be walking the host's layers, and whether or not
    // the button is still there by then.
    buttonUnmapped_ = button.signal_unmap().connect([ref = host_, id = id_] {
      tk::post([ref, id] {
        if (auto* h = dynamic_cast<tk::OverlayHost*>(ref->get())) h->close(id);
      });
    });
  }

  // Closing may already reach forget() through the dialog's callback; a second call finds
  // everything cleared and changes nothing. With the host gone, just the local state is reset.
  void close() {
    if (auto* h = host(); id_ && h) h->close(id_);
    forget();
  }

 private:
  // The host while it is there.
  tk::OverlayHost* host() const { return host_ ? dynamic_cast<tk::OverlayHost*>(host_->get()) : nullptr; }

  // Returns to the closed state but keeps host_ for the next opening. placedAt_ must be cleared
  // because the next panel is a new widget, which has to be moved even if the button has not.
  void forget() {
    id_ = 0;
    placedAt_.reset();
    button_ = panel_ = nullptr;
    hostSized_.disconnect(), buttonUnmapped_.disconnect();
    placing_.reset();
  }
  // Takes the button's corner in host coordinates and limits x so the panel fits. In a host 1000
  // wide x may reach 1000 - 272 = 728, so a button at (800, 20) puts the panel at left 728, top 20
  // + 36 = 56. In a host narrower than 272 the upper limit becomes 0, which keeps the clamp's
  // bounds in order.
  void place() {
    tk::OverlayHost* h = host();
    if (!id_ || !h || !button_ || !panel_) return;
    tk::OverlayHost& host = *h;
    int x = 0, y = 0;
    // An unmapped button or one that shares no window with the host has no usable position, so the
    // panel stays where it was.
    if (!button_->get_mapped() || !button_->translate_coordinates(host, 0, 0, x, y)) return;
    // Kept inside the window where the button sits near its right edge.
    x = std::clamp(x, 0, std::max(0, host.get_allocated_width() - kWidth));
    // Moved only when the button did: every move lays the host out again.
    if (placedAt_ == std::pair{x, y}) return;
    // Stored before the move, so a layout the move sets off is compared with the new position.
    placedAt_ = {x, y};
    host.move(*panel_, tk::Position{.left = double(x), .top = double(y + kBelow), .width = double(kWidth)});
  }

  std::shared_ptr<tk::WeakWidget> host_;  // shared with the close that waits for the unmapping
  // 0 means closed. isOpen() and the guards in close() and place() depend on it.
  int id_ = 0;
  // Both pointers are borrowed and set just while the panel is open; forget() clears them.
  Gtk::Widget* button_ = nullptr;
  Gtk::Widget* panel_ = nullptr;
  // The corner after clamping and before kBelow is added; empty until the first placement.
  std::optional<std::pair<int, int>> placedAt_;
  sigc::connection hostSized_, buttonUnmapped_;
  tk::SourcePtr placing_;
};

}  // namespace

// The name stays empty until the binder first runs. The glyph, the name and the spoken label then
// follow the watched place without rebuilding the button.
Gtk::Widget* sitePickerButton(LightningBinder& b, LightningConsole& c) {
  auto* content = tk::row(8);
  auto* glyph = Gtk::make_managed<Glyph>(kPlace, 16, HvColors::neutral300());
  auto* name = text("", HvText::control().withSize(14), "lightning-site-name", {.ellipsize = true, .shrink = true});
  content->pack_start(*glyph, false, false);
  content->pack_start(*name, true, true);
  content->pack_start(*Gtk::make_managed<Glyph>(kCaret, 12, HvColors::neutral500()), false, false);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* button = Gtk::make_managed<tk::Surface>(content);
  button->setMinSize(0, 30);
  button->setPadding(Insets::symmetric(10, 0));
  // The open panel; it goes with the button (the holder lives in the button's tap action).
  auto holder = std::make_shared<SitePanel>();
  // Used for the first look and again as the panel's onClosed, so the button returns to it however
  // the panel is closed.
  auto closedLook = [button] {
    button->setLook({.fill = HvColors::well().withOpacity(0.7), .border = HvColors::border(), .borderWidth = 1,
                     .corners = Corners::all(6), .hoverTint = HvColors::text().withOpacity(0.06)},
                    false);
  };
  closedLook();
  // The same tap toggles. The list is built anew at each opening, so it shows the current sites,
  // offsets and watched row.
  button->setOnTap([&c, button, holder, closedLook] {
    if (holder->isOpen()) {
      holder->close();
      return;
    }
    // The rows live in the host's layer, not in the button, so they hold the panel's state weakly;
    // the button's tap action remains its owner.
    std::weak_ptr<SitePanel> weak = holder;
    auto* list = siteList(c, true, [weak] {
      if (auto h = weak.lock()) h->close();
    });
    auto* panel = Gtk::make_managed<tk::Surface>(list);
    panel->setLook({.fill = HvColors::menuFill(), .border = HvColors::border(), .borderWidth = 1, .corners = Corners::all(8),
                    .shadows = HvShadow::lg()},
                   false);
    // Row fills and the watched bar reach the list's edges and would otherwise show outside the
    // rounded corners.
    panel->setClipChild(true);
    // The same constant limits x in SitePanel::place(), so the drawn width and the width used for
    // fitting must stay equal.
    panel->setFixedWidth(SitePanel::kWidth);
    tk::setKey(*panel, "lightning-site-popover");
    button->setLook({.fill = HvColors::accentRow(), .border = HvColors::accent(), .borderWidth = 1, .corners = Corners::all(6)}, false);
    holder->open(*button, panel, closedLook);
  });
  tk::setSemantics(*button, {.key = "lightning-site-button", .hint = kSitePickerHint, .role = tk::Role::button});
  b.add([button, glyph, name](const LightningFrame& f) {
    glyph->set(placeGlyph(f.view->home), HvColors::neutral300());
    put(name, f.view->home ? f.view->home->name : "No place saved");
    speak(*button, {.key = "lightning-site-button", .label = siteSpoken(f.view->home), .hint = kSitePickerHint,
                    .role = tk::Role::button});
  });
  return button;
}

// The grab handle and the space above it.
constexpr int kSheetHandleSpace = 8 + 4;

void openSiteSheet(Gtk::Widget& context, LightningConsole& c) {
  auto* host = tk::OverlayHost::of(context);
  if (!host) return;
  // The rows need the sheet's id to close it, but showSheet() returns that id after the content
  // has been built. The shared int bridges the gap: it is 0 while building and filled in by the
  // last statement, before a tap can arrive.
  auto id = std::make_shared<int>(0);
  auto* col = tk::column(0);
  auto* handle = Gtk::make_managed<tk::Painted>(tk::Size{36, 4}, [](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, Corners::stadium(), HvColors::neutral700());
  });
  // This margin of 8 and the handle's height of 4 make up kSheetHandleSpace, 12. Change them
  // together, or the height kept back for the handle will be wrong.
  handle->set_halign(Gtk::ALIGN_CENTER);
  handle->set_margin_top(8);
  col->pack_start(*handle, false, false);
  // The sheet may take the window's whole height, no more: past it the places and the sentence
  // scroll under the handle.
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Without this the scroller would ask for little more than its minimum height, and a short list
  // would be squeezed instead of shown whole.
  scroller->set_propagate_natural_height(true);
  followHostHeight(*host, *scroller, kSheetHandleSpace);
  scroller->add(*siteList(c, false, [host, id] { host->close(*id); }));
  tk::setKey(*scroller, "lightning-site-scroller");
  col->pack_start(*scroller, false, false);
  auto* sheet = Gtk::make_managed<tk::Surface>(col);
  sheet->setLook({.fill = HvColors::surface(), .corners = Corners{14, 14, 0, 0}});
  tk::setKey(*sheet, "lightning-site-sheet");
  *id = host->showSheet(sheet, tk::ModalStyle{.scrim = HvColors::scrim()});
}

Gtk::Widget* siteBar(LightningBinder& b, LightningConsole& c) {
  auto* content = tk::row(8);
  auto* glyph = Gtk::make_managed<Glyph>(kPlace, 16, HvColors::neutral300());
  auto* name = text("", HvText::control().withSize(14), "lightning-site-name", {.ellipsize = true, .shrink = true});
  auto* offset = text("", HvText::mono({.size = 14}), "lightning-site-offset");
  content->pack_start(*glyph, false, false);
  content->pack_start(*name, true, true);
  content->pack_start(*offset, false, false);
  content->pack_start(*Gtk::make_managed<Glyph>(kCaret, 12, HvColors::neutral500()), false, false);
  content->set_valign(Gtk::ALIGN_CENTER);
  auto* bar = Gtk::make_managed<tk::Surface>(content);
  bar->setMinSize(0, 36);
  bar->setPadding(Insets::symmetric(12, 0));
  bar->setLook({.fill = HvColors::well().withOpacity(0.7), .border = HvColors::border(), .borderWidth = 1,
                .corners = Corners::all(8), .hoverTint = HvColors::text().withOpacity(0.06)});
  bar->setOnTap([bar, &c] { openSiteSheet(*bar, c); });
  tk::setSemantics(*bar, {.key = "lightning-site-bar", .hint = kSitePickerHint, .role = tk::Role::button});
  b.add([bar, glyph, name, offset](const LightningFrame& f) {
    glyph->set(placeGlyph(f.view->home), HvColors::neutral300());
    put(name, f.view->home ? f.view->home->name : "No place saved");
    // Without a place there is nothing to measure, so an empty offset is passed on. This has to
    // come before speak(), which reads the text just set to build the spoken label.
    put(offset, siteBarOffset(f.view->home ? f.console.offsetFromHome(*f.view->home) : std::nullopt));
    speak(*bar, {.key = "lightning-site-bar", .label = siteSpoken(f.view->home, offset->text()), .hint = kSitePickerHint,
                 .role = tk::Role::button});
  });
  return bar;
}

void openRefreshSitePicker(Gtk::Widget& context, LightningConsole& c) {
  // The lambda captures nothing on purpose: it is gone once this function returns, while the
  // coroutine may still be waiting for the sheet. The references it needs are passed as
  // parameters, which the coroutine keeps; what they refer to must outlive the wait.
  auto run = [](Gtk::Widget& ctx, LightningConsole& console) -> tk::Task<void> {
    SheetBuilder builder = [&console](Gtk::Widget& sheetCtx) -> Gtk::Widget* {
      const RefreshPalette& p = RefreshTheme::of(sheetCtx);
      auto* list = tk::column(2);
      tk::setKey(*list, "lightning-site-rows");
      for (const auto& place : console.sites()) {
        const bool watched = console.isWatching(place);
        // Being watched wins over the kind of place, so the device's own place shows the check
        // mark while watched and the crosshair otherwise.
        const unsigned glyph = watched ? kCheck : place.id == SavedLocation::deviceId ? kDevice : kPlace;
        // The tap needs the row itself to find the sheet to close, and the row does not exist
        // until refreshListRow() returns. The shared slot is null until then, hence the check in
        // the tap.
        auto holder = std::make_shared<Gtk::Widget*>(nullptr);
        const std::int64_t id = place.id;
        auto* row = refreshListRow(
            p,
            {.title = place.name,
             .subtitle = place.displayName != place.name ? place.displayName : "",
             .leading = Gtk::make_managed<Glyph>(glyph, 22, p.onSurface),
             .trailing = text(siteOffset(console.offsetFromHome(place), true), refreshSans(14, 400, 1.3, p.onSurfaceMuted)),
             .onTap =
                 [holder, id] {
                   if (*holder) closeRefreshSheet(**holder, id);
                 },
             .oneLine = true},
            true);
        *holder = row;
        tk::setSemantics(*row, {.key = "lightning-site-" + std::to_string(id), .label = place.name, .role = tk::Role::button});
        list->pack_start(*row, false, false);
      }
      auto* clipped = Gtk::make_managed<tk::Surface>(list);
      clipped->setLook({.corners = Corners::all(24)});
      // Clips the rows to the rounded group, so the first and last do not paint over its corners.
      clipped->setClipChild(true);
      auto* sheet = refreshSheet(p, "Change place", {clipped, refreshNote(p, kSiteSentence)}, "Watching from");
      tk::setKey(*sheet, "lightning-site-sheet");
      return sheet;
    };
    auto asking = showRefreshSheet<std::int64_t>(ctx, std::move(builder));
    // The row's tap only answers with an id; the place is changed here, after the wait. Dismissing
    // the sheet without a choice gives no answer and leaves the watched place as it is.
    auto picked = co_await std::move(asking);
    if (picked) console.setSite(*picked);
  };
  run(context, c).detach("refreshed site picker");
}

// Takes no binder because its label never changes. The chip passes itself as the context the sheet
// is opened from.
Gtk::Widget* changePlaceChip(const RefreshPalette& p, LightningConsole& c) {
  auto* chip = refreshOpeningChip(p, "Change place", [&c](Gtk::Widget& self) { openRefreshSitePicker(self, c); });
  tk::setSemantics(*chip, {.key = "lightning-change-place", .label = "Change place", .role = tk::Role::button});
  return chip;
}

}  // namespace hv
