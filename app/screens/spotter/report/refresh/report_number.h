#pragma once
// The arithmetic behind the wizard's number boxes, shared by both looks: what a typed text means,
// when the typed text may stay on screen, the minus and plus steps on the field's grid, and the
// hints and error lines around the box. No GTK.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/spotter_form/report_form.h"

namespace hv {

// The trimmed text as a decimal number (digits with at most one point); none for an empty text,
// a lone point or anything else.
std::optional<double> reportNumberParse(std::string_view text);
// Whether a character may be typed into a number box.
bool reportNumberAccepts(char32_t c);
// The box's text for an answer: empty for none, else the report number format.
std::string reportNumberShown(std::optional<double> value);
// Whether the text on screen may stay as typed: it reads as the answer ("1." for 1, "2.50").
bool reportNumberKeepsText(std::string_view text, std::optional<double> answer);
// One step of `direction` (+1 or -1) on the field's grid, snapped by decimal rounding with halves
// away from zero and held within the bounds; none when there is nothing to step from (minus on
// an empty box).
std::optional<double> reportNumberStep(std::optional<double> value, int direction, const HvReportField& field);
// Required with no answer, or an answer outside the bounds; shown only once the step was tried.
bool reportNumberInvalid(const HvReportField& field, std::optional<double> value, bool attempted);
// "Required, 0.25 to 12 in", "required", or empty.
std::string reportRangeHint(const HvReportField& field);
// "inches" stands for "in"; other units as they are.
std::string reportUnitWord(const std::string& unit);
// The refreshed box's line under an invalid box.
std::string reportNumberProblem(const HvReportField& field, std::optional<double> value);
// The quick gust values of a wind magnitude within its bounds; empty for other fields.
std::vector<double> reportGustValues(const HvReportField& field);
// The answer under a key when it is a number.
std::optional<double> reportNumberAnswer(const HvAnswers& answers, const std::string& key);
// Whether an option of a chips, choice or method field is chosen ("Estimated" while a method has
// no answer).
bool reportOptionChosen(const HvAnswers& answers, const HvReportField& field, const std::string& option);
// A text that differs whenever the answer under the key differs ("-" for none), for keying views.
std::string reportAnswerState(const HvAnswers& answers, const std::string& key);

}  // namespace hv
