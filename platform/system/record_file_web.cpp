// The record file in a browser: the POSIX calls of record_file_posix.cpp work on
// emscripten's file system in memory, whose working folder the page mounts from its
// storage (IndexedDB, web/storage.js); a record is on the disk once that storage has it.
#include <emscripten.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

namespace {

// Whether the working folder is kept in the browser's storage: where the browser refused
// it, the page has said once that times will not be kept.
EM_JS(int, StorageKept, (), { return Module['zorvanStorage'] ? 1 : 0; });

// Writes the working folder back to the browser's storage: 1 once it is there, 0 on a
// failure. emscripten's fsync writes it back too, but takes a failure for success; this
// second pass finds nothing left to write when the first one worked.
EM_ASYNC_JS(int, StoreWorkingFolder, (), {
  return await new Promise(resolve => FS.syncfs(false, error => resolve(error ? 0 : 1)));
});

}  // namespace

namespace record_io {

bool Sync(File file) {
  if (fsync(static_cast<int>(file)) != 0) return false;
  if (StorageKept() == 0 || StoreWorkingFolder() == 1) return true;
  errno = EIO;
  return false;
}

}  // namespace record_io
