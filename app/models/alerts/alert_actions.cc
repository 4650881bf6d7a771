/*
 * Turns an alert into one short line of advice. An event that equals a name in the fixed table
 * gets the table's sentence; otherwise the alert's own instruction is cut to its first sentence,
 * and a fixed pointer covers an alert with neither. The line for people inside the warned area is
 * decided separately, by event name alone.
 */
#include "app/models/alerts/alert_actions.h"

#include <array>
#include <string_view>
#include <utility>

#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/text.h"

namespace hv {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kActions{{
    {"Tornado Warning", "Go to a small inside room on the lowest floor, away from windows."},
    {"Extreme Wind Warning", "Take shelter now in an inside room on the lowest floor."},
    {"Severe Thunderstorm Warning", "Move indoors to a sturdy building and stay away from windows."},
    {"Flash Flood Warning", "Move to higher ground now. Never drive into a flooded road."},
    {"Hurricane Warning", "Finish your preparations now, and leave if you are told to."},
    {"Storm Surge Warning", "Leave now if you are told to evacuate. Surge can be deadly."},
    {"Tsunami Warning", "Move to high ground or inland now."},
    {"Snow Squall Warning", "Avoid travel. If you are driving, slow down and turn your lights on."},
    {"Dust Storm Warning", "Pull off the road, turn your lights off, and keep your foot off the brake."},
    {"Blizzard Warning", "Stay off the roads. If you must travel, carry a winter kit."},
    {"Ice Storm Warning", "Stay off the roads, and be ready for power to go out."},
    {"Excessive Heat Warning", "Stay in air conditioning, drink water, and check on others."},
    {"Extreme Heat Warning", "Stay in air conditioning, drink water, and check on others."},
    {"Flood Warning", "Move away from rising water. Never drive into a flooded road."},
    {"Fire Warning", "Be ready to leave now. Follow what local officials tell you."},
}};

}  // namespace

std::optional<std::string> firstSentence(const std::optional<std::string>& instruction) {
  if (!instruction) return std::nullopt;
  std::string s = wt::squash(*instruction);
  if (s.empty()) return std::nullopt;
  // A stop counts only before white space or the end of the text, so the point in "1.5 inches"
  // does not end the sentence. With no such stop the whole text is kept.
  static const wt::Pattern end(R"([.!](\s|$))");
  if (auto m = end.find(s)) s.resize(m->start() + 1);
  // Text without lower-case letters is taken as all capitals: "MOVE INDOORS NOW." becomes "Move
  // indoors now."
  if (s == wt::upper(s)) {
    s = wt::lower(s);
    // First character, as a code point, to upper case.
    std::size_t i = 0;
    wt::nextCodePoint(s, i);
    s = wt::upper(std::string_view(s).substr(0, i)) + s.substr(i);
  }
  return s;
}

std::string protectiveAction(const HvAlert& alert) {
  // The comparison is whole and case-sensitive, so "Flood Warning" does not pick the "Flash Flood
  // Warning" row.
  for (const auto& [event, action] : kActions)
    if (event == alert.event) return std::string(action);
  if (auto s = firstSentence(alert.instruction)) return *s;
  return "Open the warning for what to do.";
}

std::optional<std::string> inWarningLine(const HvAlert& alert) {
  if (alert.event == "Tornado Warning" || alert.event == "Extreme Wind Warning" ||
      alert.event == "Severe Thunderstorm Warning")
    return "If you are in the warned area, go to your safe place now.";
  return std::nullopt;
}

}  // namespace hv
