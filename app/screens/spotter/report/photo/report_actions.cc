#include "app/screens/spotter/report/photo/report_actions.h"

#include <memory>
#include <optional>

#include "app/data/spotter/spotter_session.h"
#include "app/screens/spotter/hail_measure/hail_measure_screen.h"
#include "app/widgets/shell_context.h"
#include "toolkit/runtime/completion.h"

namespace hv {
namespace {

// Follows a widget across waits without keeping it: gone once GTK destroys it.
class WidgetWatch {
 public:
  explicit WidgetWatch(Gtk::Widget& w) { g_weak_ref_init(&ref_, w.gobj()); }
  ~WidgetWatch() { g_weak_ref_clear(&ref_); }
  WidgetWatch(const WidgetWatch&) = delete;
  WidgetWatch& operator=(const WidgetWatch&) = delete;
  // The widget while it still hangs in a window, else none.
  Gtk::Widget* mounted() {
    GObject* o = static_cast<GObject*>(g_weak_ref_get(&ref_));
    if (!o) return nullptr;
    GtkWidget* w = GTK_WIDGET(o);
    const bool inWindow = gtk_widget_is_toplevel(gtk_widget_get_toplevel(w)) && gtk_widget_get_mapped(w);
    g_object_unref(o);  // a widget in a window is held by its parent
    return inWindow ? Glib::wrap(w) : nullptr;
  }

 private:
  GWeakRef ref_;
};

// The picked photo, or none (no session, cancelled, failed, or the wizard went meanwhile).
tk::Task<HvWizardPhoto> pickPhoto(HvSpotterSession* session, std::weak_ptr<int> life) {
  if (!session) co_return nullptr;
  auto picking = session->pickSent();
  auto picked = co_await picking;
  if (!picked || life.expired()) co_return nullptr;
  co_return std::make_shared<const HvSpotterPhoto>(std::move(*picked));
}

bool measuresAtOnce(const HvReportWizard& w) {
  return !w.relay() && hvReportMeasureKind(w) == HvHailMeasureKind::coin;
}

// Measures `photo` when it became the main photo of a hail report of one's own and the widget
// it was chosen from is still shown.
tk::Task<void> measureIfNew(WidgetWatch& watch, HvReportWizard& wizard, std::weak_ptr<int> life,
                            const HvWizardPhoto& photo) {
  if (life.expired() || !photo || wizard.photo() != photo || !measuresAtOnce(wizard)) co_return;
  auto* context = watch.mounted();
  if (!context) co_return;
  auto measuring = measureReportPhoto(*context, wizard);
  co_await measuring;
}

}  // namespace

HvSpotterSession* reportSessionOf(const Gtk::Widget& context) {
  const auto* scope = HvSpotterScope::maybeOf(context);
  return scope ? scope->session : nullptr;
}

std::filesystem::path reportPhotoDirOf(const Gtk::Widget& context) {
  const auto* session = reportSessionOf(context);
  return session ? session->photoDir() : hvSpotterPhotoDir();
}

tk::Task<void> attachSentPhoto(Gtk::Widget& context, HvReportWizard& wizard) {
  const std::weak_ptr<int> life = wizard.life();
  auto picking = pickPhoto(reportSessionOf(context), life);
  auto photo = co_await picking;
  if (photo && !life.expired()) wizard.setPhoto(std::move(photo));
}

tk::Task<void> chooseReportPhoto(Gtk::Widget& context, HvReportWizard& wizard) {
  WidgetWatch watch(context);
  const std::weak_ptr<int> life = wizard.life();
  auto picking = pickPhoto(reportSessionOf(context), life);
  auto photo = co_await picking;
  if (!photo || life.expired()) co_return;
  wizard.setPhoto(photo);
  // Only a photo just chosen is measured: a cancelled chooser opens nothing.
  auto measuring = measureIfNew(watch, wizard, life, photo);
  co_await measuring;
}

tk::Task<void> measureReportPhoto(Gtk::Widget& context, HvReportWizard& wizard) {
  const auto kind = hvReportMeasureKind(wizard);
  const HvWizardPhoto photo = wizard.photo();
  if (!kind || !photo) co_return;
  const std::weak_ptr<int> life = wizard.life();
  tk::Completion closed;
  auto result = std::make_shared<std::optional<HvHailMeasurement>>();
  if (!measureHailPhoto(context, *kind, photo->path, [closed, result](std::optional<HvHailMeasurement> m) mutable {
        *result = std::move(m);
        closed.finish();
      }))
    co_return;
  auto waiting = closed.wait();
  co_await waiting;
  // A photo replaced or removed while the screen was open was not the one measured.
  if (life.expired() || !*result || wizard.photo() != photo) co_return;
  wizard.applyMeasuredHail(**result);
}

tk::Task<void> openReportCamera(Gtk::Widget& context, HvReportWizard& wizard, bool /*add*/) {
  auto choosing = chooseReportPhoto(context, wizard);
  co_await choosing;
}

tk::Task<void> addReportLibraryPhoto(Gtk::Widget& context, HvReportWizard& wizard) {
  if (!wizard.photoRoom()) co_return;
  WidgetWatch watch(context);
  const std::weak_ptr<int> life = wizard.life();
  auto picking = pickPhoto(reportSessionOf(context), life);
  auto photo = co_await picking;
  if (!photo || life.expired() || !wizard.addLibraryPhoto(photo)) co_return;
  auto measuring = measureIfNew(watch, wizard, life, photo);
  co_await measuring;
}

}  // namespace hv
