/*
 * Chooses the storage engine by the prefix of a --db value, gives Look its default of two separate
 * queries, and brings a schema up to date by passing every migration of the engine newer than the
 * stored version, in order, to the caller's callback.
 */
#include "board/store.h"

#include <map>

namespace board {

std::unique_ptr<Store> OpenStore(const std::string& db, std::string* why) {
  if (db.rfind("sqlite:", 0) == 0) {
    // 7 is the length of "sqlite:"; a bare "sqlite:" leaves an empty path, which is refused below.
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

Store::Known Store::Look(const std::string& name, const std::string& id) {
  return {NameOwner(name), FindRun(id)};
}

const std::vector<Migration>& Migrations(const std::string& engine) {
  static const std::map<std::string, std::vector<Migration>> all = {
#include "board_migrations.inc"
  };
  static const std::vector<Migration> none;
  const auto found = all.find(engine);
  return found == all.end() ? none : found->second;
}

void Migrate(const std::string& engine, std::int64_t version,
             const std::function<void(const Migration&)>& apply) {
  const auto& migrations = Migrations(engine);
  // An engine with no migrations has latest 0, so any stored version above 0 is refused as newer.
  const int latest = migrations.empty() ? 0 : migrations.back().version;
  if (version > latest)
    throw std::runtime_error("the schema is version " + std::to_string(version) +
                             ", newer than this server's " + std::to_string(latest));
  for (const Migration& m : migrations)
    if (m.version > version) apply(m);
}

}  // namespace board
