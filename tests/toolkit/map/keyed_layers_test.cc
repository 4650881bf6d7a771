// Layers with a stable key survive rebuilds of the stack, loaded tiles and all; the stack reads
// back as (key, opacity).
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <atomic>

#include "tests/support/loopback_server.h"
#include "tests/toolkit/map/map_window.h"
#include "tests/toolkit/map/tile_images.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/raster_tile_layer.h"

namespace tk::map {
namespace {

class KeyedLayers : public MapWindowTest {
 protected:
  void SetUp() override {
    MapWindowTest::SetUp();
    png = solidPng(128, 128, 128);
    server.on("/", [this](SoupServerMessage* msg) {
      ++requests;
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, png.data(), png.size());
    });
    client = makeSoupFetch("halvane-test");
    view = std::make_unique<MapView>();
    open();
  }

  std::shared_ptr<RasterTileLayer> tiles(const std::string& key, const std::string& path) {
    return view->keep<RasterTileLayer>(key, [&] {
      RasterTileOptions o;
      o.fadeInMs = 0;
      o.provider = templateProvider(server.base() + path + "/{z}/{x}/{y}.png", client);
      return std::make_shared<RasterTileLayer>(o);
    });
  }

  void settle(const std::shared_ptr<RasterTileLayer>& l) {
    spinUntil([&] { return l->requested() > 0 && l->settled() == l->requested(); });
    // A few more turns: anything asked for again would have gone out by now.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  }

  std::string png;
  hv::testing::LoopbackServer server;
  std::shared_ptr<HttpFetch> client;
  std::atomic<int> requests{0};
};

TEST_F(KeyedLayers, RebuildsKeepTheLayerAndItsTiles) {
  auto first = tiles("radar-loop/a", "/a");
  auto hidden = tiles("radar-loop/b", "/b");
  view->setLayers({first, hidden});
  settle(first);
  const int loaded = requests.load();
  ASSERT_GT(loaded, 0);
  const std::size_t ready = first->readyTiles();

  // Ten rebuilds asking for the same keys: the same layers, no tile asked for again.
  for (int i = 0; i < 10; ++i) {
    auto a = tiles("radar-loop/a", "/a");
    auto b = tiles("radar-loop/b", "/b");
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, hidden);
    a->setOpacity(0.88);
    b->setOpacity(0);
    view->setLayers({a, b});
    view->redraw();
    for (int k = 0; k < 20; ++k) g_main_context_iteration(nullptr, FALSE), g_usleep(500);
  }
  EXPECT_EQ(requests.load(), loaded);
  EXPECT_EQ(first->readyTiles(), ready);
  EXPECT_EQ(view->stack(), (std::vector<MapView::StackEntry>{{"radar-loop/a", 0.88}, {"radar-loop/b", 0.0}}));

  // A key not shown before starts over; a key dropped from the stack is forgotten.
  auto other = tiles("radar-loop/c", "/c");
  EXPECT_NE(other, first);
  view->setLayers({other});
  settle(other);
  EXPECT_GT(requests.load(), loaded);
  EXPECT_EQ(view->layerByKey("radar-loop/a"), nullptr);
  EXPECT_NE(tiles("radar-loop/a", "/a"), first);
}

TEST_F(KeyedLayers, AKeyHeldByAnotherKindOfLayerIsNotReused) {
  auto polygons = view->keep<PolygonLayer>("outlook", [] { return std::make_shared<PolygonLayer>(); });
  EXPECT_EQ(polygons->key(), "outlook");
  view->setLayers({polygons});
  EXPECT_EQ(view->keep<PolygonLayer>("outlook", [] { return std::make_shared<PolygonLayer>(); }), polygons);
  auto circles = view->keep<CircleLayer>("outlook", [] { return std::make_shared<CircleLayer>(); });
  EXPECT_NE(static_cast<Layer*>(circles.get()), static_cast<Layer*>(polygons.get()));
  // Unkeyed layers are never matched, even by the empty key.
  auto plain = std::make_shared<CircleLayer>();
  view->setLayers({plain});
  EXPECT_EQ(view->layerByKey(""), nullptr);
  EXPECT_EQ(view->stack(), (std::vector<MapView::StackEntry>{{"", 1.0}}));
}

// Records what the view and the group do to it.
struct ProbeLayer : Layer {
  int attaches = 0, detaches = 0, paints = 0, taps = 0;
  MapView* in = nullptr;
  bool takes = false;
  void paint(const PaintContext&) override { ++paints; }
  bool tap(ScreenPoint, const Camera&) override { return ++taps, takes; }
  void attached(MapView* v) override { ++attaches, in = v; }
  void detached() override { ++detaches, in = nullptr; }
};

TEST_F(KeyedLayers, AGroupJoinsItsLayersToTheViewItIsIn) {
  ProbeLayer low, high;
  auto group = std::make_shared<LayerGroup>();
  group->setLayers({&low, &high});
  EXPECT_EQ(low.attaches, 0) << "not in a view yet";
  view->setLayers({group});
  EXPECT_EQ(low.in, view.get());
  EXPECT_EQ(high.in, view.get());
  // Dropped from the group: out of the view; kept: not joined twice.
  group->setLayers({&high});
  EXPECT_EQ(low.detaches, 1);
  EXPECT_EQ(low.in, nullptr);
  EXPECT_EQ(high.attaches, 1);
  // Taps go to the top layer first; painting reaches each layer in the group.
  high.takes = true;
  EXPECT_TRUE(group->tap({1, 1}, view->camera()));
  group->setLayers({&low, &high});
  EXPECT_TRUE(group->tap({1, 1}, view->camera()));
  EXPECT_EQ(low.taps, 0);
  view->redraw();
  spinUntil([&] { return low.paints > 0 && high.paints > 0; });
  EXPECT_GT(low.paints, 0);
  view->setLayers({});
  EXPECT_EQ(low.in, nullptr);
  EXPECT_EQ(high.in, nullptr);
}

TEST_F(KeyedLayers, TilesOfAGroupedLayerLoadAndDrawInTheView) {
  RasterTileOptions o;
  o.fadeInMs = 0;
  o.provider = templateProvider(server.base() + "/g/{z}/{x}/{y}.png", client);
  auto tilesLayer = std::make_shared<RasterTileLayer>(o);
  auto group = std::make_shared<LayerGroup>();
  group->setLayers({tilesLayer.get()});
  view->setLayers({group});
  settle(tilesLayer);
  EXPECT_GT(requests.load(), 0);
  EXPECT_GT(tilesLayer->readyTiles(), 0u);
  group->setLayers({});
}

}  // namespace
}  // namespace tk::map
