// Runs passed around as links. A page opened with #run=TEXT (zorvan-replay link's text, a
// replay in base64url) keeps that run as replays/shared.zrp in the game's folder, where the
// title's R watches it and G races its ghost, and offers both under the game. A button
// there copies the link of the player's own best run. The game's own reader reads the link
// and picks the best run (replay/web_exports.cpp); the game rides a shared run again before
// it plays it.
Module['zorvanShare'] = (function () {
  // An exported function's answer, a line of JSON; its argument a string or a number.
  // Called directly: ccall would hand back a promise while the game's frame loop waits on
  // the browser, as it mostly does.
  function ask(name, arg) {
    var stack = stackSave();
    try {
      if (typeof arg === 'string') {
        var size = lengthBytesUTF8(arg) + 1;
        var text = stackAlloc(size);
        stringToUTF8(arg, text, size);
        arg = text;
      }
      return JSON.parse(UTF8ToString(Module['_' + name](arg || 0)));
    } finally {
      stackRestore(stack);
    }
  }

  // The player's best run of the classic race, or of today's daily race: { time, link }
  // (the link's text alone), or null.
  function bestRun(daily) {
    var best = ask('ZorvanBestRunLink', daily ? 1 : 0);
    return best.link ? best : null;
  }

  var bar = null, line = null;
  function say(text) {
    if (!bar) return;
    line.textContent = text;
  }

  function button(label, action) {
    var b = document.createElement('button');
    b.textContent = label;
    b.addEventListener('click', action);
    bar.appendChild(b);
    return b;
  }

  function copyLink() {
    var best = bestRun(false);
    if (!best) { say('No run of yours is stored yet: finish a race first.'); return; }
    var link = location.href.split('#')[0] + '#run=' + best.link;
    var done = function () { say('The link of your best run (' + best.time + ') is copied: ' + link.length + ' characters.'); };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(link).then(done, function () { say(link); });
    } else {
      say(link);
    }
    Module['zorvanLastLink'] = link;
  }

  function offer() {
    bar = document.getElementById('share');
    if (bar) {
      line = document.createElement('span');
      bar.appendChild(line);
    }
    var copy = function () { if (bar) button('Copy the link of my best run', copyLink); };
    var at = location.hash.indexOf('run=');
    if (at < 0) return copy();
    var r = ask('ZorvanOpenLink', location.hash.slice(at + 4));
    if (r.why) {
      console.error('Zorvan: the shared run is refused: ' + r.why + '.');
      say('This link\'s run cannot be played: ' + r.why + '.');
      return copy();
    }
    say('A shared run, ' + r.time + (r.daily ? ', the daily race of ' + r.daily : '') + ':');
    var keys = Module['zorvanKeys'];  // web/controls.js
    button('Watch it', function () { keys.press('r'); });
    button('Race its ghost', function () { keys.press('g'); });
    copy();
  }

  // Called once the game's folder is loaded from the page's storage, before the game
  // starts: the reader runs once the program's own start-up has.
  function storageReady() { addOnPreMain(offer); }

  return { storageReady: storageReady, bestRun: bestRun };
})();
