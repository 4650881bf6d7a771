#pragma once
// The outbox page: the reports still waiting to be sent with their delivery state, and the ones
// the server refused or that expired, in the classic or the refreshed look. Sends from here go
// through the outbox's own lock, so a background pass and the page never send at once.
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/data/spotter/spotter_queue.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class SpotterOutboxScreen : public Gtk::Box {
 public:
  // Without an outbox, the spotter session's found above the page.
  explicit SpotterOutboxScreen(HvSpotterQueue* outbox = nullptr);
  ~SpotterOutboxScreen() override;

  bool tryingAll() const { return tryingAll_; }
  bool sendingFromPage(const std::string& key) const { return sending_.contains(key); }

 private:
  void attach();
  void rebuild();
  Gtk::Widget* classicFrame(Gtk::Widget* body);
  Gtk::Widget* buildClassic();
  Gtk::Widget* buildRefresh();
  Gtk::Widget* classicWaiting(const HvSpotterDraft& d);
  Gtk::Widget* classicRefusal(const HvOutboxRefusal& r);
  Gtk::Widget* refreshWaiting(const HvSpotterDraft& d, bool busy);
  Gtk::Widget* refreshRefusal(const HvOutboxRefusal& r);
  // A filed report's photos: waiting to be sent, or not attached (with a Dismiss).
  Gtk::Widget* photosCard(const HvOutboxPhotos& photos, bool dropped, bool classic);
  void sendNow(const std::string& key);
  void tryAll();
  void confirmDelete(const HvSpotterDraft& d);
  void fix(const HvOutboxRefusal& r);
  void copyNotes(const std::string& notes);
  void say(const std::string& message);

  HvSpotterQueue* given_;
  HvSpotterQueue* outbox_ = nullptr;
  // The page's frame (bar and scrolling list) is kept while the look stays; the list and the
  // floating button are drawn again on every change of the outbox.
  std::optional<bool> frameClassic_;
  Gtk::Box* list_ = nullptr;
  Gtk::Box* floating_ = nullptr;
  std::set<std::string> sending_;
  bool tryingAll_ = false;
  bool loadAsked_ = false;
  bool deletedHere_ = false;  // a waiting report was deleted on this page
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Subscription outboxSub_, themeSub_;
};

// The outbox as a full page on the navigator above `from`; `done` runs when it closes.
void openSpotterOutbox(Gtk::Widget& from, std::function<void()> done = nullptr);

}  // namespace hv
