// What is taken out for good is deleted (gtkmm 3 keeps a managed widget taken out of its
// container alive), never while one of its own handlers runs, and never when it is reused or
// owned by someone else.
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/runtime/notifier.h"

namespace tk {
namespace {

using testing::ensureGtk;
using testing::pump;

// A tappable surface that counts how many of its kind are alive.
struct Counted : Surface {
  static inline int live = 0;
  Counted() { ++live; }
  ~Counted() override { --live; }
};

struct Shown {
  explicit Shown(Gtk::Widget& content) {
    ensureGtk();
    win.set_default_size(300, 200);
    win.move(-4000, 0);
    win.add(content);
    win.show_all();
    pump();
  }
  Gtk::Window win;
};

TEST(Dispose, ARebuildDeletesItsOldContentAfterTheTapInsideItThatAskedForTheBuild) {
  Counted::live = 0;
  Notifier changed;
  bool aliveAfterNotice = false;
  Rebuild box([&](Rebuild&) -> Gtk::Widget* {
    auto* content = Gtk::make_managed<Counted>();
    content->setOnTap([&, content] {
      const int before = Counted::live;
      changed.notify();  // rebuilds synchronously, from inside the old content's own tap
      aliveAfterNotice = Counted::live == before + 1 && content->get_parent() == nullptr;
    });
    return content;
  });
  box.watch(changed);
  Shown w(box);
  ASSERT_EQ(Counted::live, 1);
  for (int i = 0; i < 3; ++i) {
    static_cast<Counted*>(box.content())->activate();
    EXPECT_TRUE(aliveAfterNotice) << "the tapped content must outlive its own handler";
    pump();
  }
  EXPECT_EQ(box.builds(), 4);
  EXPECT_EQ(Counted::live, 1);
  EXPECT_EQ(disposalsWaiting(), 0);
}

TEST(Dispose, ABuildThatHandsBackItsContentOrAPartOfItKeepsThem) {
  Counted::live = 0;
  Counted* kept = nullptr;
  bool reuseWhole = true;
  Rebuild box([&](Rebuild&) -> Gtk::Widget* {
    if (!kept) {
      kept = Gtk::make_managed<Counted>();
      auto* holder = Gtk::make_managed<Gtk::Box>();
      holder->add(*kept);
      return holder;
    }
    if (reuseWhole) return kept->get_parent();
    // Moved out of the old holder into a new one: the old holder goes, the part stays.
    static_cast<Gtk::Container*>(kept->get_parent())->remove(*kept);
    auto* holder = Gtk::make_managed<Gtk::Box>();
    holder->add(*kept);
    return holder;
  });
  Shown w(box);
  Gtk::Widget* first = box.content();
  box.rebuild();
  pump();
  EXPECT_EQ(box.content(), first);
  EXPECT_EQ(Counted::live, 1);
  reuseWhole = false;
  box.rebuild();
  pump();
  EXPECT_NE(box.content(), first);
  EXPECT_EQ(kept->get_parent(), box.content());
  EXPECT_EQ(Counted::live, 1);
}

TEST(Dispose, KeysGoneFromAKeyedBoxTakeTheirWidgetsKeptKeysKeepThem) {
  Counted::live = 0;
  KeyedBox box;
  Shown w(box);
  auto item = [](const std::string& key) { return KeyedBox::Item{key, [] { return Gtk::make_managed<Counted>(); }}; };
  box.update({item("a"), item("b"), item("c")});
  Gtk::Widget* a = box.childFor("a");
  box.update({item("a")});
  pump();
  EXPECT_EQ(Counted::live, 1);
  EXPECT_EQ(box.childFor("a"), a);
  box.update({});
  pump();
  EXPECT_EQ(Counted::live, 0);
}

TEST(Dispose, PoppedPagesAndALetGoRootAreDeletedAPageOwnedElsewhereIsNot) {
  Counted::live = 0;
  Navigator nav(Gtk::make_managed<Counted>());
  Shown w(nav);
  // The page's own back control pops it.
  auto* page = Gtk::make_managed<Counted>();
  page->setOnTap([&] { nav.pop(); });
  bool handed = false;
  nav.push(page, [&](std::any) { handed = page->get_parent() == nullptr; });
  pump();
  ASSERT_EQ(Counted::live, 2);
  page->activate();
  EXPECT_TRUE(handed);
  pump();
  EXPECT_EQ(Counted::live, 1);
  nav.setRoot(Gtk::make_managed<Counted>());
  pump();
  EXPECT_EQ(Counted::live, 1);
  // Not managed: its owner deletes it (a second delete would crash or be caught by the sanitizer).
  auto owned = std::make_unique<Counted>();
  nav.push(owned.get());
  pump();
  nav.pop();
  pump();
  EXPECT_EQ(Counted::live, 2);
  owned.reset();
  EXPECT_EQ(Counted::live, 1);
}

TEST(Dispose, ClosedSheetsDialogsBarsAndTheirScrimsAreDeleted) {
  Counted::live = 0;
  ManualClock clock;
  OverlayHost host(clock);
  Gtk::Label base("screen");
  host.setContent(base);
  Shown w(host);
  const std::size_t layers = host.get_children().size();
  // The sheet's own button closes it; the result still sees the content.
  auto* sheet = Gtk::make_managed<Counted>();
  int sheetId = 0;
  bool resultSawContent = false;
  sheet->setOnTap([&] { host.close(sheetId, 1); });
  sheetId = host.showSheet(sheet, {}, [&](std::any) { resultSawContent = sheet->get_parent() != nullptr; });
  host.showDialog(Gtk::make_managed<Counted>(), {});
  pump();
  ASSERT_EQ(Counted::live, 2);
  sheet->activate();
  EXPECT_TRUE(resultSawContent);  // the sheet (its layer) goes later, its content with it
  EXPECT_TRUE(host.closeTopmost());
  pump();
  EXPECT_EQ(Counted::live, 0);
  host.showSnackBar(Gtk::make_managed<Counted>(), OverlayHost::kUntilActedOn);
  host.showSnackBar(Gtk::make_managed<Counted>(), OverlayHost::kUntilActedOn);
  host.showToast(Gtk::make_managed<Counted>());
  host.showToast(Gtk::make_managed<Counted>(), 100);
  pump();
  EXPECT_EQ(Counted::live, 2);
  host.hideSnackBar();
  clock.advance(Duration(100));
  pump();
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(host.get_children().size(), layers);
  EXPECT_EQ(base.get_parent(), &host);
}

TEST(Dispose, AWidgetPutBackBeforeTheLoopTurnsOrDeletedByItsOwnerIsLeftAlone) {
  Counted::live = 0;
  Gtk::Box box;
  Shown w(box);
  auto* back = Gtk::make_managed<Counted>();
  box.add(*back);
  box.remove(*back);
  disposeLater(back);
  box.add(*back);
  auto* gone = Gtk::make_managed<Counted>();
  box.add(*gone);
  box.remove(*gone);
  disposeLater(gone);
  disposeLater(gone);  // handed over twice
  delete gone;
  pump();
  EXPECT_EQ(Counted::live, 1);
  EXPECT_EQ(back->get_parent(), &box);
  EXPECT_EQ(disposalsWaiting(), 0);
}

}  // namespace
}  // namespace tk
