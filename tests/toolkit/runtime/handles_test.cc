/*
 * Checks that owning wrappers release a resource once, and that dropping a GLib source's owner
 * stops its callback. Handles are given a counting function in place of a real free; sources are
 * given callbacks that bump a counter.
 */
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/task.h"

#include <gtest/gtest.h>

namespace {

// A global, because the free function is a template argument and can carry no state; the test
// zeroes it first.
int freed = 0;
void countFree(int*) { ++freed; }

// Asks to be called again each time, so only removing the source stops it. One left behind would
// keep the draining loops from ever ending.
gboolean countTick(gpointer data) {
  ++*static_cast<int*>(data);
  return G_SOURCE_CONTINUE;
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace

TEST(Handles, FreeOnceAcrossMoveResetAndRelease) {
  freed = 0;
  int a = 0, b = 0, c = 0;
  {
    tk::Handle<int, countFree> h(&a);
    tk::Handle<int, countFree> moved(std::move(h));
    EXPECT_FALSE(h);
    moved.reset(&b);  // frees a
    EXPECT_EQ(freed, 1);
    tk::Handle<int, countFree> other(&c);
    other = std::move(moved);  // frees c, takes b
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(other.get(), &b);
    tk::Handle<int, countFree> kept(&a);
    EXPECT_EQ(kept.release(), &a);
  }
  EXPECT_EQ(freed, 3);  // b at scope end; the released one never
}

TEST(Handles, SourceIdStopsItsSourceWhenTheOwnerGoes) {
  int ticks = 0;
  {
    tk::SourceId id(g_idle_add(countTick, &ticks));
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(ticks, 1);
  }
  drain();
  EXPECT_EQ(ticks, 1);
}

TEST(Handles, SourcePtrDestroysOnAnotherContext) {
  GMainContext* ctx = g_main_context_new();
  int ticks = 0;
  {
    GSource* s = g_idle_source_new();
    g_source_set_callback(s, countTick, &ticks, nullptr);
    g_source_attach(s, ctx);
    // Removal by id searches the default context only, so a source on another context has to be
    // destroyed through its pointer.
    tk::SourcePtr held(s);
    g_main_context_iteration(ctx, FALSE);
    EXPECT_EQ(ticks, 1);
  }
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  EXPECT_EQ(ticks, 1);
  g_main_context_unref(ctx);
}

TEST(Handles, IdleCallRunsOnceUnlessItsHandleIsDropped) {
  int runs = 0;
  tk::SourcePtr kept = tk::idle([&] { ++runs; });
  tk::SourcePtr dropped = tk::idle([&] { runs += 100; });
  dropped.reset();
  // A call may drop its own handle, as owners that use the handle as a "pending" flag do.
  tk::SourcePtr self;
  self = tk::idle([&] {
    // The closure is still in use after this reset, so dropping the handle must not free it
    // mid-call.
    self.reset();
    ++runs;
  });
  drain();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(self);
}
