/*
 * Reads the service's answers about a spotter's standing, certificate, filed reports, inbox and
 * question threads, and derives the sentences and decisions shown for them. Standing and filed
 * reports are read through jsonread::readable, with lists of the wrong kind reported as errors;
 * the other readers mostly replace missing values with defaults and return none only when an
 * identifying value is absent. Reason codes are turned into text here, with the server's own label
 * preferred where an inbox item has one. A thread view is sorted once while it is read, and its
 * reply and author lookups then work on the messages and participants it holds.
 */
#include "app/models/spotter/spotter_records.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "app/models/spotter/record_read.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {

using json = nlohmann::json;
using namespace recordread;

// Applies the pairwise order as written, as an insertion sort: safe even where the relation is
// not a strict weak order, which std::sort would need.
template <class T, class Less>
void insertionSort(std::vector<T>& items, Less less) {
  // Items before i are already placed. The new one moves left only while it is strictly less than
  // its neighbour, so equal items keep their arrival order. The cost grows with the square of the
  // length, which suits short lists.
  for (std::size_t i = 1; i < items.size(); ++i) {
    for (std::size_t j = i; j > 0 && less(items[j], items[j - 1]); --j) std::swap(items[j - 1], items[j]);
  }
}

// The IPv6 loopback address is accepted with and without brackets, and a missing host is not
// loopback.
bool isLoopbackHost(const char* host) {
  if (!host) return false;
  return g_ascii_strcasecmp(host, "localhost") == 0 || g_str_has_prefix(host, "127.") || g_strcmp0(host, "::1") == 0 ||
         g_strcmp0(host, "[::1]") == 0;
}

// GLib returns -1 when the address names no port. Filling in the default makes an https address
// without a port equal to one that writes 443. Other schemes would get 80, but the caller compares
// ports only after it has settled on http or https.
int effectivePort(GUri* u) {
  const int port = g_uri_get_port(u);
  if (port != -1) return port;
  return g_ascii_strcasecmp(g_uri_get_scheme(u), "https") == 0 ? 443 : 80;
}

}  // namespace

// Percent-encoding leaves dots alone, so "." or ".." used as a path segment would still be
// resolved away and lead to a different address. An empty ref would leave no segment at all.
bool hvSafeReportRef(std::string_view ref) { return !ref.empty() && ref != "." && ref != ".."; }

// Returns the address only when scheme, host and effective port equal those of photoOrigin and it
// carries no user info; otherwise none. Path and query are not compared.
std::optional<std::string> hvTrustedPhotoUrl(std::optional<std::string_view> url, std::string_view photoOrigin) {
  if (!url || url->empty()) return std::nullopt;
  tk::UriPtr origin(g_uri_parse(std::string(photoOrigin).c_str(), G_URI_FLAGS_NONE, nullptr));
  tk::UriPtr uri(g_uri_parse(std::string(*url).c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!origin || !uri || !g_uri_get_host(origin.get()) || !g_uri_get_host(uri.get())) return std::nullopt;
  const char* scheme = g_uri_get_scheme(origin.get());
  const bool https = g_ascii_strcasecmp(scheme, "https") == 0;
  // Plain http is accepted only when the origin itself is on the local machine; any other origin
  // must be https.
  const bool loopbackHttp = g_ascii_strcasecmp(scheme, "http") == 0 && isLoopbackHost(g_uri_get_host(origin.get()));
  if (!https && !loopbackHttp) return std::nullopt;
  if (g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), scheme) != 0) return std::nullopt;
  if (g_ascii_strcasecmp(g_uri_get_host(uri.get()), g_uri_get_host(origin.get())) != 0) return std::nullopt;
  if (effectivePort(uri.get()) != effectivePort(origin.get())) return std::nullopt;
  if (g_uri_get_userinfo(uri.get())) return std::nullopt;
  // The result is written out from the parsed address, so it is the form that was compared and may
  // differ in spelling from the input.
  return tk::adoptString(g_uri_to_string(uri.get()));
}

