// The game's own side of the board that served this page (web/board.js has the page's button):
// asked before the game starts (api/boards beside the page), so the game sends its runs there
// by itself; then the page's one name field, under the game, which takes the place of the goal
// screen's three letters and names the runs web/board.js's button sends. The key is the one
// web/board.js keeps. A page on a plain static
// host gets no answer it can read, shows no field, and the game keeps to itself.
(function () {
  var NAME_KEY = 'zorvan-board-name';  // shared with web/board.js

  function storedName() {
    try {
      return (window.localStorage.getItem(NAME_KEY) || '').trim();
    } catch (e) {
      return '';
    }
  }

  // The name for the goal screen and the board from now on, kept for the next visit; false
  // when the browser keeps nothing for this page (the name still holds for this visit).
  function useName(name) {
    Module['zorvanTypedName'] = name;
    try {
      window.localStorage.setItem(NAME_KEY, name);
      return true;
    } catch (e) {
      return false;
    }
  }
  Module['zorvanUseName'] = useName;  // web/board.js's button sends this field's name

  function showNameField() {
    var box = document.createElement('div');
    box.id = 'board-name-box';
    box.style.cssText = 'text-align:center;white-space:nowrap;overflow:hidden';
    var label = document.createElement('label');
    label.textContent = 'Your name on the board: ';
    var field = document.createElement('input');
    field.id = 'board-name-field';
    field.maxLength = 16;
    field.size = 16;
    field.value = storedName();
    var use = document.createElement('button');
    use.id = 'board-name-use';
    use.textContent = 'Use this name';
    use.style.marginLeft = '8px';
    var said = document.createElement('span');
    said.style.marginLeft = '8px';
    function keep() {
      var name = field.value.trim();
      if (name.length === 0) return;
      said.textContent = useName(name) ? 'kept' : 'the browser keeps nothing for this page';
      field.blur();
    }
    use.addEventListener('click', keep);
    // Keys typed in the field are the field's: the game, listening on the window, never
    // sees them steer or start a race.
    ['keydown', 'keyup', 'keypress'].forEach(function (type) {
      field.addEventListener(type, function (event) {
        event.stopPropagation();
        if (type === 'keydown' && event.key === 'Enter') keep();
      });
    });
    label.appendChild(field);
    box.appendChild(label);
    box.appendChild(use);
    box.appendChild(said);
    var share = document.getElementById('share');
    if (share && share.parentNode) share.parentNode.insertBefore(box, share.nextSibling);
    else document.body.appendChild(box);
  }

  // What platform/page_web.cpp reads: the name given in the field (or an earlier visit's).
  Module['zorvanName'] = function () {
    return Module['zorvanTypedName'] || storedName();
  };

  Module['preRun'] = [].concat(Module['preRun'] || [], function () {
    if (typeof fetch !== 'function' || !/^https?:$/.test(location.protocol)) return;
    addRunDependency('zorvan-board');
    var base = new URL('.', location.href);
    var controller = typeof AbortController === 'function' ? new AbortController() : null;
    var timer = setTimeout(function () { if (controller) controller.abort(); }, 3000);
    fetch(new URL('api/boards', base).href,
          {headers: {'Accept': 'application/json'}, signal: controller && controller.signal})
      .then(function (reply) {
        var type = reply.headers.get('Content-Type') || '';
        return reply.ok && type.indexOf('json') >= 0 ? reply.json() : null;
      })
      .then(function (boards) {
        if (boards && typeof boards === 'object') {
          Module['zorvanBoardUrl'] = base.href.replace(/\/+$/, '');
          showNameField();
        }
      })
      .catch(function () {})
      .then(function () {
        clearTimeout(timer);
        removeRunDependency('zorvan-board');
      });
  });
})();
