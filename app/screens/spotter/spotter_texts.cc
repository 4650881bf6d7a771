/*
 * Turns spotter records, delivery counts, certificates and times into the labels and sentences the
 * spotter pages show. The code keeps no state and reads no clock: callers pass in the current
 * time, so equal arguments give equal text. The day label feeds the longer time texts, and the
 * outbox chip asks the status function whether a delivery is stuck, so both go by one retry limit.
 * For the become-spotter sheet a variant is picked first from the refusal reason and certificate,
 * then turned into a title, text, steps, button and page.
 */
#include "app/screens/spotter/spotter_texts.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/data/endpoints/website.h"
#include "app/data/settings/settings.h"
#include "app/models/geo.h"
#include "app/models/spotter/event_type.h"

namespace hv {

namespace {

// Indexed by month minus one, since civil months count from 1: a month of 3 reads entry 2, "Mar".
constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};

std::string clockIn(tk::TimePoint t, const HvTimeZone& zone) { return hvClock(zone.timeOfDay(t)); }

// Trimmed of Unicode white space at both ends.
std::string trimmedText(const std::string& s) {
  // Moves the front by whole characters, not bytes, so a multi-byte space goes in one step.
  // Malformed UTF-8 yields an error value that is not a space, which ends the loop and keeps those
  // bytes.
  const char* begin = s.c_str();
  const char* end = begin + s.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char_validated(begin, end - begin)))
    begin = g_utf8_next_char(begin);
  // The same from the back. A null `prev` means no character start was found before `end`, so
  // trimming stops there. Text of nothing but spaces was used up by the first loop and comes out
  // empty.
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (prev == nullptr || !g_unichar_isspace(g_utf8_get_char_validated(prev, end - prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

}  // namespace

std::string spotterDayLabel(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone) {
  // Only the counts 0 and 1 have a word of their own; any other count falls through to the date.
  const int n = zone.calendarDaysBetween(t, now);
  if (n == 0) return "Today";
  if (n == 1) return "Yesterday";
  const auto c = zone.civil(t);
  std::string s = fmt::format("{} {}", kShortMonths[c.month - 1], c.day);
  // Both years are read in `zone`, so they switch at the same midnight. On January 3, 2026 a time
  // from December 30 reads "Dec 30, 2025", while on January 1 one from December 31 has already
  // returned "Yesterday".
  if (c.year != zone.civil(now).year) s += fmt::format(", {}", c.year);
  return s;
}

// Keeps the word "Today" before the clock, unlike spotterMessageTime.
std::string spotterDayAndTime(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone) {
  return spotterDayLabel(t, now, zone) + ", " + clockIn(t, zone);
}

std::string spotterMessageTime(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone) {
  const std::string day = spotterDayLabel(t, now, zone);
  // Compares the finished label, so this depends on the exact word spotterDayLabel returns. If
  // that word changes, this one must change with it, or today's times start to carry the day.
  return day == "Today" ? clockIn(t, zone) : day + ", " + clockIn(t, zone);
}

// Takes no zone, so an instant gives the same date on every desktop. That can differ from the
// local day: 01:30 UTC on March 10 is "March 10" here, though it is still March 9 in New York.
std::string spotterLongDate(tk::TimePoint t) {
  const auto c = HvTimeZone::utc().civil(t);
  return fmt::format("{} {}, {}", kLongMonths[c.month - 1], c.day, c.year);
}

std::optional<std::string> spotterWhereFromYou(std::optional<double> distanceKm, std::optional<double> bearingDeg) {
  // Without a distance there is no text, even when a bearing is known.
  if (!distanceKm) return std::nullopt;
  const double miles = *distanceKm * 0.621371;
  // Under a tenth of a mile, about 160 metres, both the figure and the direction are dropped.
  if (miles < 0.1) return "Where you were";
  std::string text;
  // The choice is made before rounding. 20 km is 12.43 miles and prints "12"; 5 km is 3.11 miles
  // and prints "3.1".
  if (miles >= 10) {
    text = fmt::format("{}", static_cast<long long>(std::lround(miles)));
  } else {
    text = fmt::format("{:.1f}", miles);
    // Drops a bare ".0", so 3.02 miles reads "3". It also tidies the edge below ten: 9.97 miles
    // takes this branch, is formatted as "10.0" and ends as "10", like its neighbours above.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  }
  text += " mi";
  if (bearingDeg) text += " " + std::string(compassPoint(*bearingDeg));
  return text + " of you";
}

// The date form carries no year, and there is no word for tomorrow. That matters because
// hvOutboxStatus passes times that are still ahead.
std::string outboxWhen(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone) {
  const int n = zone.calendarDaysBetween(t, now);
  if (n == 0) return clockIn(t, zone);
  if (n == 1) return "yesterday " + clockIn(t, zone);
  const auto c = zone.civil(t);
  return fmt::format("{}/{} {}", c.month, c.day, clockIn(t, zone));
}

// The first matching test wins, so their order is the rule: the retry limit outranks a planned
// retry, and a planned retry outranks the reason for the last failure. Only the limit sets
// `stuck`.
HvOutboxStatus hvOutboxStatus(const HvOutboxDelivery& d, tk::TimePoint now, const HvTimeZone& zone) {
  if (d.serverErrors >= kSpotterServerRetryLimit)
    return {fmt::format("Stopped trying after {} server errors in a row. Send it now, or delete it.", d.serverErrors),
            true};
  // A retry time equal to `now` counts as due and falls through to the failure reasons.
  // outboxWaitingChip splits at the same instant with its `<=`.
  if (d.nextTryAt && *d.nextTryAt > now) return {"Trying again at " + outboxWhen(*d.nextTryAt, now, zone) + ".", false};
  if (d.lastFailure == HvSendFailure::signedOut) return {"It will go once you sign in.", false};
  if (d.lastFailure == HvSendFailure::serverError) return {"Trying again shortly.", false};
  // Reached by an offline failure and also by a record with no failure yet.
  return {"It will send itself when you are back online.", false};
}

std::string outboxAttemptsText(const HvOutboxDelivery& d) {
  // The default stands when no failure is recorded. `lastFailure` holds one value, so at most one
  // of the tests below replaces it.
  std::string sentence = "Not tried yet.";
  if (d.lastFailure == HvSendFailure::offline) sentence = "No signal on the last try.";
  if (d.lastFailure == HvSendFailure::serverError) sentence = "The server had a problem on the last try.";
  if (d.lastFailure == HvSendFailure::signedOut) sentence = "Your sign-in had run out on the last try.";
  // With no attempts counted, the sentence goes out without a "Tried" part.
  if (d.attempts <= 0) return sentence;
  return (d.attempts == 1 ? std::string("Tried once") : fmt::format("Tried {} times", d.attempts)) + ". " + sentence;
}

std::string outboxDraftTitle(const HvSpotterDraft& d) {
  // The size always has two decimals, so 1 inch reads "1.00 in". Hail without a measured size, and
  // other types even with a magnitude, get the label alone.
  if (d.eventType == HvEventType::hail && d.magnitudeValue) return fmt::format("Hail, {:.2f} in", *d.magnitudeValue);
  return std::string(eventLabel(d.eventType));
}

std::string outboxWaitingLine(const HvSpotterDraft& d, const HvOutboxDelivery& delivery) {
  std::vector<std::string> parts;
  if (d.photoPath) parts.emplace_back("Photo waiting");
  if (delivery.attempts == 1) parts.emplace_back("Tried once");
  if (delivery.attempts >= 2) parts.push_back(fmt::format("Tried {} times", delivery.attempts));
  // Appears only when there is neither a photo nor an attempt. An untried report with a photo
  // reads just "Photo waiting".
  if (parts.empty()) return "Not tried yet";
  std::string line = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) line += " · " + parts[i];
  return line;
}

HvOutboxChip outboxWaitingChip(const HvOutboxDelivery& d, bool busy, tk::TimePoint now, const HvTimeZone& zone) {
  // A send in progress hides every other state, even the retry limit.
  if (busy) return {"Sending", HvOutboxChipIcon::pending, false};
  // Asks hvOutboxStatus instead of testing the count again, so the chip and the sentence cannot
  // disagree about when trying stops.
  if (hvOutboxStatus(d, now, zone).stuck) return {"Stopped trying", HvOutboxChipIcon::warning, true};
  if (!d.nextTryAt || *d.nextTryAt <= now)
    return {d.lastFailure == HvSendFailure::signedOut ? "Waiting for sign in" : "Waiting for signal",
            HvOutboxChipIcon::timer, false};
  // Shows the clock with no day, where the status sentence adds one through outboxWhen.
  return {"Trying again at " + clockIn(*d.nextTryAt, zone), HvOutboxChipIcon::timer, false};
}

HvNetworkCard outboxNetworkCard(bool busy, const std::vector<HvOutboxDelivery>& waiting) {
  if (busy) return {HvNetworkIcon::pending, "Trying now", "Sending in the order you filed them"};
  // One pass notes which kinds of failure occur among the waiting reports; how many of each makes
  // no difference. The returns below then rank them: signed out first, then server and offline
  // together, which counts as no signal, then server alone.
  bool signedOut = false, server = false, offline = false;
  for (const auto& d : waiting) {
    signedOut |= d.lastFailure == HvSendFailure::signedOut;
    server |= d.lastFailure == HvSendFailure::serverError;
    offline |= d.lastFailure == HvSendFailure::offline;
  }
  const HvNetworkCard noSignal{HvNetworkIcon::offline, "No signal", "These send on their own when you are back online"};
  if (signedOut) return {HvNetworkIcon::signedOut, "Signed out", "These send once you sign in again"};
  if (server && offline) return noSignal;
  if (server)
    return {HvNetworkIcon::warning, "The server could not take them", "They are tried again shortly. Nothing is lost."};
  // Also the answer for an empty list or for records that have not failed yet.
  return noSignal;
}

// `classic` and the error count matter only for a server error. There is no default case, so a
// compiler that checks enum switches can point out a new result; the empty string after the switch
// is for values outside the list.
std::string outboxSendMessage(HvOutboxSend result, std::int64_t serverErrorsAfter, bool classic) {
  switch (result) {
    case HvOutboxSend::sent: return "Sent.";
    case HvOutboxSend::offline: return "Still no signal. It stays saved and will send itself when you are back online.";
    case HvOutboxSend::serverError:
      // At the limit hvOutboxStatus calls the record stuck, so the message stops promising another
      // automatic send and leaves the next step to the user.
      if (classic && serverErrorsAfter >= kSpotterServerRetryLimit)
        return "The server could not take it again. It stays saved here; try again later or delete it.";
      return "The server could not take it just now. It stays saved and will be sent again.";
    case HvOutboxSend::signedOut: return "Sign in to send it. It stays saved.";
    case HvOutboxSend::refused: return "It was not sent. The reason is under Not sent.";
    case HvOutboxSend::gone: return "That report has already gone.";
    case HvOutboxSend::beingSent: return "That report is being sent right now.";
  }
  return "";
}

std::optional<std::string> outboxTryAllMessage(int attempts, int sent, std::optional<HvOutboxSend> last,
                                               bool waitingLeft, bool refusalsLeft) {
  // Both tests are needed: `last` is dereferenced below.
  if (attempts == 0 || !last) return std::nullopt;
  if (!waitingLeft && !refusalsLeft) return sent == 1 ? "Sent." : "All sent.";
  // Passing 0 and false picks the plain server-error wording, without the retry-limit text. When
  // the last send worked but reports still wait, this gives "Sent."
  if (*last != HvOutboxSend::sent || waitingLeft) return outboxSendMessage(*last, 0, false);
  // Left for one case: the last send worked, nothing waits, and a refused report remains. If the
  // refused one had been last, the branch above would have pointed to the Not sent list.
  return "Sent. One needs a fix before it can go.";
}

std::vector<std::string> hvRenewSteps(const HvCertificate& c) {
  // A requirement of zero or less counts as unset and becomes 3.
  const std::int64_t required = c.ceRequired > 0 ? c.ceRequired : 3;
  // Held at zero for someone past the requirement: 3 required with 1 done leaves 2, while 3
  // required with 5 done leaves 0, not minus 2, and selects the "done" step.
  const std::int64_t left = std::max<std::int64_t>(0, required - c.ceInWindow);
  std::string second = left == 0 ? "Your modules are done. The site updates your certification shortly."
                                 : fmt::format("Finish {} of continuing education. Three modules in any 12 months "
                                               "keep a certification current.",
                                               left == 1 ? std::string("1 more module")
                                                         : fmt::format("{} more modules", left));
  return {"Open the Halvane training site and sign in with this account.", std::move(second),
          "As soon as the last one is done, your certification is current again and you can file reports."};
}

std::vector<std::string> hvJoinSteps() {
  return {"Take the free General course on the Halvane training site. Sign in with this account.",
          "Pass it and your credential is issued at once. We email your certificate.",
          "From then on you can file reports, and they go on the public map the moment you send them."};
}

BecomeSpotterVariant becomeSpotterVariant(const std::optional<std::string>& reason,
                                          const std::optional<HvCertificate>& certificate) {
  // This is the only reason code that decides anything. A missing reason compares unequal, and
  // other codes leave the choice to the certificate.
  if (reason == "eoc_required") return BecomeSpotterVariant::eocAccess;
  if (certificate && certificate->lapsed()) return BecomeSpotterVariant::renew;
  return BecomeSpotterVariant::become;
}

BecomeSpotterContent becomeSpotterContent(BecomeSpotterVariant variant, const std::optional<HvCertificate>& certificate) {
  switch (variant) {
    case BecomeSpotterVariant::eocAccess:
      return {"EOC access needed",
              "Only an EOC operator can relay reports. Your EOC coordinator can request access for you on the Halvane "
              "website.",
              {},
              "Request EOC access",
              hvAccountPage()};
    case BecomeSpotterVariant::renew: {
      // The variant and the certificate arrive separately, so renewal can be asked for without a
      // certificate; a default one then stands in.
      const HvCertificate c = certificate.value_or(HvCertificate{});
      return {"Renew your spotter certification", hvLapsedSentence(c), hvRenewSteps(c), "Open continuing education",
              hvTrainingPage()};
    }
    // Breaks to the return after the switch, which thus serves this variant and any value outside
    // the enum.
    case BecomeSpotterVariant::become: break;
  }
  return {"Become a Halvane Spotter",
          "Only certified Halvane Spotters can file their own reports. The course is free and self paced.",
          hvJoinSteps(), "Start the General course", hvTrainingPage()};
}

std::string hvFilteredNotesSentence(const HvFiledReport& report) {
  std::vector<std::string> phrases;
  for (const auto& flag : report.contentFlags) {
    std::string p = flag == "slur"        ? "a slur"
                    : flag == "profanity" ? "profanity"
                    : flag == "phone"     ? "a phone number"
                    : flag == "email"     ? "an email address"
                    : flag == "url"       ? "a link"
                                          : "something the filter does not allow";
    // Flags can repeat, and all unknown flags map to one phrase, so each phrase is kept once, in
    // order of first appearance.
    if (std::find(phrases.begin(), phrases.end(), p) == phrases.end()) phrases.push_back(std::move(p));
  }
  // Used when the report carries no flags.
  std::string what = "some words";
  if (phrases.size() == 1) what = phrases[0];
  if (phrases.size() > 1) {
    what = phrases[0];
    // Stops before the last phrase, which is joined with "and": three phrases give "a slur,
    // profanity and a link", two give "a slur and a link".
    for (std::size_t i = 1; i + 1 < phrases.size(); ++i) what += ", " + phrases[i];
    what += " and " + phrases.back();
  }
  // Trimmed before the tests below, so text of only spaces counts as empty and no blank quotation
  // is shown.
  const std::string removed = trimmedText(report.remarksRemoved.value_or(""));
  const std::string published = trimmedText(report.remarksPublic.value_or(""));
  std::string first = "Removed from the public copy: " + what;
  if (!removed.empty()) first += " (\"" + removed + "\")";
  first += ".";
  // Both conditions are needed: empty public notes without the "trim" review still get the other
  // sentence.
  const std::string last = report.remarksReview == "trim" && published.empty()
                               ? "Nothing was left to publish, so the report shows without notes."
                               : "The rest of your notes are published as you wrote them.";
  return first + " Staff will look at the report. " + last;
}

}  // namespace hv
