// Precompiled for every test program.
#include "cmake/pch/gui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
