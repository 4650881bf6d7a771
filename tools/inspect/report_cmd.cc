// inspect report SCRIPT.json: runs the report wizard through a script on a manual clock and prints,
// as JSON, after each operation the step, its blockers, the main button's label, the narrative,
// the remarks and the notes' marked spans; then the draft's request and stored forms.
//
// The script: {"now": "2026-05-04T22:50:00Z", "zone": "America/Chicago", "mode": "self"|"relay",
// "where_first", "metric", "clock24" (bools), "standing" (the service's standing record),
// "type_order" (slugs), "ops": [...]}. Each op is an object naming a wizard operation in "op":
// chooseType/setType {type}, answer {key, value}, toggleChip {key, option}, setMagnitude {value},
// setMethod {value}, pickHailReference {name}, advance, next, back, goTo {step}, setEventPoint
// {point}, setRelaySpotterPoint {point}, setPlacing {point: "event"|"spotter"}, setPositionSource
// {source}, locate {point, accuracy_m}, setNotes {text}, removeProblem {index}, applySuggestion
// {index}, keepWord {word}, setOccurredTime {hour, minute}, wait {seconds}, setSomeoneHurt {value},
// setCasualties {injuries, fatalities}, setDamageSeen {value}, setPhoto {path}, addExtraPhoto
// {path, heading_deg}, addLibraryPhoto {path}, removeExtraPhoto {path}, applyMeasuredHail
// {reference_mm, reference_px, stone_px}, setObserver {walk_up|directory|roster}, submit
// {outcome: {filed: true} or {reason, message, problems}}. A photo is known by its path: the
// same path is the same photo.
#include <iostream>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/models/hail_measurement/hail_estimate.h"
#include "app/models/spotter_wizard/report_wizard.h"
#include "app/models/warning_text/text.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The scripted answer of a filing.
struct ScriptedOutcome {
  // An absent or non-text field in the script stays empty here, which is kept apart from an empty
  // string.
  std::optional<std::string> reason, message;
  std::vector<HvRemarksProblem> problems;
  bool filed = false;
  // A filed outcome is not a rejection even if the script also gives a reason. An empty reason
  // compares unequal to the literal, so no separate check is needed.
  bool remarksRejected() const { return !filed && reason == "remarks_rejected"; }
};

// The outcome is taken by value so that it is copied into the coroutine's frame. A reference could
// dangle once the caller's expression ends, before the task is run.
tk::Task<ScriptedOutcome> answer(ScriptedOutcome o) { co_return o; }

// Latitude comes first, then longitude, the reverse of GeoJSON. Null, a missing point or an array
// of another length gives no value, which the callers pass on as "no point". The range is not
// checked.
std::optional<HvLatLng> point(const json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  return HvLatLng{v[0].get<double>(), v[1].get<double>()};
}

// A missing key and a value of another type read alike as no value. json::value would throw on the
// wrong type instead, so fields that may be null are read through here.
std::optional<std::string> text(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
}

// The JSON type picks the kind of answer: 2 becomes the double 2.0, "2" stays text. Null and
// objects give no value, so an answer operation without a value hands the wizard an empty one.
std::optional<HvAnswer> answerValue(const json& v) {
  if (v.is_number()) return HvAnswer(v.get<double>());
  if (v.is_string()) return HvAnswer(v.get<std::string>());
  if (v.is_boolean()) return HvAnswer(v.get<bool>());
  if (v.is_array()) {
    HvAnswerSet set;
    // Elements that are not strings are dropped: ["a", 3, "b"] gives a set of two. An empty array
    // still gives an answer, an empty set, unlike null.
    for (const auto& e : v) {
      if (e.is_string()) set.push_back(e.get<std::string>());
    }
    return HvAnswer(set);
  }
  return std::nullopt;
}

// The same name is printed as "step" and matched by goTo, so a step copied from the output works
// in a script. A change here changes both.
std::string stepName(HvReportStep s) { return wt::lower(reportStepLabel(s)); }

// The match is exact against the lower-case label, so a capitalised name is not found. A step
// added to the enum must be added to this list too, or goTo cannot reach it.
std::optional<HvReportStep> stepNamed(const std::string& name) {
  for (auto s : {HvReportStep::who, HvReportStep::what, HvReportStep::details, HvReportStep::where,
                 HvReportStep::photo, HvReportStep::send}) {
    if (stepName(s) == name) return s;
  }
  return std::nullopt;
}

