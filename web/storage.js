// Before the game starts: its working folder is this page's storage in the browser
// (IndexedDB, through emscripten's IDBFS), loaded first, so time.txt is there as the last
// visit left it. Where the browser refuses storage (some private windows) the folder lives
// in memory only, and the page says so once.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  FS.mkdir('/zorvan');
  FS.mount(IDBFS, {}, '/zorvan');
  FS.chdir('/zorvan');
  addRunDependency('zorvan-storage');
  FS.syncfs(true, function (error) {
    Module['zorvanStorage'] = !error;
    if (error) {
      FS.chdir('/');
      FS.unmount('/zorvan');
      FS.mount(MEMFS, {}, '/zorvan');
      FS.chdir('/zorvan');
      console.warn('Zorvan: this browser keeps no storage for the page, so race times will not be kept.');
    }
    if (Module['zorvanShare']) Module['zorvanShare'].storageReady();  // web/share.js
    if (Module['zorvanBoard']) Module['zorvanBoard'].storageReady();  // web/board.js
    removeRunDependency('zorvan-storage');
  });
});
