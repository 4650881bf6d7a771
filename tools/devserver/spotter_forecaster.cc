/*
 * Plays the forecaster's side of a report by editing the JSON that SpotterService holds.
 * Questions, withdrawals, closing, photos and hiding change the report's conversation, reached
 * through openThread; remarks, vet counts, visibility and status change its forecasterView. Tests
 * call the methods directly, while the control handler picks one from the posted action and passes
 * its true or false back. No copy of a report is kept here, only the counter for remark ids.
 */
#include "tools/devserver/spotter_forecaster.h"

#include <algorithm>

#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace {
using json = nlohmann::json;

// A missing key and a value of another type both give the fallback, so a label of 5 is treated
// like no label. An empty string is kept as it is.
std::string text(const json& v, const char* key, std::string fallback = {}) {
  return v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : fallback;
}
std::optional<std::string> maybeText(const json& v, const char* key) {
  if (v.contains(key) && v[key].is_string()) return v[key].get<std::string>();
  return std::nullopt;
}
// Gives 0 for anything that is not an integer, 2.5 included, so a count left out of a mark action
// adds nothing.
int whole(const json& v, const char* key) {
  return v.contains(key) && v[key].is_number_integer() ? v[key].get<int>() : 0;
}
}  // namespace

SpotterForecaster::SpotterForecaster(SpotterService& spotter, Origin& control, tk::Clock& clock)
    : spotter_(spotter), clock_(clock) {
  controlPost(control, "/spotter/forecaster", [this](const std::string& value) {
    // Parsing without exceptions turns malformed text into a discarded value, which the object
    // check then refuses.
    const json v = json::parse(value, nullptr, false);
    if (!v.is_object()) return false;
    const std::string action = text(v, "action"), ref = text(v, "ref");
    if (action == "ask") return ask(ref, text(v, "body"), text(v, "label", kLabel), text(v, "prompt") == "photo").has_value();
    if (action == "remark") return remark(ref, text(v, "body"), text(v, "label", kLabel));
    if (action == "mark") return mark(ref, whole(v, "good"), whole(v, "invalid"), whole(v, "narrative"));
    if (action == "restrict") return restrict(ref, text(v, "reason"), maybeText(v, "label"));
    if (action == "status") return setStatus(ref, text(v, "status"));
    // An id has no usable default, so a missing or non-integer one fails the action without
    // calling withdraw.
    if (action == "withdraw") return v.contains("question_id") && v["question_id"].is_number_integer() &&
                                     withdraw(ref, v["question_id"].get<std::int64_t>());
    if (action == "close") return close(ref, maybeText(v, "reason"));
    if (action == "hide") return v.contains("message_id") && v["message_id"].is_number_integer() &&
                                 hide(ref, v["message_id"].get<std::int64_t>());
    return false;
  });
}

// Returns nothing when there is no conversation to write in or it is no longer open, as after
// close. A call adds a participant, a message and an answerable id together.
std::optional<std::int64_t> SpotterForecaster::ask(const std::string& ref, const std::string& body,
                                                   const std::string& label, bool photoPrompt) {
  json* t = spotter_.openThread(ref);
  if (!t || (*t)["state"] != "open") return std::nullopt;
  // One id ties the three entries together; withdraw later finds the question by it in both the
  // messages and the answerable list.
  const std::int64_t id = spotter_.nextMessageId();
  (*t)["participants"].push_back({{"label", label}, {"role", "meteorologist"}, {"muted", false}, {"message_id", id}});
  json m{{"id", id}, {"kind", "question"}, {"author_role", "meteorologist"}, {"author_label", label},
         {"body", body}, {"question_state", "open"}, {"created_at", isoUtc(clock_.now())}};
  if (photoPrompt) m["prompt"] = "photo";
  (*t)["messages"].push_back(std::move(m));
  (*t)["answerable_question_ids"].push_back(id);
  return id;
}

bool SpotterForecaster::remark(const std::string& ref, const std::string& body, const std::string& label) {
  if (!spotter_.isFiled(ref)) return false;
  // A reference into the service's own data, so the changes below take effect there without being
  // written back.
  json& view = spotter_.forecasterView(ref);
  if (!view.contains("forecaster_remarks")) view["forecaster_remarks"] = json::array();
  // Remark ids count up across all reports and are separate from message ids.
  view["forecaster_remarks"].push_back(
      {{"id", nextRemark_++}, {"author_label", label}, {"body", body}, {"created_at", isoUtc(clock_.now())}});
  return true;
}

