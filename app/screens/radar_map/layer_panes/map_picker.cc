/*
 * Lists the things found under one map tap in a small card and lets the reader choose one.
 * MapPicker listens to the console and on each notification runs sync(), which drops the old card,
 * builds a new one from the console's picks and has place() move it to the box pickerPlacement()
 * works out. A tapped row or backdrop only tells the console; the card itself goes when the
 * console notifies again. The widgets and the placement sum use the same row and heading heights,
 * and these must stay in step.
 */
#include "app/screens/radar_map/layer_panes/map_picker.h"

#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cmath>

#include "app/models/alerts/list_clock.h"
#include "app/theme/text.h"
#include "toolkit/kit/text_scale.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// Pixels at text scale 1. The row and heading heights are multiplied by the scale both where the
// widgets are built and in pickerPlacement(); the edge and the gap to the tapped point stay fixed.
constexpr double kRowHeight = 46, kHeadingHeight = 30, kEdge = 8, kGapToPoint = 14;

Color cellColor(const HvStormCell& cell) {
  // The cell's alpha is a fraction and is brought to 0..255 here, so 0.5 becomes 127.5 and rounds
  // to 128; the other channels pass through as they are.
  const HvRgba c = cell.color();
  return Color::fromArgb(int(std::lround(c.alpha * 255)), c.red, c.green, c.blue);
}

// A missing probability reads as 0, so a cell's subtitle has both figures in any case.
std::string rounded(std::optional<double> v) { return std::to_string(stormWholePercent(v.value_or(0))); }

Gtk::Widget* pickRow(const MapPick& pick, RadarConsole& console, double scale) {
  const PickerRowText text = pickerRowText(pick);
  const auto* cell = std::get_if<CellPick>(&pick);
  const Color colour = cell ? cellColor(cell->cell)
                            : Color(HvSignificance::of(std::get<AlertPick>(pick).alert.severity,
                                                       std::get<AlertPick>(pick).alert.significance));
  // A cell at 70 or more gets light edges on its bar. A missing probability counts as 0, and an
  // alert has no such edges.
  const bool severe = cell && cell->cell.probSevere.value_or(0) >= 70;

  auto* r = tk::row(9);
  r->set_margin_top(5);
  r->set_margin_bottom(5);
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{3, 1}, [colour, severe](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(2), colour);
    if (!severe) return;
    // One pixel on each side of a 3 px bar leaves the middle pixel in the cell's own colour.
    tk::setColor(cr, HvColors::text().withOpacity(0.72));
    cairo_rectangle(cr, 0, 0, 1, h);
    cairo_rectangle(cr, w - 1, 0, 1, h);
    cairo_fill(cr);
  });
  tk::setKey(*bar, "pick-bar");
  r->pack_start(*bar, false, false);
  auto* texts = tk::column(2);
  tk::TextStyle title;
  title.families = {"Newsreader"};
  title.size = 14;
  title.weight = 500;
  title.lineHeight = 1.2;
  title.color = HvColors::text();
  texts->pack_start(*Gtk::make_managed<tk::Text>(text.title, title, tk::TextOptions{.ellipsize = true, .shrink = true}),
                    false, false);
  tk::TextStyle sub;
  if (cell) {
    sub = HvText::mono({.size = 14, .letterSpacing = 0});
  } else {
    sub.families = {"IBM Plex Sans"};
    sub.size = 14;
    sub.lineHeight = 1.2;
    sub.tabular = true;
    sub.color = HvColors::neutral500();
  }
  texts->pack_start(*Gtk::make_managed<tk::Text>(text.subtitle, sub, tk::TextOptions{.ellipsize = true, .shrink = true}),
                    false, false);
  texts->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*texts, true, true);

  auto* s = Gtk::make_managed<tk::Surface>(r);
  tk::SurfaceLook look;
  look.hoverTint = HvColors::text().withOpacity(0.06);
  s->setLook(look, false);
  // Rows keep the height the card's placement counts on; the texts sit centred in it.
  s->setPadding({12, 0, 12, 0});
  s->setFixedHeight(kRowHeight * scale);
  // The handler holds its own copy of the pick, so a tap does not depend on the console's list
  // staying as it was when the row was built.
  s->setOnTap([&console, pick] { console.choosePick(pick); });
  tk::setSemantics(*s, {.key = "pick/" + text.title, .label = text.title + ", " + text.subtitle,
                        .role = tk::Role::button});
  return s;
}

