#pragma once
// The database of the main-window benchmarks: one area with 10,000 cards and
// 1,000,000 events, made on the first run and kept in the build folder.
#include <filesystem>

std::filesystem::path CachedDatabase();
