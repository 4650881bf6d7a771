/*
 * Builds the small controls of the report wizard out of surfaces, rows and texts, and lays out
 * equal cells in a container of its own. Chips, outline buttons and big options take their colours
 * from the arguments in the constructor and have no way to change them, so a new state means a new
 * control. The text field frame differs: it listens to its field and restyles itself through one
 * method. The grid uses one exact cell width both for measuring and for placing, and rounds it
 * differently in each.
 */
#include "app/screens/spotter/report/controls/report_controls.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/overlay.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <cmath>

#include "toolkit/kit/dispose.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/style_sheet.h"

namespace hv {

namespace {

tk::TextStyle plex(double size, int weight, Color color, double spacing = 0) {
  tk::TextStyle s;
  s.families = kPlexSans;
  s.size = size;
  s.weight = weight;
  s.lineHeight = 1.25;
  s.letterSpacing = spacing;
  s.color = color;
  return s;
}

tk::Semantics buttonSemantics(const std::string& label, const std::string& key, bool enabled) {
  return {.key = key, .label = label, .role = tk::Role::button, .enabled = enabled};
}

}  // namespace

// The palette is asked on each call, so a control built after a change of palette gets the new
// shade, while a colour already stored in a look stays as it was.
Color reportDangerRed() { return HvColors::palette().isDark() ? Color(0xFFF04A46) : Color(0xFFD32A2D); }
Color reportWarningAmber() { return HvColors::palette().isDark() ? Color(0xFFE79C3C) : Color(0xFF975D00); }

TextStyle hvReportHelp() { return HvText::note().withSize(14).withLineHeight(1.45).withColor(HvColors::neutral400()); }

TextStyle hvReportHeadline() {
  TextStyle s;
  s.families = {kNewsreader.front(), "serif"};
  s.size = 24;
  s.weight = 500;
  s.lineHeight = 1.15;
  s.color = HvColors::text();
  return s;
}

void paintReportDashedBorder(cairo_t* cr, double w, double h, Color color, double radius) {
  // The outline is half a pixel in from each side, so a box of 1 px or less would leave it no
  // width or height.
  if (w <= 1 || h <= 1) return;
  // Dashes, line width and colour belong to the cairo state, and the restore at the end keeps them
  // out of what the caller draws next.
  cairo_save(cr);
  // A path left over from earlier drawing would otherwise be stroked together with this one.
  cairo_new_path(cr);
  // A 1 px line is centred on its path, so the half pixel makes the straight sides cover whole
  // pixels: for w = 100 the path runs from 0.5 to 99.5 and the stroke fills 0 to 100.
  tk::roundedRect(cr, 0.5, 0.5, w - 1, h - 1, tk::Corners::all(radius));
  const double dashes[] = {5, 4};
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_width(cr, 1);
  tk::setColor(cr, color);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// ---------------------------------------------------------------------------------------------

ReportCard::ReportCard(Gtk::Widget* child, tk::Insets padding, std::optional<Color> border)
    : Glib::ObjectBase("HvReportCard"), tk::Surface(child) {
  setLook({.fill = HvColors::surface(),
           .border = border.value_or(HvColors::neutral800()),
           .borderWidth = 1,
           .corners = tk::Corners::all(10)},
          false);
  setPadding(padding);
  set_hexpand(true);
}

ReportChip::ReportChip(const ReportChipArgs& a) : Glib::ObjectBase("HvReportChip") {
  const bool enabled = bool(a.onPressed);
  // A missing action outranks the chosen state, so a chosen chip that cannot be tapped still has
  // the muted label. The note further down does not look at the action and follows the chosen
  // state alone.
  const Color ink = !enabled ? HvColors::neutral500() : a.chosen ? HvColors::accent200() : HvColors::text();
  auto* line = tk::row(6);
  line->set_halign(Gtk::ALIGN_CENTER);
  if (a.checkMark && a.chosen) {
    auto* done = Gtk::make_managed<tk::IconGlyph>(kReportDoneGlyph, 13, HvColors::accent300());
    done->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*done, false, false);
  }
  line->pack_start(*Gtk::make_managed<tk::Text>(a.label, plex(14, 500, ink),
                                                tk::TextOptions{.ellipsize = true, .shrink = true,
                                                                .align = PANGO_ALIGN_CENTER}),
                   false, true);
  auto* content = tk::column(3);
  content->set_valign(Gtk::ALIGN_CENTER);
  content->pack_start(*line, false, false);
  if (a.note) {
    auto* note = Gtk::make_managed<tk::Text>(
        *a.note, plex(14, 400, a.chosen ? HvColors::accent300() : HvColors::neutral400()),
        tk::TextOptions{.ellipsize = true, .shrink = true, .align = PANGO_ALIGN_CENTER});
    note->set_halign(Gtk::ALIGN_CENTER);
    content->pack_start(*note, false, false);
  }
  add(*content);
  // GTK 3 widgets start hidden, so the column and what it holds have to be shown explicitly.
  content->show_all();
  const Color fill = !enabled ? tk::kTransparent : a.chosen ? HvColors::accentChip() : HvColors::surface();
  // The border puts the error first and ignores the action: a chip that is both wrong and chosen
  // is red, and an inactive chosen chip keeps the accent border around a transparent fill.
  const Color border = a.error ? reportDangerRed() : a.chosen ? HvColors::accent500() : HvColors::neutral800();
  setLook({.fill = fill, .border = border, .borderWidth = 1, .corners = tk::Corners::all(10)}, false);
  setPadding(tk::Insets::symmetric(10, 8));
  // Rounded up, so that a fractional height is not undercut: 51.2 becomes 52.
  setMinSize(48, int(std::ceil(a.minHeight)));
  setOnTap(a.onPressed);
  tk::Semantics s = buttonSemantics(a.label, a.key, enabled);
  s.selected = a.chosen;
  tk::setSemantics(*this, s);
}

// ---------------------------------------------------------------------------------------------

ReportGrid::ReportGrid(int columns, const std::vector<Gtk::Widget*>& children, int spacing)
    : Glib::ObjectBase("HvReportGrid"), columns_(std::max(1, columns)), spacing_(std::max(0, spacing)) {
  // Without a window of its own the grid places its children in the coordinates of the parent's
  // window, which is why on_size_allocate() starts from the x and y of its allocation and not from
  // 0.
  set_has_window(false);
  for (auto* c : children) {
    children_.push_back(c);
    // Parenting takes over the floating reference of a managed child, and unparent() in
    // on_remove() gives it back. The list and the parent links have to change together.
    c->set_parent(*this);
  }
}

// remove() leads to on_remove(), which takes the child out of children_, so each pass shortens the
// list and the loop ends. The widget is handed to disposeLater() only once it has no parent.
ReportGrid::~ReportGrid() {
  while (!children_.empty()) {
    Gtk::Widget* c = children_.front();
    remove(*c);
    tk::disposeLater(c);
  }
}

GType ReportGrid::child_type_vfunc() const { return Gtk::Widget::get_type(); }

void ReportGrid::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  // The callback may remove the child it is given, as happens when GTK destroys a container, and
  // that would change children_ under the loop. Iterating over a copy keeps the walk valid.
  const auto copy = children_;
  for (auto* c : copy) callback(c->gobj(), data);
}

void ReportGrid::on_remove(Gtk::Widget* w) {
  auto it = std::find(children_.begin(), children_.end(), w);
  if (it == children_.end()) return;
  // The entry goes first, since unparent() may drop the last reference and the list would then
  // hold a dangling pointer. A widget that is not in the list was turned away above.
  children_.erase(it);
  w->unparent();
  queue_resize();
}

// GTK then settles the width first and asks for the height at that width, as the cells' heights
// depend on how wide they come out.
Gtk::SizeRequestMode ReportGrid::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

// The widest visible child sets the width of all columns, even when there are fewer children than
// columns. With minimums of 40 and 60, three columns and a spacing of 8, the minimum is 60 x 3 + 8
// x 2 = 196.
void ReportGrid::get_preferred_width_vfunc(int& min, int& nat) const {
  int cm = 0, cn = 0;
  for (auto* c : children_) {
    if (!c->get_visible()) continue;
    int m = 0, n = 0;
    c->get_preferred_width(m, n);
    cm = std::max(cm, m);
    cn = std::max(cn, n);
  }
  min = cm * columns_ + spacing_ * (columns_ - 1);
  nat = cn * columns_ + spacing_ * (columns_ - 1);
}

void ReportGrid::get_preferred_width_for_height_vfunc(int, int& min, int& nat) const {
  get_preferred_width_vfunc(min, nat);
}

// The exact share, not rounded: 300 px in 4 columns with a spacing of 6 gives (300 - 18) / 4 =
// 70.5. A width smaller than the gaps alone gives 0 and not a negative size. The division holds
// because the constructor raises columns_ to at least 1.
double ReportGrid::cellWidth(int width) const {
  return std::max(0.0, double(width - (columns_ - 1) * spacing_) / columns_);
}

