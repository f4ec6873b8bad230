// The font library keeps its configuration cache until the process ends;
// the leak check at exit reports it. Windows that show text load it, so this
// binary tells the leak check to pass over that library's own allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
