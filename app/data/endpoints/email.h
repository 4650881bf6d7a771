#pragma once
// Handing a message to the user's e-mail program: the desktop's e-mail portal when there is one,
// else a mailto: address (no recipient) opened by the desktop's launcher.
#include <functional>
#include <string>

namespace hv {

// "mailto:?subject=…&body=…", both percent-encoded.
std::string hvMailtoAddress(const std::string& subject, const std::string& body);

// What opens a mailto: address: the desktop's launcher, installed at start. True when opened.
using HvMailOpener = std::function<bool(const std::string& mailto)>;
void hvInstallMailOpener(HvMailOpener opener);

// Asks the portal to compose the message, without blocking; on no portal (or its refusal to
// take the call) opens the mailto: address instead. `done` gets whether a composer was reached.
void hvComposeEmail(const std::string& subject, const std::string& body, std::function<void(bool)> done = nullptr);

}  // namespace hv
