#include "board/store.h"

#include <map>

namespace board {

std::unique_ptr<Store> OpenStore(const std::string& db, std::string* why) {
  if (db.rfind("sqlite:", 0) == 0) {
    const std::string path = db.substr(7);
    if (path.empty()) {
      *why = "--db sqlite: needs a file's path";
      return nullptr;
    }
    return OpenSqliteStore(path, why);
  }
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0)
    return OpenPostgresStore(db, why);
  *why = "--db takes sqlite:PATH or postgresql://...";
  return nullptr;
}

const std::vector<Migration>& Migrations(const std::string& engine) {
  static const std::map<std::string, std::vector<Migration>> all = {
#include "board_migrations.inc"
  };
  static const std::vector<Migration> none;
  const auto found = all.find(engine);
  return found == all.end() ? none : found->second;
}

}  // namespace board
