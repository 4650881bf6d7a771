#pragma once

#include "toolkit/engine/engine.h"

// Registers the platform plugins with the view, in their fixed order.
void register_plugins(TkView* registry);
