#pragma once
// A server answer read by a model reader: anything thrown (a mistyped value) makes it unreadable,
// which the endpoint treats like its failure result, with one debug line.
#include <exception>
#include <optional>

#include "toolkit/runtime/log.h"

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

}  // namespace hv
