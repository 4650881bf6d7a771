/*
 * Builds the two alert sections of a saved place, one for sunrise and sunset and one for outlooks.
 * Each drawing reads the place's preferences from the console, and each control sends back a full
 * copy with one field changed, through a save that runs on after the tap. The controls keep no
 * state of their own and rely on the page being drawn again after a change. Previews are asked for
 * separately and kept per place in PlaceRequests, so redraws reuse the answer instead of asking
 * again.
 */
#include "app/screens/settings/place_sections.h"

#include <gtkmm/window.h>

#include <algorithm>

#include "app/models/icon_glyphs.h"
#include "app/screens/settings/settings_texts.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/widgets/settings/settings_controls.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kSun = glyph::sun;

tk::Text* wrapped(const std::string& s, tk::TextStyle st) {
  return Gtk::make_managed<tk::Text>(s, std::move(st), tk::TextOptions{.wrap = true});
}
// Tabular figures without extra letter spacing keep the times and numbers of preview lines under
// one another.
tk::TextStyle previewStyle() {
  auto st = HvText::mono().withSize(14).withWeight(500).withLineHeight(1.0).withColor(HvColors::neutral400());
  st.letterSpacing = 0;
  st.tabular = true;
  return st;
}
Gtk::Widget* spacedBy(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}
// Dimmed unless live; it still reacts to taps.
Gtk::Widget* dim(bool live, Gtk::Widget* child) {
  child->set_opacity(live ? 1.0 : 0.35);
  return child;
}
// The spoken label adds the place's name, because the same switches appear for every place and
// "Push" alone would not tell them apart.
Gtk::Widget* toggleRow(const std::string& label, const SavedLocation& place, bool value, std::function<void(bool)> change,
                       const std::string& key) {
  auto* r = tk::row(10);
  r->pack_start(*Gtk::make_managed<tk::Text>(label, HvText::rowTitle().withSize(14)), true, true);
  auto* t = hvToggle({.value = value, .onChanged = std::move(change), .label = label + " at " + place.name, .key = key});
  t->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*t, false, false);
  r->set_margin_top(4);
  r->set_margin_bottom(4);
  return r;
}
Gtk::Box* heading(unsigned glyph, Color color, const std::string& title) {
  auto* r = tk::row(7);
  r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph, 13, color), false, false);
  r->pack_start(*Gtk::make_managed<tk::Text>(title, HvText::rowTitle().withSize(15)), false, false);
  return r;
}

// The place's section as shown now, by its key, or null. The page holding it is drawn anew as soon
// as the console takes a change (before the account has answered), so the section that asked may
// be gone while a later drawing of it is on screen.
Gtk::Widget* shownSection(const std::string& key) {
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (!window->get_mapped()) continue;
    // The section is checked as well as its window: a window on screen can hold widgets that are
    // not, and a message should not be hung on one of those.
    if (auto* section = tk::findByKey(*window, key); section && section->get_mapped()) return section;
  }
  return nullptr;
}

// Saves through the console; a refusal is told for 4 s while the place's section is still shown.
void save(const std::string& sectionKey, std::function<tk::Task<bool>()> call) {
  // The lambda catches nothing and takes its data as parameters, because parameters are copied
  // into the coroutine's frame. Captures would live in the temporary lambda, which is gone while
  // the save is still waiting.
  [](std::function<tk::Task<bool>()> call, std::string key) -> tk::Task<void> {
    auto saving = call();
    const bool ok = co_await saving;
    if (ok) co_return;
    // Looked up only after the wait. If the section is no longer on screen, the refusal is dropped
    // without a message.
    auto* section = shownSection(key);
    if (!section) co_return;
    if (auto* overlay = tk::OverlayHost::of(*section)) {
      overlay->showSnackBar(hvSnackBar(HvThemeScope::of(*section), kCouldNotSave));
    }
  }(std::move(call), sectionKey).detach("place section: save");
}