Gtk::Widget* pickerCard(RadarConsole& console, double scale) {
  const auto& picks = console.picks();
  auto* col = tk::column(0);
  TextStyle label = HvText::sectionLabel();
  label.letterSpacing = 0.9;
  auto* heading = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>(pickerHeading(picks), label));
  heading->setPadding({12, 0, 12, 0});
  heading->setFixedHeight(kHeadingHeight * scale);
  heading->get_child()->set_valign(Gtk::ALIGN_CENTER);
  heading->setPaintOver([](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::neutral900());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
  });
  tk::setKey(*heading, "picker-heading");
  col->pack_start(*heading, false, false);
  auto* list = tk::column(0);
  for (const auto& p : picks) list->pack_start(*pickRow(p, console, scale), false, false);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // The list asks for its full height and scrolls only when the box it is given is too low for all
  // rows, as on a short map or with many picks.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->add(*list);
  col->pack_start(*scroll, true, true);

  auto* card = Gtk::make_managed<tk::Surface>(col);
  tk::SurfaceLook look;
  look.fill = HvColors::surface().withOpacity(0.97);
  look.border = HvColors::neutral800();
  look.borderWidth = 1;
  look.corners = tk::Corners::all(8);
  look.shadows = HvShadow::lg();
  card->setLook(look, false);
  card->setClipChild(true);
  tk::setKey(*card, "picker-card");
  return card;
}

}  // namespace

// Prefers the place below the point and goes above it when the card would pass the bottom edge. On
// a 400 × 800 map without insets, at scale 1, three rows make 3 × 46 + 30 = 168. For a tap at
// (390, 700), 700 + 14 + 168 = 882 is past 792, so the top is 700 - 14 - 168 = 518; the left, 390
// - 118 = 272, is held to 156.
PickerBox pickerPlacement(double width, double height, const tk::Insets& insets, tk::map::ScreenPoint at,
                          std::size_t count, double textScale) {
  const double r = kRowHeight * textScale, h = kHeadingHeight * textScale;
  const double top = insets.top + kEdge, bottom = height - insets.bottom - kEdge;
  const double avail = bottom - top;
  PickerBox box;
  // The card is never lower than its heading and one row, even where the free height is less; it
  // then runs past the bottom edge.
  box.height = std::min(double(count) * r + h, std::max(r + h, avail));
  // Where neither side has room, the card is held at the top edge and may cover the tapped point.
  box.top = at.y + kGapToPoint + box.height <= bottom ? std::max(top, at.y + kGapToPoint)
                                                       : std::max(top, at.y - kGapToPoint - box.height);
  const double leftmost = insets.left + kEdge;
  // std::clamp needs its lower bound to be no greater than its upper one, so on a map narrower
  // than the card both become the left edge.
  box.left = std::clamp(at.x - kPickerWidth / 2, leftmost, std::max(leftmost, width - insets.right - kEdge - kPickerWidth));
  return box;
}

std::string pickerHeading(const std::vector<MapPick>& picks) {
  std::size_t alerts = 0;
  for (const auto& p : picks) alerts += std::holds_alternative<AlertPick>(p);
  const std::string n = std::to_string(picks.size());
  // Tested before the cells, so an empty list would read "0 alerts here"; sync() builds a card
  // only for two picks or more.
  if (alerts == picks.size()) return n + " alerts here";
  if (alerts == 0) return n + " cells here";
  return n + " here";
}

PickerRowText pickerRowText(const MapPick& pick) {
  if (const auto* a = std::get_if<AlertPick>(&pick)) return {a->alert.event, "Until " + clockZ(a->alert.end())};
  // Whatever is not an alert has to be a cell here, since std::get throws on another alternative.
  const auto& cell = std::get<CellPick>(pick).cell;
  return {cell.tierName.value_or("Storm cell"),
          "tor " + rounded(cell.probTor) + " \u00B7 sev " + rounded(cell.probSevere)};
}

MapPicker::MapPicker(RadarConsole& console, tk::Insets insets, double width)
    : console_(console), insets_(insets), width_(width) {
  tk::setKey(*this, "map-picker");
  // The first sync() is made by hand, because the console may already have a picker open and would
  // not notify again for it.
  sub_ = console_.listen([this] { sync(); });
  sync();
}

