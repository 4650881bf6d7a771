#pragma once
// Measuring the largest hailstone on a photo: the photo full screen with a reference pair of
// handles (across a coin or between two ruler marks) and a stone pair, the size with its range
// as the handles move, the refusals, and a confirmation that gives the measurement. Both looks;
// shown modally over the screen that asks for it.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/models/hail_measurement/hail_measure.h"
#include "app/screens/spotter/hail_measure/hail_photo.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

class HailPhotoView;
class ReportInput;

using HailMeasureDone = std::function<void(std::optional<HvHailMeasurement>)>;

struct HailMeasureArgs {
  HvHailMeasureKind kind = HvHailMeasureKind::coin;
  std::string path;
  std::optional<HvArMeasurement> ar;  // only the AR mode reads it
  // Runs once: the measurement on confirm, none on close or skip.
  HailMeasureDone onDone;
  tk::ThreadPool* pool = nullptr;  // the shared pool when none
};

class HailMeasureScreen : public Gtk::Box {
 public:
  explicit HailMeasureScreen(HailMeasureArgs args);
  ~HailMeasureScreen() override;

  bool loaded() const { return photo_.has_value(); }
  bool failed() const { return failed_; }
  const HvHailMeasureInput& input() const { return input_; }
  HvHailMeasureState state() const { return hvHailMeasure(input_); }
  HailPhotoView* photoView() const { return view_; }
  Gtk::Entry* rulerField() const { return rulerField_; }

  // What the buttons and the close control do. Confirm checks the estimate and the refusal
  // itself, whatever the button shows.
  void confirm();
  void dismiss();

 private:
  void decoded(std::optional<HailPhoto> photo);
  void build();
  void buildClassic();
  void buildRefreshed();
  Gtk::Widget* photoArea();
  Gtk::Widget* rulerFieldBox();
  void changed();
  void refreshPanel();
  void fillClassicPanel();
  void fillRefreshedPanel();
  void finish(std::optional<HvHailMeasurement> result);
  void limitPanel(int pageHeight);

  HailMeasureArgs args_;
  HvHailMeasureInput input_;
  std::optional<HailPhoto> photo_;
  bool failed_ = false;
  bool finished_ = false;
  bool classic_ = false;
  bool built_ = false;
  tk::CancelToken token_;
  tk::Subscription themeWatch_;

  // The parts a change refills; the ruler field lives across refills so typing is never lost.
  HailPhotoView* view_ = nullptr;
  Gtk::Box* photoSlot_ = nullptr;
  Gtk::Box* selectorSlot_ = nullptr;
  Gtk::Box* readoutSlot_ = nullptr;
  Gtk::Box* actionsSlot_ = nullptr;
  Gtk::Box* unitSlot_ = nullptr;
  Gtk::Widget* panelScroll_ = nullptr;
  double panelShare_ = 0.52;
  int limitedFor_ = -1;
  Gtk::Entry* rulerField_ = nullptr;
  ReportInput* rulerInput_ = nullptr;
  std::string shownSignature_;
  tk::Text* rangeText_ = nullptr;
  std::vector<sigc::connection> connections_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens the screen over the overlay host holding `context`, full size and modal; `done` runs
// once, with the confirmed measurement or none. False (and `done` not run) without a host.
bool measureHailPhoto(Gtk::Widget& context, HvHailMeasureKind kind, const std::string& path, HailMeasureDone done,
                      std::optional<HvArMeasurement> ar = std::nullopt);

}  // namespace hv