bool SpotterForecaster::mark(const std::string& ref, int good, int invalid, int narrative) {
  if (!spotter_.isFiled(ref)) return false;
  json& view = spotter_.forecasterView(ref);
  // Indexing creates a null entry when there is none, so the next line starts the counts at zero.
  // After mark(ref, 2, 0, 1) and mark(ref, 1, 1, 0) the summary holds good 3, invalid 1, narrative
  // 1.
  json& vet = view["vet_summary"];
  if (!vet.is_object()) vet = {{"good", 0}, {"invalid", 0}, {"narrative", 0}};
  vet["good"] = vet["good"].get<int>() + good;
  vet["invalid"] = vet["invalid"].get<int>() + invalid;
  vet["narrative"] = vet["narrative"].get<int>() + narrative;
  return true;
}

// Changes only how the report is shown: its status and conversation are left as they were.
bool SpotterForecaster::restrict(const std::string& ref, const std::string& reason, std::optional<std::string> label) {
  if (!spotter_.isFiled(ref)) return false;
  json& view = spotter_.forecasterView(ref);
  view["visibility"] = "restricted";
  view["visibility_reason"] = reason;
  if (label) view["visibility_reason_label"] = *label;
  return true;
}

bool SpotterForecaster::setStatus(const std::string& ref, const std::string& status) {
  // "published" is accepted too, which lets a caller put a superseded or rejected report back. Any
  // other word leaves the status unchanged.
  if (!spotter_.isFiled(ref) || (status != "superseded" && status != "rejected" && status != "published")) return false;
  spotter_.forecasterView(ref)["status"] = status;
  return true;
}

bool SpotterForecaster::withdraw(const std::string& ref, std::int64_t questionId) {
  // threadOf is asked first, so a report without a conversation is answered false before
  // openThread is called.
  if (!spotter_.isFiled(ref) || !spotter_.threadOf(ref)) return false;
  json& t = *spotter_.openThread(ref);
  bool found = false;
  for (auto& m : t["messages"]) {
    // The comma joins both assignments under the one condition, so found is set only for a
    // matching question, not for another kind of message with that id.
    if (m["id"] == questionId && m["kind"] == "question") m["question_state"] = "withdrawn", found = true;
  }
  auto& open = t["answerable_question_ids"];
  // remove only moves the kept ids forward; erase then cuts off the tail. An id that is not in the
  // list changes nothing.
  open.erase(std::remove(open.begin(), open.end(), json(questionId)), open.end());
  return found;
}

bool SpotterForecaster::close(const std::string& ref, std::optional<std::string> reason) {
  if (!spotter_.isFiled(ref) || !spotter_.threadOf(ref)) return false;
  json& t = *spotter_.openThread(ref);
  t["state"] = "closed";
  // Closing again without a reason removes an earlier one, so the field is present only when the
  // latest close gave it.
  if (reason) t["closed_reason"] = *reason;
  else t.erase("closed_reason");
  // With no answerable ids left, no question in the closed conversation is offered for an answer.
  t["answerable_question_ids"] = json::array();
  return true;
}

// The conversation's state is not looked at, so a photo can also be released after close. False
// means no message has that id.
bool SpotterForecaster::showPhoto(const std::string& ref, std::int64_t messageId, const std::string& url) {
  if (!spotter_.threadOf(ref)) return false;
  json& t = *spotter_.openThread(ref);
  for (auto& m : t["messages"]) {
    if (m["id"] == messageId) {
      m["photo_url"] = url;
      return true;
    }
  }
  return false;
}

bool SpotterForecaster::hide(const std::string& ref, std::int64_t messageId) {
  if (!spotter_.threadOf(ref)) return false;
  for (auto& m : (*spotter_.openThread(ref))["messages"]) {
    if (m["id"] == messageId) {
      // Only a flag is set; the body and any photo address stay in the message.
      m["hidden"] = true;
      return true;
    }
  }
  return false;
}

}  // namespace hv::devserver
