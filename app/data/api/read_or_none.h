#pragma once
// A server answer read by a model reader: anything thrown (a mistyped value) makes it unreadable,
// which the endpoint treats like its failure result (readOrNone) or passes on as an error
// (readOrError), with one debug line.
#include <exception>
#include <optional>

#include "toolkit/runtime/log.h"
#include "toolkit/runtime/result.h"

namespace hv {

template <typename F>
auto readOrNone(const char* what, F&& read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (const std::exception& e) {
    tk::log::debug("{} answer unreadable: {}", what, e.what());
    return std::nullopt;
  }
}

// A strict reader's rejection becomes an error value the caller sees, so a feed can keep what it
// had on the one and count a failure on no answer; it is logged once here.
template <typename F>
auto readOrError(const char* what, F&& read) -> tk::Result<decltype(read())> {
  try {
    return read();
  } catch (const std::exception& e) {
    tk::log::debug("{} answer unreadable: {}", what, e.what());
    return tk::makeError(tk::ErrorKind::Invalid, std::string(what) + " answer unreadable: " + e.what());
  }
}

}  // namespace hv
