/*
 * Draws the tray's icon, tooltip, title and menu from the saved places, alerts, conditions and
 * update offer. A change in one of these reaches update, which takes a snapshot, stops if it
 * equals the last one, paints a PNG badge in memory and hands the file write to the thread pool.
 * When the write reports back, show gives the tray the new file and the texts made from the same
 * data. writing_ and again_ keep a single write out at a time, and disposed_ stops further
 * drawing. The icon folder has to be open before an update can draw, and dispose removes it last.
 */
#include "app/desktop/tray.h"

#include <cairo.h>
#include <glib/gstdio.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <utility>

#include "app/theme/palette.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

using tk::desktop::TrayMenuItem;
using tk::desktop::TrayResult;

// Counts by kind in a fixed order and skips kinds with none. Two warnings and one watch give 2
// with the plural warning label, a comma, then 1 with the singular watch label. An empty list
// would leave only the closing words, so show uses another sentence for that case.
std::string trayAlertCountLine(const std::vector<ScopedAlert>& alerts) {
  std::string line;
  for (auto kind : {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement}) {
    int n = 0;
    for (const auto& a : alerts) n += a.alert.kind() == kind;
    if (n == 0) continue;
    std::string label(n == 1 ? singular(kind) : plural(kind));
    // ASCII lowering ignores the locale and leaves the bytes of multi-byte UTF-8 characters as
    // they are.
    for (auto& c : label) c = static_cast<char>(g_ascii_tolower(c));
    if (!line.empty()) line += ", ";
    line += std::to_string(n) + " " + label;
  }
  return line + " in effect";
}

// The text colour follows the badge: white on the warning red, near-black on other alert colours.
// No alert and a grey statement share the theme's neutral pair.
TrayInks TrayGlyph::forAlert(const HvAlert* top) {
  if (top == nullptr || top->color() == HvSignificance::statementGrey) {
    return {HvColors::palette().surface.argb, HvColors::palette().neutral100.argb};
  }
  const auto colour = top->color();
  return {colour, colour == HvSignificance::warningRed ? 0xFFFFFFFFu : 0xFF12100Au};
}

namespace {

// The event, and the saved place it was found for: one found only at the device's position
// names none.
std::string menuEntry(const ScopedAlert& a) {
  const bool saved = a.place && a.place->id != SavedLocation::deviceId;
  return a.alert.event + (saved ? " \u00b7 " + a.place->chipLabel() : "");
}

void setSource(cairo_t* cr, std::uint32_t argb) {
  // cairo takes channels from 0 to 1, so each byte is shifted out and divided by 255: 0xFF12100A
  // gives alpha 1 and red 18/255, about 0.07.
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

void layoutAt(PangoLayout* layout, double px) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Newsreader");
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  PangoAttrList* attrs = pango_attr_list_new();
  // Tightens the letters by 2% of the size, in Pango units: at 50 px that is -0.02 * 50 * 1024 =
  // -1024, one pixel less per gap. The list takes ownership of its attributes, so only the list is
  // released below.
  pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(-0.02 * px * PANGO_SCALE)));
  // Line height 1.0 means one font size, whatever the font's own ascent and descent.
  pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(static_cast<int>(px * PANGO_SCALE)));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
}

