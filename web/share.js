// Runs passed around as links. A page opened with #run=TEXT (zorvan-replay link's text, a
// replay in base64url) keeps that run as replays/shared.zrp in the game's folder, where the
// title's R watches it and G races its ghost, and offers both under the game. A button
// there copies the link of the player's own best run. The game rides a shared run again
// before it plays it; the page only refuses what is plainly not a replay, with one line.
Module['zorvanShare'] = (function () {
  var MAGIC = 'ZORVANRP';
  var RULES = 1;
  var ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

  function toText(bytes) {
    var out = '', acc = 0, bits = 0;
    for (var i = 0; i < bytes.length; i++) {
      acc = ((acc << 8) | bytes[i]) & 0xffffff;
      bits += 8;
      while (bits >= 6) { bits -= 6; out += ALPHABET[(acc >> bits) & 63]; }
    }
    if (bits > 0) out += ALPHABET[(acc << (6 - bits)) & 63];
    return out;
  }

  function toBytes(text) {
    if (text.length % 4 === 1) return null;
    var out = [], acc = 0, bits = 0;
    for (var i = 0; i < text.length; i++) {
      var v = ALPHABET.indexOf(text[i]);
      if (v < 0) return null;
      acc = ((acc << 6) | v) & 0xffffff;
      bits += 6;
      if (bits >= 8) { bits -= 8; out.push((acc >> bits) & 0xff); }
    }
    return new Uint8Array(out);
  }

  var crcTable = null;
  function crc32(bytes, end) {
    if (!crcTable) {
      crcTable = [];
      for (var n = 0; n < 256; n++) {
        var c = n;
        for (var k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        crcTable.push(c >>> 0);
      }
    }
    var crc = 0xffffffff;
    for (var i = 0; i < end; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  function u32(bytes, at) {
    return (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
  }

  // What the page can tell of a replay's bytes: its time and date, or why it is none.
  function read(bytes) {
    if (bytes.length < 20) return { why: 'it is cut short' };
    for (var i = 0; i < 8; i++)
      if (bytes[i] !== MAGIC.charCodeAt(i)) return { why: 'it is not a Zorvan replay' };
    if (bytes[8] !== 1 || bytes[9] !== 0) return { why: 'its format is not this game\'s' };
    var rules = bytes[10] | (bytes[11] << 8);
    if (rules !== RULES)
      return { why: 'it was ridden under rules version ' + rules + '; this game keeps ' + RULES };
    var body = u32(bytes, 12);
    if (bytes.length !== 16 + body + 4) return { why: 'it is cut short or too long' };
    if (crc32(bytes, 16 + body) !== u32(bytes, 16 + body)) return { why: 'it is damaged' };
    return { time: u32(bytes, 16 + 20), date: u32(bytes, 16 + 16) };
  }

  function clock(frames) {
    var two = function (n) { return (n < 10 ? '0' : '') + n; };
    return two(Math.floor(frames / 3600)) + ':' + two(Math.floor(frames / 60) % 60) + ':' + two(frames % 60);
  }

  function dateText(d) {
    return Math.floor(d / 10000) + '-' + String(Math.floor(d / 100) % 100).padStart(2, '0') + '-' +
           String(d % 100).padStart(2, '0');
  }

  // The key the game reads, pressed for a few frames, as a player would.
  function press(code, keyCode) {
    var canvas = document.getElementById('canvas');
    if (canvas) canvas.focus();
    var init = { key: code.slice(-1).toLowerCase(), code: code, keyCode: keyCode, which: keyCode,
                 bubbles: true, cancelable: true };
    window.dispatchEvent(new KeyboardEvent('keydown', init));
    setTimeout(function () { window.dispatchEvent(new KeyboardEvent('keyup', init)); }, 150);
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

  function bestOwnRun() {
    var best = null;
    var names;
    try { names = FS.readdir('/zorvan/replays'); } catch (e) { return null; }
    names.forEach(function (name) {
      if (!/\.zrp$/.test(name) || name === 'shared.zrp') return;
      var bytes;
      try { bytes = FS.readFile('/zorvan/replays/' + name); } catch (e) { return; }
      var r = read(bytes);
      if (r.why || r.date !== 0) return;
      if (!best || r.time < best.time) best = { time: r.time, bytes: bytes };
    });
    return best;
  }

  function copyLink() {
    var best = bestOwnRun();
    if (!best) { say('No run of yours is stored yet: finish a race first.'); return; }
    var link = location.href.split('#')[0] + '#run=' + toText(best.bytes);
    var done = function () { say('The link of your best run (' + clock(best.time) + ') is copied: ' + link.length + ' characters.'); };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(link).then(done, function () { say(link); });
    } else {
      say(link);
    }
    Module['zorvanLastLink'] = link;
  }

  // Called once the game's folder is loaded from the page's storage, before the game starts.
  function storageReady() {
    bar = document.getElementById('share');
    if (bar) {
      line = document.createElement('span');
      bar.appendChild(line);
    }
    var copy = function () { if (bar) button('Copy the link of my best run', copyLink); };
    var at = location.hash.indexOf('run=');
    if (at < 0) return copy();
    var bytes = toBytes(location.hash.slice(at + 4));
    var r = bytes ? read(bytes) : { why: 'it is not a replay\'s link' };
    if (r.why) {
      console.error('Zorvan: the shared run is refused: ' + r.why + '.');
      say('This link\'s run cannot be played: ' + r.why + '.');
      return copy();
    }
    try { FS.mkdir('/zorvan/replays'); } catch (e) {}
    FS.writeFile('/zorvan/replays/shared.zrp', bytes);
    say('A shared run, ' + clock(r.time) + (r.date ? ', the daily race of ' + dateText(r.date) : '') + ':');
    button('Watch it', function () { press('KeyR', 82); });
    button('Race its ghost', function () { press('KeyG', 71); });
    copy();
    Module['zorvanSharedRun'] = r;
  }

  return { storageReady: storageReady, toText: toText, toBytes: toBytes, read: read };
})();