// The first key that holds an object wins, in the order walk_up, directory, roster. With none of
// them the result is empty, and setObserver receives that. A missing user_id becomes 0.
std::optional<HvRelayObserver> observerOf(const json& op) {
  if (auto it = op.find("walk_up"); it != op.end() && it->is_object()) {
    return HvWalkUpObserver{text(*it, "name"), text(*it, "callsign"), text(*it, "phone"), text(*it, "email")};
  }
  if (auto it = op.find("directory"); it != op.end() && it->is_object()) {
    return HvDirectoryObserver{it->value("user_id", std::int64_t{0}), text(*it, "handle"), text(*it, "callsign")};
  }
  if (auto it = op.find("roster"); it != op.end() && it->is_object()) {
    return HvRosterObserver{it->value("user_id", std::int64_t{0}), text(*it, "handle"), text(*it, "full_name"),
                            text(*it, "callsign"), text(*it, "team")};
  }
  return std::nullopt;
}

// Turns script operations into wizard calls. It holds the clock and the wizard by reference, so
// both must outlive it; runReport declares them first. The wizard is built on the same clock, so a
// wait operation moves the time it sees.
class Runner {
 public:
  Runner(tk::ManualClock& clock, HvReportWizard& w, HvTimeZone zone) : clock_(clock), w_(w), zone_(std::move(zone)) {}