cairo_status_t appendPng(void* out, const unsigned char* data, unsigned int length) {
  // cairo delivers the PNG in several pieces, so each call appends.
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string TrayGlyph::paint(TrayInks inks, const std::string& text, double* fittedPx) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  cairo_t* cr = cairo_create(surface);
  // Rounded badge from (2, 7) to (62, 57), radius 13.
  const double x0 = 2, y0 = 7, x1 = 62, y1 = 57, r = 13;
  cairo_new_sub_path(cr);
  // Quarter arcs from the top right corner, the first centred on (49, 20). cairo joins the end of
  // each arc to the start of the next with a straight line, which draws the sides.
  cairo_arc(cr, x1 - r, y0 + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, G_PI / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  setSource(cr, inks.badge);
  cairo_fill(cr);

  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_text(layout, text.c_str(), -1);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_context_set_base_dir(pango_layout_get_context(layout), PANGO_DIRECTION_LTR);
  double px = kStartPx, w = 0, h = 0;
  // Shrinks the type one step at a time until width and height both fit or the floor is reached.
  // Text still too large at the floor is drawn anyway. The last measured w and h are the ones used
  // for centring.
  for (;;) {
    layoutAt(layout, px);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    w = double(logical.width) / PANGO_SCALE, h = double(logical.height) / PANGO_SCALE;
    if ((w <= kMaxWidth && h <= kMaxHeight) || px <= kFloorPx) break;
    px -= kStepPx;
  }
  if (fittedPx) *fittedPx = px;
  // A text of 40 by 30 starts at (12, 17). The badge is centred on the canvas, (7 + 57) / 2 = 32,
  // so the text is centred in both.
  cairo_move_to(cr, (64 - w) / 2, (64 - h) / 2);
  setSource(cr, inks.text);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(surface, appendPng, &png);
  cairo_surface_destroy(surface);
  return png;
}

bool TrayIconFile::open() {
  // An open folder is kept, so a repeated call makes no second one.
  if (!dir_.empty()) return true;
  GError* error = nullptr;
  gchar* made = g_dir_make_tmp("halvane-tray.XXXXXX", &error);  // 0700, never an existing name
  if (made == nullptr) {
    tk::log::warning("Halvane: no folder for the tray icons: {}", error ? error->message : "unknown");
    g_clear_error(&error);
    return false;
  }
  dir_ = made;
  g_free(made);
  folder_ = std::make_shared<Folder>();
  return true;
}

TrayIconFile::Write TrayIconFile::writer(std::string png) {
  // Without a folder the result has an empty job, which update checks before it submits anything.
  if (dir_.empty()) return {};
  // A new name each time, so the file the tray is showing is not overwritten. If tray-4 is newest
  // and tray-3 previous, this job writes tray-5 and deletes tray-3, and written then makes tray-4
  // the previous one.
  std::string path = dir_ + "/tray-" + std::to_string(counter_++) + ".png";
  pending_ = path;
  // After this write the former newest is the previous file, and the previous one goes.
  auto job = [folder = folder_, path, stale = previous_, png = std::move(png)] {
    std::lock_guard lock(folder->mutex);
    // The job may start after remove has run. It shares ownership of the folder record, so it can
    // still read the flag, and it must not write into a deleted directory.
    if (folder->removed) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size() && std::fflush(f) == 0;
    std::fclose(f);
    if (ok && !stale.empty()) g_unlink(stale.c_str());
    return ok;
  };
  return {std::move(path), std::move(job)};
}

void TrayIconFile::written(const std::string& path, bool ok) {
  if (path == pending_) pending_.clear();
  // A failed write leaves both names as they were: the file on show stays on record, and the next
  // job is given the same stale file to delete.
  if (!ok || dir_.empty()) return;
  previous_ = newest_;
  newest_ = path;
}

void TrayIconFile::remove() {
  if (dir_.empty()) return;
  // Waits for a write in progress to end, so its file exists by now and is deleted with the
  // others. The directory has to be empty before g_rmdir can remove it.
  std::lock_guard lock(folder_->mutex);
  folder_->removed = true;
  // A written file whose result has not come back yet is the pending one.
  for (const auto& p : {previous_, newest_, pending_}) {
    if (!p.empty()) g_unlink(p.c_str());
  }
  g_rmdir(dir_.c_str());
  dir_.clear(), newest_.clear(), previous_.clear(), pending_.clear();
}

HvTray::HvTray(tk::desktop::Tray& tray, SavedLocations& places, AlertsConsole& alerts, ConditionsConsole& conditions,
               HvTrayActions actions, HvTrayUpdates updates)
    : tray_(tray), places_(places), alerts_(alerts), conditions_(conditions), actions_(std::move(actions)),
      updates_(std::move(updates)) {}

void HvTray::start() {
  if (started_ || disposed_) return;
  started_ = true;
  icons_.open();
  tray_.setEventHandler([this](tk::desktop::TrayEvent e) {
    if (e == tk::desktop::TrayEvent::primaryClick) {
      (windowVisible_ ? actions_.hide : actions_.show)();
    } else if (tray_.popUpContextMenu() == TrayResult::failed) {
      tk::log::debug("Halvane: the tray menu did not pop up");
    }
  });
  placesSub_ = places_.listen([this] { onChanged(); });
  alertsSub_ = alerts_.listen([this] { onChanged(); });
  conditionsSub_ = conditions_.listen([this] { onChanged(); });
  if (updates_.changed) updatesSub_ = updates_.changed->listen([this] { onChanged(); });
  // Forced, because setWindowVisible may have run before start and recorded an equal snapshot in
  // last_ while there was no folder to draw into.
  update(true);
}

void HvTray::setWindowVisible(bool visible) {
  // The shell reports the state on each show and focus, so repeats end here.
  if (visible == windowVisible_) return;
  windowVisible_ = visible;
  onChanged();
}

void HvTray::onChanged() {
  if (!disposed_) update(false);
}

HvTray::Snapshot HvTray::snapshot() const {
  Snapshot s;
  const auto home = places_.primary();
  if (home) {
    s.home = home->chipLabel();
    if (auto reading = conditions_.conditionsFor(home->id)) s.temperature = reading->temperatureShort(), s.sky = reading->sky;
  }
  const auto alerts = alerts_.all();
  // The significance is kept beside the id so that an alert changed under the same id still counts
  // as a difference and gets a new badge.
  if (!alerts.empty()) s.top = std::make_pair(alerts.front().alert.id, alerts.front().alert.significance);
  for (const auto& a : alerts) s.entries.emplace_back(a.alert.id, menuEntry(a));
  s.windowVisible = windowVisible_;
  if (updates_.offered) {
    if (auto offer = updates_.offered()) s.update = offer->version;
  }
  return s;
}

// The icon file is written on the thread pool, so a change on a warning's path never waits for
// the disk. Updates never overlap: one that comes while a write is out runs after it, and as
// each reads what stands when it runs, any number of them waiting are one.
void HvTray::update(bool forced) {
  if (disposed_) return;
  if (writing_) {
    again_ = true;
    return;
  }
  Snapshot s = snapshot();
  if (!forced && last_ && *last_ == s) return;
  last_ = s;
  const auto alerts = alerts_.all();
  // The snapshot holds only the short texts, while the menu also needs the wind line, so the whole
  // reading is fetched as well.
  const auto reading = places_.primary() ? conditions_.conditionsFor(places_.primary()->id) : std::nullopt;
  auto write = icons_.writer(TrayGlyph::paint(TrayGlyph::forAlert(alerts.empty() ? nullptr : &alerts.front().alert),
                                              s.temperature.value_or("\u2013")));
  if (!write.job) {
    tk::log::debug("Halvane: could not update the tray: the icon file was not written");
    return;
  }
  // The snapshot is moved only now, after paint has read its temperature. Alerts and reading
  // travel with the icon, so the tooltip and menu match it even if the feed changes during the
  // write.
  auto drawn = std::make_shared<Drawn>(Drawn{std::move(s), alerts, reading});
  writing_ = true;
  tk::ThreadPool::shared().submit(
      std::move(write.job),
      [this, drawn, path = write.path](bool ok) {
        // Cleared before anything else, since the follow-up update below would otherwise only set
        // again_ once more.
        writing_ = false;
        icons_.written(path, ok);
        if (disposed_) return;
        if (ok) {
          show(*drawn, path);
        } else {
          tk::log::debug("Halvane: could not update the tray: the icon file was not written");
        }
        // The flag is reset before the call, and the update is not forced: if the data is back to
        // what was last drawn, nothing is written.
        if (std::exchange(again_, false)) update(false);
      },
      writes_);
}

void HvTray::show(const Drawn& d, const std::string& icon) {
  const Snapshot& s = d.snapshot;
  auto fail = [](const char* what) { tk::log::debug("Halvane: could not update the tray: {}", what); };
  // The steps run in order and the first refusal ends the draw, leaving the later parts of the
  // tray as they were.
  if (tray_.setIcon(icon) == TrayResult::failed) return fail("the icon was refused");

  std::string tooltip;
  if (!s.home) {
    tooltip = "Halvane: no saved places yet";
  } else {
    // A home labelled Home with 54° and a clear sky gives "Home · 54°", then the sky on its own
    // line, then the alert line. Missing values are left out with their separator.
    tooltip = *s.home + (s.temperature ? " \u00b7 " + *s.temperature : "");
    if (s.sky) tooltip += "\n" + *s.sky;
  }
  tooltip += "\n" + (d.alerts.empty() ? std::string("No active alerts for your places") : trayAlertCountLine(d.alerts));
  if (tray_.setTooltip(tooltip) == TrayResult::failed) return fail("the tooltip was refused");
  if (tray_.setTitle(s.temperature.value_or("")) == TrayResult::failed) return fail("the title was refused");
  if (tray_.setMenu(menu(s, d.reading, d.alerts)) != TrayResult::ok) return fail("the menu was refused");
}

std::vector<TrayMenuItem> HvTray::menu(const Snapshot& s, const std::optional<HvConditions>& reading,
                                       const std::vector<ScopedAlert>& alerts) {
  std::vector<TrayMenuItem> items;
  auto disabled = [&](std::string label) { items.push_back({std::move(label), {}, false, false, {}}); };
  auto action = [&](std::string label, std::function<void()> fn, std::string tip = {}) {
    items.push_back({std::move(label), std::move(tip), true, false, std::move(fn)});
  };
  if (!s.home) {
    disabled("No saved places yet");
  } else {
    disabled(*s.home + (s.temperature ? "  " + *s.temperature : ""));
    const auto wind = reading ? reading->windLine() : std::nullopt;
    // Sky and wind share one entry, and either can stand alone. With neither, the entry is left
    // out instead of being blank.
    if (reading && (reading->sky || wind)) {
      std::string line = reading->sky.value_or("");
      if (wind) line += (line.empty() ? "" : " \u00b7 ") + *wind;
      disabled(line);
    }
  }
  items.push_back(TrayMenuItem::separatorItem());
  for (std::size_t i = 0; i < alerts.size() && i < kMenuAlerts; ++i) {
    const auto& a = alerts[i];
    // Showing the window redraws the menu, which may free this closure while it runs: work on copies.
    action(menuEntry(a),
           [this, a] {
             auto* self = this;
             const ScopedAlert chosen = a;
             self->actions_.openAlert(chosen);
           },
           a.alert.headline.value_or(""));
  }
  // With a limit of 5 and 8 alerts, five entries are followed by "and 3 more".
  if (alerts.size() > kMenuAlerts) disabled("and " + std::to_string(alerts.size() - kMenuAlerts) + " more");
  if (alerts.empty()) disabled("No active alerts");
  items.push_back(TrayMenuItem::separatorItem());
  if (s.windowVisible) {
    action("Hide window", [this] { actions_.hide(); });
  } else {
    action("Open Halvane", [this] { actions_.show(); });
  }
  action("Refresh now", [this] { actions_.refresh(); });
  if (s.update && updates_.offered) {
    action("Update available: " + *s.update, [this] {
      // Read again when chosen: the offer may have changed since the menu was drawn.
      const auto offer = updates_.offered ? updates_.offered() : std::nullopt;
      if (offer && updates_.openPage) updates_.openPage(offer->page);
    });
  }
  items.push_back(TrayMenuItem::separatorItem());
  action("Quit Halvane", [this] { actions_.quit(); });
  return items;
}

// Cancels the writes and drops the subscriptions first, so that no change starts a new draw during
// the teardown. The tray itself is touched only if start ran. The icon files go last, once the
// tray has stopped using them.
void HvTray::dispose() {
  if (disposed_) return;
  disposed_ = true;
  writes_.cancel();
  conditionsSub_.reset(), updatesSub_.reset(), alertsSub_.reset(), placesSub_.reset();
  if (started_) {
    tray_.setEventHandler({});
    tray_.setMenu({});  // its entries call back into this tray
    tray_.remove();
  }
  icons_.remove();
}

}  // namespace hv
