/*
 * An empty model type for app/data/d/service.h to include.
 */
#pragma once
struct Record {};