// Understands only a wait given in seconds, capped at 3600; the date form of the header, signs and
// fractions give none.
std::optional<int> hvRetryAfterSeconds(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  const std::string t = trimmed(*header);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Any number of digits is a wait; more than six significant ones is past the cap anyway.
  const auto first = t.find_first_not_of('0');
  // Only zeros means no wait.
  if (first == std::string::npos) return 0;
  // Checking the length first also keeps std::stoi within the range of int. "0000120" has three
  // significant digits and gives 120; "7200" is converted and then capped to 3600.
  if (t.size() - first > 6) return 3600;
  return std::min(std::stoi(t.substr(first)), 3600);
}

// An absent reason compares unequal to both codes, so it gives false.
bool hvIsStandingReason(const std::optional<std::string>& reason) {
  return reason == "spotter_required" || reason == "eoc_required";
}

bool hvIsCertificationReason(const std::optional<std::string>& reason) {
  return reason == "certification_required" || reason == "certification_expired";
}

// A requirement of zero or less is taken as 3 modules. With nothing known and 1 module done, 2
// more are asked for; more modules than required count as 0 left, not as a negative number.
std::string hvLapsedSentence(const HvCertificate& c) {
  const std::int64_t required = c.ceRequired > 0 ? c.ceRequired : 3;
  const std::int64_t n = std::max<std::int64_t>(0, required - c.ceInWindow);
  if (n == 0) {
    return "Your spotter certification lapsed. Your continuing-education modules are done, so it should be current "
           "again shortly.";
  }
  const std::string modules = n == 1 ? "1 more module" : std::to_string(n) + " more modules";
  return "Your spotter certification lapsed. Finish " + modules +
         " of continuing education to renew it and file again. No need to retake the exam.";
}

// Explains only the two codes that hvIsStandingReason accepts and gives none for any other. The
// relay case needs no certificate and is settled first.
std::optional<std::string> hvStandingExplanation(const std::optional<std::string>& reason,
                                                 const std::optional<HvCertificate>& certificate) {
  if (reason == "eoc_required") {
    return "Only an EOC operator can relay reports, and this account does not have EOC access. This relay was not "
           "sent. It is kept in your outbox so you can copy it.";
  }
  if (reason != "spotter_required") return std::nullopt;
  // A certificate known to have lapsed allows the most exact text, with the number of modules
  // left, so it is tried before the general ones.
  if (certificate && certificate->lapsed()) {
    return hvLapsedSentence(*certificate) + " This report was not sent, and it is kept in your outbox so you can copy it.";
  }
  // Here the cause is uncertain: either no certificate was passed, or it has a number and is
  // neither revoked nor lapsed. The text therefore addresses lapsed and new spotters alike.
  if (!certificate || (certificate->credentialNo && !certificate->revoked)) {
    return "Only certified Halvane Spotters can file reports, so this one was not sent. If your certification "
           "lapsed, finish your continuing-education modules to renew it (no re-exam). If you are new, the free "
           "General course gets you certified. The report is kept in your outbox so you can copy it.";
  }
  // What remains is a certificate that is revoked or has no number, so renewal is not offered.
  return "Only certified Halvane Spotters can file reports. The free General course gets you certified. This report "
         "was not sent, and it is kept in your outbox so you can copy it.";
}

// Copies the organizations, in their listed order, so the result does not depend on this object's
// lifetime.
std::vector<HvSpotterOrg> HvSpotterStanding::relayOrgs() const {
  std::vector<HvSpotterOrg> out;
  for (const auto& o : orgs) {
    if (o.canRelay) out.push_back(o);
  }
  return out;
}

