#pragma once
// The data module TDME, as the main window holds it. It owns its parts and
// hands them out: the link to the window (Link: its view, options and
// selection), the rows and lists of the area database (Data), the
// communication session with the ports of the open area (Session) and card
// sending (Cards). Each part is a class of its own with its own state; a
// page asks the part it needs. Plain C++, no Qt.
#include <filesystem>

#include "DMECardSending.h"
#include "DMEData.h"
#include "DMESession.h"

namespace dme {

class TDME {
 public:
  // Opens the database (TDMEData). The parts go in reverse order: the ports
  // are unhooked and freed before the connection is detached, so no port
  // handler can reach a closed connection.
  explicit TDME(const std::filesystem::path& databaseFile = db::DefaultDatabaseFile(),
                const std::filesystem::path& settingsFile = db::DefaultSettingsFile());
  TDME(const TDME&) = delete;
  TDME& operator=(const TDME&) = delete;

  TViewLink& Link() { return FLink; }
  const TViewLink& Link() const { return FLink; }
  TDMEData& Data() { return FData; }
  const TDMEData& Data() const { return FData; }
  TCommSession& Session() { return FSession; }
  const TCommSession& Session() const { return FSession; }
  TCardSending& Cards() { return FCards; }

 private:
  TViewLink FLink;
  TDMEData FData;
  TCommSession FSession;
  TCardSending FCards;
};

}  // namespace dme