// Gives the place's answer, starting the request only if none is kept. An answer still on its way
// counts as kept, so a redraw during the wait does not send a second request. Without a map
// nothing is remembered and each call asks.
template <class T, class Ask>
std::shared_ptr<PlaceRequests::Answer<T>> askOnce(std::map<HvPlaceId, std::shared_ptr<PlaceRequests::Answer<T>>>* kept,
                                                  HvPlaceId id, std::function<void()> redraw, Ask ask) {
  if (kept) {
    if (auto it = kept->find(id); it != kept->end()) return it->second;
  }
  auto answer = std::make_shared<PlaceRequests::Answer<T>>();
  // Stored before the request starts, so that a redraw set off by the answer already finds the
  // entry.
  if (kept) (*kept)[id] = answer;
  // As in save(), everything the wait needs is passed as parameters. The coroutine shares the
  // answer and never touches the map, so the map may go away first.
  [](Ask ask, std::shared_ptr<PlaceRequests::Answer<T>> answer, std::function<void()> redraw) -> tk::Task<void> {
    auto asking = ask();
    auto value = co_await asking;
    // The value is set before `done`, and both before the redraw, because the section drawn then
    // reads them. An answer without a value is also marked done and stays kept, so it is not asked
    // for again while the map holds it.
    answer->value = std::move(value);
    answer->done = true;
    if (redraw) redraw();
  }(std::move(ask), answer, std::move(redraw)).detach("place section: ask");
  return answer;
}

}  // namespace

tk::Surface* placePickerWell(Gtk::Widget* segmented) {
  auto* s = Gtk::make_managed<tk::Surface>(segmented);
  s->setLook({.fill = HvColors::well().withOpacity(0.6), .border = HvColors::neutral800(), .borderWidth = 1,
              .corners = tk::Corners::all(8)});
  s->setPadding(tk::Insets::all(3));
  return s;
}

// The choices run from 0, meaning off, with lower steps for tornado than for the other hazards. A
// stored value outside the list is put in its place, so the picker can show it as chosen: 10 for
// hail gives 0, 5, 10, 15, 30, 45. A stored 0 is already there, and a negative value is ignored.
std::vector<int> outlookThresholdChoices(std::string_view hazard, std::optional<int> stored) {
  std::vector<int> out = hazard == "tornado" ? std::vector<int>{0, 2, 5, 10, 15, 30} : std::vector<int>{0, 5, 15, 30, 45};
  if (stored && *stored > 0 && std::find(out.begin(), out.end(), *stored) == out.end()) {
    out.push_back(*stored);
    std::sort(out.begin(), out.end());
  }
  return out;
}

// Draws the sunrise and sunset section from the preferences as they are now; a place with none
// stored gets the defaults of HvSkyPrefs. `requests` may be null, and then the preview answer is
// not kept between drawings.
Gtk::Widget* placeSkySection(SettingsConsole& console, const SavedLocation& place, bool compact,
                             std::shared_ptr<PlaceRequests> requests) {
  const auto prefs = console.skyFor(place).value_or(HvSkyPrefs{});
  // With neither event chosen the pickers are disabled and the delivery switches are dimmed, but
  // the stored choices stay visible.
  const bool live = prefs.sunrise || prefs.sunset;
  auto* col = tk::column(0);
  // The save further down looks the section up by this same key to show a refusal; if the two
  // differ, the message is lost.
  tk::setKey(*col, "sky-" + std::to_string(place.id));
  col->pack_start(*heading(kSun, live ? HvColors::accent300() : HvColors::neutral600(), "Sunrise and sunset"), false,
                  false);
  auto answer = askOnce<HvSkyPreview>(requests ? &requests->sky : nullptr, place.id,
                                      requests ? requests->redraw : nullptr,
                                      [&console, place] { return console.skyPreview(place); });
  // Nothing is shown while the answer is on its way, nor when it came back without a value.
  if (answer->done && answer->value) {
    std::vector<std::string> lines;
    if (!answer->value->available) lines.push_back("Not offered at this place yet.");
    for (const auto& e : answer->value->events) lines.push_back(e.datedSummary());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto* t = wrapped(lines[i], previewStyle());
      // The first line stands 8 off the heading, the others 2 from each other.
      t->set_margin_top(i == 0 ? 8 : 2);
      t->set_margin_bottom(2);
      tk::setKey(*t, "sky-line-" + std::to_string(place.id) + "-" + std::to_string(i));
      col->pack_start(*t, false, false);
    }
  }
  // Catches the place by value and the console by reference, since it runs on a later tap, when
  // this function's arguments are gone.
  auto set = [&console, place](HvSkyPrefs next) {
    save("sky-" + std::to_string(place.id), [&console, place, next] { return console.setSky(place, next); });
  };
  const std::string id = std::to_string(place.id);
  // copyWith takes its fields by position, and nullopt leaves a field as it was. As used below,
  // the order is sunrise, sunset, lowest score, push, email, product. The callbacks start from the
  // preferences of this drawing, so they need a redraw between changes to build on the latest
  // ones.
  col->pack_start(*spacedBy(toggleRow("Sunrise", place, prefs.sunrise, [set, prefs](bool v) { set(prefs.copyWith(v)); },
                                    "sky-sunrise-" + id),
                          6),
                  false, false);
  col->pack_start(*toggleRow("Sunset", place, prefs.sunset,
                             [set, prefs](bool v) { set(prefs.copyWith(std::nullopt, v)); }, "sky-sunset-" + id),
                  false, false);
  // Shared by both pickers of this section; each takes a copy to add its own key.
  const HvSegmentedLook look{.height = compact ? 30.0 : 27.0, .expand = true, .enabled = live};
  std::vector<HvSegment<std::string>> products{{"colour", "Colourful sky", std::nullopt, std::string("Colour")},
                                               {"clear", "Clear sun", std::nullopt, std::string("Clear")},
                                               {"both", "Both", std::nullopt, std::nullopt}};
  auto productLook = look;
  productLook.key = "sky-product-" + id;
  col->pack_start(*spacedBy(placePickerWell(hvSegmented<std::string>(
                              products, prefs.product,
                              [set, prefs](const std::string& v) {
                                set(prefs.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, v));
                              },
                              productLook)),
                          6),
                  false, false);
  std::vector<HvSegment<bool>> scores{{false, "Good (50 and up)", std::nullopt, std::string("Good")},
                                      {true, "Great (75 and up)", std::nullopt, std::string("Great")}};
  auto scoreLook = look;
  scoreLook.key = "sky-score-" + id;
  col->pack_start(*spacedBy(placePickerWell(hvSegmented<bool>(
                              scores, prefs.minScore >= 75,
                              [set, prefs](const bool& great) { set(prefs.copyWith(std::nullopt, std::nullopt, great ? 75 : 50)); },
                              scoreLook)),
                          6),
                  false, false);
  auto* delivery = tk::column(0);
  delivery->pack_start(*toggleRow("Push", place, prefs.push,
                                  [set, prefs](bool v) { set(prefs.copyWith(std::nullopt, std::nullopt, std::nullopt, v)); },
                                  "sky-push-" + id),
                       false, false);
  delivery->pack_start(*toggleRow("Email", place, prefs.email,
                                  [set, prefs](bool v) {
                                    set(prefs.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, v));
                                  },
                                  "sky-email-" + id),
                       false, false);
  // Dimming is only a look here. The switches still save, so push and email can be set before
  // sunrise or sunset is turned on.
  col->pack_start(*spacedBy(dim(live, delivery), 6), false, false);
  col->pack_start(*spacedBy(wrapped("Sunrise alerts arrive the evening before, around 8 PM. Sunset alerts arrive about 6 "
                                  "hours ahead.",
                                  HvText::note().withSize(14).withLineHeight(1.45)),
                          6),
                  false, false);
  return col;
}