std::optional<HvSpotterStanding> HvSpotterStanding::fromJson(const json& value) {
  return jsonread::readable<HvSpotterStanding>([&value]() -> std::optional<HvSpotterStanding> {
    if (!value.is_object()) return std::nullopt;
    HvSpotterStanding s;
    s.handle = jsonread::text(value, "handle");
    s.callsign = jsonread::text(value, "callsign");
    s.canSubmit = flag(value, "can_submit");
    s.canRelay = flag(value, "can_relay");
    s.certified = flag(value, "certified");
    s.profileComplete = flag(value, "profile_complete");
    s.shareLocation = flag(value, "share_location");
    // A present value that is not a list is an error for the whole standing, whereas a single
    // element that is not an object is merely skipped. An organization without an id is kept with
    // id 0.
    if (const json* orgs = jsonread::present(value, "orgs")) {
      if (!orgs->is_array()) jsonread::wrongType("orgs", "a list");
      for (const auto& o : *orgs) {
        if (!o.is_object()) continue;
        HvSpotterOrg org;
        org.id = strictInteger(o, "id").value_or(0);
        org.name = jsonread::text(o, "name").value_or("");
        org.canRelay = flag(o, "can_relay");
        s.orgs.push_back(std::move(org));
      }
    }
    return s;
  });
}

HvAccountType HvAccountType::fromJson(const json& value) {
  HvAccountType a;
  if (!value.is_object()) return a;
  auto type = text(value, "type");
  // Only these four types are taken over; an unknown one leaves the default in place.
  if (type && (*type == "spotter" || *type == "eoc" || *type == "meteorologist" || *type == "personal")) a.type = *type;
  a.spotterCurrent = flag(value, "spotter_current");
  a.meteorologistLabel = text(value, "meteorologist_label");
  // These two keep "not stated" apart from false, unlike the plain flags around them.
  a.canFile = boolOrNone(value, "can_file");
  a.canRelay = boolOrNone(value, "can_relay");
  // Either the flag or the account type is enough, so this has to come after the type has been
  // set.
  a.eoc = flag(value, "eoc") || a.type == "eoc";
  a.eocOrgName = text(value, "eoc_org_name");
  a.openEocRequestStatus = text(value, "open_eoc_request_status");
  return a;
}

// None when there is no positive requirement, which also avoids dividing by zero. 2 of 3 gives
// about 0.67, and 4 of 3 is held at 1.0.
std::optional<double> HvCertificate::ceProgress() const {
  if (ceRequired <= 0) return std::nullopt;
  return std::clamp(static_cast<double>(ceInWindow) / static_cast<double>(ceRequired), 0.0, 1.0);
}

// Always returns a certificate: a value that is not an object gives one with the defaults, so
// callers must look at the fields.
HvCertificate HvCertificate::fromJson(const json& value) {
  HvCertificate c;
  if (!value.is_object()) return c;
  c.certified = flag(value, "certified");
  c.credentialNo = text(value, "credential_no");
  c.holderName = text(value, "holder_name");
  c.certifiedOn = time(value, "certified_on");
  c.certifiedUntil = time(value, "certified_until");
  c.pdfUrl = text(value, "pdf_url");
  c.verifyUrl = text(value, "verify_url");
  c.revoked = flag(value, "revoked");
  c.level = text(value, "level");
  c.ceRequired = count(value, "ce_required");
  c.ceInWindow = count(value, "ce_in_window");
  c.ceWindowEnds = time(value, "ce_window_ends");
  return c;
}

HvSpotterRecord HvSpotterRecord::fromJson(const json& value) {
  if (!value.is_object()) return {};
  // The three counts are matched to the fields by position, so they must follow the order of the
  // struct.
  return {count(value, "reports_filed"), count(value, "marked_good"), count(value, "flags_upheld")};
}

// Any one sign is enough: the "trim" verdict, removed text that is not blank, or at least one
// content flag. HvOwnReport::trimmed is stricter and requires both the verdict and public text.
bool HvFiledReport::remarksTrimmed() const {
  return remarksReview == "trim" || (remarksRemoved && !trimmed(*remarksRemoved).empty()) || !contentFlags.empty();
}

