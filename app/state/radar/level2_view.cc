#include "app/state/radar/level2_view.h"


namespace hv {

std::optional<SweepBox> level2Window(const GeoBounds& view) {
  // The worker pads a view box the same way; the mosaic asks for that box explicitly.
  const auto frame = sweepWindowFrame(sweepBoxOf(view));
  if (!frame) return std::nullopt;
  return SweepBox{frame->east, latFromMercatorY(frame->top), latFromMercatorY(frame->bottom), frame->west};
}

bool level2ViewNeedsImage(const std::optional<SweepBox>& drawn, const std::optional<GeoBounds>& view) {
  if (!drawn || !view) return true;
  const double w = drawn->east - drawn->west, h = drawn->north - drawn->south;
  const bool reused = view->east - view->west >= w / 2 && view->west >= drawn->west - w / 4 &&
                      view->east <= drawn->east + w / 4 && view->south >= drawn->south - h / 4 &&
                      view->north <= drawn->north + h / 4;
  return !reused;
}

}  // namespace hv
