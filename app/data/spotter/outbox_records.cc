/*
 * Keeps the state of spotter reports and photos that wait or were refused, and words the lines
 * shown about them. afterFailure() derives the next delivery state from a failed attempt,
 * including when to try again. The toStored() and fromStored() pairs carry the records through
 * JSON; reading tolerates missing or mistyped fields, but a refusal without a usable draft and
 * time is given up. The sentences are built from the draft, with the time in the desktop's zone
 * and the published clock style.
 */
#include "app/data/spotter/outbox_records.h"

#include <glib.h>

#include <algorithm>

#include "app/data/settings/settings.h"
#include "app/data/spotter/spotter_queue_internals.h"
#include "app/models/local_time.h"

namespace hv {

using namespace outbox_detail;

namespace {

using namespace std::chrono_literals;

// The count includes the failure just met, so it starts at 1: the third server error waits 900
// seconds, the fifth and later ones an hour.
tk::Duration backoff(std::int64_t serverErrors) {
  switch (serverErrors) {
    case 1: return 60s;
    case 2: return 300s;
    case 3: return 900s;
    case 4: return 1800s;
    default: return 3600s;
  }
}

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  // A blank text has no first character to find and must return here, before the positions are
  // used. For "  hail " first is 2 and last is 5, giving four characters.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(first, last - first + 1));
}

// UTF-16 code units of a UTF-8 text, for the server's spans.
std::u16string utf16(const std::string& s) {
  glong n = 0;
  gunichar2* w = g_utf8_to_utf16(s.c_str(), static_cast<glong>(s.size()), nullptr, &n, nullptr);
  // GLib answers null for invalid UTF-8. The empty result makes explanation() skip every span,
  // since none fits into a text of length 0.
  if (!w) return {};
  std::u16string out(reinterpret_cast<char16_t*>(w), static_cast<std::size_t>(n));
  g_free(w);
  return out;
}

std::string utf8(const std::u16string& s) {
  gchar* c = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(s.data()), static_cast<glong>(s.size()), nullptr,
                             nullptr, nullptr);
  if (!c) return {};
  std::string out(c);
  g_free(c);
  return out;
}

}  // namespace

// Works on a copy and leaves this record as it was, so the caller has to keep the returned one.
HvOutboxDelivery HvOutboxDelivery::afterFailure(HvSendFailure kind, tk::TimePoint at) const {
  HvOutboxDelivery d = *this;
  ++d.attempts;
  d.lastFailure = kind;
  d.lastTriedAt = at;
  // Only server errors are retried by time. The first, at 12:00, sets the next try to 12:01; once
  // the raised count reaches the limit no time is set. Other failures clear the time and leave the
  // server error count alone.
  if (kind == HvSendFailure::serverError) {
    ++d.serverErrors;
    d.nextTryAt = d.serverErrors < kSpotterServerRetryLimit ? std::optional(at + backoff(d.serverErrors)) : std::nullopt;
  } else {
    d.nextTryAt.reset();
  }
  return d;
}

J HvOutboxDelivery::toStored() const {
  auto time = [](const std::optional<tk::TimePoint>& t) { return t ? J(formatSpotterTime(*t)) : J(nullptr); };
  return J{{"attempts", attempts},
           {"server_errors", serverErrors},
           {"last_failure", lastFailure ? J(sendFailureName(*lastFailure)) : J(nullptr)},
           {"last_tried_at", time(lastTriedAt)},
           {"next_try_at", time(nextTryAt)},
           {"noticed", noticed}};
}

HvOutboxDelivery HvOutboxDelivery::fromStored(const nlohmann::json& v) {
  HvOutboxDelivery d;
  auto count = [&v](const char* key) -> std::int64_t {
    if (!v.contains(key) || !v[key].is_number()) return 0;
    const double x = v[key].get<double>();
    // The bounds keep the cast within range: 2.7 becomes 2, while -3 and 1e12 become 0.
    return x > 0 && x < 1e9 ? static_cast<std::int64_t>(x) : 0;
  };
  d.attempts = count("attempts");
  d.serverErrors = count("server_errors");
  if (v.contains("last_failure") && v["last_failure"].is_string()) {
    d.lastFailure = sendFailureByName(v["last_failure"].get<std::string>());
  }
  // storedTime() is given a J, so the value is converted by writing it out and parsing it again.
  J o = J::parse(v.dump());
  d.lastTriedAt = storedTime(o, "last_tried_at");
  d.nextTryAt = storedTime(o, "next_try_at");
  // Only a JSON true counts; the text "true" or the number 1 reads as false.
  d.noticed = v.contains("noticed") && v["noticed"] == true;
  return d;
}

