// Keeps a database file open in a second process: opens it, prints "ready"
// (or "error: <text>"), then waits until its stdin ends.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "Database.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  db::TDatabase database;
  try {
    database.Open(argv[1]);
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    std::fflush(stdout);
    db::ShutdownEngine();
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  database.Detach();
  db::ShutdownEngine();
  return 0;
}