  // The operation's own answer (a bool for those that give one), or an error text.
  std::variant<std::monostate, bool, ordered_json, std::string> apply(const json& op) {
    const std::string name = op.value("op", "");
    // A missing key and a value that is not a number both give no value. setMagnitude passes that
    // straight on, while other operations put a default in its place.
    const auto number = [&](const char* key) { return op.contains(key) && op[key].is_number() ? std::optional<double>(op[key].get<double>()) : std::nullopt; };
    if (name == "chooseType" || name == "setType") {
      // The slug is looked up before the wizard is touched, so an unknown type leaves its state as
      // it was.
      const auto t = eventTypeFromSlug(op.value("type", ""));
      if (!t) return std::string("unknown type");
      name == "chooseType" ? w_.chooseType(*t) : w_.setType(*t);
    } else if (name == "answer") {
      w_.answer(op.value("key", ""), answerValue(op.value("value", json())));
    } else if (name == "toggleChip") {
      w_.toggleChip(op.value("key", ""), op.value("option", ""));
    } else if (name == "setMagnitude") {
      w_.setMagnitude(number("value"));
    } else if (name == "setMethod") {
      w_.setMethod(text(op, "value"));
    } else if (name == "pickHailReference") {
      w_.pickHailReference(op.value("name", ""));
    } else if (name == "advance") {
      return w_.advance();
    } else if (name == "next") {
      return w_.next();
    } else if (name == "back") {
      return w_.back();
    } else if (name == "goTo") {
      const auto s = stepNamed(op.value("step", ""));
      if (!s) return std::string("unknown step");
      return w_.goTo(*s);
    } else if (name == "setEventPoint") {
      w_.setEventPoint(point(op.value("point", json())));
    } else if (name == "setRelaySpotterPoint") {
      w_.setRelaySpotterPoint(point(op.value("point", json())));
    } else if (name == "setPlacing") {
      w_.setPlacing(op.value("point", "") == "spotter" ? HvPlacingPoint::spotter : HvPlacingPoint::event);
    } else if (name == "setPositionSource") {
      const std::string s = op.value("source", "");
      return w_.setPositionSource(s == "unknown" ? HvSpotterPositionSource::unknown
                                  : s == "aprs"  ? HvSpotterPositionSource::aprs
                                                 : HvSpotterPositionSource::saidOnAir);
    } else if (name == "locate") {
      // The fix is made ready before the call, and the lambda keeps its own copy. A lambda's
      // captures live in the lambda object, not in the coroutine's frame; running the task within
      // the same full expression keeps that temporary alive until the task is done.
      const HvReportWizard::Fix fix{point(op.value("point", json())), number("accuracy_m")};
      tk::runUntilDone(w_.locate([fix]() -> tk::Task<HvReportWizard::Fix> { co_return fix; }));
    } else if (name == "setNotes") {
      w_.setNotes(hvUtf16(op.value("text", "")));
    } else if (name == "removeProblem" || name == "applySuggestion") {
      // A negative index turns into a huge unsigned number, so the one upper bound check below
      // refuses it as well: -1 becomes 18446744073709551615 with a 64-bit size_t. A missing index
      // means the first entry.
      const auto i = static_cast<std::size_t>(op.value("index", 0));
      if (name == "removeProblem") {
        // This is a copy of the list, so the problem handed to removeProblem stays valid while the
        // wizard changes its notes.
        const auto problems = w_.notesProblems();
        if (i >= problems.size()) return std::string("no such problem");
        w_.removeProblem(problems[i]);
      } else {
        if (i >= w_.spellingHints().size()) return std::string("no such hint");
        w_.applySuggestion(w_.spellingHints()[i]);
      }
    } else if (name == "keepWord") {
      w_.keepWord(hvUtf16(op.value("word", "")));
    } else if (name == "setOccurredTime") {
      w_.setOccurredTime(op.value("hour", 0), op.value("minute", 0));
    } else if (name == "wait") {
      // Fractions of a second are kept down to the millisecond and the rest is cut off: 1.5
      // advances the clock by 1500 ms. Without a number the clock is advanced by 0.
      clock_.advance(std::chrono::milliseconds(static_cast<std::int64_t>(number("seconds").value_or(0) * 1000)));
    } else if (name == "setSomeoneHurt") {
      w_.setSomeoneHurt(op.value("value", false));
    } else if (name == "setCasualties") {
      // Only JSON integers count. 2 is taken, while 2.5, 2.0 and null give no value, so an unknown
      // count stays distinct from zero.
      const auto count = [&](const char* key) {
        return op.contains(key) && op[key].is_number_integer() ? std::optional<int>(op[key].get<int>()) : std::nullopt;
      };
      w_.setCasualties(count("injuries"), count("fatalities"));
    } else if (name == "setDamageSeen") {
      w_.setDamageSeen(op.value("value", false));
    } else if (name == "setPhoto") {
      // Without a path the wizard gets a null photo rather than a photo with an empty path.
      w_.setPhoto(op.contains("path") && op["path"].is_string() ? photo(op["path"]) : nullptr);
    } else if (name == "addExtraPhoto") {
      return w_.addExtraPhoto(photo(op.value("path", "")), number("heading_deg"));
    } else if (name == "addLibraryPhoto") {
      return w_.addLibraryPhoto(photo(op.value("path", "")));
    } else if (name == "removeExtraPhoto") {
      w_.removeExtraPhoto(photo(op.value("path", "")));
    } else if (name == "applyMeasuredHail") {
      const auto r = number("reference_px");
      // A missing, zero or negative reference is refused here, so the estimate is not asked to
      // scale by it. The other two lengths have defaults: a quarter's size for reference_mm and 0
      // for stone_px.
      if (!r || *r <= 0) return std::string("reference_px must be above 0");
      const double mm = number("reference_mm").value_or(hailCoinMm(HvHailCoin::quarter));
      const auto estimate = hvHailFromReference(mm, *r, number("stone_px").value_or(0));
      w_.applyMeasuredHail(hvHailMeasurementFromEstimate(estimate, HvHailMethod::coin, {},
                                                         {.reference = "us_quarter", .referenceMm = mm}));
    } else if (name == "setObserver") {
      w_.setObserver(observerOf(op));
    } else if (name == "submit") {
      const json o = op.value("outcome", json::object());
      ScriptedOutcome outcome;
      outcome.filed = o.value("filed", false);
      outcome.reason = text(o, "reason");
      outcome.message = text(o, "message");
      if (auto it = o.find("problems"); it != o.end() && it->is_array()) {
        for (const auto& p : *it) {
          // An entry that cannot be read as a problem is left out, and the others keep their
          // order.
          if (auto problem = HvRemarksProblem::fromJson(p)) outcome.problems.push_back(*problem);
        }
      }
      // The lambda stands in for the service: it ignores the draft and gives the scripted outcome.
      // An empty result means the wizard returned no outcome, printed as sent false. With
      // {"reason": "remarks_rejected"} and a result, both sent and remarks_rejected are true.
      const auto result = tk::runUntilDone(w_.submit<ScriptedOutcome>([outcome](HvSpotterDraft) { return answer(outcome); }));
      if (!result) return ordered_json{{"sent", false}};
      return ordered_json{{"sent", true}, {"remarks_rejected", result->remarksRejected()}};
    } else {
      return std::string("unknown operation");
    }
    // Operations without an answer of their own end here, and runReport then writes no "result"
    // key for them.
    return std::monostate{};
  }

