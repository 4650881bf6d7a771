#pragma once
#include "app/models/m/record.h"