int ReportGrid::heightFor(int width, bool natural) const {
  // Rounded down, so that no cell is measured wider than on_size_allocate() makes it. Cells of
  // 70.5 px come out 70 or 71 px wide, and a wrapped text measured at 71 could need one more line
  // at 70.
  const int cw = int(std::floor(cellWidth(width)));
  int total = 0, rowH = 0, inRow = 0, rows = 0;
  for (auto* c : children_) {
    if (!c->get_visible()) continue;
    int m = 0, n = 0;
    c->get_preferred_height_for_width(cw, m, n);
    rowH = std::max(rowH, natural ? n : m);
    if (++inRow == columns_) {
      total += rowH;
      ++rows;
      rowH = inRow = 0;
    }
  }
  // A last row that is not full never reaches the column count above, so its height is added here.
  // Five cells in two columns make two full rows and this third one, with two gaps between them.
  if (inRow) total += rowH, ++rows;
  return total + std::max(0, rows - 1) * spacing_;
}

void ReportGrid::get_preferred_height_vfunc(int& min, int& nat) const {
  int wm = 0, wn = 0;
  get_preferred_width_vfunc(wm, wn);
  min = heightFor(wm, false);
  nat = heightFor(wn, true);
}

void ReportGrid::get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const {
  min = heightFor(width, false);
  nat = heightFor(width, true);
}

void ReportGrid::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  const double cw = cellWidth(a.get_width());
  // Cells start on whole pixels; each is the exact share, rounded where it starts and ends.
  std::vector<Gtk::Widget*> shown;
  // Hidden children are left out before the rows are formed, so they leave no hole, in step with
  // heightFor(), which skips them too.
  for (auto* c : children_)
    if (c->get_visible()) shown.push_back(c);
  int y = a.get_y();
  for (size_t first = 0; first < shown.size(); first += columns_) {
    const size_t last = std::min(shown.size(), first + columns_);
    int rowH = 0;
    std::vector<int> heights;
    for (size_t i = first; i < last; ++i) {
      const int col = int(i - first);
      // Both edges are rounded from the exact position, so the errors do not add up. Cells of 70.5
      // px with gaps of 6 span 0 to 71, 77 to 147, 153 to 224 and 230 to 300, ending exactly at
      // the 300 px given.
      const int x0 = int(std::lround(col * (cw + spacing_)));
      const int x1 = int(std::lround(col * (cw + spacing_) + cw));
      int m = 0, n = 0;
      shown[i]->get_preferred_height_for_width(x1 - x0, m, n);
      heights.push_back(n);
      rowH = std::max(rowH, n);
    }
    for (size_t i = first; i < last; ++i) {
      const int col = int(i - first);
      const int x0 = int(std::lround(col * (cw + spacing_)));
      const int x1 = int(std::lround(col * (cw + spacing_) + cw));
      // The child gets its own natural height from the first pass and not the height of the row,
      // so a shorter one stands at the top. The row height only moves y on to the next row.
      Gtk::Allocation ca(a.get_x() + x0, y, x1 - x0, heights[i - first]);
      shown[i]->size_allocate(ca);
    }
    y += rowH + spacing_;
  }
}

// ---------------------------------------------------------------------------------------------

ReportLabel::ReportLabel(const std::string& text, const std::string& trailing)
    : Glib::ObjectBase("HvReportLabel"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  tk::TextStyle style = HvText::sectionLabel().withColor(HvColors::neutral400());
  style.families = kPlexSans;
  style.letterSpacing = 1.1;
  // A long caption in a narrow column (the wide shell's panel) goes on in a second line.
  pack_start(*Gtk::make_managed<tk::Text>(Glib::ustring(text).uppercase(), style, tk::TextOptions{.wrap = true}),
             true, true);
  if (!trailing.empty()) pack_end(*Gtk::make_managed<tk::Text>(trailing, style), false, false);
  show_all();
}

ReportLinkButton::ReportLinkButton(const std::string& label, ReportAction onPressed, const std::string& key)
    : Glib::ObjectBase("HvReportLinkButton") {
  // Read before the action is moved away below, since the moved-from function can no longer tell
  // whether there was one.
  const bool enabled = bool(onPressed);
  auto* text = Gtk::make_managed<tk::Text>(
      label, HvText::control().withSize(14).withColor(enabled ? HvColors::accent400() : HvColors::neutral500()));
  text->set_halign(Gtk::ALIGN_CENTER);
  text->set_valign(Gtk::ALIGN_CENTER);
  add(*text);
  text->show();
  setPadding(tk::Insets::symmetric(8, 0));
  setMinSize(48, 48);
  setOnTap(std::move(onPressed));
  tk::setSemantics(*this, buttonSemantics(label, key, enabled));
}

