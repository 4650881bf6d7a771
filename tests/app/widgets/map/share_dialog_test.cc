// Sharing a warning: the sentence and subject, outside text kept as typed (never markup), and
// the dialog that copies them or hands them to the e-mail program.
#include "app/widgets/map/share_dialog.h"

#include "app/data/endpoints/email.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"

namespace hv {
namespace {

using testing::pump;

TEST(WarningShare, SentenceSubjectAndOptionalParts) {
  const auto full = warningShare("Tornado Warning", "Home", std::string("9:45 PM"), "Take shelter now.",
                                 std::string("https://alerts.example/a/1"));
  EXPECT_EQ(full.text, "Tornado Warning at Home until 9:45 PM. Take shelter now. https://alerts.example/a/1");
  EXPECT_EQ(full.subject, "Tornado Warning at Home");
  const auto bare = warningShare("Flood Warning", "Cabin", std::nullopt, "Move to higher ground.", std::nullopt);
  EXPECT_EQ(bare.text, "Flood Warning at Cabin. Move to higher ground.");
}

TEST(ShareDialog, ShowsPlainTextAndCopiesIt) {
  tk::OverlayHost* host = nullptr;
  Gtk::Widget* anchor = nullptr;
  testing::ControlWindow win(testing::kDark, [&] {
    return host = testing::overlayAround(anchor = tk::gap(10, 10), 700, 500);
  }, 740, 540, 0, 0, 700);
  // Markup characters in a place name stay as typed.
  const auto share = warningShare("Tornado Warning", "<b>Mom & Dad</b>", std::nullopt, "Take shelter now.", std::nullopt);
  int closed = 0;
  ASSERT_TRUE(showShareDialog(*anchor, share, [&] { ++closed; }));
  pump();
  ASSERT_EQ(host->modalCount(), 1u);
  auto* text = dynamic_cast<tk::Text*>(&win.byKey("share/text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Tornado Warning at <b>Mom & Dad</b>. Take shelter now.");
  EXPECT_EQ(dynamic_cast<tk::Text*>(&win.byKey("share/subject"))->text(), "Tornado Warning at <b>Mom & Dad</b>");

  win.click("share/copy");
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), share.subject + "\n\n" + share.text);
  pump();
  EXPECT_EQ(host->modalCount(), 0u);
  EXPECT_EQ(closed, 1);

  // "E-mail": with no e-mail portal on the test bus, a mailto: address with subject and body.
  std::vector<std::string> mailed;
  hvInstallMailOpener([&](const std::string& a) {
    mailed.push_back(a);
    return true;
  });
  ASSERT_TRUE(showShareDialog(*anchor, share, [&] { ++closed; }));
  pump();
  win.click("share/email");
  ASSERT_TRUE(testing::pumpUntil([&] { return !mailed.empty(); }, std::chrono::milliseconds(15000)));
  EXPECT_EQ(mailed[0], hvMailtoAddress(share.subject, share.text));
  EXPECT_EQ(host->modalCount(), 0u);
  EXPECT_EQ(closed, 2);
  hvInstallMailOpener(nullptr);
}

}  // namespace
}  // namespace hv
