#pragma once
// What a task awaits may go for good without an answer (a sheet that went with its window). The
// awaiter then resumes by throwing Abandoned: each frame of the chain unwinds, so nothing after
// its await runs over what is gone and no frame is kept till exit. A detached task that ends this
// way has not failed: it is neither logged as a failure nor reported.
#include <stdexcept>

namespace tk {

struct Abandoned : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tk