ReportHeadline::ReportHeadline(const std::string& text, ReportLinkButton* trailing)
    : Glib::ObjectBase("HvReportHeadline"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  auto* title = Gtk::make_managed<tk::Text>(text, hvReportHeadline(), tk::TextOptions{.wrap = true});
  title->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*title, {.label = text, .role = tk::Role::heading});
  pack_start(*title, true, true);
  // Without a button the title has the whole row to wrap in.
  if (trailing) {
    trailing->set_valign(Gtk::ALIGN_CENTER);
    pack_end(*trailing, false, false);
  }
  show_all();
}

ReportOutlineButton::ReportOutlineButton(const ReportOutlineButtonArgs& a)
    : Glib::ObjectBase("HvReportOutlineButton") {
  // Without a colour of its own the button uses three different shades for text, glyph and
  // outline. The hover tint follows the text colour in both cases.
  const Color ink = a.color.value_or(HvColors::neutral200());
  const Color glyphInk = a.color.value_or(HvColors::neutral300());
  const Color outline = a.color.value_or(HvColors::border());
  auto* line = tk::row(8);
  line->set_halign(Gtk::ALIGN_CENTER);
  line->set_valign(Gtk::ALIGN_CENTER);
  if (a.glyph) {
    auto* g = Gtk::make_managed<tk::IconGlyph>(*a.glyph, 16, glyphInk);
    g->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*g, false, false);
  }
  line->pack_start(*Gtk::make_managed<tk::Text>(a.label, HvText::control().withColor(ink),
                                                tk::TextOptions{.ellipsize = true, .shrink = true}),
                   false, true);
  add(*line);
  line->show_all();
  setLook({.border = outline, .borderWidth = 1, .corners = tk::Corners::all(10),
           .hoverTint = ink.withOpacity(0.06)},
          false);
  setPadding(tk::Insets::symmetric(16, 0));
  setMinSize(48, int(std::ceil(a.minHeight)));
  // The colours above do not depend on the action, so the inactive state is left to this dimming,
  // whereas a chip picks muted colours itself.
  setDimWhenDisabled(true);
  setOnTap(a.onPressed);
  tk::setSemantics(*this, buttonSemantics(a.label, a.key, bool(a.onPressed)));
}

ReportBigOption::ReportBigOption(const ReportBigOptionArgs& a) : Glib::ObjectBase("HvReportBigOption") {
  const bool enabled = bool(a.onPressed);
  auto* line = tk::row(14);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(a.glyph, 24, enabled ? HvColors::accent300() : HvColors::neutral500());
  glyph->set_valign(Gtk::ALIGN_CENTER);
  line->pack_start(*glyph, false, false);
  auto* texts = tk::column(2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*Gtk::make_managed<tk::Text>(
                        a.title, plex(16, 500, enabled ? HvColors::text() : HvColors::neutral400()),
                        tk::TextOptions{.wrap = true}),
                    false, false);
  if (!a.help.empty())
    texts->pack_start(*Gtk::make_managed<tk::Text>(a.help, hvReportHelp(), tk::TextOptions{.wrap = true}), false,
                      false);
  line->pack_start(*texts, true, true);
  add(*line);
  line->show_all();
  // The look brings only the corners; the outline is painted over it with the same radius of 12,
  // so both follow one curve. The colour is captured by value because the painter runs after the
  // constructor has returned.
  setLook({.corners = tk::Corners::all(12)}, false);
  const Color outline = a.warn ? reportDangerRed() : HvColors::neutral700();
  setPaintOver([outline](cairo_t* cr, double w, double h) { paintReportDashedBorder(cr, w, h, outline, 12); });
  setPadding(tk::Insets::symmetric(16, 12));
  setMinSize(48, int(std::ceil(a.minHeight)));
  setOnTap(a.onPressed);
  tk::setSemantics(*this, buttonSemantics(a.title, a.key, enabled));
}

// ---------------------------------------------------------------------------------------------

namespace {
// Shared by the constructor and setHint(), so that a changed hint keeps its style.
TextStyle inputHint() { return HvText::note().withSize(15).withColor(HvColors::neutral600()); }
}  // namespace

