/*
 * Builds the widgets of the photo step from the wizard's current state. content() first splits on
 * hail or any other type, then on whether there is a photo: without one it offers the two big
 * options, with one it shows the preview and the buttons to replace or remove it. Nothing about
 * the photo is stored in the step itself; the button handlers start a detached task or write to
 * the wizard, and the next build reads the result from there.
 */
#include "app/screens/spotter/report/photo_step.h"

#include <gtkmm/grid.h>
#include <gtkmm/overlay.h>


#include "app/models/icon_glyphs.h"
#include "app/models/spotter/event_type.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/screens/spotter/report/photo/report_actions.h"
#include "app/screens/spotter/report/photo/report_photo.h"
#include "app/screens/spotter/report/texts/photo_texts.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

constexpr unsigned kCameraGlyph = glyph::camera, kRulerGlyph = glyph::ruler, kCoinGlyph = glyph::coin, kAgreesGlyph = glyph::checkCircle,
                   kNeutralGlyph = glyph::info;

std::string key(const std::string& rest) { return "wizard-photo-" + rest; }

// The widget is managed, so the container it is packed into owns it; each caller has to pack it.
tk::Text* help(const std::string& text, const std::string& k) {
  auto* t = Gtk::make_managed<tk::Text>(text, hvReportHelp(), tk::TextOptions{.wrap = true});
  tk::setKey(*t, k);
  return t;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  // Only A to Z change, whatever the locale, so the bytes of UTF-8 letters beyond ASCII pass
  // through whole.
  for (auto& c : out) c = g_ascii_tolower(c);
  return out;
}

// The heading lines of the storm photo in a card, the mark in the lines' colour.
Gtk::Widget* headingCard(const HvReportWizard& w) {
  const auto lines = hvHeadingLines(w);
  // Any mark other than agrees or differs gets the neutral glyph. The colour below is chosen by
  // the same three cases, so a new mark needs a branch in both.
  const unsigned glyph = lines.mark == HvHeadingMark::agrees    ? kAgreesGlyph
                         : lines.mark == HvHeadingMark::differs ? kReportAttentionGlyph
                                                                : kNeutralGlyph;
  const Color colour = lines.mark == HvHeadingMark::agrees    ? HvColors::palette().ok
                       : lines.mark == HvHeadingMark::differs ? reportWarningAmber()
                                                              : HvColors::neutral400();
  auto* row = tk::row(12);
  auto* mark = Gtk::make_managed<tk::IconGlyph>(glyph, 22, colour);
  mark->set_valign(Gtk::ALIGN_START);
  row->pack_start(*mark, false, false);
  auto* texts = tk::column(4);
  texts->pack_start(*Gtk::make_managed<tk::Text>(lines.title, HvText::body().withWeight(600), tk::TextOptions{.wrap = true}),
                    false, false);
  texts->pack_start(*help(lines.text, key("heading-text")), false, false);
  row->pack_start(*texts, true, true);
  auto* card = Gtk::make_managed<ReportCard>(row);
  // Title and text are joined into one label, so the card is announced as a whole: "title. text".
  tk::setSemantics(*card, {.key = key("heading"), .label = lines.title + ". " + lines.text});
  return card;
}

// Two equal outline buttons side by side, 8 apart.
Gtk::Widget* buttonPair(Gtk::Widget* left, Gtk::Widget* right) {
  auto* pair = tk::row(8);
  // Without this the pair would share only the spare width equally, and the button with the longer
  // label would come out wider.
  pair->set_homogeneous(true);
  pair->pack_start(*left, true, true);
  pair->pack_start(*right, true, true);
  return pair;
}

}  // namespace

PhotoStep::PhotoStep(HvReportWizard& wizard, tk::Insets insets, bool wide)
    : Glib::ObjectBase("HvPhotoStep"), PhotoStepFrame(wizard, insets, wide) {}