void MapPicker::sync() {
  // A single candidate leaves nothing to choose, so the card needs both a point and at least two
  // picks.
  const bool wanted = console_.pickerAt() && console_.picks().size() >= 2;
  // A row or the backdrop, tapped, is what closes the picker: both go after the tap.
  if (card_) takeOut(*card_), tk::disposeLater(card_);
  card_ = nullptr;
  if (!wanted) {
    if (backdrop_) takeOut(*backdrop_), tk::disposeLater(backdrop_);
    backdrop_ = nullptr;
    takeInputWhileOpen();
    return;
  }
  // The backdrop is kept while the card is rebuilt. It is put in first and the card after it, so
  // the card lies above and its rows get their own taps.
  if (!backdrop_) {
    auto* catcher = Gtk::make_managed<tk::Surface>();
    catcher->setOnTap([this] { console_.dismissPicker(); });
    tk::setKey(*catcher, "picker-backdrop");
    backdrop_ = catcher;
    put(*backdrop_, tk::Position::fill());
    backdrop_->show_all();
  }
  card_ = pickerCard(console_, tk::textScale());
  // place() runs again on later resizes and inset changes, so it needs the number of rows this
  // card was built with, not the console's latest count.
  shown_ = console_.picks().size();
  put(*card_, {});
  card_->show_all();
  place();
  takeInputWhileOpen();
}

void MapPicker::takeInputWhileOpen() {
  auto* overlay = dynamic_cast<Gtk::Overlay*>(get_parent());
  // Does nothing without an overlay as parent. The flag is written only when it differs, since
  // this also runs on every allocation.
  if (overlay && overlay->get_overlay_pass_through(*this) != !card_) overlay->set_overlay_pass_through(*this, !card_);
}

// The constructor's sync() runs before there is a parent to set the flag on, so it is set again
// once the widget has one.
void MapPicker::on_parent_changed(Gtk::Widget* previous) {
  tk::PositionedStack::on_parent_changed(previous);
  takeInputWhileOpen();
}

void MapPicker::place() {
  if (!card_ || !console_.pickerAt()) return;
  // Before the first allocation these are not yet the map's size; on_size_allocate() places the
  // card again when the real size comes.
  const int w = get_allocated_width(), h = get_allocated_height();
  const PickerBox box = pickerPlacement(w, h, insets_, *console_.pickerAt(), shown_, tk::textScale());
  move(*card_, {.left = box.left, .top = box.top, .width = width_, .height = box.height});
}

void MapPicker::setInsets(tk::Insets insets) {
  // A layout may report the same room many times; only a real change moves the card, and the card
  // is not rebuilt for it.
  if (insets.left == insets_.left && insets.top == insets_.top && insets.right == insets_.right &&
      insets.bottom == insets_.bottom)
    return;
  insets_ = insets;
  place();
}

void MapPicker::on_size_allocate(Gtk::Allocation& a) {
  // Compared before the base class call, which stores the new allocation and would make both sides
  // equal.
  const bool resized = a.get_width() != get_allocated_width() || a.get_height() != get_allocated_height();
  tk::PositionedStack::on_size_allocate(a);
  if (resized) place();
  // The stack that holds the picker may have set its pass-through after placing it.
  takeInputWhileOpen();
}

namespace {

// The picker as a layout's slot: the layout's room, read again after each of its updates.
class SlotPicker : public MapPicker, public MapSlotWidget {
 public:
  // The base class is built first, so room() is called before the function is moved into the
  // member. It must not be empty, which mapPickerSlot() checks.
  SlotPicker(RadarConsole& console, std::function<tk::Insets()> room)
      : MapPicker(console, room()), room_(std::move(room)) {}
  void layoutChanged() override { setInsets(room_()); }

 private:
  std::function<tk::Insets()> room_;
};

}  // namespace

MapSlots::Factory mapPickerSlot(tk::Insets insets) {
  return [insets](const MapSlotArgs& args) -> Gtk::Widget* {
    // A layout that offers its room gets the picker that follows it; otherwise the fixed insets
    // copied into the factory apply.
    if (args.room) return Gtk::make_managed<SlotPicker>(args.console, args.room);
    return Gtk::make_managed<MapPicker>(args.console, insets);
  };
}

}  // namespace hv
