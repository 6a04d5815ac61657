// The web build in the machine's own headless Chromium, driven with puppeteer-core: the page
// served on 127.0.0.1 by this script, real key presses, the screen read from screenshots.
//   node browser_test.js SITE_DIR ASSET_DIR [ARTIFACT_DIR]
// Every wait is on what the game has done (frames it presented, pixels it drew); the only
// clock read is the one the checks are about.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  SCREEN_W, SCREEN_H, VIEWPORT, RED, TEXT_LINE, GLYPH_W,
  Sprite, loadPicture, titleMatch, titleLoaded, Site, launch, watch, Game, save, keepArtifactsIn, listen,
  runScenarios, finish, closeAll, runTest,
} = require('./page.js');

const [site, assets, artifacts] = process.argv.slice(2);
// An empty page of the same origin. Its icon is its own, so Chromium asks the server for
// no /favicon.ico, which it would do at a moment of its choosing, on whichever page is open.
const BLANK = '/__blank';
const BLANK_PAGE = '<!doctype html><title>blank</title><link rel="icon" href="data:,">';

// The ink of each character of the best-time line ("High Time mm:ss:ff" from x = 30).
function lineCells(frame) {
  const cells = [];
  for (let i = 0; i < 18; ++i) {
    const x = TEXT_LINE[0] + i * GLYPH_W;
    cells.push(frame.inked(RED, [x, TEXT_LINE[1], x + GLYPH_W, TEXT_LINE[3]]).join(' '));
  }
  return cells;
}

// Puts time.txt into the page's storage for the next visit to load. It goes into the running
// game's folder first and is written back from there, as the game keeps its own files: the
// game writes its folder back whole whenever it stores something (the title's index of the
// stored runs among them), and a file put into the storage alone would be taken out again.
async function storeRecords(page, text) {
  await page.evaluate(text => new Promise((resolve, reject) => {
    FS.writeFile('/zorvan/time.txt', text);
    FS.syncfs(false, error => (error ? reject(error) : resolve()));
  }), text);
}

// A standard pad made in the page, unplugged until plugIn(); set() moves a button or an axis
// and stamps the pad's time, as a browser does when it reads a pad that changed.
function padInPage() {
  const pad = { id: 'Zorvan test pad (STANDARD GAMEPAD)', index: 0, connected: true, mapping: 'standard',
                timestamp: performance.now(), axes: [0, 0, 0, 0],
                buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })) };
  let pads = [];
  navigator.getGamepads = () => pads;
  window.zorvanPad = {
    plugIn() {
      pads = [pad];
      const event = new Event('gamepadconnected');
      event.gamepad = pad;
      window.dispatchEvent(event);
    },
    set({ button, pressed, axis, value }) {
      if (button !== undefined) pad.buttons[button] = { pressed, touched: pressed, value: pressed ? 1 : 0 };
      if (axis !== undefined) pad.axes[axis] = value;
      pad.timestamp = performance.now();
    },
  };
}

// --- Scenarios, in the order a player meets them ---

