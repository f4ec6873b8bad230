// AddressSanitizer settings of every fuzz target (ASAN_OPTIONS still
// overrides them). Freed memory stays poisoned in a quarantine of 64 MB
// instead of 256 MB: one run of a target frees a few megabytes at most, so a
// use after free is still caught dozens of runs later, while the allocator
// no longer walks a quarter of a gigabyte of fresh pages, faulting each one
// in, before it reuses any.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }
