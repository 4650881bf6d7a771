#pragma once
// The "Report a problem" form: a message (required, at most 4096 characters) and an optional
// e-mail address, sent as a written report.
#include <functional>
#include <string>

#include "toolkit/kit/overlay.h"

namespace hv {

using FeedbackSender = std::function<bool(const std::string& message, const std::string& email)>;

// Shows the form as a dialog; `send` is the error-reporting client's feedback when empty. The
// dialog id, 0 without a host.
int showReportProblem(tk::OverlayHost* host, FeedbackSender send = {});

}  // namespace hv