// Follows the same path as the sky section, with its own preferences, its own kept answers and the
// "outlook-" key that the save uses to find the section again.
Gtk::Widget* placeOutlookSection(SettingsConsole& console, const SavedLocation& place, bool compact,
                                 std::shared_ptr<PlaceRequests> requests) {
  const auto prefs = console.outlookFor(place).value_or(HvOutlookPrefs{});
  const bool any = prefs.any();
  const std::string id = std::to_string(place.id);
  auto* col = tk::column(0);
  tk::setKey(*col, "outlook-" + id);
  const auto* severe = hvAlertTypeByKey("severe");
  // Uses the icon of the severe alert type, or the sun if the table has no such type.
  col->pack_start(*heading(severe ? unsigned(severe->icon) : kSun, any ? HvColors::accent300() : HvColors::neutral600(),
                           "SPC outlooks"),
                  false, false);
  auto answer = askOnce<HvOutlookPlaceNow>(requests ? &requests->outlook : nullptr, place.id,
                                           requests ? requests->redraw : nullptr,
                                           [&console, place] { return console.outlookAtPlace(place); });
  // Unlike the sky section, a place where outlooks are not available gets no line saying so.
  if (answer->done && answer->value && answer->value->available) {
    bool first = true;
    for (const auto& l : answer->value->lines()) {
      auto* t = wrapped(l, previewStyle());
      t->set_margin_top(first ? 8 : 2);
      t->set_margin_bottom(2);
      first = false;
      col->pack_start(*t, false, false);
    }
  }
  auto set = [&console, place](HvOutlookPrefs next) {
    save("outlook-" + std::to_string(place.id), [&console, place, next] { return console.setOutlook(place, next); });
  };
  // One switch for each day from 1 to 3. The callback catches `day` by value, as the loop variable
  // is gone by the time of a tap.
  for (int day = 1; day <= 3; ++day) {
    auto* r = toggleRow(fmt::format("Day {}", day), place, prefs.watches(day),
                        [set, prefs, day](bool v) { set(prefs.withDay(day, v)); },
                        fmt::format("outlook-day{}-{}", day, id));
    col->pack_start(*(day == 1 ? spacedBy(r, 6) : r), false, false);
  }
  struct LevelText {
    HvOutlookLevel level;
    const char *label, *shortLabel;
  };
  // Listed from the lowest level to the highest, which is the order of the segments on screen.
  const LevelText levels[] = {{HvOutlookLevel::tstm, "Thunder", "TSTM"}, {HvOutlookLevel::mrgl, "Marginal", "MRGL"},
                              {HvOutlookLevel::slgt, "Slight", "SLGT"},  {HvOutlookLevel::enh, "Enhanced", "ENH"},
                              {HvOutlookLevel::mdt, "Moderate", "MDT"},  {HvOutlookLevel::high, "High", "HIGH"}};
  std::vector<HvSegment<HvOutlookLevel>> levelSegments;
  for (const auto& l : levels) levelSegments.push_back({l.level, l.label, std::nullopt, std::string(l.shortLabel)});
  // The lowest level can be changed only while at least one day is chosen. That test looks at the
  // days alone, not at `any`, which governs the heading's colour and the delivery switches.
  col->pack_start(*spacedBy(placePickerWell(hvSegmented<HvOutlookLevel>(
                              levelSegments, prefs.minLevel,
                              [set, prefs](const HvOutlookLevel& l) { set(prefs.copyWith(std::nullopt, l)); },
                              {.height = compact ? 30.0 : 27.0, .padX = 6, .gap = 3, .expand = true,
                               .enabled = !prefs.days.empty(), .key = "outlook-level-" + id})),
                          4),
                  false, false);
  col->pack_start(*spacedBy(Gtk::make_managed<tk::Text>("Day 1 probabilities, within 25 miles",
                                                      HvText::rowTitle().withSize(14)),
                          8),
                  false, false);
  // `kind` is the name the preferences and widget keys use, `word` is what the user reads, and
  // `stored` is empty when no threshold has been set.
  struct Hazard {
    const char *kind, *word;
    std::optional<int> stored;
  };
  const Hazard hazards[] = {{"tornado", "Tornado", prefs.tornadoMin}, {"hail", "Hail", prefs.hailMin},
                            {"wind", "Wind", prefs.windMin}};
  for (const auto& h : hazards) {
    std::vector<HvSegment<int>> choices;
    for (int n : outlookThresholdChoices(h.kind, h.stored)) {
      choices.push_back({n, n == 0 ? std::string("Off") : fmt::format("{}%", n)});
    }
    auto* r = tk::row(0);
    auto* word = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>(h.word, HvText::rowTitle().withSize(14)));
    // A fixed width makes the three pickers start at the same place, however long the hazard's
    // word is.
    word->setFixedWidth(58);
    word->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*word, false, false);
    // Copied for the callback, because `h` refers to an array that ends with this function.
    const std::string kind = h.kind;
    // No stored threshold shows as Off, and choosing Off passes 0 to withThreshold.
    r->pack_start(*hvSegmented<int>(choices, h.stored.value_or(0),
                                    [set, prefs, kind](const int& n) { set(prefs.withThreshold(kind, n)); },
                                    {.height = compact ? 30.0 : 27.0, .padX = 4, .gap = 3, .expand = true,
                                     .key = "outlook-" + kind + "-" + id}),
                  true, true);
    // Compared through a std::string, since two plain character pointers would be compared by
    // address and not by text. Only the first row gets the wider gap.
    r->set_margin_top(h.kind == std::string("tornado") ? 7 : 3);
    r->set_margin_bottom(3);
    col->pack_start(*r, false, false);
  }
  auto* delivery = tk::column(0);
  delivery->pack_start(*toggleRow("Push", place, prefs.push,
                                  [set, prefs](bool v) { set(prefs.copyWith(std::nullopt, std::nullopt, v)); },
                                  "outlook-push-" + id),
                       false, false);
  delivery->pack_start(*toggleRow("Email", place, prefs.email,
                                  [set, prefs](bool v) {
                                    set(prefs.copyWith(std::nullopt, std::nullopt, std::nullopt, v));
                                  },
                                  "outlook-email-" + id),
                       false, false);
  // Dimmed by `any` and not by the days alone, unlike the level picker above; the switches go on
  // saving while dimmed.
  col->pack_start(*spacedBy(dim(any, delivery), 6), false, false);
  col->pack_start(*spacedBy(wrapped("Told once per outlook day, and again only if the risk here is raised. Lower 48 only.",
                                  HvText::note().withSize(14).withLineHeight(1.45)),
                          6),
                  false, false);
  return col;
}

}  // namespace hv
