#include "board/store.h"

namespace board {

// Until the PostgreSQL engine is written, a postgresql:// database is refused by name.
std::unique_ptr<Store> OpenPostgresStore(const std::string&, std::string* why) {
  *why = "this build has no PostgreSQL engine";
  return nullptr;
}

}  // namespace board
