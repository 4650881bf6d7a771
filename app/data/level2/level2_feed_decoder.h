#pragma once
// A site decoder on the shared thread pool, for the feed to use until the decode workers take
// over (they implement the same Level2FeedDecoder). A site's requests run one at a time, in the order
// sent, each as one pool job; the chunk bytes move into the job.
#include "app/data/level2/level2_decode_host_pool.h"
#include "app/data/level2/level2_feed.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

// The feed's attach function over `pool`, which must outlive the decoders it gives.
Level2Attach threadPoolAttach(tk::ThreadPool& pool);

// Where a site is known to stand (a site table's entry), asked on the UI thread as a site attaches.
using SitePositionFn = std::function<std::optional<SitePosition>(const std::string& site)>;

// The feed's attach function over the decode workers: a site's chunks stay on its worker; each
// chunk is copied once into the worker's buffer. A radar's own position is checked against the
// one `known` gives.
Level2Attach decodePoolAttach(Level2DecodeHostPool& pool, SitePositionFn known = {});

}  // namespace hv