async function main() {
  const title = loadPicture(path.join(assets, 'グラフィック', 'タイトル.png'));
  const roads = [1, 2, 3, 4, 5, 6, 7, 8].map(i =>
    loadPicture(path.join(assets, 'グラフィック', `道路5-${i}.png`)).crop(320, 0, SCREEN_W, SCREEN_H));
  // [share, index] of the road picture the frame shows best, over the road below the HUD.
  const bestRoad = f => roads.map((r, i) => [f.match(r, [160, 100, 640, 480]), i]).sort((a, b) => b[0] - a[0])[0];
  const upright = new Sprite(path.join(assets, 'グラフィック', 'バイクマソ.png'));
  const leaning = new Sprite(path.join(assets, 'グラフィック', 'バイクマソ左傾き.png'));
  const leaningRight = new Sprite(path.join(assets, 'グラフィック', 'バイクマソ右傾き.png'));
  if (artifacts) keepArtifactsIn(artifacts);
  const server = await new Site(path.resolve(site), { [BLANK]: BLANK_PAGE }).start();
  const url = server.url;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-chromium-'));
  const browser = await launch(profile);
  const faults = [];
  let failed = 0;
  try {
    const page = watch(await browser.newPage(), faults);
    await page.evaluateOnNewDocument(listen);
    const game = new Game(page, url);
    const heard = () => page.evaluate(() => window.zorvanHeard.loud);
    const scenarios = [];
    const scenario = (name, body) => scenarios.push([name, body]);
    let cells = null;

    scenario('a cold start shows the title first', async () => {
      // The browser is up (a player's is), the page's files are in no cache. How soon the
      // title comes is make bench-web's figure; the wait here bounds only a hang.
      await page.goto(url + BLANK.slice(1));
      await page.goto(url);
      await game.until('the first frame', () => window.Module && Module.zorvanFrames, undefined, 20);
      const frame = await game.frame();
      assert.ok(titleMatch(frame, title) > 0.99, 'the first frame is the title');
    });

    scenario('with a mouse and a keyboard the page shows no touch buttons', async () => {
      const shown = await page.$$eval('[data-key]', bs => bs.filter(b => b.getClientRects().length > 0)
        .map(b => b.dataset.key));
      assert.deepEqual(shown, []);
      assert.ok(await page.$eval('footer', f => f.getClientRects().length > 0), 'the keys are named');
    });

    scenario('the title shows the title picture, then loading ends, to its tune', async () => {
      const frame = await game.lookFor('the title with loading finished', titleLoaded);
      save('title', frame);
      assert.ok(titleMatch(frame, title) > 0.99, `title match ${titleMatch(frame, title)}`);
      cells = lineCells(frame);
      // Half a second of it. Headless Chromium lets a page sound at once only when one of
      // puppeteer's calls, each a gesture to Chromium, came before the game made its audio,
      // which a busy machine decides; a key the title ignores is the gesture a player gives.
      await page.keyboard.press('Shift');
      const before = await heard();
      await game.until('the title tune', n => window.zorvanHeard.loud >= n, before + 10);
    });

    scenario('a time.txt in storage shows its best, and survives reloads', async () => {
      // 3661 frames are 01:01:01: the default line's "10:00:00" has every glyph it needs.
      await storeRecords(page, '5000\n3661\n4000\n');
      const [one, zero, colon] = [cells[10], cells[11], cells[12]];
      const expected = cells.slice(0, 10).concat([zero, one, colon, zero, one, colon, zero, one]);
      for (let visit = 0; visit < 2; ++visit) {
        await page.reload();
        const frame = await game.lookFor('the title after a reload', titleLoaded);
        assert.deepEqual(lineCells(frame), expected, `High Time 01:01:01 on visit ${visit + 1}`);
      }
      const kept = await page.evaluate(() => new Promise(resolve => {
        indexedDB.open('/zorvan').onsuccess = e => {
          e.target.result.transaction('FILE_DATA').objectStore('FILE_DATA').get('/zorvan/time.txt').onsuccess =
            g => resolve(new TextDecoder().decode(g.target.result.contents));
        };
      }));
      assert.equal(kept, '5000\n3661\n4000\n');
    });

    scenario('Alt+Enter and a double click toggle full screen', async () => {
      await game.altEnter();
      await game.until('full screen', () => document.fullscreenElement !== null);
      assert.ok(await game.fullScreen());
      await game.framesLater(2);
      await game.altEnter();
      await game.until('the tab again', () => document.fullscreenElement === null);
      await page.mouse.click(VIEWPORT.width / 2, VIEWPORT.height / 2, { clickCount: 2 });
      await game.until('full screen', () => document.fullscreenElement !== null);
      await page.mouse.click(VIEWPORT.width / 2, VIEWPORT.height / 2, { clickCount: 2 });
      await game.until('the tab again', () => document.fullscreenElement === null);
    });

    scenario('SPACE and the arrows do not scroll the page', async () => {
      // This page has no room to scroll; a page around it may, so what must not happen is the
      // browser's own default for the keys. Listening after the game's handler shows it.
      await page.evaluate(() => {
        window.zorvanKeys = [];
        window.addEventListener('keydown', e => window.zorvanKeys.push([e.key, e.defaultPrevented]));
      });
      for (const key of ['ArrowDown', 'ArrowUp', 'ArrowLeft', 'ArrowRight', 'PageDown']) {
        await page.keyboard.press(key);
      }
      const scrolled = await page.evaluate(() => [window.scrollY, document.scrollingElement.scrollTop]);
      assert.deepEqual(scrolled, [0, 0]);
      assert.deepEqual(await page.evaluate(() => window.zorvanKeys),
                       ['ArrowDown', 'ArrowUp', 'ArrowLeft', 'ArrowRight', 'PageDown'].map(k => [k, true]));
    });

    scenario('SPACE starts the race and the road moves', async () => {
      const before = await game.frame();
      await game.press('Space', 100);
      const race = await game.lookFor('the race', f => f.match(before, [0, 0, 640, 300]) < 0.5);
      assert.deepEqual(await page.evaluate(() => window.zorvanKeys.filter(k => k[0] === ' ')),
                       [[' ', true]], 'SPACE kept from scrolling');
      save('race', race);
      // The road is one of its eight pictures, a new one every few frames as the rider goes.
      const shown = new Set();
      await game.lookFor('three of the road pictures', f => {
        const [share, i] = bestRoad(f);
        if (share > 0.6) shown.add(i);
        return shown.size >= 3;
      });
    });

    scenario('LEFT moves the rider to the left', async () => {
      const [share, x] = upright.find(await game.lookFor('the rider upright', f => upright.find(f, 380)[0] > 0.9), 380);
      assert.ok(share > 0.9 && Math.abs(x - 320) <= 8, `upright at ${x}`);
      await page.keyboard.down('ArrowLeft');
      // 30 frames take the rider from the middle to x = -1, drawn 300 pixels left of it.
      const frame = await game.lookFor('the rider leaning at the left edge', f => leaning.match(f, 20, 380) > 0.8);
      await page.keyboard.up('ArrowLeft');
      save('leaning', frame);
    });

    scenario('the race clock counts every 60th of a second the browser gave it, within 2 %, over 20 s', async () => {
      // Past the start line the race clock counts one frame per frame presented. The browser's
      // display frames are the page's clock: the ticks of each gap between two of them are run
      // at the next ones, up to a quarter second, and a longer gap (a stall) starts the clock
      // again. So the frames presented add up the 60ths of a second of the gaps short of a
      // stall (and one a stall), however few display frames a busy machine gives.
      await page.evaluate(() => {
        window.zorvanDisplay = [];
        const mark = t => {
          zorvanDisplay.push([t, Module.zorvanFrames.presented]);
          requestAnimationFrame(mark);
        };
        requestAnimationFrame(mark);
      });
      await game.framesLater(1200);
      const marks = await page.evaluate(() => zorvanDisplay.splice(0));
      let ticks = 0, stalls = 0;
      for (let i = 1; i < marks.length; ++i) {
        const gap = marks[i][0] - marks[i - 1][0];
        if (gap > 250) stalls += 1;
        else ticks += gap * 60 / 1000;
      }
      const frames = marks[marks.length - 1][1] - marks[0][1];
      const seconds = (marks[marks.length - 1][0] - marks[0][0]) / 1000;
      console.log(`# ${frames} frames in ${seconds.toFixed(3)} s over ${marks.length - 1} display frames ` +
                  `(${((marks.length - 1) / seconds).toFixed(2)} a second, ${stalls} stalls): ` +
                  `${ticks.toFixed(1)} ticks short of a stall`);
      // A display frame may run five frames, so either end may be off by as many.
      const expected = ticks + stalls;
      assert.ok(Math.abs(frames - expected) <= expected * 0.02 + 10, `${frames} frames for ${expected.toFixed(1)} ticks`);
    });

    scenario("a tenth of a second of the page's thread kept busy is caught up, its frames not drawn", async () => {
      // The ticks of the busy time are run at the next display frames, each but the last of a
      // display frame unseen and so not drawn; a busy machine that adds a stall says nothing.
      let caught = null;
      for (let attempt = 0; attempt < 3 && caught === null; ++attempt) {
        const r = await page.evaluate(async () => {
          const f = Module.zorvanFrames;
          const frame = () => new Promise(resolve => requestAnimationFrame(resolve));
          const start = await frame();
          const [n0, w0] = [f.presented, f.drawn];
          while (performance.now() < start + 100) { /* busy */ }
          const times = [start];
          for (let i = 0; i < 12; ++i) times.push(await frame());
          return { frames: f.presented - n0, drawn: f.drawn - w0, times };
        });
        const gaps = r.times.slice(1).map((t, i) => t - r.times[i]);
        const ms = r.times[r.times.length - 1] - r.times[0];
        console.log(`# ${r.frames} frames, ${r.drawn} drawn, in ${ms.toFixed(0)} ms; the longest gap ` +
                    `${Math.max(...gaps).toFixed(0)} ms`);
        if (Math.max(...gaps) <= 250) caught = { ...r, ticks: ms * 60 / 1000 };
      }
      assert.ok(caught !== null, 'the page had a stall in every attempt');
      assert.ok(Math.abs(caught.frames - caught.ticks) <= 6, `${caught.frames} frames for ${caught.ticks.toFixed(1)} ticks`);
      assert.ok(caught.frames - caught.drawn >= 3, `${caught.frames - caught.drawn} frames unseen`);
      const [share] = bestRoad(await game.frame());
      assert.ok(share > 0.6, `the road drawn after the catching up (${share.toFixed(2)})`);
    });

    scenario('a hidden tab pauses the game, which then goes on', async () => {
      const other = await browser.newPage();
      await other.bringToFront();
      await game.until('the tab hidden', () => document.hidden);
      // The mixer pauses within a block or two of the page, however long a busy machine takes
      // to hand them over: quiet for a few polls, then it is held to stay so.
      await game.until('the sound paused', () => {
        const q = window.zorvanQuiet || (window.zorvanQuiet = { loud: -1, polls: 0 });
        q.polls = q.loud === window.zorvanHeard.loud ? q.polls + 1 : 0;
        q.loud = window.zorvanHeard.loud;
        return q.polls >= 3;
      }, undefined, 100);
      const [n0, loud0] = [await game.presents(), await heard()];
      await other.evaluate(() => new Promise(r => setTimeout(r, 1000)));
      const [n1, loud1] = [await game.presents(), await heard()];
      assert.ok(n1 - n0 <= 1, `${n1 - n0} frames while hidden`);
      assert.ok(loud1 - loud0 <= 1, `${loud1 - loud0} blocks of sound while hidden`);
      await page.bringToFront();
      await game.framesLater(30);
      await game.until('the sound going on', n => window.zorvanHeard.loud >= n, loud1 + 5);
      await other.close();
    });

    scenario('where the browser refuses storage the game runs, and says so once', async () => {
      const refused = watch(await browser.newPage(), faults);
      const said = [];
      refused.on('console', m => { if (m.text().includes('will not be kept')) said.push(m.text()); });
      await refused.evaluateOnNewDocument(() => {
        IDBFactory.prototype.open = () => { throw new DOMException('no storage in this window', 'InvalidStateError'); };
      });
      await refused.goto(url);
      await new Game(refused, url).lookFor('the title without storage', titleLoaded);
      assert.equal(said.length, 1, said.join(' | '));
      await refused.close();
    });

    scenario('a pad plugged in on the title starts a race and steers, through the Gamepad API', async () => {
      // Headless Chromium has no pad of its own to plug in, so the page gets one made here:
      // the Gamepad API's list and its connection event, which is all SDL reads of a pad.
      const padPage = watch(await browser.newPage(), faults);
      await padPage.evaluateOnNewDocument(padInPage);
      const padGame = new Game(padPage, url);
      await padPage.goto(url);
      await padGame.lookFor('the title', titleLoaded);
      const before = await padGame.frame();
      await padPage.evaluate(() => zorvanPad.plugIn());
      const setPad = change => padPage.evaluate(c => zorvanPad.set(c), change);
      await setPad({ button: 0, pressed: true });  // south: SPACE
      await padGame.lookFor('the race', f => f.match(before, [0, 0, 640, 300]) < 0.5);
      await setPad({ button: 0, pressed: false });
      await padGame.lookFor('the rider upright', f => upright.find(f, 380)[0] > 0.9);
      await setPad({ axis: 0, value: 1 });
      save('pad steering right',
           await padGame.lookFor('the rider at the right edge', f => leaningRight.match(f, 620, 380) > 0.8));
      await setPad({ axis: 0, value: 0 });
      await padPage.close();
    });

    failed += await runScenarios(scenarios);
  } finally {
    await closeAll(browser, server, profile);
  }
  finish(failed, faults);
}

runTest(main);
