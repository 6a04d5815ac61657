// The keys the player bound in Options, as the page's keyboard events would name them, so the
// touch buttons (controls.js) press what the race reads whatever keys steer. Read afresh from
// the page's settings.ini in local storage at each press, as Options may have changed it; a
// name the game would refuse, or one with no event here, leaves the default key.
(function () {
  'use strict';
  var NAMED = {
    LEFT: ['ArrowLeft', 'ArrowLeft', 37], RIGHT: ['ArrowRight', 'ArrowRight', 39],
    UP: ['ArrowUp', 'ArrowUp', 38], DOWN: ['ArrowDown', 'ArrowDown', 40],
    SPACE: ['Space', ' ', 32], TAB: ['Tab', 'Tab', 9], BACKSPACE: ['Backspace', 'Backspace', 8],
    LSHIFT: ['ShiftLeft', 'Shift', 16], RSHIFT: ['ShiftRight', 'Shift', 16],
    LCTRL: ['ControlLeft', 'Control', 17], RCTRL: ['ControlRight', 'Control', 17],
    COMMA: ['Comma', ',', 188], PERIOD: ['Period', '.', 190], SLASH: ['Slash', '/', 191],
    SEMICOLON: ['Semicolon', ';', 186], MINUS: ['Minus', '-', 189], EQUALS: ['Equal', '=', 187]
  };
  var SETTING = { left: 'key.left', right: 'key.right', space: 'key.boost' };

  function eventFor(name) {
    var m;
    if (/^[A-Z]$/.test(name)) return { code: 'Key' + name, key: name.toLowerCase(), keyCode: name.charCodeAt(0) };
    if (/^[0-9]$/.test(name)) return { code: 'Digit' + name, key: name, keyCode: 48 + Number(name) };
    if ((m = /^KP_([0-9])$/.exec(name))) return { code: 'Numpad' + m[1], key: m[1], keyCode: 96 + Number(m[1]) };
    if ((m = /^F([1-9]|1[0-2])$/.exec(name))) return { code: name, key: name, keyCode: 111 + Number(m[1]) };
    var k = NAMED[name];
    return k ? { code: k[0], key: k[1], keyCode: k[2] } : null;
  }

  // The event for a touch button's key (left, right, space), or null for the default one.
  window.zorvanBoundKey = function (button) {
    var setting = SETTING[button];
    var text = '';
    try { text = window.localStorage.getItem('zorvan/settings.ini') || ''; } catch (e) { return null; }
    var value = null;
    text.split(/\r?\n/).forEach(function (line) {  // the later line counts, as in the game
      var m = /^\s*([^=\s]+)\s*=\s*(.*?)\s*$/.exec(line);
      if (m && m[1] === setting) value = m[2];
    });
    return setting && value ? eventFor(value) : null;
  };
})();
