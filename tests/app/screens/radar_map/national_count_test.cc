// The national count in a window: its text and its dot turning amber once the alerts in view
// stop updating, in place.
#include "app/screens/radar_map/national_count.h"

#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::near;

// Builds the count in a dark and a light window and sets the same number twice, first as updating,
// then as not. The second call must change the text, the spoken label and the dot of the same
// widget, so a fresh snapshot is read after each pump.
TEST(NationalCount, DotTurnsAmberWhenNotUpdating) {
  for (const auto& look : {testing::kDark, testing::kLight}) {
    SCOPED_TRACE(look.name);
    const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane,
                                             look.choice == HvThemeChoice::dark ? HvBrightness::dark : HvBrightness::light);
    NationalCount* count = nullptr;
    testing::ControlWindow win(look, [&] { return count = Gtk::make_managed<NationalCount>(p); }, 500, 100, 20, 20, 400);
    EXPECT_EQ(count->text(), "Counting active alerts");
    count->set(12345, true);
    testing::pump();
    EXPECT_EQ(count->text(), "12,345 active alerts nationally");
    // The widget sits 20 from the window's top and left, so its middle row is 20 plus half its
    // height.
    const int dotY = 20 + count->get_allocated_height() / 2;
    EXPECT_TRUE(near(win.snap().at(20 + 4, dotY), p.primary, 3));

    count->set(12345, false);
    testing::pump();
    EXPECT_EQ(count->text(), "12,345 active alerts nationally. Not updating");
    EXPECT_EQ(tk::semanticsOf(*count)->label, "12,345 active alerts nationally. Alerts are not updating");
    EXPECT_TRUE(near(win.snap().at(20 + 4, dotY), Color(0xFFE79C3C), 3));
  }
}

}  // namespace
}  // namespace hv
