/*
 * Turns calls on one site's decoder into messages for its worker host, and the JSON replies back
 * into typed results. A call builds its payload and gives it to the host's send at once, then
 * returns a task that waits on the reply slot. For ingest and render that task also parses the
 * reply and turns a parse exception into an Invalid error. Once closed, a decoder sends no more
 * requests: its calls wait on a slot that already holds an error.
 */
#include "app/data/level2/level2_decoder.h"

#include <stdexcept>

#include "app/data/level2/declutter.h"
#include "app/data/level2/level2_decode_host_pool.h"
#include "app/data/level2/worker_message.h"

namespace hv {

using nlohmann::json;

namespace {

// Serves the counters a reply may omit: a missing key reads as 0 rather than failing the whole
// reply.
std::int64_t countOrZero(const json& reply, const char* key) { return wire::optionalInteger(reply, key).value_or(0); }

std::vector<float> floats(const json& v, const char* what) {
  std::vector<float> out;
  out.reserve(wire::list(v, what).size());
  for (const auto& x : v) out.push_back(float(wire::real(x, what)));
  return out;
}

tk::Error unreadable(const std::exception& e) {
  return tk::makeError(tk::ErrorKind::Invalid, std::string("unreadable worker reply: ") + e.what());
}

tk::Error closedError() { return tk::makeError(tk::ErrorKind::Unavailable, "decoder is closed"); }

}  // namespace

// Throws on the first malformed field, so a caller gets a complete result or none. finishIngest
// catches the exception.
IngestResult ingestResultFrom(const json& reply) {
  if (!reply.is_object()) throw std::invalid_argument("an ingest reply is a map");
  IngestResult r;
  r.site = wire::text(wire::member(reply, "site"), "site");
  r.touched = decodeKeys(wire::member(reply, "touched"));
  // The values of radials and ended are not kept. They are read for the check alone, so a reply
  // lacking either is still rejected.
  wire::integer(wire::member(reply, "radials"), "radials");
  wire::boolean(wire::member(reply, "ended"), "ended");
  const json& volume = wire::member(reply, "volume");
  if (!volume.is_null()) r.volume = wire::text(volume, "volume");
  for (const auto& t : wire::list(wire::member(reply, "tilts"), "tilts")) r.tilts.push_back(int(wire::integer(t, "a tilt")));
  r.available = decodeCuts(wire::member(reply, "available"));
  r.retained = wire::integer(wire::member(reply, "retained"), "retained");
  const json& status = wire::member(reply, "status");
  if (!status.is_null()) r.status = decodeVolumeStatus(status);
  // Couplets may be absent or null, and both leave the list empty.
  if (auto it = reply.find("couplets"); it != reply.end() && !it->is_null()) {
    for (const auto& v : wire::list(*it, "couplets")) r.couplets.push_back(CoupletVolume::decode(v));
  }
  r.coupletRevision = countOrZero(reply, "coupletRevision");
  r.shearMicros = countOrZero(reply, "shearMicros");
  r.shearSearched = countOrZero(reply, "shearSearched");
  r.shearBytes = countOrZero(reply, "shearBytes");
  // A chunk the worker could not take still parses as a successful result, so callers have to look
  // at error as well as at the outcome of the task.
  if (auto it = reply.find("error"); it != reply.end() && !it->is_null()) r.error = wire::text(*it, "error");
  return r;
}

// Reads the plain fields first and takes the pixel buffer last, so a reply rejected for its fields
// leaves the carrier's buffer in place.
std::optional<SweepRaster> sweepRasterFrom(const json& reply, WorkerMessage& carrier) {
  if (reply.is_null()) return std::nullopt;
  if (!reply.is_object()) throw std::invalid_argument("a render reply is a map");
  SweepRaster r;
  r.width = int(wire::integer(wire::member(reply, "width"), "width"));
  r.height = int(wire::integer(wire::member(reply, "height"), "height"));
  r.north = wire::real(wire::member(reply, "north"), "north");
  r.south = wire::real(wire::member(reply, "south"), "south");
  r.west = wire::real(wire::member(reply, "west"), "west");
  r.east = wire::real(wire::member(reply, "east"), "east");
  r.moment = wire::text(wire::member(reply, "moment"), "moment");
  r.elevation = wire::real(wire::member(reply, "elevation"), "elevation");
  r.site = wire::text(wire::member(reply, "site"), "site");
  r.filled = int(wire::integer(wire::member(reply, "filled"), "filled"));
  const json& newest = wire::member(reply, "newest");
  if (!newest.is_null()) r.newest = UtcInstant(std::chrono::milliseconds(wire::integer(newest, "newest")));
  r.isCodes = wire::boolean(wire::member(reply, "codes"), "codes");
  r.scale = wire::real(wire::member(reply, "scale"), "scale");
  r.offset = wire::real(wire::member(reply, "offset"), "offset");
  r.bits = int(wire::integer(wire::member(reply, "bits"), "bits"));
  r.lat = wire::real(wire::member(reply, "lat"), "lat");
  r.lon = wire::real(wire::member(reply, "lon"), "lon");
  const json& beam = wire::member(reply, "beam");
  if (!beam.is_null()) {
    if (!beam.is_array() || beam.size() != 3) throw std::invalid_argument("beam is [heights, widths, scale]");
    BeamProfile p;
    p.heights = floats(beam[0], "beam heights");
    p.widths = floats(beam[1], "beam widths");
    p.scale = wire::real(beam[2], "beam scale");
    // Both lists must have exactly kSteps entries. A shorter or longer one is refused here, so a
    // raster's beam, when present, has the full length.
    if (p.heights.size() != std::size_t(BeamProfile::kSteps) || p.widths.size() != std::size_t(BeamProfile::kSteps)) {
      throw std::invalid_argument("beam lists are not 1024 long");
    }
    r.beam = std::move(p);
  }
  // Has to come before the size product below: a width of -1 cast to size_t would become a huge
  // count.
  if (r.width < 0 || r.height < 0) throw std::invalid_argument("a negative raster size");
  std::optional<TransferBuffer> pixels = carrier.take(wire::member(reply, "pixels"));
  if (!pixels) throw std::invalid_argument("pixels is not a transferred buffer");
  const std::size_t count = std::size_t(r.width) * std::size_t(r.height);
  // The codes flag decides which kind of buffer is expected. The buffer must hold that kind, be
  // non-null and have exactly width x height entries: a 1024 x 1024 raster needs 1048576.
  if (r.isCodes) {
    if (!pixels->codes() || !*pixels->codes() || (*pixels->codes())->size() != count) {
      throw std::invalid_argument("pixels do not hold width x height codes");
    }
    r.codeData = *pixels->codes();
  } else {
    if (!pixels->colors() || !*pixels->colors() || (*pixels->colors())->size() != count) {
      throw std::invalid_argument("pixels do not hold width x height colours");
    }
    r.colors = *pixels->colors();
  }
  return r;
}

const std::vector<Level2Product>& Level2Product::all() {
  // Built on the first call and kept for the life of the program, so references into the list stay
  // valid.
  static const std::vector<Level2Product> products{
      {"REF", 1, "Reflectivity", "The lowest cut, at full 250 m gate spacing rather than mosaicked."},
      {"VEL", 2, "Velocity", "Toward the radar green, away red. Rotation is a tight pair."},
      {"SW", 2, "Spectrum width", "How varied the motion is in one gate. Turbulence and debris."},
      {"RHO", 1, "Correlation coefficient", "Rain is uniform and reads high. Debris and hail drop below 0.9."},
      {"ZDR", 1, "Differential reflectivity", "Flat drops read high. Hail reads near zero at any intensity."},
  };
  return products;
}

Level2Decoder::Level2Decoder(std::shared_ptr<Level2DecodeHost> host, std::string site)
    : host_(std::move(host)), site_(std::move(site)) {}

Level2Decoder::~Level2Decoder() { dispose(); }

// Setting closed_ first makes a second call, such as the destructor's after an explicit dispose,
// return at once. A host that is already closed gets no detach.
void Level2Decoder::dispose() {
  if (closed_) return;
  closed_ = true;
  if (host_ && !host_->closed()) {
    auto ignored = host_->detach(site_);  // sent already; a failed detach changes nothing here
  }
}

namespace {

// The wait object clears the slot's waiter when it is destroyed, so dropping this task early
// leaves no dangling handle for a late reply to resume.
tk::Task<tk::Result<IngestResult>> finishIngest(std::shared_ptr<PendingReply> slot) {
  ReplyWait wait(std::move(slot));
  auto reply = co_await wait;
  if (!reply) co_return reply.error();
  try {
    co_return ingestResultFrom(reply->items);
  } catch (const std::exception& e) {
    co_return unreadable(e);
  }
}

tk::Task<tk::Result<std::optional<SweepRaster>>> finishRender(std::shared_ptr<PendingReply> slot) {
  ReplyWait wait(std::move(slot));
  auto reply = co_await wait;
  if (!reply) co_return reply.error();
  try {
    // The message is passed beside its own items because the pixels travel as a buffer next to the
    // JSON. A null reply becomes a successful empty result, not an error.
    co_return sweepRasterFrom(reply->items, *reply);
  } catch (const std::exception& e) {
    co_return unreadable(e);
  }
}

// The outcome is set before anyone waits, so await_ready is true and the awaiting task continues
// without suspending. Closed calls thus share the path of ordinary ones.
std::shared_ptr<PendingReply> refused() {
  auto slot = std::make_shared<PendingReply>();
  slot->outcome.emplace(closedError());
  return slot;
}

}  // namespace

// Deliberately not a coroutine: send runs before this returns, which keeps requests in call order
// even if the returned task is awaited late or not at all.
tk::Task<tk::Result<IngestResult>> Level2Decoder::ingest(std::vector<std::uint8_t> bytes, std::optional<int> sequence,
                                                         bool merge, bool coupletSearch) {
  if (closed_) return finishIngest(refused());
  WorkerMessage payload;
  // attach puts the bytes beside the message and yields the JSON value that stands for them in
  // items.
  json chunk = payload.attach(TransferBuffer(std::move(bytes)));
  payload.items = json::array({std::move(chunk), sequence ? json(*sequence) : json(nullptr), merge, coupletSearch});
  return finishIngest(host_->send("ingest", site_, std::move(payload)));
}

tk::Task<tk::Result<std::optional<SweepRaster>>> Level2Decoder::render(SweepKey key, bool codes,
                                                                       std::optional<SweepBox> window,
                                                                       std::optional<SweepBox> bounds) {
  if (closed_) return finishRender(refused());
  WorkerMessage payload;
  // The list is positional, and its order differs from the parameters: bounds come before window,
  // and codes goes last. An absent box is sent as null to hold its place.
  payload.items = json::array({encodeKey(key), kRenderSide, Declutter::defaults().encode(),
                               bounds ? encodeBox(*bounds) : json(nullptr), window ? encodeBox(*window) : json(nullptr),
                               codes});
  return finishRender(host_->send("render", site_, std::move(payload)));
}

tk::Task<tk::Result<void>> Level2Decoder::want(std::set<SweepKey> keys) {
  if (closed_) return awaitReplyDone(refused());
  WorkerMessage payload;
  payload.items = encodeKeys(keys);
  return awaitReplyDone(host_->send("want", site_, std::move(payload)));
}

tk::Task<tk::Result<void>> Level2Decoder::expire() {
  if (closed_) return awaitReplyDone(refused());
  WorkerMessage payload;
  // The payload is a bare number of milliseconds, not a list: 720000 for 720 s.
  payload.items = kExpireMillis;
  return awaitReplyDone(host_->send("expire", site_, std::move(payload)));
}

}  // namespace hv
