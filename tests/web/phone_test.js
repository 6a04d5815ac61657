// The page on a phone, in the machine's headless Chromium with device emulation and touch
// (fingers through the DevTools protocol): the screen fits in portrait and in landscape, the
// buttons hold the game's keys, several at once, and a race ridden by touch keeps a replay
// that the replay tool rides again to the same time.
//   node phone_test.js SITE_DIR ASSET_DIR NODE REPLAY_TOOL [ARTIFACT_DIR]
// The page runs under the autoplay rule of a phone's browser: no sound before a gesture.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  PHONES, Sprite, loadPicture, titleMatch, titleLoaded, Site, launch, watch, Game, save, keepArtifactsIn,
  listen, autoplayRule, runScenarios, finish, closeAll, runTest,
} = require('./page.js');

const [site, assets, node, replayTool, artifacts] = process.argv.slice(2);
const RIDER_Y = 380;  // the rider's centre row, in game pixels
const MIN_BUTTON = 44;  // CSS pixels: the smallest target a finger is sure to hit

// Where each data-key button is and whether a finger there would reach it; the canvas's
// picture box (object-fit: contain); the line under the game; the viewport and how far the
// page could scroll.
function layout() {
  const box = r => ({ x: r.x, y: r.y, w: r.width, h: r.height });
  const buttons = {};
  for (const b of document.querySelectorAll('[data-key]')) {
    const r = b.getBoundingClientRect();
    const hit = r.width > 0 && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    buttons[b.dataset.key] = { ...box(r), shown: r.width > 0 && r.height > 0, reached: !!hit && b.contains(hit) };
  }
  const c = Module.canvas.getBoundingClientRect();
  const scale = Math.min(c.width / 640, c.height / 480);
  const picture = { x: c.x + (c.width - 640 * scale) / 2, y: c.y + (c.height - 480 * scale) / 2,
                    w: 640 * scale, h: 480 * scale };
  const s = document.scrollingElement;
  const share = box(document.getElementById('share').getBoundingClientRect());
  return { buttons, picture, share, w: innerWidth, h: innerHeight, zoom: visualViewport.scale,
           scroll: [scrollX, scrollY, s.scrollWidth - innerWidth, s.scrollHeight - innerHeight] };
}

function inside(b, l) { return b.x >= -0.5 && b.y >= -0.5 && b.x + b.w <= l.w + 0.5 && b.y + b.h <= l.h + 0.5; }

// The keyboard events the page sends the game, in order: [type, code].
function recordKeys() {
  window.zorvanSent = [];
  for (const type of ['keydown', 'keyup']) window.addEventListener(type, e => window.zorvanSent.push([type, e.code]));
}

