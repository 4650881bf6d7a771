/*
 * Checks when the notice about the two uses of the location is due, and what closing it answers.
 * due() compares the settings with a Standing, and show() records the notice as seen in those same
 * settings, which silences later due() calls for it. The first test needs only a bare overlay
 * host; the second puts the host in a window so that the button can be found by its key.
 */
#include <gtkmm/label.h>

#include "app/widgets/location_notice.h"

#include "tests/app/widgets/shell_fixture.h"
#include "toolkit/platform/preference_store.h"

namespace hv {
namespace {

using Standing = LocationPurposeNotice::Standing;

TEST(LocationPurposeNotice, DueOnceWhenTheTwoPurposesDisagree) {
  tk::MemoryPreferenceStore store;
  HvSettings settings(&store);
  EXPECT_FALSE(LocationPurposeNotice::due(settings, std::nullopt));
  // Neither half is enough alone: with fresh settings the notice needs both a handle and a shared
  // location.
  EXPECT_FALSE(LocationPurposeNotice::due(settings, Standing{.hasHandle = false, .sharesLocation = true}));
  EXPECT_FALSE(LocationPurposeNotice::due(settings, Standing{.hasHandle = true, .sharesLocation = false}));
  EXPECT_EQ(LocationPurposeNotice::due(settings, Standing{true, true}), HvLocationNotice::mapWithoutAlerts);

  // Shown (and dismissed without an answer): never due again, and the answer is false.
  testing::ensureGtk();
  tk::OverlayHost host;
  std::optional<bool> answer;
  LocationPurposeNotice::show(&host, HvLocationNotice::mapWithoutAlerts, settings, [&](bool a) { answer = a; });
  EXPECT_TRUE(settings.sawLocationNotice(HvLocationNotice::mapWithoutAlerts));
  EXPECT_EQ(host.modalCount(), 1u);
  EXPECT_TRUE(host.closeTopmost());
  EXPECT_EQ(answer, false);
  EXPECT_FALSE(LocationPurposeNotice::due(settings, Standing{true, true}));

  // This turns the disagreement round: now the Standing that does not share is the odd one. The
  // other notice having been seen does not hold this one back, so each is remembered separately.
  settings.setLocationSharing();
  EXPECT_EQ(LocationPurposeNotice::due(settings, Standing{true, false}), HvLocationNotice::alertsWithoutMap);
  EXPECT_FALSE(LocationPurposeNotice::due(settings, Standing{true, true}));
}

TEST(LocationPurposeNotice, GotItClosesWithFalse) {
  tk::MemoryPreferenceStore store;
  HvSettings settings(&store);
  testing::ensureGtk();
  Gtk::Window win;
  win.set_default_size(800, 600);
  win.move(-4000, 0);  // out of the way of tests that click (they share the X server)
  auto* host = Gtk::make_managed<tk::OverlayHost>();
  host->setContent(*Gtk::make_managed<Gtk::Label>("screen"));
  win.add(*host);
  win.show_all();
  testing::pump();
  std::optional<bool> answer;
  LocationPurposeNotice::show(host, HvLocationNotice::alertsWithoutMap, settings, [&](bool a) { answer = a; });
  testing::pump();
  testing::Snapshot(win).save("location-notice-dark");
  // There is no pump before the checks, so the button has to answer and close the dialog within
  // activate() itself.
  static_cast<tk::Surface*>(tk::findByKey(win, "location-notice/ok"))->activate();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(host->modalCount(), 0u);
}

}  // namespace
}  // namespace hv
