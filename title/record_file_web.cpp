// The record file in a browser: the POSIX calls of record_file_posix.cpp work on
// emscripten's file system in memory, whose working folder the page mounts from the
// browser's storage (IndexedDB); a record is on the disk once that storage has it too.
#include <emscripten.h>
#include <unistd.h>

#include <cerrno>

#include "title/record_io.h"

namespace {

// 1 once the working folder is written back to the browser's storage, 0 when that failed.
// Where the page was refused storage it has said so once, and there is nothing to write.
EM_ASYNC_JS(int, StoreWorkingFolder, (), {
  if (!Module['zorvanStorage']) return 1;
  return await new Promise(resolve => FS.syncfs(false, error => resolve(error ? 0 : 1)));
});

}  // namespace

namespace record_io {

bool Sync(File file) {
  if (fsync(static_cast<int>(file)) != 0) return false;
  if (StoreWorkingFolder() == 1) return true;
  errno = EIO;
  return false;
}

}  // namespace record_io