// Fingers on a button: each down until lifted, any number at once.
class Fingers {
  constructor(page, game) {
    this.page = page;
    this.game = game;
  }
  async on(key) {
    const b = await this.page.$eval(`[data-key="${key}"]`, e => {
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    return this.page.touchscreen.touchStart(b.x, b.y);
  }
  async tap(key, frames = 6) {
    const finger = await this.on(key);
    await this.game.framesLater(frames);
    await finger.end();
  }
}

async function main() {
  if (artifacts) keepArtifactsIn(artifacts);
  const title = loadPicture(path.join(assets, 'グラフィック', 'タイトル.png'));
  const upright = new Sprite(path.join(assets, 'グラフィック', 'バイクマソ.png'));
  const leaningRight = new Sprite(path.join(assets, 'グラフィック', 'バイクマソ右傾き.png'));
  const host = await new Site(path.resolve(site)).start();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-phone-'));
  const browser = await launch(path.join(work, 'profile'), PHONES.portrait);
  const faults = [];
  let failed = 0;
  try {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.grantPermissions', { origin: host.url.replace(/\/$/, ''), permissions: ['wakeLockScreen'] });
    const scenarios = [];
    const scenario = (name, body) => scenarios.push([name, body]);
    for (const [phone, viewport] of Object.entries(PHONES)) {
      let page, game, fingers;
      const shot = name => {
        const folder = artifacts || work;
        fs.mkdirSync(folder, { recursive: true });
        return page.screenshot({ path: path.join(folder, `phone-${phone}-${name}.png`) });
      };

      scenario(`${phone}: the title fits the screen, every button inside it and in reach`, async () => {
        page = watch(await browser.newPage(), faults);
        await page.setViewport(viewport);
        await page.evaluateOnNewDocument(autoplayRule);
        await page.evaluateOnNewDocument(listen);
        await page.evaluateOnNewDocument(recordKeys);
        game = new Game(page, host.url);
        fingers = new Fingers(page, game);
        await page.goto(host.url);
        const frame = await game.lookFor('the title with loading finished', titleLoaded);
        await game.until('the title\'s buttons', () => !document.querySelector('[data-key="r"]').hidden);
        const l = await page.evaluate(layout);
        assert.deepEqual(Object.keys(l.buttons).sort(), ['d', 'g', 'left', 'r', 'right', 'space']);
        for (const [key, b] of Object.entries(l.buttons)) {
          assert.ok(b.shown && b.reached, `${key} shown and in reach: ${JSON.stringify(b)}`);
          assert.ok(inside(b, l), `${key} inside the ${l.w}x${l.h} screen: ${JSON.stringify(b)}`);
          assert.ok(b.w >= MIN_BUTTON && b.h >= MIN_BUTTON, `${key} is ${b.w}x${b.h}`);
        }
        assert.ok(inside(l.picture, l), `the game's picture ${JSON.stringify(l.picture)} on the screen`);
        if (phone === 'portrait') assert.ok(Math.abs(l.picture.w - l.w) < 1, `the full width: ${l.picture.w}`);
        else assert.ok(Math.abs(l.picture.h - l.h) < 1, `the full height: ${l.picture.h}`);
        assert.deepEqual(l.scroll.map(v => Math.max(0, v)), [0, 0, 0, 0], 'nothing to scroll');
        assert.equal(l.zoom, 1);
        assert.ok(titleMatch(frame, title) > 0.97, `title match ${titleMatch(frame, title)}`);
        await shot('title');
      });

      scenario(`${phone}: a touch on space starts a race, and its sound, in full screen`, async () => {
        const audio = () => page.evaluate(() => Module.SDL2.audioContext.state);
        assert.equal(await audio(), 'suspended', 'no sound before a gesture');
        assert.equal(await page.evaluate(() => window.zorvanHeard.loud), 0);
        const before = await game.frame();
        await fingers.tap('space');
        await game.lookFor('the race', f => f.match(before, [0, 0, 640, 300]) < 0.5);
        // The start tune plays first in a race, alone: sound now is that tune.
        await game.until('the start tune', () => window.zorvanHeard.loud >= 10);
        assert.equal(await audio(), 'running');
        await game.until('the page in full screen', () => document.fullscreenElement === document.documentElement);
        await game.until('the screen kept awake', () => Module.zorvanWakeLock === 'held');
        assert.deepEqual(await page.$$eval('[data-key]', bs => bs.filter(b => !b.hidden).map(b => b.dataset.key)),
                         ['left', 'right', 'space'], 'the title\'s buttons gone');
        const l = await page.evaluate(layout);
        for (const [key, b] of Object.entries(l.buttons)) {
          if (b.shown) assert.ok(inside(b, l) && b.reached, `${key} in full screen: ${JSON.stringify(b)}`);
        }
        await shot('race');
      });

      scenario(`${phone}: holding right moves the rider; right and space held together both reach the game`, async () => {
        const still = await game.lookFor('the rider upright in the middle', f => {
          const [share, x] = upright.find(f, RIDER_Y);
          return share > 0.85 && Math.abs(x - 320) <= 8;
        });
        await page.evaluate(() => { window.zorvanSent = []; });
        const right = await fingers.on('right');
        // 30 frames take the rider from the middle to x = +1, drawn 300 pixels right of it.
        const moved = await game.lookFor('the rider leaning at the right edge', f => leaningRight.match(f, 620, RIDER_Y) > 0.8);
        assert.ok(moved.match(still, [260, 330, 380, 430]) < 0.7, 'the rider has left the middle');
        const space = await fingers.on('space');
        await game.framesLater(60);
        // Looked for, not read off one frame: an item passing over the rider hides it a moment.
        await game.lookFor('the rider still at the right edge with space held',
                           f => leaningRight.match(f, 620, RIDER_Y) > 0.8);
        await space.end();
        await right.end();
        assert.deepEqual(await page.evaluate(() => window.zorvanSent),
                         [['keydown', 'ArrowRight'], ['keydown', 'Space'], ['keyup', 'Space'], ['keyup', 'ArrowRight']]);
        save(`${phone} leaning right`, moved);
      });

      if (phone === 'portrait') {
        scenario('a race ridden by touch to the goal keeps a replay that zorvan-replay verifies', async () => {
          // A tap on space a second, now and then a turn each way: the goal in about four
          // minutes. The tap after the goal leaves the race for the title, which keeps the run.
          for (let second = 0; !(await page.evaluate(() => document.body.classList.contains('title'))); ++second) {
            assert.ok(second < 900, 'the goal reached within 15 minutes');
            if (second % 20 === 5) await fingers.tap('left', 20);
            else if (second % 20 === 15) await fingers.tap('right', 20);
            await fingers.tap('space', 6);
            await game.framesLater(54);
          }
          const stored = await page.evaluate(() => FS.readdir('/zorvan/replays')
            .filter(n => n.endsWith('.zrp') && n !== 'shared.zrp')
            .map(n => [n, Array.from(FS.readFile('/zorvan/replays/' + n))]));
          assert.equal(stored.length, 1, 'one race kept');
          const file = path.join(work, stored[0][0]);
          fs.writeFileSync(file, Buffer.from(stored[0][1]));
          const verdict = execFileSync(node, [replayTool, 'verify', file], { encoding: 'utf8' });
          console.log(`# ${verdict.trim()}`);
          assert.match(verdict, /agrees/);
          // The keys as the replay has them: right and space held together for a second.
          const shown = JSON.parse(execFileSync(node, [replayTool, 'show', '--json', file], { encoding: 'utf8' }));
          assert.ok(shown.keys.some(([frames, keys]) => keys === 'RS' && frames >= 50),
                    `a second of RS in ${JSON.stringify(shown.keys.slice(0, 40))}`);
          assert.ok(shown.keys.some(([frames, keys]) => keys === 'L' && frames >= 15), 'a turn left');
        });

        scenario('back on the title, its buttons are back and a tap on the game starts a race', async () => {
          const before = await game.lookFor('the title', titleLoaded);
          assert.deepEqual(await page.$$eval('[data-key]', bs => bs.filter(b => !b.hidden).length), 6);
          await game.until('the screen let dim', () => Module.zorvanWakeLock === 'released');
          const c = await page.$eval('canvas', e => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
          const finger = await page.touchscreen.touchStart(c[0], c[1]);
          await game.framesLater(6);
          await finger.end();
          await game.lookFor('the race', f => f.match(before, [0, 0, 640, 300]) < 0.5);
        });
      }

      scenario(`${phone}: a finger dragged down and up the page scrolls nothing`, async () => {
        // From the line under the game, where no button is: a browser scrolls such a page by
        // a drag, or pulls it down to reload it.
        const l = await page.evaluate(layout);
        const s = l.share;
        const swipe = await page.touchscreen.touchStart(s.x + s.w / 2, s.y + s.h / 2);
        for (const y of [0.9, 0.1, 0.5].map(k => k * l.h)) await swipe.move(s.x + s.w / 2, y);
        await swipe.end();
        await game.framesLater(10);
        const after = await page.evaluate(layout);
        assert.deepEqual(after.scroll.map(v => Math.max(0, v)), [0, 0, 0, 0], 'nothing scrolled');
        assert.deepEqual([after.picture, after.zoom], [l.picture, 1]);
        await page.close();
      });
    }
    failed += await runScenarios(scenarios);
  } finally {
    await closeAll(browser, host, work);
  }
  finish(failed, faults);
}

runTest(main);
