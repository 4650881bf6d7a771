/*
 * Turns the text of a number field into a value and back, steps and checks values against a
 * field's limits, and reads stored answers. The functions keep no state and can be called in any
 * order. A missing number travels as an empty optional, which keeps an empty field distinct from
 * zero.
 */
#include "app/screens/spotter/report/refresh/report_number.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/models/warning_text/text.h"

namespace hv {
namespace {

// Halves away from zero at the given decimals; printf's rounding would take binary ties to even.
double roundTo(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

}  // namespace

std::optional<double> reportNumberParse(std::string_view text) {
  text = wt::trim(text);
  int digits = 0, points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  // Refuses "", "." and "1.2.3", while "5." and ".5" pass as 5 and 0.5. Signs and commas have
  // already been refused above.
  if (digits == 0 || points > 1) return std::nullopt;
  double whole = 0, scale = 1;
  bool fraction = false;
  for (char c : text) {
    if (c == '.') {
      fraction = true;
    } else if (fraction) {
      // Each further decimal counts a tenth of the one before: "2.75" adds 7 * 0.1 and then 5 *
      // 0.01 to 2.
      scale /= 10;
      whole += (c - '0') * scale;
    } else {
      whole = whole * 10 + (c - '0');
    }
  }
  // A long enough run of digits overflows to infinity, which is refused like unreadable text.
  if (!std::isfinite(whole)) return std::nullopt;
  return whole;
}

bool reportNumberAccepts(char32_t c) { return (c >= U'0' && c <= U'9') || c == U'.'; }

std::string reportNumberShown(std::optional<double> value) { return value ? hvNum(*value) : std::string(); }

bool reportNumberKeepsText(std::string_view text, std::optional<double> answer) {
  const auto typed = reportNumberParse(text);
  // Text that cannot be read counts as absent, so it matches only a missing answer.
  if (!typed || !answer) return !typed && !answer;
  // The digit-by-digit reading of "0.3" and the double 0.3 may differ in the last bit.
  return std::abs(*typed - *answer) <= 1e-9 * std::max(1.0, std::abs(*answer));
}

std::optional<double> reportNumberStep(std::optional<double> value, int direction, const HvReportField& field) {
  // An empty field stays empty on a step down; a step up starts from 0.
  if (!value && direction < 0) return std::nullopt;
  const double step = field.step > 0 ? field.step : 1;
  const double from = value.value_or(0);
  // Lands on a multiple of the step: 1.1 plus 0.25 is 5.4 steps, rounded to 5, which gives 1.25.
  double next = std::round((from + direction * step) / step) * step;
  // Removes binary noise, such as 3 * 0.1 not being exactly 0.3. The limits come after it, so a
  // result held at one may lie off the grid.
  next = roundTo(next, 2);
  if (field.min && next < *field.min) next = *field.min;
  if (field.max && next > *field.max) next = *field.max;
  return next;
}

bool reportNumberInvalid(const HvReportField& field, std::optional<double> value, bool attempted) {
  // Nothing is marked before an attempt; after it, an empty value is wrong only in a required
  // field, and the limits themselves are allowed.
  if (!attempted) return false;
  if (!value) return field.required;
  return (field.min && *value < *field.min) || (field.max && *value > *field.max);
}

std::string reportRangeHint(const HvReportField& field) {
  if (!field.min || !field.max) return field.required ? "required" : "";
  return fmt::format("{}{} to {} {}", field.required ? "Required, " : "", hvNum(*field.min), hvNum(*field.max),
                     field.unit);
}

std::string reportUnitWord(const std::string& unit) { return unit == "in" ? "inches" : unit; }

std::string reportNumberProblem(const HvReportField& field, std::optional<double> value) {
  if (!value) return "Give a number to send the report.";
  return fmt::format("Between {} and {} {}.", hvNum(field.min.value_or(0)), hvNum(field.max.value_or(0)), field.unit);
}

std::vector<double> reportGustValues(const HvReportField& field) {
  std::vector<double> out;
  if (!field.magnitude || field.unit != "mph") return out;
  // A field that starts at 58 offers 60, 70 and 80.
  for (double v : {50.0, 60.0, 70.0, 80.0}) {
    if ((!field.min || v >= *field.min) && (!field.max || v <= *field.max)) out.push_back(v);
  }
  return out;
}

std::optional<double> reportNumberAnswer(const HvAnswers& answers, const std::string& key) {
  auto it = answers.find(key);
  if (it == answers.end()) return std::nullopt;
  // An answer of another kind under this key gives null here and reads as no number.
  const auto* d = std::get_if<double>(&it->second);
  return d ? std::optional<double>(*d) : std::nullopt;
}

}  // namespace hv

namespace hv {

bool reportOptionChosen(const HvAnswers& answers, const HvReportField& field, const std::string& option) {
  auto it = answers.find(field.key);
  // Without a stored answer a method field shows "Estimated" as chosen, though nothing has been
  // written.
  if (it == answers.end()) return field.kind == HvFieldKind::method && option == "Estimated";
  if (const auto* set = std::get_if<HvAnswerSet>(&it->second)) return std::find(set->begin(), set->end(), option) != set->end();
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s == option;
  return false;
}

std::string reportAnswerState(const HvAnswers& answers, const std::string& key) {
  auto it = answers.find(key);
  if (it == answers.end()) return "-";
  if (const auto* set = std::get_if<HvAnswerSet>(&it->second)) {
    std::string s;
    // Each option ends with a bar, so "a" and "b" give "a|b|", and an empty set gives "", unlike
    // the "-" of a missing answer.
    for (const auto& o : *set) s += o + "|";
    return s;
  }
  if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
  if (const auto* d = std::get_if<double>(&it->second)) return fmt::format("{}", *d);
  // std::get throws if the answer holds something other than a bool, so a new kind of answer needs
  // its own branch above.
  return std::get<bool>(it->second) ? "true" : "false";
}

}  // namespace hv