  // A snapshot that runReport takes once before the first operation and again after each one,
  // including those that gave an error. Its keys must not be "op", "result" or "error", since it
  // is merged over an entry that may hold them.
  ordered_json state() const {
    ordered_json problems = ordered_json::array();
    for (const auto& p : w_.notesProblems()) {
      problems.push_back({{"code", notesProblemCodeName(p.code)}, {"start", p.start}, {"end", p.end}});
    }
    // The time is shown in the script's zone, not the machine's, so the output is the same
    // everywhere. In America/Chicago, 2026-05-04T22:50:00Z prints as 2026-05-04 17:50. The form is
    // 24-hour whatever clock24 says.
    const auto civil = zone_.civil(w_.occurredAt());
    return {{"step", stepName(w_.step())},
            {"blockers", w_.blockers()},
            {"shows_blockers", w_.showsBlockers()},
            {"primary_label", w_.primaryLabel()},
            {"narrative", w_.narrative()},
            {"remarks", w_.remarks()},
            {"notes_problems", problems},
            {"occurred_local", fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", civil.year, civil.month, civil.day,
                                           civil.hour, civil.minute)},
            {"submitting", w_.submitting()}};
  }

 private:
  // One shared photo is kept per path, so a later removeExtraPhoto hands over the very pointer
  // that addExtraPhoto received. The time is the clock's at the path's first use; later waits do
  // not change it.
  HvWizardPhoto photo(const std::string& path) {
    auto& p = photos_[path];
    if (!p) p = std::make_shared<const HvSpotterPhoto>(HvSpotterPhoto{path, clock_.now()});
    return p;
  }

  tk::ManualClock& clock_;
  HvReportWizard& w_;
  HvTimeZone zone_;
  std::map<std::string, HvWizardPhoto> photos_;
};

// Exits with 2 for wrong usage, 1 for an unreadable script or a failed operation, and 0 otherwise.
// A failed operation does not stop the run, so the JSON is still printed.
int runReport(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: inspect report SCRIPT.json\n";
    return 2;
  }
  const auto bytes = readFile(args[0]);
  if (!bytes) {
    std::cerr << "inspect report: cannot read " << args[0] << "\n";
    return 1;
  }
  // With exceptions off, bad JSON yields a discarded value. That is not an object either, so the
  // one check below covers both cases.
  const json script = json::parse(*bytes, nullptr, false);
  if (!script.is_object()) {
    std::cerr << "inspect report: the script is not a JSON object\n";
    return 1;
  }
  const auto start = parseSpotterTime(script.value("now", "2026-05-04T22:50:00Z"));
  const auto zone = HvTimeZone::named(script.value("zone", "America/Chicago"));
  if (!start || !zone) {
    std::cerr << "inspect report: unreadable \"now\" or \"zone\"\n";
    return 1;
  }
  tk::ManualClock clock(*start);
  HvReportWizard::Options options;
  options.mode = script.value("mode", "self") == "relay" ? HvReportMode::relay : HvReportMode::self;
  options.whereFirst = script.value("where_first", false);
  options.metric = script.value("metric", false);
  options.clock24 = script.value("clock24", false);
  options.zone = *zone;
  if (auto it = script.find("standing"); it != script.end()) options.standing = HvSpotterStanding::fromJson(*it);
  if (auto it = script.find("start_point"); it != script.end()) options.startPoint = point(*it);
  if (auto it = script.find("type_order"); it != script.end() && it->is_array()) {
    std::vector<HvEventType> order;
    for (const auto& s : *it) {
      // Unknown slugs and entries that are not strings are skipped. If none remain, the order is
      // still set, to an empty list; without the key the wizard's default stands.
      if (auto t = s.is_string() ? eventTypeFromSlug(s.get<std::string>()) : std::nullopt) order.push_back(*t);
    }
    options.typeOrder = order;
  }
  // The options are moved away here, so the code below takes the zone from its own variable and
  // not from options.
  HvReportWizard wizard(clock, std::move(options));
  Runner runner(clock, wizard, *zone);

  ordered_json steps = ordered_json::array();
  // The untouched wizard is recorded as the step "start", so the output has one step more than the
  // script has operations.
  ordered_json first = runner.state();
  first["op"] = "start";
  steps.push_back(std::move(first));
  int status = 0;
  for (const auto& op : script.value("ops", json::array())) {
    ordered_json entry{{"op", op.value("op", "")}};
    const auto result = runner.apply(op);
    if (const auto* b = std::get_if<bool>(&result)) entry["result"] = *b;
    if (const auto* j = std::get_if<ordered_json>(&result)) entry["result"] = *j;
    if (const auto* e = std::get_if<std::string>(&result)) {
      entry["error"] = *e;
      status = 1;
    }
    entry.update(runner.state());
    steps.push_back(std::move(entry));
  }
  ordered_json out{{"submission_key", wizard.submissionKey()}, {"steps", steps}, {"draft", nullptr}};
  if (const auto draft = wizard.toDraft()) {
    // The draft is stamped with the clock after the waits: a start at 22:50:00 and a wait of 90
    // seconds give 22:51:30. The zone's abbreviation is taken at that same moment because it
    // changes with daylight saving. Without a draft the key stays null.
    out["draft"] = {{"request", draft->toJson(clock.now(), zone->abbreviation(clock.now()))}, {"stored", draft->toStored()}};
  }
  std::cout << out.dump(2) << "\n";
  return status;
}

const Registration kReportCommand{{"report", "SCRIPT.json", runReport}};

}  // namespace
}  // namespace hv::inspect
