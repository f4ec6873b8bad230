// fontconfig keeps its configuration cache until the process ends; the
// offscreen platform loads it with the first font a window draws. That
// allocation is left out of the leak report; everything else stays in it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