std::optional<HvFiledReport> HvFiledReport::fromJson(const json& value) {
  return jsonread::readable<HvFiledReport>([&value]() -> std::optional<HvFiledReport> {
    if (!value.is_object()) return std::nullopt;
    HvFiledReport r;
    // A missing ref becomes empty text and the report is still returned, unlike HvInboxItem and
    // HvOwnReport, which give none without one. Callers that need a ref have to check it.
    r.ref = jsonread::text(value, "ref").value_or("");
    r.visibility = jsonread::text(value, "visibility").value_or("public");
    r.visibilityReasonLabel = textOrNone(value, "visibility_reason_label");
    r.remarksReview = textOrNone(value, "remarks_review");
    r.remarksPublic = textOrNone(value, "remarks_public");
    r.remarksRemoved = textOrNone(value, "remarks_removed");
    // A value that is not a list makes the report unreadable; elements that are not text are
    // passed over.
    if (const json* flags = jsonread::present(value, "content_flags")) {
      if (!flags->is_array()) jsonread::wrongType("content_flags", "a list");
      for (const auto& f : *flags) {
        if (f.is_string()) r.contentFlags.push_back(f.get<std::string>());
      }
    }
    return r;
  });
}

// Known codes must match exactly. An unknown one is made readable instead of being hidden:
// "late_report" becomes "Late report."
std::string hvRestrictionReason(const std::optional<std::string>& code) {
  static const std::pair<const char*, const char*> kReasons[] = {
      {"below_threshold", "Its scores were below the publishing threshold."},
      {"casualties_reported", "It reports injuries or deaths, which stay off the public map."},
      {"tornadic_unscored", "It is waiting for its first scoring pass."},
      {"disputed", "The spotter named on it said it was not them."},
      {"unverified_reporter", "No verified organization vouches for the reporter yet."},
      {"thin_evidence", "There was too little evidence to publish it."},
      {"moderator_hidden", "A moderator hid it."},
      {"held_past_live_window", "It was held under the old rules until it was too old for the live map."},
      {"forecaster_mark", "A forecaster flagged it. Halvane staff will review the flag."},
      {"uncredentialed_reporter", "The reporter holds no current spotter credential and no verified EOC relayed it."},
      {"reporter_disputes_upheld", "A dispute about a relayed report was upheld."},
  };
  if (!code || trimmed(*code).empty()) return "Not on the public map.";
  for (const auto& [c, sentence] : kReasons) {
    if (*code == c) return sentence;
  }
  std::string out = *code;
  std::replace(out.begin(), out.end(), '_', ' ');
  if (!out.empty()) out[0] = static_cast<char>(g_ascii_toupper(out[0]));
  return out + ".";
}

// The server's label wins unless it is blank, so its wording can change without a new table entry
// here.
std::string HvInboxItem::restrictionReason() const {
  if (visibilityReasonLabel && !trimmed(*visibilityReasonLabel).empty()) return trimmed(*visibilityReasonLabel);
  return hvRestrictionReason(visibilityReason);
}

std::optional<HvInboxItem> HvInboxItem::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto ref = textOrNone(value, "ref");
  auto occurred = time(value, "occurred_at");
  // An item needs both a ref and a time. HvInboxPage::fromJson skips one that lacks either, so a
  // bad item does not cost the page.
  if (!ref || ref->empty() || !occurred) return std::nullopt;
  HvInboxItem i;
  i.ref = *ref;
  i.occurredAt = *occurred;
  i.eventType = textOrNone(value, "event_type").value_or("other");
  i.status = textOrNone(value, "status").value_or("published");
  i.visibility = textOrNone(value, "visibility").value_or("public");
  i.visibilityReason = textOrNone(value, "visibility_reason");
  i.visibilityReasonLabel = textOrNone(value, "visibility_reason_label");
  if (const json* v = member(value, "vet_summary")) i.vetSummary = HvVetSummary::fromJson(*v);
  if (const json* r = member(value, "latest_remark")) {
    // The remark reader takes lists, so the single remark is wrapped in a list of one. The result
    // can be empty if the remark is not readable.
    auto list = HvForecasterRemark::listFromJson(json::array({*r}));
    if (!list.empty()) i.latestRemark = std::move(list.front());
  }
  i.openQuestions = count(value, "open_questions");
  i.unread = count(value, "unread");
  return i;
}

HvInboxPage HvInboxPage::fromJson(const json& value) {
  HvInboxPage p;
  if (!value.is_object()) return p;
  if (const json* items = member(value, "items"); items && items->is_array()) {
    for (const auto& e : *items) {
      if (auto item = HvInboxItem::fromJson(e)) p.items.push_back(std::move(*item));
    }
  }
  p.nextBefore = time(value, "next_before");
  // This is the server's own total, not a sum over the items read, so it may differ from what the
  // items add up to.
  p.totalUnread = count(value, "total_unread");
  return p;
}

