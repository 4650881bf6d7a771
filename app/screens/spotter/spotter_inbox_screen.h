#pragma once
// "My reports": the user's filed reports, newest first, with what forecasters made of them, in
// the classic or the refreshed look. Older pages are read by the time of the last one (`before`)
// and add only reports not shown yet; the refreshed look filters what was read, in place. A tap
// opens the report's page, and coming back from it reads the inbox again.
#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/spotter/report_texts.h"
#include "app/screens/spotter/spotter_page_kit.h"

namespace hv {

class SpotterInboxScreen : public SpotterPage {
 public:
  explicit SpotterInboxScreen(HvSpotterSession* session = nullptr);

  const std::vector<HvInboxItem>& items() const { return items_; }
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  const std::optional<tk::TimePoint>& cursor() const { return cursor_; }
  SpotterInboxFilter filter() const { return filter_; }

 private:
  void attached(bool first) override;
  void pulled() override { reload(); }
  void rebuild();
  void reload();
  void more();
  void open(const std::string& ref);
  void newReport();
  Gtk::Widget* buildClassic();
  Gtk::Widget* buildRefresh();
  Gtk::Widget* classicRow(const HvInboxItem& item);
  Gtk::Widget* refreshRow(const HvInboxItem& item);
  Gtk::Widget* moreButton();

  std::vector<HvInboxItem> items_;
  std::optional<tk::TimePoint> cursor_;
  bool loading_ = true, loadingMore_ = false, notAvailable_ = false;
  std::optional<std::string> error_;
  SpotterInboxFilter filter_ = SpotterInboxFilter::all;
};

// The classic app-bar button: the inbox with its unread count, shown only while the spotter
// service says My reports is available.
class SpotterInboxButton : public Gtk::Box {
 public:
  SpotterInboxButton();

 private:
  void rebuild();
  tk::Subscription scopeSub_, sessionSub_, themeSub_;
};

// The inbox as a page on the navigator above `from`; `done` runs when it closes.
void openSpotterInbox(Gtk::Widget& from, std::function<void()> done = nullptr);

}  // namespace hv
