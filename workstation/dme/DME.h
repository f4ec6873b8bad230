#pragma once
// The data module TDME, as the main window holds it: the rows and lists of
// the area database (TDMEData), the communication session with the ports of
// the open area (TCommSession) and card sending (TCardSending), over one link
// to the window (TViewLink: its view, options and selection). Each part is a
// class of its own with its own state; the module puts them together in the
// order they depend on each other. Plain C++, no Qt.
#include <filesystem>

#include "DMECardSending.h"
#include "DMEData.h"
#include "DMESession.h"

namespace dme {

class TDME : public TViewLink, public TDMEData, public TCommSession, public TCardSending {
 public:
  // Opens the database (TDMEData). The parts go in reverse order: the ports
  // are unhooked and freed before the connection is detached, so no port
  // handler can reach a closed connection.
  explicit TDME(const std::filesystem::path& databaseFile = db::DefaultDatabaseFile(),
                const std::filesystem::path& settingsFile = db::DefaultSettingsFile());
};

}  // namespace dme