bool HvOwnReport::trimmed() const {
  // The member function hides the helper of the same name, so the namespace must be spelled out;
  // without it the call would not compile.
  return remarksReview == "trim" && remarksPublic && !recordread::trimmed(*remarksPublic).empty();
}

bool HvOwnReport::hasForecasterFeedback() const {
  return !forecasterRemarks.empty() || !vetSummary.isEmpty();
}

// Only the ref is required. The time may be missing here, although an inbox item is dropped
// without one.
std::optional<HvOwnReport> HvOwnReport::fromJson(const json& value) {
  auto ref = textOrNone(value, "ref");
  if (!ref || ref->empty()) return std::nullopt;
  HvOwnReport r;
  r.ref = *ref;
  r.eventTypeSlug = textOrNone(value, "event_type").value_or("other");
  r.occurredAt = time(value, "occurred_at");
  r.remarks = textOrNone(value, "remarks");
  r.remarksReview = textOrNone(value, "remarks_review");
  r.remarksPublic = textOrNone(value, "remarks_public");
  r.remarksRemoved = textOrNone(value, "remarks_removed");
  r.visibility = textOrNone(value, "visibility");
  r.visibilityReason = textOrNone(value, "visibility_reason");
  r.visibilityReasonLabel = textOrNone(value, "visibility_reason_label");
  r.status = textOrNone(value, "status");
  if (const json* remarks = member(value, "forecaster_remarks")) {
    r.forecasterRemarks = HvForecasterRemark::listFromJson(*remarks);
  }
  if (const json* v = member(value, "vet_summary")) r.vetSummary = HvVetSummary::fromJson(*v);
  r.magnitudeValue = real(value, "magnitude_value");
  r.magnitudeUnit = textOrNone(value, "magnitude_unit");
  r.magnitudeMethod = textOrNone(value, "magnitude_method");
  r.bearingDeg = real(value, "bearing_deg");
  r.distanceKm = real(value, "distance_km");
  r.damageObserved = flag(value, "damage_observed");
  return r;
}

// A reply is possible only in an open thread, to a question that the server listed as answerable,
// that is not marked as anything but open, and that has no reply yet.
bool HvThreadView::canReplyTo(const HvThreadMessage& m) const {
  if (state != "open" || m.kind != "question") return false;
  if (std::find(answerableQuestionIds.begin(), answerableQuestionIds.end(), m.id) == answerableQuestionIds.end()) {
    return false;
  }
  // A question without a state counts as open.
  if (m.questionState && *m.questionState != "open") return false;
  // Any reply to the question rules it out, even one that is hidden or written by someone else.
  // With a reply whose inReplyToId is 7, question 7 can no longer be answered.
  return std::none_of(messages.begin(), messages.end(),
                      [&m](const HvThreadMessage& o) { return o.kind == "reply" && o.inReplyToId == m.id; });
}

// Returns copies in thread order, so they outlive changes to the view.
std::vector<HvThreadMessage> HvThreadView::answerable() const {
  std::vector<HvThreadMessage> out;
  for (const auto& m : messages) {
    if (canReplyTo(m)) out.push_back(m);
  }
  return out;
}

// Takes an optional so that inReplyToId can be passed straight in. The pointer refers into
// messages and is valid only while that vector stays unchanged.
const HvThreadMessage* HvThreadView::byId(std::optional<std::int64_t> wanted) const {
  if (!wanted) return nullptr;
  for (const auto& m : messages) {
    if (m.id == *wanted) return &m;
  }
  return nullptr;
}

