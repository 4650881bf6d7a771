/*
 * Builds the photo page's content as one column from the wizard's present state. It first gathers
 * the report's photos into a list of tiles, then adds the parts that apply: the hail reminder, the
 * add and measure buttons, the heading note and the explanations. The buttons change nothing here
 * themselves; they call the wizard or start the add and measure actions on it. Since the column is
 * made from scratch each time, no widget has to be brought up to date.
 */
#include "app/screens/spotter/report/refresh/refresh_photos_step.h"

#include <gtkmm/overlay.h>


#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/report/photo/report_actions.h"
#include "app/screens/spotter/report/photo/report_photo.h"
#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/screens/spotter/report/texts/photo_texts.h"
#include "app/theme/palette.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

constexpr unsigned kImageIcon = glyph::image, kRemoveIcon = glyph::close, kRulerIcon = glyph::ruler, kCoinIcon = glyph::coin,
                   kAgreesIcon = glyph::checkCircle, kPhotoWarningIcon = glyph::warning, kCompassIcon = glyph::compass;

std::string photoKey(const std::string& rest) { return "wizard-photo-" + rest; }

// What a tile needs, gathered before any widget is made, so main, storm and extra photos go
// through the same drawing code and differ only in texts, key and remove action. The photo must be
// set, as its path is read without a check.
struct Tile {
  HvWizardPhoto photo;
  std::string tag;
  std::string removeLabel;
  std::string key;
  std::function<void()> remove;
};

// 150 high with rounded corners: the picture, its tag at the lower left, remove at the upper right.
Gtk::Widget* photoTile(const RefreshPalette& p, const Tile& t, const std::filesystem::path& folder) {
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->add(*Gtk::make_managed<ReportPhoto>(
      t.photo->path, folder, 150, 20,
      ReportPhotoLook{.ground = p.card, .glyph = kImageIcon, .glyphSize = 40, .mark = HvColors::neutral400()}));
  // The tag may shrink and ends in an ellipsis, so a long one stays within the tile and its
  // margins of 8 instead of widening the grid's column.
  auto* tagText = Gtk::make_managed<tk::Text>(t.tag, refreshSans(12, 600, 1.2, p.onSurface),
                                              tk::TextOptions{.ellipsize = true, .shrink = true});
  auto* tag = Gtk::make_managed<tk::Surface>(tagText);
  tag->setLook({.fill = p.surface.withOpacity(0.9), .corners = tk::Corners::stadium()}, false);
  tag->setPadding(tk::Insets::symmetric(10, 4));
  tag->set_halign(Gtk::ALIGN_START);
  tag->set_valign(Gtk::ALIGN_END);
  tag->set_margin_start(8);
  tag->set_margin_end(8);
  tag->set_margin_bottom(8);
  tk::setKey(*tagText, t.key + "-tag");
  overlay->add_overlay(*tag);
  // Added after the tag, so it lies on top where the two overlap in a narrow tile.
  auto* remove = refreshIconButton(p, {.icon = kRemoveIcon, .tooltip = t.removeLabel, .onPressed = t.remove,
                                       .diameter = 44, .iconSize = 18, .filled = true, .key = t.key + "-remove"});
  remove->set_halign(Gtk::ALIGN_END);
  remove->set_valign(Gtk::ALIGN_START);
  remove->set_margin_top(4);
  remove->set_margin_end(4);
  overlay->add_overlay(*remove);
  tk::setSemantics(*overlay, {.key = t.key, .label = "Photo, " + t.tag});
  return overlay;
}

}  // namespace

RefreshPhotosStep::RefreshPhotosStep(HvReportWizard& wizard, tk::Insets insets, bool wide)
    : Glib::ObjectBase("HvRefreshPhotosStep"), PhotoStepFrame(wizard, insets, wide) {}

