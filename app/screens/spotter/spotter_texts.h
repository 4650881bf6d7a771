#pragma once
// The spotter pages' texts that need no window: day and time labels, the outbox's status,
// attempts, titles, network card and send messages, the renew steps and the sentence about
// words cut from a report's notes. Times are read in `zone` (the desktop's by default) against
// `now`, so the pages and their tests give the same answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/data/spotter/spotter_queue.h"
#include "app/models/local_time.h"
#include "app/models/spotter/spotter_draft.h"
#include "app/models/spotter/spotter_records.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// "Today", "Yesterday", else "Mar 9" (", 2025" when the year is not this one); by calendar days,
// so a day with a daylight-saving change is still one day.
std::string spotterDayLabel(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone = HvTimeZone::local());
std::string spotterDayAndTime(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone = HvTimeZone::local());
// The clock alone for today, else the day label and the clock.
std::string spotterMessageTime(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone = HvTimeZone::local());
// "March 9, 2026", in UTC.
std::string spotterLongDate(tk::TimePoint t);
std::optional<std::string> spotterWhereFromYou(std::optional<double> distanceKm, std::optional<double> bearingDeg);

// The classic outbox's time text: the clock today, "yesterday <clock>", else "<m>/<d> <clock>".
std::string outboxWhen(tk::TimePoint t, tk::TimePoint now, const HvTimeZone& zone = HvTimeZone::local());

struct HvOutboxStatus {
  std::string sentence;
  bool stuck = false;
};
HvOutboxStatus hvOutboxStatus(const HvOutboxDelivery& d, tk::TimePoint now,
                              const HvTimeZone& zone = HvTimeZone::local());
// "Tried 3 times. The server had a problem on the last try."
std::string outboxAttemptsText(const HvOutboxDelivery& d);
// "Hail, 1.75 in" for a measured hail report, else the type's label.
std::string outboxDraftTitle(const HvSpotterDraft& d);
// The refreshed card's muted line: "Photo waiting · Tried once", or "Not tried yet".
std::string outboxWaitingLine(const HvSpotterDraft& d, const HvOutboxDelivery& delivery);

enum class HvOutboxChipIcon { pending, warning, timer };
struct HvOutboxChip {
  std::string text;
  HvOutboxChipIcon icon = HvOutboxChipIcon::timer;
  bool filled = false;
};
// The refreshed waiting card's status chip.
HvOutboxChip outboxWaitingChip(const HvOutboxDelivery& d, bool busy, tk::TimePoint now,
                               const HvTimeZone& zone = HvTimeZone::local());

enum class HvNetworkIcon { pending, signedOut, offline, warning };
struct HvNetworkCard {
  HvNetworkIcon icon = HvNetworkIcon::offline;
  std::string title, line;
};
// The refreshed outbox's network card, from the waiting reports' delivery records.
HvNetworkCard outboxNetworkCard(bool busy, const std::vector<HvOutboxDelivery>& waiting);

// The message a send from the outbox page ends with. `serverErrorsAfter` is the record's count
// read after the send; the refreshed look never uses the retry-limit message.
std::string outboxSendMessage(HvOutboxSend result, std::int64_t serverErrorsAfter, bool classic);
// The message at the end of a "Try sending now" run; none when nothing was sent.
std::optional<std::string> outboxTryAllMessage(int attempts, int sent, std::optional<HvOutboxSend> last,
                                               bool waitingLeft, bool refusalsLeft);

// The renew sheet's three steps for a lapsed certificate.
std::vector<std::string> hvRenewSteps(const HvCertificate& c);
// The three steps of becoming a spotter.
std::vector<std::string> hvJoinSteps();

// Which way in the become-spotter sheet explains: EOC access for a relay refused for it (even
// with a lapsed certificate), renewal for a lapsed certificate, else becoming a spotter.
enum class BecomeSpotterVariant { eocAccess, renew, become };
BecomeSpotterVariant becomeSpotterVariant(const std::optional<std::string>& reason,
                                          const std::optional<HvCertificate>& certificate);
struct BecomeSpotterContent {
  std::string title, text;
  std::vector<std::string> steps;
  std::string button, page;  // the button opens the website page
};
BecomeSpotterContent becomeSpotterContent(BecomeSpotterVariant variant, const std::optional<HvCertificate>& certificate);
// Which words were cut from the public copy of a filed report's notes, and what that means.
std::string hvFilteredNotesSentence(const HvFiledReport& report);

}  // namespace hv