// Finds the participant who wrote a forecaster's message, first by message id and then by label.
// The pointer refers into participants.
const HvThreadParticipant* HvThreadView::authorOf(const HvThreadMessage& m) const {
  if (m.authorRole != "meteorologist") return nullptr;
  for (const auto& p : participants) {
    if (p.role == "meteorologist" && p.messageId == m.id) return &p;
  }
  // Labels need not be unique, so one counts only when exactly one forecaster bears it. If two
  // share "A forecaster", the result is null instead of a guess.
  const HvThreadParticipant* found = nullptr;
  int matches = 0;
  for (const auto& p : participants) {
    if (p.role == "meteorologist" && p.label == m.authorLabel) {
      found = &p;
      ++matches;
    }
  }
  return matches == 1 ? found : nullptr;
}

// An author who cannot be determined counts as not muted.
bool HvThreadView::mutedAuthorOf(const HvThreadMessage& m) const {
  const HvThreadParticipant* p = authorOf(m);
  return p && p->muted;
}

std::optional<HvThreadView> HvThreadView::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto ref = textOrNone(value, "ref");
  if (!ref || ref->empty()) return std::nullopt;
  HvThreadView v;
  // Only "closed" is taken from the answer; any other state, or none, leaves the default.
  if (textOrNone(value, "state") == "closed") v.state = "closed";
  v.closedReason = textOrNone(value, "closed_reason");
  if (const json* ps = member(value, "participants"); ps && ps->is_array()) {
    for (const auto& e : *ps) {
      auto label = textOrNone(e, "label");
      if (!e.is_object() || !label) continue;
      HvThreadParticipant p;
      p.label = *label;
      // Any role but "spotter", including a missing one, is read as a forecaster. The message
      // roles below follow the same rule, which the lookup in authorOf relies on.
      p.role = textOrNone(e, "role") == "spotter" ? "spotter" : "meteorologist";
      p.muted = flag(e, "muted");
      p.messageId = id(e, "message_id");
      v.participants.push_back(std::move(p));
    }
  }
  if (const json* ms = member(value, "messages"); ms && ms->is_array()) {
    for (const auto& e : *ms) {
      auto mid = id(e, "id");
      auto kind = textOrNone(e, "kind");
      // Messages of an unknown kind or without an id are left out, since replies and answerable
      // questions refer to messages by id.
      if (!e.is_object() || !mid || !kind || (*kind != "question" && *kind != "reply")) continue;
      HvThreadMessage m;
      m.id = *mid;
      m.kind = *kind;
      m.authorRole = textOrNone(e, "author_role") == "spotter" ? "spotter" : "meteorologist";
      m.authorLabel = text(e, "author_label").value_or(m.authorRole == "spotter" ? "Spotter" : "A forecaster");
      m.body = textOrNone(e, "body").value_or("");
      m.mine = flag(e, "mine");
      m.prompt = textOrNone(e, "prompt");
      m.questionState = textOrNone(e, "question_state");
      m.inReplyToId = id(e, "in_reply_to_id");
      m.photoUrl = textOrNone(e, "photo_url");
      m.promoted = flag(e, "promoted");
      m.createdAt = time(e, "created_at");
      m.hidden = flag(e, "hidden");
      v.messages.push_back(std::move(m));
    }
  }
  // Times decide when both messages have one, otherwise ids do, and that mix can form a circle.
  // Take id 3 at 10:00, id 2 without a time and id 1 at 11:00: 3 precedes 1 by time, 1 precedes 2
  // and 2 precedes 3 by id. Arriving in that order, they end as 2, 3, 1.
  insertionSort(v.messages, [](const HvThreadMessage& a, const HvThreadMessage& b) {
    if (a.createdAt && b.createdAt) return *a.createdAt < *b.createdAt;
    return a.id < b.id;
  });
  if (const json* ids = member(value, "answerable_question_ids"); ids && ids->is_array()) {
    for (const auto& e : *ids) {
      if (!e.is_number()) continue;
      const double d = e.get<double>();
      // The bounds lie just inside the 64-bit range, because converting a double beyond it is
      // undefined. Fractions are cut off, so 12.0 and 12.7 both give 12; elements that are not
      // numbers were skipped above.
      if (std::isfinite(d) && d < 9.2e18 && d > -9.2e18) v.answerableQuestionIds.push_back(static_cast<std::int64_t>(std::trunc(d)));
    }
  }
  return v;
}

}  // namespace hv
