// The map layouts' keyed stack: a key gone takes its widget for good (with its subscriptions),
// after the event that removed it, even when that event came from inside the widget.
#include "app/screens/radar_map/keyed_stack.h"

#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/widgets.h"

namespace hv {
namespace {

using testing::pump;

struct Counted : tk::Surface {
  static inline int live = 0;
  Counted() { ++live; }
  ~Counted() override { --live; }
};

TEST(KeyedStack, AKeyGoneDeletesItsWidgetAfterTheEventThatRemovedItAKeptKeyKeepsIt) {
  testing::ensureGtk();
  Counted::live = 0;
  Gtk::Window window;
  window.set_default_size(300, 200);
  window.move(-4000, 0);
  KeyedStack stack;
  window.add(stack);
  window.show_all();
  std::vector<std::string> keys{"a", "sheet"};
  bool aliveInItsTap = false;
  std::function<void()> sync;
  sync = [&] {
    std::vector<Placed> items;
    for (const auto& k : keys) {
      items.push_back({k, tk::Position::center(), [&, k] {
                         auto* w = Gtk::make_managed<Counted>();
                         // The sheet's close button takes the sheet's key away.
                         if (k == "sheet") w->setOnTap([&, w] {
                           keys = {"a"};
                           sync();
                           aliveInItsTap = Counted::live == 2 && !w->get_parent();
                         });
                         return w;
                       }});
    }
    stack.sync(items);
  };
  sync();
  pump();
  Gtk::Widget* a = stack.childFor("a");
  ASSERT_EQ(Counted::live, 2);
  static_cast<Counted*>(stack.childFor("sheet"))->activate();
  EXPECT_TRUE(aliveInItsTap);
  pump();
  EXPECT_EQ(Counted::live, 1);
  EXPECT_EQ(stack.childFor("a"), a);
  EXPECT_EQ(stack.made(), 2);
  keys = {"sheet", "a"};
  sync();
  keys = {};
  sync();
  pump();
  EXPECT_EQ(Counted::live, 0);
  EXPECT_TRUE(stack.keys().empty());
}

}  // namespace
}  // namespace hv
