/*
 * Drives the file selector plugin through GTK's own chooser dialog. The fixture makes a temporary
 * folder of small files and a shown window with a view, then registers the plugin on that view. A
 * test opens the chooser, finds its dialog among the top-level windows, answers it in code and
 * runs the main loop until the callback has delivered the paths.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "plugins/file_selector_plugin.h"
#include "tests/plugins/plugin_fixture.h"
#include "toolkit/platform/desktop/file_selector.h"

namespace {

using hv::plugins::testing::registerPlugin;
using hv::plugins::testing::runUntil;
using tk::desktop::FileFilter;
using tk::desktop::FileSelector;
using tk::desktop::OpenFileOptions;
namespace fs = std::filesystem;

// Without a portal the native chooser is GTK's own dialog, which the test can drive.
GtkWidget* openChooserDialog() {
  // Stays null when no dialog shows up in time, so callers assert on the result. Hidden dialogs
  // are passed over, since one that was already answered may still exist.
  GtkWidget* found = nullptr;
  runUntil([&] {
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l != nullptr; l = l->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    }
    // Frees the list alone; the windows in it belong to GTK.
    g_list_free(tops);
    return found != nullptr;
  });
  return found;
}

class FileSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before GTK starts, so that the setting is in place when a chooser first looks for it.
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
    hv::plugins::testing::initGtk();
    gchar* tmp = g_dir_make_tmp("hv-files-XXXXXX", nullptr);
    dir_ = tmp;
    g_free(tmp);
    // An image, an image with its extension in capitals and a file that is no image. Each stream
    // is a temporary, closed at the end of its statement, so the contents are on disk at once.
    for (const char* name : {"storm.jpg", "hail.PNG", "notes.txt"}) std::ofstream(dir_ / name) << "x";
    view_ = hv::plugins::testing::newWindowWithView(&window_);
    gtk_widget_show(window_);
    selector_ = registerPlugin<FileSelector>(registry_, FileSelector::kName, file_selector_plugin_register_with_registrar,
                                             view_);
    ASSERT_NE(selector_, nullptr);
  }
  void TearDown() override {
    // The selector goes before the window its chooser is tied to, and the folder goes last, after
    // the loop has settled.
    selector_.reset();
    gtk_widget_destroy(window_);
    hv::plugins::testing::settle(std::chrono::milliseconds(20));
    fs::remove_all(dir_);
  }

  OpenFileOptions photoOptions() {
    OpenFileOptions o;
    o.title = "Add photos";
    o.filters = {FileFilter::images()};
    o.multiple = true;
    o.initialDirectory = dir_.string();
    return o;
  }

  fs::path dir_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  tk::engine::PluginRegistry registry_;
  std::shared_ptr<FileSelector> selector_;
};

TEST_F(FileSelectorTest, ACancelledChooserAnswersEmptyAndASecondOpenWhileOneIsUpToo) {
  // The optional tells "not answered yet" from "answered with no files", which an empty vector
  // alone could not.
  std::optional<std::vector<std::string>> first, second;
  selector_->openFiles(photoOptions(), [&](std::vector<std::string> p) { first = std::move(p); });
  GtkWidget* dialog = openChooserDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Add photos");
  // The dialog must belong to the window that holds the view given at registration.
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window_));
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Images");

  selector_->openFiles(photoOptions(), [&](std::vector<std::string> p) { second = std::move(p); });
  // Checked without running the loop: the refusal arrives before openFiles returns, and the first
  // request stays open.
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->empty());
  EXPECT_FALSE(first.has_value());

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(runUntil([&] { return first.has_value(); }));
  EXPECT_TRUE(first->empty());
}

TEST_F(FileSelectorTest, ChosenFilesComeBackAsAbsolutePathsAndTheNextChooserMayOpen) {
  std::optional<std::vector<std::string>> chosen;
  auto options = photoOptions();
  options.multiple = false;
  selector_->openFiles(options, [&](std::vector<std::string> p) { chosen = std::move(p); });
  GtkWidget* dialog = openChooserDialog();
  ASSERT_NE(dialog, nullptr);
  const std::string storm = (dir_ / "storm.jpg").string();
  ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), storm.c_str()));
  // The chooser loads its folder in the background, so a selection takes effect later. Accepting
  // before the file name reads back could return nothing.
  ASSERT_TRUE(runUntil([&] {
    gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    bool ok = f != nullptr && storm == f;
    // The name is a new string on each call, and null while nothing is selected; g_free accepts
    // both.
    g_free(f);
    return ok;
  }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(runUntil([&] { return chosen.has_value(); }));
  EXPECT_EQ(*chosen, std::vector<std::string>{storm});

  std::optional<std::vector<std::string>> again;
  selector_->openFiles(options, [&](std::vector<std::string> p) { again = std::move(p); });
  EXPECT_FALSE(again.has_value());  // a new chooser is up, not refused
  GtkWidget* next = openChooserDialog();
  ASSERT_NE(next, nullptr);
  // This is the response GTK gives when the user closes the window itself; it must answer with an
  // empty list, just as Cancel does.
  gtk_dialog_response(GTK_DIALOG(next), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(runUntil([&] { return again.has_value(); }));
  EXPECT_TRUE(again->empty());
}

}  // namespace
