#pragma once
// What forecasters do to a spotter's filed report, for tests and for a person trying the
// application by hand: ask a question (or for a photo), leave a remark, mark it good, invalid or
// badly worded, take it off the public map with a reason, replace or reject it, withdraw a
// question, close the conversation with a reason, and release a reply's photo. Each answers false
// for a report nobody filed. The same actions are offered on the control origin at
// POST /spotter/forecaster with a JSON object {"action": ..., "ref": ..., ...}.
#include <cstdint>
#include <optional>
#include <string>

#include "tools/devserver/http.h"
#include "tools/devserver/spotter_service.h"

namespace hv::devserver {

class SpotterForecaster {
 public:
  SpotterForecaster(SpotterService& spotter, Origin& control, tk::Clock& clock);

  static constexpr const char* kLabel = "NWS Des Moines";
  // The question's id; a photo prompt asks for a photo with the answer.
  std::optional<std::int64_t> ask(const std::string& ref, const std::string& body, const std::string& label = kLabel,
                                  bool photoPrompt = false);
  bool remark(const std::string& ref, const std::string& body, const std::string& label = kLabel);
  // Adds to the report's vet counts.
  bool mark(const std::string& ref, int good, int invalid, int narrative);
  // Off the public map for that reason code (and label, when one is given).
  bool restrict(const std::string& ref, const std::string& reason, std::optional<std::string> label = std::nullopt);
  // "superseded" or "rejected".
  bool setStatus(const std::string& ref, const std::string& status);
  bool withdraw(const std::string& ref, std::int64_t questionId);
  bool close(const std::string& ref, std::optional<std::string> reason);
  // The address a message's photo shows from once it was checked.
  bool showPhoto(const std::string& ref, std::int64_t messageId, const std::string& url);
  // Staff hid the message: it stays in the conversation, marked hidden.
  bool hide(const std::string& ref, std::int64_t messageId);

 private:
  SpotterService& spotter_;
  tk::Clock& clock_;
  std::int64_t nextRemark_ = 1;
};

}  // namespace hv::devserver