Gtk::Widget* RefreshPhotosStep::content() {
  const auto& p = RefreshTheme::of(*this);
  auto& w = wizard();
  // The callbacks run long after this method has returned, so they copy this pointer. The wizard
  // therefore has to outlive the widgets.
  HvReportWizard* wz = &w;
  const bool hail = w.type() == HvEventType::hail;
  auto* col = tk::column(0);
  // Puts a part at the end of the column with its own space above. The column's spacing is 0, so
  // these margins are the only gaps. The key is optional because the buttons already get theirs
  // from their arguments.
  auto add = [col](Gtk::Widget* child, int top, const std::string& k = {}) {
    child->set_margin_top(top);
    if (!k.empty()) tk::setKey(*child, k);
    col->pack_start(*child, false, false);
  };

  std::vector<Tile> tiles;
  if (w.photo())
    tiles.push_back({w.photo(), hvMainPhotoTag(w), hail ? "Remove the stone photo" : "Remove photo", photoKey("tile-main"),
                     [wz] { wz->setPhoto(nullptr); }});
  if (w.stormPhoto())
    tiles.push_back({w.stormPhoto(), hvStormPhotoTag(w), "Remove the storm photo", photoKey("tile-storm"),
                     [wz] { wz->setStormPhoto(); }});
  // Counts the extra photos shown, not the entries visited. If the first of three entries has no
  // photo, the other two get "tile-extra-0" and "tile-extra-1", so the keys have no gaps.
  int n = 0;
  for (const auto& e : w.extraPhotos()) {
    if (!e.photo) continue;
    // The remove action holds this copy and hands over the photo itself, not its position, so it
    // does not depend on the order of the list at the time of the tap.
    const HvWizardPhoto photo = e.photo;
    tiles.push_back({photo, hvExtraPhotoTag(*photo), "Remove photo", photoKey("tile-extra-" + std::to_string(n++)),
                     [wz, photo] { wz->removeExtraPhoto(photo); }});
  }
  // The space above the next part: 0 while nothing has been added, so the first part sits at the
  // top edge, 16 after the tiles and 14 after the other parts. With no tiles and room for a photo,
  // the add button gets 0 and the camera note 14.
  int top = 0;
  if (!tiles.empty()) {
    const auto folder = reportPhotoDirOf(*this);
    std::vector<Gtk::Widget*> cells;
    for (const auto& t : tiles) cells.push_back(photoTile(p, t, folder));
    // With three photos a wide page shows one full row, and a narrow one shows two rows, the
    // second filled up with an empty cell.
    add(Gtk::make_managed<RefreshGrid>(wide() ? 3 : 2, cells, 10), 0, photoKey("tiles"));
    top = 16;
  }
  // Shown only once the photo step has been attempted, so a fresh page does not open with an
  // error. It looks at the main photo alone: a storm photo or an extra one does not clear it.
  if (hail && !w.photo() && w.attempted(HvReportStep::photo)) {
    add(Gtk::make_managed<tk::Text>("Hail needs a photo of the largest stone, beside a coin or a ruler.",
                                    refreshSans(15, 700, 1.35, refreshAlertRed(p)), tk::TextOptions{.wrap = true}),
        top, photoKey("needed"));
    top = 14;
  }
  if (w.photoRoom()) {
    add(refreshButton(p, {.label = "Choose a photo file",
                          .onPressed = [this, wz] { addReportLibraryPhoto(*this, *wz).detach("report photo: add"); },
                          .variant = RefreshButtonVariant::outline,
                          .icon = kImageIcon,
                          .key = photoKey("add")}),
        top);
    top = 14;
  }
  // For reports other than hail the kind is empty, which skips the button and its help. For hail
  // the wizard's state decides whether there is something to measure, and by ruler or by coin.
  if (const auto kind = hail ? hvReportMeasureKind(w) : std::nullopt) {
    const bool ruler = *kind == HvHailMeasureKind::ruler;
    add(refreshButton(p, {.label = hvMeasureLabel(*kind, w.measured()),
                          .onPressed = [this, wz] { measureReportPhoto(*this, *wz).detach("report photo: measure"); },
                          .variant = RefreshButtonVariant::secondary,
                          .icon = ruler ? kRulerIcon : kCoinIcon,
                          .key = photoKey("measure")}),
        top);
    top = 14;
    // The help goes once a measurement exists. It sits 8 under its button, closer than the usual
    // 14, to read as belonging to it.
    if (ruler && !w.measured()) {
      add(refreshNote(p, "Only if there is a ruler beside the stone. A relay cannot be measured against a coin, so "
                         "without a ruler give the size as the spotter said it."),
          8, photoKey("ruler-help"));
    }
  }
  if (w.stormPhoto()) {
    // Three outcomes: no check to show gives the compass, a check that agrees gives the tick, and
    // one that disagrees gives the warning. The empty case must be tested first, as the check is
    // dereferenced after it.
    const auto check = w.headingCheck();
    const unsigned icon = !check ? kCompassIcon : check->agrees() ? kAgreesIcon : kPhotoWarningIcon;
    add(refreshIconNote(p, icon, hvHeadingNote(w), photoKey("heading")), top);
    top = 14;
  }
  add(refreshNote(p, "This device has no spotter camera, and a desk camera has no compass for the heading check. "
                     "Choose a file instead."),
      top, photoKey("camera-note"));
  std::vector<std::string> paragraphs = {
      "A photo taken here, now, backs up your report: the camera's own time and place are checked against what "
      "you reported. A photo can only help, never count against you.",
      "Every photo is screened before anyone else sees it. Up to 3 photos per report."};
  if (hail)
    paragraphs.push_back(
        "For hail the stone comes first. A photo aimed at the storm also checks your pin by its compass heading.");
  if (w.relay())
    paragraphs.push_back("A photo the spotter sent you goes marked as not taken in the app, with no heading check.");
  add(refreshInfoCard(p, "How photos help", paragraphs, photoKey("how")), 18);
  // Gtk 3 widgets start out hidden, so the new column and everything in it is shown before it is
  // handed over.
  col->show_all();
  return col;
}

}  // namespace hv
