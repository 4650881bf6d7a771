/*
 * Writes the wizard's state as text for both looks: titles, hints, button labels, the review and
 * send rows, the "so far" list, the checklist and the filer card. The functions read the wizard
 * and change nothing in it, so callers ask again after a change. The line builders for what,
 * where, observer and photo sit at the centre, and the row lists and the checklist reuse them so
 * that one fact reads alike in several places. Missing parts travel as empty strings, which join
 * drops, or as an empty optional where a whole line is absent.
 */
#include "app/screens/spotter/report/texts/report_texts.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/models/hail_measurement/hail_estimate.h"
#include "app/models/settings/settings_values.h"
#include "app/models/spotter_notes/notes_checker.h"
#include "app/screens/spotter/report/texts/photo_texts.h"

namespace hv {

namespace {

using S = HvReportStep;

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    // Empty parts are skipped before the separator is added, so callers can pass "" for something
    // missing: {"", "a", "b"} gives "a · b" with no stray dot.
    if (p.empty()) continue;
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// A missing value and one of nothing but blanks both come out empty, so callers need one test for
// either.
std::string trimmed(const std::optional<std::string>& s) {
  if (!s) return {};
  const auto b = s->find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s->find_last_not_of(" \t\r\n");
  // Both positions are inclusive, hence the + 1: in " ab " they are 1 and 2, which makes a length
  // of 2.
  return s->substr(b, e - b + 1);
}

std::string upper(const std::string& s) {
  // GLib needs valid UTF-8 here and returns a new buffer, which is copied and then freed. The -1
  // means that the text is read up to its NUL.
  gchar* u = g_utf8_strup(s.c_str(), -1);
  std::string out(u);
  g_free(u);
  return out;
}

std::string lower(std::string_view s) {
  // A string_view need not end in a NUL, so it is copied into a string first; that temporary lives
  // until the call has returned.
  gchar* l = g_utf8_strdown(std::string(s).c_str(), -1);
  std::string out(l);
  g_free(l);
  return out;
}

std::string capitalised(std::string s) {
  // Only an ASCII first letter changes. The first byte of a longer UTF-8 character is left alone,
  // so the text stays valid.
  if (!s.empty()) s[0] = static_cast<char>(g_ascii_toupper(s[0]));
  return s;
}

// Takes the value as it stands, blanks included, unlike trimmed, which is used for what was typed
// in for a walk-up.
std::string present(const std::optional<std::string>& s) { return s ? *s : std::string(); }

int positionOf(const HvReportWizard& w) { return w.stepIndex() + 1; }

}  // namespace

std::string hvReportAgo(tk::Duration age) {
  // Parts of a minute are cut off, so 59 seconds is "just now". An age below zero, from a time
  // ahead of the clock, is raised to 0 and reads the same.
  const auto m = std::max<long long>(0, std::chrono::duration_cast<std::chrono::minutes>(age).count());
  if (m < 1) return "just now";
  if (m < 60) return fmt::format("{} min ago", m);
  // 125 minutes gives h = 2 and r = 5, so "2 h 5 min ago"; 120 leaves no remainder and reads "2 h
  // ago".
  const long long h = m / 60, r = m - 60 * h;
  return r == 0 ? fmt::format("{} h ago", h) : fmt::format("{} h {} min ago", h, r);
}

std::optional<HvSummaryLine> hvReportWhatLine(const HvReportWizard& w) {
  const auto type = w.type();
  if (!type) return std::nullopt;
  std::vector<std::string> parts;
  if (*type == HvEventType::hail) {
    if (auto ref = w.hailReference()) parts.push_back(*ref);
  }
  bool hasMethod = false;
  const auto& answers = w.answers();
  // Walks the type's own fields, not the answers, so the parts keep the form's order and an answer
  // whose key this type does not have stays out of the line.
  for (const auto& f : hvReportFields(*type)) {
    if (f.kind == HvFieldKind::method) hasMethod = true;
    const auto it = answers.find(f.key);
    if (it == answers.end()) continue;
    if (f.kind == HvFieldKind::chips) {
      if (const auto* set = std::get_if<HvAnswerSet>(&it->second)) {
        // Goes through the options and looks each up in the set, which gives the order of the form
        // whatever order the set has.
        for (const auto& o : f.options)
          if (std::find(set->begin(), set->end(), o) != set->end()) parts.push_back(o);
      }
    } else if (f.kind == HvFieldKind::choice) {
      if (const auto* s = std::get_if<std::string>(&it->second)) parts.push_back(*s);
    } else if (f.kind == HvFieldKind::confirm) {
      // A confirmation shows its label when answered with yes; a no adds nothing, just like no
      // answer.
      if (const auto* b = std::get_if<bool>(&it->second); b && *b) parts.push_back(f.label);
    }
  }
  // The word appears only for a type that has a method field, since for others nobody was asked
  // how the value was found.
  const std::string method = hasMethod ? (w.magnitudeMeasured() ? "measured" : "estimated") : "";
  const std::string detail = join({join(parts, ", "), method}, " · ");
  std::string main(eventLabel(*type));
  const auto range = hvMagnitudeRange(*type);
  // A magnitude is added only if the type has a range with a unit: 1.5 with the unit "in" adds ",
  // 1.5 in". Without a unit the bare number would mean nothing to the reader.
  if (const auto m = w.magnitude(); m && range && !range->unit.empty())
    main += fmt::format(", {} {}", hvNum(*m), range->unit);
  return HvSummaryLine{main, detail.empty() ? std::nullopt : std::optional(detail)};
}

HvSummaryLine hvReportWhereLine(const HvReportWizard& w) {
  std::string coords;
  if (const auto& p = w.eventPoint()) coords = fmt::format("{:.4f}, {:.4f}", p->latitude, p->longitude);
  std::string method;
  if (w.relay()) {
    // A known spotter point decides first; the source is looked at just to tell a position still
    // to be placed from one that is unknown.
    if (w.spotterPoint()) method = "Map pin · spotter position relayed by voice";
    else if (w.positionSource() == HvSpotterPositionSource::saidOnAir) method = "Map pin · spotter not placed yet";
    else method = "Map pin · spotter position unknown";
  } else if (!w.deviceFix()) {
    method = "map pin, no GPS fix";
  } else {
    method = "map pin, GPS fix";
    // The accuracy is rounded to whole metres, so 7.6 reads " ±8 m". Without an accuracy the fix
    // is named alone.
    if (const auto& a = w.fixAccuracyM()) method += fmt::format(" ±{} m", static_cast<long long>(std::llround(*a)));
  }
  const auto offset = w.eventFromSpotter();
  // The offset from the spotter makes the better headline when there is one, and the coordinates
  // then move down into the detail. Otherwise they are the headline themselves, or "Not placed"
  // without a point.
  if (offset) return {*offset, join({coords, method}, " · ")};
  return {coords.empty() ? "Not placed" : coords, method};
}

std::optional<HvSummaryLine> hvReportObserverLine(const HvReportWizard& w) {
  const auto& o = w.observer();
  if (!o) return std::nullopt;
  std::vector<std::string> names;
  std::string detail;
  if (const auto* r = std::get_if<HvRosterObserver>(&*o)) {
    // The full name is preferred and the handle stands in when there is none.
    names = {present(r->callsign), r->fullName ? *r->fullName : present(r->handle)};
    const auto org = w.relayOrg();
    // The observer's own team comes before the relaying organisation; with neither, the detail is
    // just "Roster".
    const std::string where = r->team ? *r->team : org ? org->name : "";
    detail = where.empty() ? "Roster" : "Roster · " + where;
  } else if (const auto* d = std::get_if<HvDirectoryObserver>(&*o)) {
    names = {present(d->callsign), present(d->handle)};
    detail = "Directory · opted in";
  } else if (const auto* k = std::get_if<HvWalkUpObserver>(&*o)) {
    // These fields are trimmed and the callsign is put in capitals, so blanks count as not given
    // and can lead to "Not named" below.
    names = {upper(trimmed(k->callsign)), trimmed(k->name)};
    const auto phone = trimmed(k->phone);
    detail = phone.empty() ? "Walk-up · no callback number" : "Walk-up · " + phone;
  }
  std::string main = join(names, " · ");
  return HvSummaryLine{main.empty() ? "Not named" : main, detail};
}

HvSummaryLine hvReportPhotoSummary(const HvReportWizard& w) {
  const bool hail = w.type() == HvEventType::hail;
  const auto& photo = w.photo();
  if (!photo) return {"None", hail ? "Required for hail" : "Optional for this type"};
  const std::string main = hail ? "Stone" : photo->liveCapture ? "Photo" : "Photo the spotter sent";
  // This is tested before the measurement, so a stone photo from outside the app reads "Not taken
  // in the app" even when it has been measured.
  if (!photo->liveCapture) return {main, "Not taken in the app"};
  if (hail && w.measured()) {
    if (const auto m = w.magnitude()) {
      std::string how;
      if (const auto& hm = w.hailMeasurement()) how = hvMeasuredHow(*hm);
      return {main, "Measured " + hvNum(*m) + " in" + how};
    }
  }
  return {main, std::nullopt};
}

std::string hvReportPhotosText(const HvReportWizard& w) {
  std::vector<HvWizardPhoto> all;
  if (w.photo()) all.push_back(w.photo());
  if (w.stormPhoto()) all.push_back(w.stormPhoto());
  // An extra entry can be without a photo; it is left out here because the count below reads
  // through each handle.
  for (const auto& e : w.extraPhotos())
    if (e.photo) all.push_back(e.photo);
  const bool hail = w.type() == HvEventType::hail;
  if (all.empty()) return hail ? "Required for hail" : "None";
  // A live stone and two library photos give "Stone first; 1 live capture, 2 from library". A
  // group with no photos is not mentioned.
  const auto live = std::count_if(all.begin(), all.end(), [](const auto& p) { return p->liveCapture; });
  const auto library = static_cast<long>(all.size()) - live;
  std::vector<std::string> parts;
  if (live == 1) parts.push_back("1 live capture");
  else if (live > 1) parts.push_back(fmt::format("{} live captures", live));
  if (library > 0) parts.push_back(fmt::format("{} from library", library));
  std::string text = join(parts, ", ");
  // Depends on the main photo, so a hail report with just a storm photo gets the counts without
  // this lead.
  if (hail && w.photo()) text = "Stone first; " + text;
  return text;
}

std::string hvReportDay(tk::TimePoint at, tk::TimePoint now, const HvTimeZone& zone) {
  // Counts calendar days in the report's zone, not spans of 24 hours: 23:50 seen at 00:10 is
  // "Yesterday" after 20 minutes. A day ahead gives neither 0 nor 1 and falls through to month and
  // day.
  const int days = zone.calendarDaysBetween(at, now);
  if (days == 0) return "Today";
  if (days == 1) return "Yesterday";
  const auto c = zone.civil(at);
  return fmt::format("{}/{}", c.month, c.day);
}

std::string hvReportOccurredClock(const HvReportWizard& w) {
  return hvClock(w.zone().timeOfDay(w.occurredAt()), w.clock24());
}

std::string refreshStepTitle(const HvReportWizard& w) {
  switch (w.step()) {
    case S::who: return "Who saw it?";
    case S::what: return w.relay() ? "What did they see?" : "What did you see?";
    case S::details: return "Details";
    case S::where: return "Where was it?";
    case S::photo: return "Photos";
    case S::send: return "Review and send";
  }
  return {};
}

std::string_view refreshStepLabel(HvReportStep step) {
  // Indexed by the enum's value, so the order has to match HvReportStep. A step added there needs
  // an entry here, or the lookup reads past the end.
  static constexpr std::string_view kLabels[] = {"Who saw it", "What", "Details", "Where", "Photos", "Review and send"};
  return kLabels[static_cast<int>(step)];
}

std::string_view refreshStepWord(HvReportStep step) {
  // Also tied to the enum's order. These are in lower case because they end the "Next: ..." button
  // label.
  static constexpr std::string_view kWords[] = {"who", "what", "details", "where", "photos", "review"};
  return kWords[static_cast<int>(step)];
}

std::string refreshStepEyebrow(const HvReportWizard& w) {
  // The position counts from 1: at index 1 of 5 steps a new report reads "New report · 2 of 5".
  std::string s = fmt::format("{} · {} of {}", w.relay() ? "Relay" : "New report", positionOf(w), w.steps().size());
  const auto type = w.type();
  if ((w.step() == S::where || w.step() == S::details) && type) s += fmt::format(" · {}", eventLabel(*type));
  if (w.step() == S::photo) s += type == HvEventType::hail ? " · Required for hail" : " · Optional";
  return s;
}

std::string refreshPrimaryLabel(const HvReportWizard& w) {
  // The last step has to return before the end of the function, where the step after the current
  // one is read from the list; on the last step there is none.
  if (w.isLastStep()) {
    if (w.submitting()) return "Sending...";
    return w.relay() ? "Send relay" : "Send report";
  }
  // Hail is excluded because its photo is required, so there the button keeps naming the next
  // step.
  if (w.step() == S::photo && w.type() != HvEventType::hail && !w.hasAnyPhoto()) return "Skip photos";
  return fmt::format("Next: {}", refreshStepWord(w.steps()[w.stepIndex() + 1]));
}

std::string hvReportBlockerText(const HvReportWizard& w, HvReportStep step) { return join(w.blockersFor(step), ", "); }

std::string refreshStillNeeded(const HvReportWizard& w) {
  if (!w.showsBlockers()) return {};
  return "Still needed: " + hvReportBlockerText(w, w.step()) + ".";
}

std::string hvReportSubtitle(const HvReportWizard& w) {
  const auto& standing = w.standing();
  if (w.relay()) {
    std::string relayer;
    // A callsign identifies the relayer first, then the handle. Without a standing both stay out
    // and join closes the gap.
    if (standing) relayer = standing->callsign ? *standing->callsign : present(standing->handle);
    const auto org = w.relayOrg();
    const std::string tail = join({relayer.empty() ? "" : "relaying as " + relayer, org ? org->name : ""}, " · ");
    const auto name = w.observer() ? spokenName(*w.observer()) : std::nullopt;
    // The spotter's name leads when it is known, with the relayer and the organisation after it.
    if (name && !name->empty()) return "For " + *name + (tail.empty() ? "" : " · " + tail);
    // Here the tail starts the line, so "relaying as ..." needs its capital; after "For ..." above
    // it stays in lower case.
    return tail.empty() ? "Relaying a report" : capitalised(tail);
  }
  // A standing without a handle counts as anonymous as well, and then no organisation is shown.
  if (!standing || !standing->handle) return "Filing anonymously";
  std::string s = "Filing as " + *standing->handle;
  if (!standing->orgs.empty()) s += " · " + standing->orgs.front().name;
  return s;
}

std::string hvReportStepHint(const HvReportWizard& w) {
  const auto type = w.type();
  const std::string label = type ? std::string(eventLabel(*type)) : "";
  switch (w.step()) {
    case S::who: return "Then the same steps as a spotter";
    case S::what: return "Tap one to continue";
    case S::details: return label;
    // The label needs both a relay and a type; in an own report the hint stays with handling the
    // map.
    case S::where: return w.relay() && type ? label : "Pan and zoom";
    case S::photo: return type == HvEventType::hail ? "Required for hail" : "Optional";
    case S::send: return "Check, then send";
  }
  return {};
}

std::string hvReportSendHint(const HvReportWizard& w) {
  const auto problems = w.notesProblems();
  // Notes problems are named before unfinished steps, so a report with both first asks for the
  // notes to be fixed.
  if (!problems.empty()) {
    // One problem that removing a sentence does not solve is enough for the general wording,
    // because "Remove the flagged sentence" would then not clear everything.
    const bool words = std::any_of(problems.begin(), problems.end(), [](const auto& p) { return !p.removesSentence(); });
    if (words) return "Fix the marked notes to send.";
    return problems.size() == 1 ? "Remove the flagged sentence to send." : "Remove the flagged sentences to send.";
  }
  const auto first = w.firstIncompleteStep();
  if (!first) return "Check, then send.";
  // Names the first incomplete step alone, with all of its blockers; the next one shows up once
  // this one is done.
  return fmt::format("{} still needs {}.", reportStepLabel(*first), hvReportBlockerText(w, *first));
}

std::string hvReportWideHint(const HvReportWizard& w) {
  // Once the wizard shows blockers they replace the step's usual hint, whatever the step.
  if (w.showsBlockers()) return "Still needed: " + hvReportBlockerText(w, w.step());
  switch (w.step()) {
    case S::who: return fmt::format("Step 1 of {} · then the same steps as a spotter", w.steps().size());
    case S::what:
      if (!w.type()) return "Pick one to continue. Enter takes the first search match.";
      return fmt::format("{} selected · pick another to change", eventLabel(*w.type()));
    case S::details: return "Describe what was seen. The narrative is written for you.";
    case S::where:
      // The same map places two points in turn, so the hint follows the one being placed now.
      if (w.placing() == HvPlacingPoint::spotter)
        return "Drag the map until the crosshair sits where " + w.spotterName() + " was.";
      return "Drag the map until the crosshair sits on the event.";
    case S::photo:
      return w.type() == HvEventType::hail ? "A hail report cannot be sent without a photo of the stone."
                                           : "Photo is optional for this type.";
    case S::send: return hvReportSendHint(w);
  }
  return {};
}

namespace {
// Returns a string of its own, so the result does not depend on how long the query's buffer lives.
std::string trimmedView(std::string_view q) {
  const auto b = q.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = q.find_last_not_of(" \t\r\n");
  return std::string(q.substr(b, e - b + 1));
}
}  // namespace

std::vector<HvEventType> hvMatchingTypes(const std::vector<HvEventType>& order, std::string_view query) {
  const std::string q = lower(trimmedView(query));
  std::vector<HvEventType> out;
  for (const auto t : order) {
    const auto hint = hvEventPresentation(t).shortHint;
    // Finds the query anywhere in the label or, if the type has one, the short hint, with both
    // sides in lower case. A blank query is found at position 0, so it matches every type, and the
    // result keeps the given order.
    if (lower(eventLabel(t)).find(q) != std::string::npos || (hint && lower(*hint).find(q) != std::string::npos))
      out.push_back(t);
  }
  return out;
}

// A query of blanks counts as no search, so typing a space does not swap the type grid for
// results.
bool hvShowsTypeSearch(bool wide, std::string_view query) { return wide && !trimmedView(query).empty(); }

std::string hvMoreTypesText(std::size_t count) {
  return fmt::format("More types ({}): snow, ice, fog, fire, other", count);
}

namespace {

// Notes of nothing but blanks come out empty, which the review rows and the checklist both show as
// "None".
std::string notesText(const HvReportWizard& w) { return trimmed(hvUtf8(w.notes())); }

std::string whenText(const HvReportWizard& w, tk::TimePoint now) {
  return hvReportDay(w.occurredAt(), now, w.zone()) + ", " + hvReportOccurredClock(w);
}

std::string agoDetail(const HvReportWizard& w) {
  const std::string ago = hvReportAgo(w.occurredAgo());
  return w.relay() ? "As said on air, " + ago : ago;
}

}  // namespace

// Builds the refreshed review from the line builders above. `now` decides between "Today",
// "Yesterday" and a date; the other texts come from the wizard alone.
std::vector<HvReportRow> hvReviewRows(const HvReportWizard& w, tk::TimePoint now) {
  std::vector<HvReportRow> rows;
  auto add = [&](std::string key, std::string label, std::string value, std::optional<std::string> detail,
                 HvReportStep target) {
    rows.push_back({std::move(key), std::move(label), std::move(value), std::move(detail), target, "Edit"});
  };
  // Someone else saw the event only in a relay, so an own report has no such row.
  if (w.relay()) {
    const auto o = hvReportObserverLine(w);
    add("who", "Who saw it", o ? o->main : "Nobody yet", o ? o->detail : std::nullopt, S::who);
  }
  const auto type = w.type();
  add("what", "What", type ? fmt::format("{} · {}", eventLabel(*type), whenText(w, now)) : "Not picked", std::nullopt,
      S::what);
  const auto where = hvReportWhereLine(w);
  add("where", "Where", where.main, where.detail, S::where);
  // Without a type there are no fields to sum up, so the row is left out; the "What" row already
  // says "Not picked".
  if (type) {
    std::string magnitude;
    const auto range = hvMagnitudeRange(*type);
    if (const auto m = w.magnitude(); m && range && !range->unit.empty()) magnitude = hvNum(*m) + " " + range->unit;
    const auto what = hvReportWhatLine(w);
    // Takes only the detail of the what line, since its main part, the label, is in the row above.
    // The magnitude goes in front, as in "1.5 in · estimated".
    const std::string value = join({magnitude, what && what->detail ? *what->detail : ""}, " · ");
    add("details", "Details", value.empty() ? "Nothing more asked" : value, std::nullopt, S::details);
  }
  // One of the two being set is enough and the other counts as 0: two injuries with no number of
  // deaths reads "2 hurt, 0 killed". An answer of 0 still makes the row.
  if (w.injuries() || w.fatalities())
    add("injuries", "Injuries", fmt::format("{} hurt, {} killed", w.injuries().value_or(0), w.fatalities().value_or(0)),
        std::nullopt, S::details);
  const auto notes = notesText(w);
  add("notes", "Notes", notes.empty() ? "None" : notes, std::nullopt, S::details);
  add("photos", "Photos", hvReportPhotosText(w), std::nullopt, S::photo);
  return rows;
}

std::vector<HvReportRow> hvSendRows(const HvReportWizard& w) {
  std::vector<HvReportRow> rows;
  if (w.relay()) {
    // Starts as the row for nobody chosen; the branches below overwrite value and detail but leave
    // the target and the action.
    HvReportRow r{"observer", "Observer", "Nobody yet", std::nullopt, S::who, "Edit"};
    if (const auto& o = w.observer()) {
      if (const auto* x = std::get_if<HvRosterObserver>(&*o)) {
        r.value = join({present(x->callsign), x->fullName ? *x->fullName : present(x->handle)}, " · ");
        // Says where the contact details come from, where hvReportObserverLine would name the team
        // or organisation.
        r.detail = "Roster · contact details from their profile";
      } else if (const auto* d = std::get_if<HvDirectoryObserver>(&*o)) {
        r.value = join({present(d->callsign), present(d->handle)}, " · ");
        r.detail = "Directory · contact details from their profile";
      } else if (const auto* k = std::get_if<HvWalkUpObserver>(&*o)) {
        r.value = join({upper(trimmed(k->callsign)), trimmed(k->name)}, " · ");
        const auto phone = trimmed(k->phone);
        r.detail = phone.empty() ? "Walk-up · no callback number" : "Walk-up · " + phone;
      }
      if (r.value.empty()) r.value = "Not named";
    }
    rows.push_back(std::move(r));
  }
  // There is no such row before a type is picked. Its link goes to the details step, although the
  // key is "what".
  if (const auto what = hvReportWhatLine(w)) rows.push_back({"what", "What", what->main, what->detail, S::details, "Edit"});
  rows.push_back({"when", "When", hvReportOccurredClock(w), agoDetail(w), S::details, "Edit"});
  const auto where = hvReportWhereLine(w);
  rows.push_back({"where", "Where", where.main, where.detail, S::where, "Edit"});
  const auto photo = hvReportPhotoSummary(w);
  rows.push_back({"photo", w.type() == HvEventType::hail ? "Photos" : "Photo", photo.main, photo.detail, S::photo,
                  w.hasAnyPhoto() ? "Edit" : "Add"});
  if (!w.relay()) {
    const auto& s = w.standing();
    // The filer comes from the profile and not from a step, so this row has no target and an empty
    // action.
    rows.push_back({"filed-as", "Filed as", s && s->handle ? *s->handle : "Anonymous",
                    "Name, phone and callsign come from your profile", std::nullopt, ""});
  }
  return rows;
}

bool hvReportStepSeen(const HvReportWizard& w, HvReportStep step, int furthest) {
  const auto& steps = w.steps();
  const auto it = std::find(steps.begin(), steps.end(), step);
  if (it == steps.end()) return false;
  const int i = static_cast<int>(it - steps.begin());
  // Going back does not unsee a step: at index 1 after having reached 3, steps 0 to 3 count as
  // seen. A step missing from this wizard's list has already returned false.
  return i <= std::max(w.stepIndex(), furthest);
}

// A row without a line stands for something not reached yet; the rows themselves stay in place, so
// the list keeps its shape while the report fills up.
std::vector<HvSoFarRow> hvSoFarRows(const HvReportWizard& w, int furthest) {
  std::vector<HvSoFarRow> rows;
  if (w.relay()) rows.push_back({"Observer", hvReportObserverLine(w)});
  auto what = hvReportWhatLine(w);
  // While the type is being picked, an empty detail means that the questions are still to come, so
  // the row says so.
  if (what && w.step() == S::what && !what->detail) what->detail = "Details next";
  rows.push_back({"What", what});
  std::optional<HvSummaryLine> when;
  // The wizard has an occurred time whatever the step, so the row waits for a type and for the
  // details step to have been seen before presenting it as an answer.
  if (w.type() && hvReportStepSeen(w, S::details, furthest)) when = HvSummaryLine{hvReportOccurredClock(w), agoDetail(w)};
  rows.push_back({"When", when});
  rows.push_back({"Where", w.eventPoint() ? std::optional(hvReportWhereLine(w)) : std::nullopt});
  std::optional<HvSummaryLine> photo;
  if (w.hasAnyPhoto()) photo = hvReportPhotoSummary(w);
  else if (hvReportStepSeen(w, S::photo, furthest)) photo = HvSummaryLine{"None yet", hvReportPhotoSummary(w).detail};
  rows.push_back({"Photo", photo});
  return rows;
}

// Each check takes its tick from the blockers of its steps, or for the notes from their problems,
// and then words its detail to match.
std::vector<HvReportCheck> hvReportChecklist(const HvReportWizard& w) {
  const auto& steps = w.steps();
  auto inList = [&](S s) { return std::find(steps.begin(), steps.end(), s) != steps.end(); };
  // Collects the blockers of several steps into one text and names a repeated one once. Steps that
  // this wizard does not have are skipped.
  auto stillNeeds = [&](std::initializer_list<S> ss) {
    std::vector<std::string> all;
    for (const auto s : ss)
      if (inList(s))
        for (auto& b : w.blockersFor(s))
          if (std::find(all.begin(), all.end(), b) == all.end()) all.push_back(std::move(b));
    return all.empty() ? std::string() : "Still needs " + join(all, ", ");
  };
  auto clear = [&](S s) { return w.blockersFor(s).empty(); };
  std::vector<HvReportCheck> checks;
  if (w.relay()) {
    HvReportCheck c{"observer", clear(S::who), "", "", S::who};
    c.title = c.done ? "Observer chosen" : "Observer needed";
    if (c.done) {
      const auto line = hvReportObserverLine(w);
      const auto name = w.observer() ? spokenName(*w.observer()) : std::nullopt;
      // Keeps the part before the first dot, so "Roster · team name" becomes "Roster". A detail
      // without a dot is kept whole.
      std::string source = line && line->detail ? line->detail->substr(0, line->detail->find(" · ")) : "";
      c.detail = join({name ? *name : line ? line->main : "", source}, " · ");
    } else {
      c.detail = stillNeeds({S::who});
    }
    checks.push_back(std::move(c));
  }
  {
    // Two steps share this check and both must be clear. The link goes to the type until one is
    // picked and to the details after that.
    HvReportCheck c{"event", clear(S::what) && clear(S::details), "", "", w.type() ? S::details : S::what};
    c.title = c.done ? "Event and details complete" : "Event details needed";
    if (c.done) {
      const auto what = hvReportWhatLine(w);
      c.detail = what ? what->main : "";
    } else {
      c.detail = stillNeeds({S::what, S::details});
    }
    checks.push_back(std::move(c));
  }
  {
    HvReportCheck c{"location", clear(S::where), "", "", S::where};
    c.title = c.done ? "Location placed" : "Location needed";
    if (!c.done) c.detail = stillNeeds({S::where});
    else if (w.relay()) c.detail = w.spotterPoint() ? "Scored as relayed" : "Spotter position unknown · event only";
    else c.detail = w.deviceFix() ? "With your GPS fix" : "Map pin, no GPS fix";
    checks.push_back(std::move(c));
  }
  {
    HvReportCheck c{"photo", clear(S::photo), "Photo", "", S::photo};
    const bool hail = w.type() == HvEventType::hail;
    c.detail = w.hasAnyPhoto() ? hvReportPhotoSummary(w).main : hail ? "Required for hail" : "None needed for this type";
    checks.push_back(std::move(c));
  }
  {
    const auto problems = w.notesProblems();
    // Has no target because the notes are not tied to a single step in this list.
    HvReportCheck c{"notes", problems.empty(), "Notes", "", std::nullopt};
    if (c.done) {
      c.detail = notesText(w).empty() ? "None" : "Nothing that would hold it";
    } else {
      const auto n = problems.size();
      c.title = n == 1 ? "Notes need one fix" : fmt::format("Notes need {} fixes", n);
      // The wording about sentences needs every problem to be one that removing a sentence solves;
      // a single marked word switches the detail to words.
      const bool sentences = std::all_of(problems.begin(), problems.end(), [](const auto& p) { return p.removesSentence(); });
      c.detail = !sentences ? "The marked words cannot be sent"
                 : n == 1   ? "One sentence cannot be sent"
                            : fmt::format("{} sentences cannot be sent", n);
    }
    checks.push_back(std::move(c));
  }
  return checks;
}

HvFilerCard hvFilerCard(const HvReportWizard& w) {
  const auto& s = w.standing();
  HvFilerCard card;
  if (w.relay()) {
    card.caption = "Relayed by";
    const auto org = w.relayOrg();
    // Uses the same choice as hvReportSubtitle, callsign before handle, and join drops whichever
    // part is missing.
    card.line = join({s ? (s->callsign ? *s->callsign : present(s->handle)) : "", org ? org->name : ""}, " · ");
    const auto name = w.observer() ? spokenName(*w.observer()) : std::nullopt;
    if (name && !name->empty()) card.note = "Filed for " + *name;
  } else {
    card.caption = "Filed as";
    card.line = join({s && s->handle ? *s->handle : "Anonymous", s && !s->orgs.empty() ? s->orgs.front().name : ""}, " · ");
    card.note = "Name, phone and callsign come from your profile";
  }
  // In a relay with neither a standing nor an organisation both parts are empty, and the card
  // still needs a line.
  if (card.line.empty()) card.line = "Not known yet";
  return card;
}

}  // namespace hv
