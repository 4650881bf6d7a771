#pragma once
// What the wizard's screens run against the spotter session on the wizard's behalf: choosing a
// photo file (this system has no camera, so the camera action chooses a file too), measuring the
// hail photo and adding another photo. Each takes the widget it was started from, to find the
// session and the overlay the measuring screen opens over. None reports an error; without a
// session they do nothing. Whatever answers after a wait checks that the wizard is still there,
// that the widget is still shown before opening anything, and that a measurement still belongs
// to the main photo.
#include <gtkmm/widget.h>

#include <filesystem>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/spotter/report/texts/photo_texts.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvSpotterSession;

// The session of the spotter scope around `context`, or none.
HvSpotterSession* reportSessionOf(const Gtk::Widget& context);
// The folder report photos are shown from: the session's photo folder, else the application's.
std::filesystem::path reportPhotoDirOf(const Gtk::Widget& context);

// A picked photo becomes the main photo; cancelled or failed: nothing changes.
tk::Task<void> attachSentPhoto(Gtk::Widget& context, HvReportWizard& wizard);
// attachSentPhoto, then for a hail report of one's own the new photo is measured at once.
tk::Task<void> chooseReportPhoto(Gtk::Widget& context, HvReportWizard& wizard);
// Opens the measuring screen on the main photo and hands a confirmed measurement to the wizard
// when that photo is still the main photo.
tk::Task<void> measureReportPhoto(Gtk::Widget& context, HvReportWizard& wizard);
// There is no camera: whatever `add` asks, a file is chosen.
tk::Task<void> openReportCamera(Gtk::Widget& context, HvReportWizard& wizard, bool add = false);
// Another photo while there is room: the main photo when there is none (then measured at once
// in a hail report of one's own), else an extra one.
tk::Task<void> addReportLibraryPhoto(Gtk::Widget& context, HvReportWizard& wizard);

}  // namespace hv
