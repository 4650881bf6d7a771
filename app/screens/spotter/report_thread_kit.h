#pragma once
// What the report's pages share in both looks: the report and its conversation read together,
// their sentences when that fails, the photos of messages, and the bounded reply fields.
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <optional>
#include <string>

#include "app/screens/spotter/report_thread_screen.h"

namespace hv::report_thread_detail {

inline constexpr const char* kNoConnection = "No connection. Try again in a moment.";
inline constexpr const char* kReportUnread = "The report could not be read just now.";

struct ReportAndThread {
  HvSpotterResult<HvOwnReport> report;
  HvSpotterResult<HvThreadView> thread;
};

// The report and its conversation, both asked at once.
tk::Task<ReportAndThread> readReportAndThread(HvSpotterSession& s, std::string ref);

inline constexpr const char* kThreadUnread = "The conversation could not be read just now.";
inline constexpr const char* kNoThread =
    "No forecaster has asked about this report. If one does, their question shows here and you can answer it.";
inline constexpr const char* kPrivacy =
    "Conversations are for verifying this report only. Only forecasters can start one, and you can answer each "
    "question once. Halvane staff can read every conversation.";

Gtk::Widget* threadSpinner();

std::string threadTrimmed(const std::string& s);

bool blank(const std::optional<std::string>& s);

template <class T>
std::string failureOf(const HvSpotterResult<T>& r, const char* fallback) {
  return r.message.value_or(fallback);
}

// The conversation's photo of `m`, `height` px high: drawn once the photo host gave it; its
// sentence in its place when it is not from the host or could not be had.
Gtk::Widget* messagePhoto(Gtk::Widget& context, const HvThreadMessage& m, double height, Color pendingInk,
                          tk::TextStyle pendingStyle);

// Keeps a field's text to at most `most` characters and hands each text to `changed`. What would
// go past the limit is cut before it goes in (typed or pasted), so the buffer never holds more.
void limitText(Gtk::TextView& field, long most, std::function<void(const std::string&)> changed);

// A text field `fewest` to `most` lines high (22 px a line) that grows with its text and scrolls
// beyond. The view knows its height only once it has laid its lines out, which it tells through
// its adjustment's extent: the field is measured again then.
Gtk::ScrolledWindow* linesField(Gtk::TextView& field, int fewest, int most);

// `field`'s text in the family, size and line height of `style`; its colours stay its look's. GTK 3
// text views have no line height: what the style adds to the font's own spacing goes between lines.
void styleLines(Gtk::TextView& field, const tk::TextStyle& style);

// linesField with `hint` on its first line while the field is empty, in `style`: presses go
// through the hint to the field, and the hint names the field to a screen reader.
Gtk::Widget* hintedLinesField(Gtk::TextView& field, int fewest, int most, const std::string& hint, tk::TextStyle style);

}  // namespace hv::report_thread_detail
