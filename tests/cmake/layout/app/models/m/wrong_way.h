#pragma once
#include "app/data/d/service.h"