// `warn` marks only the file option, as the camera cannot be pressed anyway. The result is a
// column when narrow and a grid when wide, with both options at the same least height.
Gtk::Widget* PhotoStep::options(bool warn) {
  auto& w = wizard();
  // The handlers run long after this call has returned, so they take the wizard's address by
  // value. The wizard has to outlive the buttons.
  HvReportWizard* wz = &w;
  const double height = wide() ? 120 : 96;
  auto* file = Gtk::make_managed<ReportBigOption>(ReportBigOptionArgs{
      .glyph = kReportPhotoGlyph,
      .title = w.relay() ? "Choose the photo the spotter sent" : "Choose a photo file",
      .help = "No heading check: it was not taken in the app",
      .onPressed = [this, wz] { chooseReportPhoto(*this, *wz).detach("report photo: choose"); },
      .minHeight = height,
      .warn = warn,
      .key = key("file")});
  // There is no camera here; the option says so and cannot be pressed.
  auto* camera = Gtk::make_managed<ReportBigOption>(ReportBigOptionArgs{
      .glyph = kCameraGlyph,
      .title = "Use this computer's camera",
      .help = "Not available in the desktop app, and a desk camera has no compass for the heading check. "
              "Choose a file instead.",
      .minHeight = height,
      .key = key("camera")});
  if (!wide()) {
    auto* col = tk::column(8);
    col->pack_start(*file, false, false);
    col->pack_start(*camera, false, false);
    return col;
  }
  // Three parts to two of the width left after the 10 px gap: the gap is shared in that ratio.
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  // Five equal columns, three for the file and two for the camera; without this the columns would
  // follow their contents.
  grid->set_column_homogeneous(true);
  // The 10 px gap is split 6 to 4. In a width of 510 each column is 102: the file gets 306 - 6 =
  // 300 and the camera 204 - 4 = 200, which is exactly 3 to 2 of the remaining 500. Changing one
  // margin alone breaks the ratio.
  file->set_margin_end(6);
  camera->set_margin_start(4);
  file->set_hexpand(true);
  camera->set_hexpand(true);
  grid->attach(*file, 0, 0, 3, 1);
  grid->attach(*camera, 3, 0, 2, 1);
  return grid;
}

// `photo` must not be null, as it is read at once; content() checks it before calling. The result
// is the bare preview, or an overlay around it when there is a badge to show.
Gtk::Widget* PhotoStep::shownPhoto(const HvWizardPhoto& photo, bool badge) {
  // A file that cannot be shown leaves the photo glyph on the well.
  auto* preview = Gtk::make_managed<ReportPhoto>(
      photo->path, reportPhotoDirOf(*this), 240, 12,
      ReportPhotoLook{
          .ground = HvColors::well(), .glyph = kReportPhotoGlyph, .glyphSize = 24, .mark = HvColors::neutral500()});
  tk::setKey(*preview, key("preview"));
  // Without a measured badge there is no text, and the preview is returned without an overlay.
  const auto text = badge ? hvMeasuredBadge(wizard()) : std::nullopt;
  if (!text) return preview;
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  // The preview is the overlay's main child and sets its size; the pill added later floats above
  // it and does not change the layout.
  overlay->add(*preview);
  auto* label = Gtk::make_managed<tk::Text>(*text, HvText::note().withColor(HvColors::text()).withWeight(600),
                                            tk::TextOptions{.ellipsize = true, .shrink = true});
  auto* pill = Gtk::make_managed<tk::Surface>(label);
  pill->setLook({.fill = HvColors::neutral900().withOpacity(0.85), .corners = tk::Corners::all(8)}, false);
  pill->setPadding(tk::Insets::symmetric(10, 6));
  pill->set_halign(Gtk::ALIGN_START);
  pill->set_valign(Gtk::ALIGN_END);
  pill->set_margin_start(10);
  pill->set_margin_bottom(10);
  // The pill sits at the bottom left at its own width. The end margin stops a long text 10 px
  // short of the right edge, where it is ellipsized.
  pill->set_margin_end(10);
  tk::setSemantics(*pill, {.key = key("badge"), .label = *text});
  overlay->add_overlay(*pill);
  return overlay;
}

