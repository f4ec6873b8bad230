// LeakSanitizer defaults for the programs of the workstation (the database
// tools, VeltranaTool, CorvaneAutoDetect, their tests), compiled into each
// such program in sanitizer builds only. With them a program runs under the
// sanitizers as it should without anybody having to set options: it exits 0
// after doing its work, with no report about memory that the database engine,
// the window system and the libraries they load keep for the life of the
// process.

extern "C" {

// The engine's thread-local storage is not scanned: LeakSanitizer crashes at
// exit on it.
__attribute__((used, visibility("default"))) const char* __lsan_default_options() {
  return "use_tls=0:print_suppressions=0";
}

__attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return
      // The Firebird client library keeps allocations of its own (iconv
      // descriptors and the like) until the process ends.
      "leak:libfbclient.so\n"
      // ICU, which the engine loads for its character sets, keeps its caches
      // for the life of the process; the engine's frames carry no frame
      // pointers, so these stacks end inside ICU.
      "leak:libicuuc.so\n"
      // The dynamic loader's thread-local storage blocks for the engine's
      // libraries. LeakSanitizer's own rule for them only matches when the
      // loader's debug symbols are installed, which a plain system lacks.
      "leak:ld-linux-x86-64.so.2\n"
      // Fontconfig, loaded by the window system, keeps its configuration
      // until the process ends.
      "leak:libfontconfig.so\n"
      // GLib (Qt's event loop) keeps per-thread blocks in thread-local
      // storage, which is not scanned (above).
      "leak:libglib-2.0.so\n";
}

}  // extern "C"
