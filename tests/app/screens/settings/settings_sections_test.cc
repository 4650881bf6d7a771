// The sections of both looks, the appearance and chase-mode pages and the update row.
#include "tests/app/screens/settings/settings_world.h"

namespace hv {
namespace {}  // namespace
}  // namespace hv
