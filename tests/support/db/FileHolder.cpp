// Keeps a database file open in a second process: opens it, prints "ready"
// (or "error: <text>"), then waits until its stdin ends.
//
// With --own-signals it ends on SIGTERM as the service tool does: its own
// handler is installed before the database is opened and the engine is told
// not to shut down on signals. After the signal it waits a second, reads
// from the database and prints "alive" (or "error: <text>").
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "Database.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool ownSignals = argc == 3 && std::strcmp(argv[2], "--own-signals") == 0;
  if (argc != 2 && !ownSignals) return 2;
  if (ownSignals) {
    if (::pipe(gSignalPipe) != 0) return 2;
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
  }
  db::TDatabase database;
  try {
    database.Open(argv[1]);
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    std::fflush(stdout);
    db::ShutdownEngine();
    return 1;
  }
  if (ownSignals) db::KeepEngineOnSignals();
  std::printf("ready\n");
  std::fflush(stdout);
  if (ownSignals) {
    char c;
    while (::read(gSignalPipe[0], &c, 1) != 1) {
    }
    ::sleep(1);
    try {
      db::TTransaction read(database, db::tkReadCommittedRead);
      db::TStatement statement(database, "select count(*) from RDB$DATABASE");
      db::TCursor cursor = statement.Open(read);
      cursor.Next();
      cursor.Close();
      read.Commit();
      std::printf("alive\n");
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
    }
    std::fflush(stdout);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  }
  database.Detach();
  db::ShutdownEngine();
  return 0;
}
