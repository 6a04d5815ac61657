// The page on a touch screen: buttons (data-key) that hold the game's keys while a finger is
// on them, several at once, sent as the keyboard's own events so a race ridden by touch is a
// race like any other and keeps a replay that verifies. A tap on the title is SPACE; the
// title's R, G and D have buttons while the game asks for those keys. The first touch starts
// the sound and, where the browser allows, full screen; a race keeps the screen awake.
(function () {
  'use strict';
  var KEYS = {
    left: { code: 'ArrowLeft', key: 'ArrowLeft', keyCode: 37 },
    right: { code: 'ArrowRight', key: 'ArrowRight', keyCode: 39 },
    space: { code: 'Space', key: ' ', keyCode: 32 },
    r: { code: 'KeyR', key: 'r', keyCode: 82 },
    g: { code: 'KeyG', key: 'g', keyCode: 71 },
    d: { code: 'KeyD', key: 'd', keyCode: 68 }
  };
  // The keys the game's scene asks for, as the bits sdl_web.cpp sends them.
  var ASKED = [['r', 1], ['g', 2], ['d', 4]];

  var holders = {};  // key name -> the pointers holding it
  var sentAs = {};   // key name -> the event it went down as, so it comes up as the same key
  function send(type, name) {
    // In a race the buttons press the keys the player bound in Options (bound_keys.js).
    var bound = !onTitle && window.zorvanBoundKey ? window.zorvanBoundKey(name) : null;
    var k = type === 'keydown' ? (sentAs[name] = bound || KEYS[name]) : (sentAs[name] || KEYS[name]);
    window.dispatchEvent(new KeyboardEvent(type, {
      key: k.key, code: k.code, keyCode: k.keyCode, which: k.keyCode, bubbles: true, cancelable: true
    }));
  }
  function hold(name, pointer) {
    var set = holders[name] || (holders[name] = {});
    var first = Object.keys(set).length === 0;
    set[pointer] = true;
    if (first) send('keydown', name);
  }
  function release(name, pointer) {
    var set = holders[name];
    if (!set || !set[pointer]) return;
    delete set[pointer];
    if (Object.keys(set).length === 0) send('keyup', name);
  }
  // A key pressed for a few frames, as a player would (the share bar's buttons, a tap).
  function press(name) {
    var id = 'press' + name;
    hold(name, id);
    setTimeout(function () { release(name, id); }, 150);
  }

  // --- What the game shows: the title (its keys asked for) or a race ---

  var onTitle = false;
  var wantAwake = false;  // a race the player started, not the idle title's demo
  var playerActed = false;
  var lastMask = 0;
  // Called with every frame the game presents.
  function screenKeys(mask) {
    if (mask === lastMask) return;
    lastMask = mask;
    var title = (mask & 1) !== 0;
    ASKED.forEach(function (pair) {
      document.querySelectorAll('[data-key="' + pair[0] + '"]').forEach(function (b) {
        b.hidden = (mask & pair[1]) === 0;
      });
    });
    if (title === onTitle) return;
    onTitle = title;
    document.body.classList.toggle('title', title);
    if (title) {
      playerActed = false;
      wantAwake = false;
    } else {
      wantAwake = playerActed;
    }
    keepAwake();
  }

  // A screen wake lock while a race runs; the browser lets it go when the tab is hidden, and
  // it is asked for again when the tab is back.
  var lock = null;
  function keepAwake() {
    var want = wantAwake && !document.hidden;
    if (want && !lock && navigator.wakeLock) {
      lock = navigator.wakeLock.request('screen');
      lock.then(function (sentinel) {
        Module['zorvanWakeLock'] = 'held';
        sentinel.addEventListener('release', function () {
          Module['zorvanWakeLock'] = 'released';
          lock = null;
          keepAwake();
        });
        if (!wantAwake) sentinel.release();
        lock = sentinel;
      }, function (error) {
        Module['zorvanWakeLock'] = 'refused: ' + error.message;
        lock = null;
      });
    } else if (!want && lock && lock.release) {
      lock.release();
    }
  }
  document.addEventListener('visibilitychange', keepAwake);

  // --- Touch ---

  var started = false;
  function useTouch() {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
  }
  // The browsers' autoplay rule lets sound start, and full screen be taken, only in the
  // handler of a gesture that ends (a finger lifted, a key pressed): SDL's own listener waits
  // for a touch's start, which does not count, and gives up after one try.
  function firstGesture(event) {
    var audio = Module['SDL2'] && Module['SDL2'].audioContext;
    if (audio && audio.state === 'suspended') audio.resume();
    if (started || event.pointerType === 'mouse' || event.type === 'keydown') return;
    started = true;
    var page = document.documentElement;
    if (page.requestFullscreen && !document.fullscreenElement && document.body.classList.contains('touch')) {
      page.requestFullscreen({ navigationUI: 'hide' }).catch(function () {});
    }
  }
  ['pointerup', 'touchend', 'keydown', 'click'].forEach(function (type) {
    window.addEventListener(type, firstGesture, true);
  });
  window.addEventListener('keydown', function () { if (onTitle) playerActed = true; }, true);

  // The key under a finger, which may slide from one button to the next.
  function keyAt(x, y) {
    var at = document.elementFromPoint(x, y);
    var button = at && at.closest('[data-key]');
    return button && !button.hidden ? button.getAttribute('data-key') : null;
  }
  var fingers = {};  // pointer id -> the key it holds, or null
  function follow(event) {
    var name = keyAt(event.clientX, event.clientY);
    if (!name && event.type === 'pointerdown' && event.target === Module['canvas'] && onTitle) name = 'space';
    var had = fingers[event.pointerId];
    if (had === name) return;
    if (had) release(had, event.pointerId);
    fingers[event.pointerId] = name;
    if (name) {
      if (onTitle) playerActed = true;
      hold(name, event.pointerId);
    }
  }
  function lift(event) {
    var had = fingers[event.pointerId];
    delete fingers[event.pointerId];
    if (had) release(had, event.pointerId);
  }
  function watchPointers() {
    window.addEventListener('pointerdown', function (event) {
      if (event.pointerType !== 'mouse') useTouch();
      if (!document.body.classList.contains('touch')) return;
      // A finger stays with the page, not with the button it began on: it may slide off.
      if (event.target.releasePointerCapture) event.target.releasePointerCapture(event.pointerId);
      follow(event);
    });
    window.addEventListener('pointermove', function (event) {
      if (event.pointerId in fingers) follow(event);
    });
    window.addEventListener('pointerup', lift);
    window.addEventListener('pointercancel', lift);
    // A long press opens no menu and selects nothing.
    window.addEventListener('contextmenu', function (event) {
      if (document.body.classList.contains('touch')) event.preventDefault();
    });
    // The tab hidden mid-press: the keys held come up, as the keyboard's do.
    window.addEventListener('blur', function () {
      Object.keys(fingers).forEach(function (id) { lift({ pointerId: id }); });
    });
  }

  function init() {
    if (window.matchMedia && matchMedia('(pointer: coarse)').matches) useTouch();
    watchPointers();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();

  window.Module = window.Module || {};
  Module['zorvanKeys'] = { press: press };
  Module['zorvanScreenKeys'] = screenKeys;
})();