Gtk::Widget* PhotoStep::content() {
  auto& w = wizard();
  HvReportWizard* wz = &w;
  const bool hail = w.type() == HvEventType::hail;
  auto* col = tk::column(0);
  // The column has no spacing of its own: each child brings its gap as a top margin, so the gaps
  // can differ from row to row.
  auto add = [col](Gtk::Widget* child, int top) {
    child->set_margin_top(top);
    col->pack_start(*child, false, false);
  };
  auto outline = [](const std::string& label, ReportAction act, const std::string& k,
                    std::optional<unsigned> glyph = std::nullopt) {
    return Gtk::make_managed<ReportOutlineButton>(
        ReportOutlineButtonArgs{.label = label, .onPressed = std::move(act), .glyph = glyph, .minHeight = 48, .key = k});
  };
  if (hail) {
    add(Gtk::make_managed<ReportHeadline>("Photo of the stone"), 0);
    add(help("The largest one, beside a coin or a ruler. Hail is the one report that cannot go without a photo.",
             key("help")),
        6);
    if (!w.photo()) {
      // The option takes its warning look from the wizard's attempted flag for this step. Other
      // event types pass false, since their photo is optional.
      add(options(w.attempted(HvReportStep::photo)), 18);
    } else {
      add(shownPhoto(w.photo(), true), 18);
      add(buttonPair(outline("Choose another",
                             [this, wz] { openReportCamera(*this, *wz, false).detach("report photo: another"); },
                             key("another")),
                     outline("Remove", [wz] { wz->setPhoto(nullptr); }, key("remove"))),
          12);
    }
    // This stands outside the branch above, so the measure button depends on the kind alone and
    // not on whether a photo is shown.
    if (const auto kind = hvReportMeasureKind(w)) {
      const bool ruler = *kind == HvHailMeasureKind::ruler;
      add(outline(hvMeasureLabel(*kind, w.measured()),
                  [this, wz] { measureReportPhoto(*this, *wz).detach("report photo: measure"); }, key("measure"),
                  ruler ? kRulerGlyph : kCoinGlyph),
          12);
      // The ruler advice goes away once there is a measurement.
      if (ruler && !w.measured())
        add(help("Only if there is a ruler beside the stone. A relay cannot be measured against a coin, so without a "
                 "ruler give the size as the spotter said it.",
                 key("ruler-help")),
            8);
    }
    // GTK 3 widgets start hidden, so each branch has to show its whole tree before returning it.
    col->show_all();
    return col;
  }
  // The type may not be chosen yet; the sentence then reads "Optional for this report."
  const std::string what = w.type() ? lowerAscii(eventLabel(*w.type())) : "this report";
  add(Gtk::make_managed<ReportHeadline>("Add a photo?"), 0);
  add(help("Optional for " + what + ". Only if it was safe to take.", key("help")), 6);
  // The step's own photo wins, and the storm photo is shown only when there is none.
  const HvWizardPhoto shown = w.photo() ? w.photo() : w.stormPhoto();
  if (!shown) {
    add(options(false), 18);
  } else {
    add(shownPhoto(shown, false), 18);
    // The heading card belongs to the storm photo, so it appears only when that is the one shown.
    // A photo of the step's own gets the "no heading check" note unless it was captured live, in
    // which case it gets neither.
    if (w.stormPhoto() && !w.photo()) add(headingCard(w), 12);
    else if (!shown->liveCapture)
      add(help("Sent by the spotter. No heading check: it was not taken in the app.", key("sent-help")), 10);
    // Copied out as a plain bool, so the handler goes by the photo this button was built for: a
    // live one is replaced through the camera, a sent one by attaching another.
    const bool live = shown->liveCapture;
    add(buttonPair(outline("Choose another",
                           [this, wz, live] {
                             if (live) openReportCamera(*this, *wz, true).detach("report photo: another");
                             else attachSentPhoto(*this, *wz).detach("report photo: another");
                           },
                           key("another")),
                   outline("Remove",
                           [wz] {
                             // Both calls are needed: with only the step's own photo cleared, the
                             // next build would fall back to the storm photo and Remove would seem
                             // to bring up another picture.
                             wz->setPhoto(nullptr);
                             wz->setStormPhoto();
                           },
                           key("remove"))),
        12);
  }
  col->show_all();
  return col;
}

}  // namespace hv
