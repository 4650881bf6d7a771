// The whole application at a larger desktop text size (the desktop's setting at 1.5 times), in
// both looks against the in-process devserver: every destination's texts draw at that size, the
// shell's way between them stays whole, and a change of the setting while it runs is followed.
// Pictures saved under build/test-output/<case>.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/widgets/destination.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/shell_ways.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/text_scale.h"
#include "toolkit/kit/widgets.h"

namespace hv {
namespace {

using testing::AppWindow;

constexpr int kUsualDpi = 96 * 1024;

void setDesktopTextSize(double scale) {
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(scale * kUsualDpi), nullptr);
}

// The mapped texts under `root`, and how many of them draw at `scale` and are as tall as it makes
// them.
struct TextCount {
  int shown = 0, atScale = 0;
  std::string off;  // the first text that is not
};
TextCount textsUnder(Gtk::Widget& root, double scale) {
  TextCount c;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* t = dynamic_cast<tk::Text*>(&w); t && w.get_mapped() && !t->text().empty()) {
      ++c.shown;
      int min = 0, nat = 0;
      t->get_preferred_height(min, nat);
      if (t->textScale() == scale && nat >= t->style().size * scale * 0.8) ++c.atScale;
      else if (c.off.empty()) c.off = t->text();
    }
    if (auto* box = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : box->get_children()) walk(*child);
  };
  walk(root);
  return c;
}

struct LargerText : ::testing::TestWithParam<bool> {
  bool classic() const { return GetParam(); }
  ~LargerText() override { g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", -1, nullptr); }
};

TEST_P(LargerText, EveryDestinationDrawsItsTextsAtTheDesktopsSize) {
  const std::string look = classic() ? "classic" : "refreshed";
  tk::testing::ensureGtk();
  setDesktopTextSize(1.5);
  AppWindow win(1280, 720, classic());
  ASSERT_TRUE(win.ready());
  ASSERT_DOUBLE_EQ(tk::textScale(), 1.5);
  for (HvDestination d : testing::kEveryDestination) {
    SCOPED_TRACE(std::string(nameOf(d)));
    ASSERT_TRUE(testing::shown(win, d));
    win.shot()->save("larger-text-" + look + "-" + std::string(nameOf(d)));
    const TextCount c = textsUnder(win.window, 1.5);
    EXPECT_GE(c.shown, 2);
    EXPECT_EQ(c.atScale, c.shown) << "\"" << c.off << "\" is not at the desktop's size";
  }
  // Back at the usual size while it runs: every text follows.
  setDesktopTextSize(1);
  win.world.settle();
  const TextCount usual = textsUnder(win.window, 1);
  EXPECT_EQ(usual.atScale, usual.shown) << "\"" << usual.off << "\" kept the larger size";
}

INSTANTIATE_TEST_SUITE_P(Looks, LargerText, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "classic" : "refreshed"; });

}  // namespace
}  // namespace hv
