// The board that serves this page, when one does (it answers GET api/boards): a button that
// submits the player's best daily run of today under the name in the page's one name field
// (web/board_game.js's, remembered in local storage). The player's key is 32 random bytes made
// on first use and kept there too; the board keeps only its hash, and the first key to submit
// under a name owns it.
Module['zorvanBoard'] = (function () {
  var KEY = 'zorvan-board-key';
  var NAME = 'zorvan-board-name';
  var line = null;

  function remembered(name, make) {
    try {
      var v = localStorage.getItem(name);
      if (v === null && make) {
        v = make();
        localStorage.setItem(name, v);
      }
      return v;
    } catch (e) {
      return make ? make() : null;  // no storage for the page: a key for this visit only
    }
  }

  function remember(name, value) {
    try { localStorage.setItem(name, value); } catch (e) {}
  }

  function newKey() {
    var bytes = new Uint8Array(32);
    crypto.getRandomValues(bytes);
    return Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  }

  // The fastest stored run of today's daily race, by the store's own rule (web/share.js asks
  // the game's reader): { time, link }, or null.
  function bestDailyRun() { return Module['zorvanShare'].bestRun(true); }

  function clock(frames) {
    var two = function (n) { return (n < 10 ? '0' : '') + n; };
    return two(Math.floor(frames / 3600)) + ':' + two(Math.floor(frames / 60) % 60) + ':' + two(frames % 60);
  }

  function say(text) { line.textContent = text; }

  // What is in the name field now, else the name kept from before.
  function currentName() {
    var field = document.getElementById('board-name-field');
    return (field && field.value.trim()) || (remembered(NAME) || '').trim();
  }

  function submit() {
    var name = currentName();
    if (!name) { say('Give a name first, in the name field.'); return; }
    var best = bestDailyRun();
    if (!best) { say('No daily run of today is stored yet: press D on the title and finish the race.'); return; }
    if (Module['zorvanUseName']) Module['zorvanUseName'](name);
    else remember(NAME, name);
    say('Riding it again on the board…');
    fetch('api/runs', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: name, key: remembered(KEY, newKey),
                             run: best.link }),
    }).then(function (r) {
      return r.json().then(function (body) {
        if (!r.ok) throw new Error(body.error || ('the board answered ' + r.status));
        say('Rank ' + body.rank + ' of ' + body.of + ' on ' + body.board + ', ' + clock(body.time) +
            (r.status === 200 ? ' (already on the board).' : '.'));
      });
    }).catch(function (e) { say('Not submitted: ' + e.message + '.'); });
  }

  // Called once the game's folder is loaded from the page's storage.
  function storageReady() {
    var bar = document.getElementById('board');
    if (!bar || typeof fetch !== 'function') return;
    fetch('api/boards').then(function (r) {
      if (!r.ok) return null;
      return r.json();
    }).then(function (boards) {
      if (!boards || !boards.today) return;  // not served by a board: nothing to show
      var button = document.createElement('button');
      button.textContent = 'Submit my best daily run';
      button.addEventListener('click', submit);
      var link = document.createElement('a');
      link.href = 'board';
      link.textContent = 'the board';
      line = document.createElement('span');
      bar.appendChild(button);
      bar.appendChild(link);
      bar.appendChild(line);
    }).catch(function () {});
  }

  return { storageReady: storageReady, bestDailyRun: bestDailyRun };
})();