ReportInput::ReportInput(Gtk::Widget& field, std::string hint, Gtk::Widget* prefix, Gtk::Widget* holder)
    : Glib::ObjectBase("HvReportInput"), field_(&field), hint_(std::move(hint)) {
  auto* line = tk::row(8);
  if (prefix) {
    prefix->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*prefix, false, false);
  }
  // Asked of the field and not of the holder, since a scroller around a text view is not a text
  // view itself.
  const bool multiLine = dynamic_cast<Gtk::TextView*>(&field) != nullptr;
  Gtk::Widget& shown = holder ? *holder : field;
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  shown.set_hexpand(true);
  shown.set_valign(multiLine ? Gtk::ALIGN_FILL : Gtk::ALIGN_CENTER);
  overlay->add(shown);
  hintText_ = Gtk::make_managed<tk::Text>(hint_, inputHint(), tk::TextOptions{.ellipsize = true, .shrink = true});
  hintText_->set_halign(Gtk::ALIGN_START);
  // A text of several lines starts at the top; the hint stands on its first line.
  hintText_->set_valign(multiLine ? Gtk::ALIGN_START : Gtk::ALIGN_CENTER);
  // Shown only while the field is empty, whatever shows the widgets around it.
  hintText_->set_no_show_all(true);
  // The hint says nothing more than the field's own name to a screen reader.
  overlay->add_overlay(*hintText_);
  // A click on the hint goes on to the field beneath it, so the hint does not block the place
  // where the user wants to type.
  overlay->set_overlay_pass_through(*hintText_, true);
  line->pack_start(*overlay, true, true);
  add(*line);
  line->show_all();

  // The field draws nothing of its own: the frame is the look.
  tk::addStyleSheet(field,
                    "entry, textview, textview text { background: none; background-color: transparent; border: none;"
                    " box-shadow: none; outline: none; padding: 0; min-height: 0; font-family: \"IBM Plex Sans\";"
                    " font-size: " + tk::cssFontSize(15) + "; color: " +
                        tk::cssColor(HvColors::text()) + "; caret-color: " + tk::cssColor(HvColors::accent()) + "; }",
                    "report input", GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  if (auto* entry = dynamic_cast<Gtk::Entry*>(&field)) {
    entry->set_has_frame(false);
    // A name the field already has is kept, and the hint stands in only for an empty one. A later
    // setHint() does not change this name.
    if (field.get_accessible() && field.get_accessible()->get_name().empty()) field.get_accessible()->set_name(hint_);
    connections_.push_back(entry->signal_changed().connect([this] { restyle(); }));
  } else if (auto* view = dynamic_cast<Gtk::TextView*>(&field)) {
    if (field.get_accessible() && field.get_accessible()->get_name().empty()) field.get_accessible()->set_name(hint_);
    // Changes of the text are signalled by the buffer and not by the view. The connection is to
    // the buffer the view has now, so that buffer has to be set before the field is framed.
    connections_.push_back(view->get_buffer()->signal_changed().connect([this] { restyle(); }));
  }
  // Both focus handlers return false so that the event goes on to the field, which needs it for
  // its cursor.
  connections_.push_back(field.signal_focus_in_event().connect(
      [this](GdkEventFocus*) {
        restyle();
        return false;
      },
      false));
  connections_.push_back(field.signal_focus_out_event().connect(
      [this](GdkEventFocus*) {
        restyle();
        return false;
      },
      false));
  setPadding(tk::Insets::symmetric(14, 12));
  setMinSize(48, 40);
  set_hexpand(true);
  restyle();
}

// The handlers capture this, and the field may live on after its frame, so they are cut off here.
ReportInput::~ReportInput() {
  for (auto& c : connections_) c.disconnect();
}

// A widget that is neither an entry nor a text view counts as empty, so its hint stays visible.
bool ReportInput::empty() const {
  if (auto* entry = dynamic_cast<Gtk::Entry*>(field_)) return entry->get_text_length() == 0;
  if (auto* view = dynamic_cast<Gtk::TextView*>(field_)) return view->get_buffer()->size() == 0;
  return true;
}

bool ReportInput::hintShown() const { return hintText_->get_visible(); }

void ReportInput::setHint(const std::string& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  // The visibility is left alone, since a new hint does not change whether the field is empty.
  hintText_->set(hint_, inputHint());
}

// Reads text and focus afresh from the field each time, so the change and focus handlers can share
// it without telling it what happened. The constructor calls it last to give the frame its first
// look and the hint its first visibility.
void ReportInput::restyle() {
  hintText_->set_visible(empty());
  setLook({.fill = HvColors::well(),
           .border = field_->has_focus() ? HvColors::accent500() : HvColors::neutral700(),
           .borderWidth = 1,
           .corners = tk::Corners::all(10)},
          false);
}

ReportInput* hvReportInput(Gtk::Widget& field, const std::string& hint, Gtk::Widget* prefix, Gtk::Widget* holder) {
  return Gtk::make_managed<ReportInput>(field, hint, prefix, holder);
}

}  // namespace hv