// explanation() cuts the problem spans out of this trimmed text, so a change to the trimming would
// shift them.
std::string HvOutboxRefusal::sentRemarks() const { return draft.remarks ? trimmed(*draft.remarks) : std::string(); }

namespace {
// "hail report from 3:05 PM"
std::string reportFrom(const HvSpotterDraft& draft) {
  std::string type(eventLabel(draft.eventType));
  // Lowers ASCII letters only, whatever the locale, and leaves the bytes of other UTF-8 characters
  // intact.
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return type + " report from " + hvClock(HvTimeZone::local().timeOfDay(draft.occurredAt));
}

std::string photosOf(const HvSpotterDraft& draft, std::size_t n) {
  return (n == 1 ? std::string("A photo") : std::to_string(n) + " photos") + " of your " + reportFrom(draft);
}
}  // namespace

std::string HvOutboxRefusal::headline() const { return "Your " + reportFrom(draft) + " was not sent."; }

std::string HvOutboxPhotos::waitingLine() const {
  // A negative count is raised to 0 first, as the cast to an unsigned type would turn it into a
  // huge number.
  const auto n = static_cast<std::size_t>(std::max(waiting, 0));
  return photosOf(draft, n) + (n == 1 ? " is" : " are") + " waiting to be sent.";
}

std::string HvOutboxPhotos::droppedLine() const {
  std::string line = photosOf(draft, dropped.size()) + (dropped.size() == 1 ? " was" : " were") + " not attached.";
  std::vector<std::string> said;
  for (const auto& why : dropped) {
    // Each reason is said once: three photos dropped for two different reasons give "3 photos" and
    // two reasons.
    if (why.empty() || std::find(said.begin(), said.end(), why) != said.end()) continue;
    said.push_back(why);
    line += " " + why;
  }
  return line;
}

std::string HvOutboxRefusal::explanation() const {
  const std::u16string text = utf16(sentRemarks());
  std::vector<std::string> words;
  for (const auto& p : problems) {
    // Problems with these two codes are never quoted as words; the message alone speaks for them.
    if (p.code == "too_long" || p.code == "all_caps") continue;
    // Spans count UTF-16 units and exclude the end: 4 to 8 in "big hail" gives "hail". A span
    // outside the text is skipped, as substr() throws when the start lies past the end.
    if (p.start < 0 || p.start >= p.end || p.end > static_cast<std::int64_t>(text.size())) continue;
    words.push_back("\"" + utf8(text.substr(static_cast<std::size_t>(p.start), static_cast<std::size_t>(p.end - p.start))) + "\"");
  }
  if (words.empty()) return message;
  std::string out = message + " The words it refused: ";
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? ", " : "") + words[i];
  return out + ".";
}

J HvOutboxRefusal::toStored() const {
  J list = J::array();
  for (const auto& p : problems) list.push_back(p.toJson());
  return J{{"draft", draft.toStored()},          {"message", message}, {"reason", reason ? J(*reason) : J(nullptr)},
           {"problems", list},                   {"refused_at", formatSpotterTime(refusedAt)},
           {"seen", seen}};
}

std::optional<HvOutboxRefusal> HvOutboxRefusal::fromStored(const nlohmann::json& v) {
  if (!v.is_object() || !v.contains("draft")) return std::nullopt;
  auto draft = HvSpotterDraft::fromStored(v["draft"]);
  auto at = storedTime(J::parse(v.dump()), "refused_at");
  // Without a draft or a time the record is dropped; the other fields have fallbacks.
  if (!draft || !at) return std::nullopt;
  HvOutboxRefusal r;
  r.draft = std::move(*draft);
  r.refusedAt = *at;
  r.message = v.contains("message") && v["message"].is_string() ? v["message"].get<std::string>()
                                                                 : "The server would not take it.";
  if (v.contains("reason") && v["reason"].is_string()) r.reason = v["reason"].get<std::string>();
  if (v.contains("problems") && v["problems"].is_array()) {
    for (const auto& p : v["problems"]) {
      // An unreadable problem is left out and the rest of the refusal kept.
      if (auto problem = HvRemarksProblem::fromJson(p)) r.problems.push_back(std::move(*problem));
    }
  }
  r.seen = v.contains("seen") && v["seen"] == true;
  return r;
}

}  // namespace hv
