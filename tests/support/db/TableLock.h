#pragma once
// A second attachment that holds a table for protected write: while it
// holds it, every other transaction that writes the table fails at once
// with a lock conflict (they all run nowait). The database stays readable.
#include <filesystem>
#include <string>

namespace Firebird {
class IAttachment;
class ITransaction;
}  // namespace Firebird

namespace dbtest {

class TTableLock {
 public:
  // Attaches to the file and takes the table.
  TTableLock(const std::filesystem::path& file, const std::string& table);
  // Lets the table go and detaches.
  ~TTableLock();
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

 private:
  Firebird::IAttachment* attachment_ = nullptr;
  Firebird::ITransaction* transaction_ = nullptr;
};

}  // namespace dbtest
