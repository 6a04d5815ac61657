// The web build in the machine's own headless Chromium, driven with puppeteer-core: the page
// served on 127.0.0.1 by this script, real key presses, the screen read from screenshots.
//   node browser_test.js SITE_DIR ASSET_DIR [ARTIFACT_DIR]
// Every wait is on what the game has done (frames it presented, pixels it drew); the only
// clock read is the one the checks are about.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');

const [site, assets, artifacts = path.join(os.tmpdir(), 'zorvan-web-artifacts')] = process.argv.slice(2);
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const SCREEN_W = 640;
const SCREEN_H = 480;
// Twice the game's size for the canvas, plus the page's 28-pixel line of controls.
const VIEWPORT = { width: 1280, height: 988 };
const RED = [255, 0, 0];
const CYAN = [0, 255, 255];
// Boxes of the title screen in game pixels, [x0, y0, x1, y1) as the desktop tests have them.
const TEXT_LINE = [30, 378, 200, 398];     // "High Time mm:ss:ff" at (30, 380)
const LOADING_LINE = [30, 418, 200, 438];  // "Now Loading..." at (30, 420)
const KEYS_LINE = [30, 398, 330, 418];     // the line naming the title's other keys, at (30, 400)
const FACE = [230, 40, 390, 180];          // the face drawn on one title in ten
const GLYPH_W = 8;                         // the 16-pixel line's monospace advance
const PATIENCE_MS = 90000;                 // the machine is shared: waits are generous
const BLANK = '__blank';                   // an empty page of the same origin

// --- Pictures ---

// An 8-bit non-interlaced RGB or RGBA PNG: { w, h, channels, data }.
function decodePng(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n', 'not a PNG');
  let w = 0, h = 0, channels = 0;
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const kind = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      w = body.readUInt32BE(0);
      h = body.readUInt32BE(4);
      assert.ok(body[8] === 8 && (body[9] === 2 || body[9] === 6) && body[12] === 0, 'PNG kind');
      channels = body[9] === 6 ? 4 : 3;
    } else if (kind === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = w * channels;
  const data = Buffer.alloc(h * stride);
  for (let y = 0; y < h; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = y * stride;
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? data[out + i - channels] : 0;
      const b = y > 0 ? data[out - stride + i] : 0;
      const c = i >= channels && y > 0 ? data[out - stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      data[out + i] = v & 255;
    }
  }
  return { w, h, channels, data };
}

function near(a, b, tol) {
  return Math.abs(a[0] - b[0]) <= tol && Math.abs(a[1] - b[1]) <= tol && Math.abs(a[2] - b[2]) <= tol;
}

// An RGB picture; alpha, where there is one, is composited over black.
class Picture {
  constructor(png) {
    this.w = png.w;
    this.h = png.h;
    this.png = png;
  }
  px(x, y) {
    const { channels, data } = this.png;
    const i = (y * this.w + x) * channels;
    const alpha = channels === 4 ? data[i + 3] : 255;
    return [0, 1, 2].map(k => Math.round(data[i + k] * alpha / 255));
  }
  crop(x0, y0, w, h) {
    const data = Buffer.alloc(w * h * 3);
    for (let y = 0; y < h; ++y)
      for (let x = 0; x < w; ++x) data.set(this.px(x0 + x, y0 + y), (y * w + x) * 3);
    return new Picture({ w, h, channels: 3, data });
  }
  alpha(x, y) {
    return this.png.channels === 4 ? this.png.data[(y * this.w + x) * 4 + 3] : 255;
  }
  // The share of pixels in the box where the two pictures agree within tol.
  match(other, [x0, y0, x1, y1], tol = 24) {
    let same = 0;
    for (let y = y0; y < y1; ++y)
      for (let x = x0; x < x1; ++x) same += near(this.px(x, y), other.px(x, y), tol);
    return same / ((x1 - x0) * (y1 - y0));
  }
  // Where a text colour's strokes are in the box: its lit channels bright, the others dark.
  inked(colour, [x0, y0, x1, y1]) {
    const ink = [];
    for (let y = y0; y < y1; ++y)
      for (let x = x0; x < x1; ++x) {
        const c = this.px(x, y);
        if (c.every((v, k) => (colour[k] ? v >= 170 : v <= 90))) ink.push(`${x - x0},${y - y0}`);
      }
    return ink;
  }
}

function loadPicture(file) { return new Picture(decodePng(fs.readFileSync(file))); }

// A picture drawn centred at a point, found by its opaque pixels (every seventh is plenty).
class Sprite {
  constructor(file) {
    this.picture = loadPicture(file);
    this.opaque = [];
    const { w, h } = this.picture;
    for (let i = 0; i < w * h; i += 7) {
      const x = i % w, y = Math.floor(i / w);
      if (this.picture.alpha(x, y) === 255) this.opaque.push([x, y, this.picture.px(x, y)]);
    }
  }
  match(frame, cx, cy, tol = 24) {
    const x0 = cx - (this.picture.w >> 1), y0 = cy - (this.picture.h >> 1);
    let hits = 0, total = 0;
    for (const [x, y, c] of this.opaque) {
      const fx = x0 + x, fy = y0 + y;
      if (fx < 0 || fy < 0 || fx >= frame.w || fy >= frame.h) continue;
      total += 1;
      hits += near(frame.px(fx, fy), c, tol);
    }
    return total ? hits / total : 0;
  }
  // [share, x] of the best centre along the row cy.
  find(frame, cy) {
    let best = [0, 0];
    for (let x = 0; x <= SCREEN_W; x += 4) {
      const share = this.match(frame, x, cy);
      if (share > best[0]) best = [share, x];
    }
    return best;
  }
}

// The share of agreement with the title picture over the bands outside its text lines and
// the face.
function titleMatch(frame, title) {
  const bands = [[0, 0, 640, FACE[1]], [0, FACE[1], FACE[0], FACE[3]], [FACE[2], FACE[1], 640, FACE[3]],
                 [0, FACE[3], 640, TEXT_LINE[1]], [0, KEYS_LINE[1], KEYS_LINE[0], KEYS_LINE[3]],
                 [KEYS_LINE[2], KEYS_LINE[1], 640, KEYS_LINE[3]], [0, LOADING_LINE[3], 640, 480]];
  return Math.min(...bands.map(b => frame.match(title, b)));
}

function titleLoaded(frame) {
  return frame.inked(RED, TEXT_LINE).length > 0 && frame.inked(CYAN, LOADING_LINE).length === 0;
}

// The ink of each character of the best-time line ("High Time mm:ss:ff" from x = 30).
function lineCells(frame) {
  const cells = [];
  for (let i = 0; i < 18; ++i) {
    const x = TEXT_LINE[0] + i * GLYPH_W;
    cells.push(frame.inked(RED, [x, TEXT_LINE[1], x + GLYPH_W, TEXT_LINE[3]]).join(' '));
  }
  return cells;
}

// --- The page and the browser ---

function serve(root) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                  '.data': 'application/octet-stream', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    if (name === `/${BLANK}`) {
      response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>blank</title>');
      return;
    }
    const file = path.join(root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const body = fs.readFileSync(file);
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                              'Content-Length': body.length });
    response.end(body);
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

class Game {
  constructor(page, url) {
    this.page = page;
    this.url = url;
  }
  // The game's probe: { presented, first, last }, frames and page times in milliseconds.
  async probe() {
    return this.page.evaluate(() => (window.Module && Module.zorvanFrames) || { presented: 0 });
  }
  async presents() { return (await this.probe()).presented; }
  // Waits until the game has presented `count` frames more than it had.
  async framesLater(count) {
    const target = (await this.presents()) + count;
    await this.page.waitForFunction(t => Module.zorvanFrames && Module.zorvanFrames.presented >= t,
                                    { timeout: PATIENCE_MS, polling: 50 }, target);
  }
  // The canvas's picture as the player sees it, read back at the game's 640x480.
  async frame() {
    const box = await this.page.evaluate(() => {
      const r = Module.canvas.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    // object-fit: contain puts the largest 4:3 box in the middle.
    const scale = Math.min(box.width / SCREEN_W, box.height / SCREEN_H);
    const clip = { x: box.x + (box.width - SCREEN_W * scale) / 2, y: box.y + (box.height - SCREEN_H * scale) / 2,
                   width: SCREEN_W * scale, height: SCREEN_H * scale };
    const shot = new Picture(decodePng(Buffer.from(await this.page.screenshot({ clip, type: 'png' }))));
    const data = Buffer.alloc(SCREEN_W * SCREEN_H * 3);
    for (let y = 0; y < SCREEN_H; ++y) {
      const sy = Math.floor((2 * y + 1) * shot.h / (2 * SCREEN_H));
      for (let x = 0; x < SCREEN_W; ++x) {
        const c = shot.px(Math.floor((2 * x + 1) * shot.w / (2 * SCREEN_W)), sy);
        data.set(c, (y * SCREEN_W + x) * 3);
      }
    }
    return new Picture({ w: SCREEN_W, h: SCREEN_H, channels: 3, data });
  }
  // Reads frames until one satisfies the predicate; returns it.
  async lookFor(what, predicate) {
    const deadline = Date.now() + PATIENCE_MS;
    for (;;) {
      const frame = await this.frame();
      if (predicate(frame)) return frame;
      if (Date.now() > deadline) {
        save(`not seen ${what}`, frame);
        throw new Error(`timed out waiting for ${what}`);
      }
      await this.framesLater(2);
    }
  }
  async press(key, ms = 0) {
    await this.page.keyboard.down(key);
    if (ms) await this.framesLater(Math.round(ms * 60 / 1000));
    await this.page.keyboard.up(key);
  }
  async altEnter() {
    await this.page.keyboard.down('Alt');
    await this.page.keyboard.press('Enter');
    await this.page.keyboard.up('Alt');
  }
  async fullScreen() { return this.page.evaluate(() => document.fullscreenElement === Module.canvas); }
}

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (crc & 1 ? 0xEDB88320 : 0);
  }
  return ~crc >>> 0;
}

// A frame kept beside the test's output, to look at when a check fails.
function save(name, frame) {
  fs.mkdirSync(artifacts, { recursive: true });
  const raw = [];
  for (let y = 0; y < frame.h; ++y) {
    raw.push(Buffer.from([0]));
    const row = Buffer.alloc(frame.w * 3);
    for (let x = 0; x < frame.w; ++x) row.set(frame.px(x, y), x * 3);
    raw.push(row);
  }
  const chunk = (kind, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(kind, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(kind, 'latin1'), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(frame.w, 0);
  ihdr.writeUInt32BE(frame.h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const file = path.join(artifacts, name.replace(/[^A-Za-z0-9]+/g, '_') + '.png');
  fs.writeFileSync(file, Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', ihdr),
                                        chunk('IDAT', zlib.deflateSync(Buffer.concat(raw))), chunk('IEND', Buffer.alloc(0))]));
}

// Listens to what the page plays: every block SDL's audio node hands the browser is counted,
// and those with a level above a whisper, in window.zorvanHeard.
function listen() {
  window.zorvanHeard = { blocks: 0, loud: 0 };
  const handler = Object.getOwnPropertyDescriptor(AudioNode.prototype, 'onaudioprocess') ||
                  Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, 'onaudioprocess');
  const create = AudioContext.prototype.createScriptProcessor;
  AudioContext.prototype.createScriptProcessor = function (...args) {
    const node = create.apply(this, args);
    Object.defineProperty(node, 'onaudioprocess', {
      set(play) {
        handler.set.call(node, event => {
          play(event);
          const samples = event.outputBuffer.getChannelData(0);
          let sum = 0;
          for (const v of samples) sum += v * v;
          window.zorvanHeard.blocks += 1;
          if (Math.sqrt(sum / samples.length) > 0.01) window.zorvanHeard.loud += 1;
        });
      },
      get() { return handler.get.call(node); },
    });
    return node;
  };
}

// Puts time.txt into the page's storage as IDBFS keeps it, for the next visit to load.
async function storeRecords(page, text) {
  await page.evaluate(text => new Promise((resolve, reject) => {
    const open = indexedDB.open('/zorvan');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const store = open.result.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA');
      const put = store.put({ timestamp: new Date(), mode: 0o100644, contents: new TextEncoder().encode(text) },
                            '/zorvan/time.txt');
      put.onsuccess = () => resolve();
      put.onerror = () => reject(put.error);
    };
  }), text);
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
  const server = await serve(path.resolve(site));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    defaultViewport: VIEWPORT,
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', `--window-size=${VIEWPORT.width},${VIEWPORT.height}`],
  });
  const faults = [];
  let failed = 0;
  try {
    const watch = p => {
      p.on('console', m => { if (m.type() === 'error') faults.push(`console error: ${m.text()}`); });
      p.on('pageerror', e => faults.push(`page error: ${e.message}`));
      return p;
    };
    const page = watch(await browser.newPage());
    await page.evaluateOnNewDocument(listen);
    const game = new Game(page, url);
    const heard = () => page.evaluate(() => window.zorvanHeard.loud);
    const scenarios = [];
    const scenario = (name, body) => scenarios.push([name, body]);
    let cells = null;

    scenario('a cold start shows the title within 3 s', async () => {
      // The browser is up (a player's is), the page's files are in no cache.
      await page.goto(url + BLANK);
      await page.goto(url);
      await page.waitForFunction(() => window.Module && Module.zorvanFrames, { timeout: PATIENCE_MS, polling: 20 });
      const shown = (await game.probe()).first;
      console.log(`# the title presented ${shown.toFixed(0)} ms after the page was asked for`);
      const frame = await game.frame();
      assert.ok(titleMatch(frame, title) > 0.99, 'the first frame is the title');
      assert.ok(shown < 3000, `the title took ${shown.toFixed(0)} ms`);
    });

    scenario('the title shows the title picture, then loading ends, to its tune', async () => {
      const frame = await game.lookFor('the title with loading finished', titleLoaded);
      save('title', frame);
      assert.ok(titleMatch(frame, title) > 0.99, `title match ${titleMatch(frame, title)}`);
      cells = lineCells(frame);
      // Half a second of it: headless Chromium lets a page sound before any key is pressed.
      const before = await heard();
      await page.waitForFunction(n => window.zorvanHeard.loud >= n, { timeout: PATIENCE_MS }, before + 10);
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
      await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: PATIENCE_MS });
      assert.ok(await game.fullScreen());
      await game.framesLater(2);
      await game.altEnter();
      await page.waitForFunction(() => document.fullscreenElement === null, { timeout: PATIENCE_MS });
      await page.mouse.click(VIEWPORT.width / 2, VIEWPORT.height / 2, { clickCount: 2 });
      await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: PATIENCE_MS });
      await page.mouse.click(VIEWPORT.width / 2, VIEWPORT.height / 2, { clickCount: 2 });
      await page.waitForFunction(() => document.fullscreenElement === null, { timeout: PATIENCE_MS });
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

    scenario('the race clock runs 60 frames to the wall second, within 2 %, over 20 s', async () => {
      // Past the start line the race clock counts one frame per frame presented.
      const read = () => page.evaluate(() => [Module.zorvanFrames.presented, performance.now()]);
      const [n0, t0] = await read();
      await game.framesLater(1200);
      const [n1, t1] = await read();
      const rate = (n1 - n0) / ((t1 - t0) / 1000);
      console.log(`# ${n1 - n0} frames in ${((t1 - t0) / 1000).toFixed(3)} s: ${rate.toFixed(2)} per second`);
      assert.ok(Math.abs(rate - 60) <= 1.2, `${rate.toFixed(2)} frames per second`);
    });

    scenario('a hidden tab pauses the game, which then goes on', async () => {
      const other = await browser.newPage();
      await other.bringToFront();
      await page.waitForFunction(() => document.hidden, { timeout: PATIENCE_MS });
      // The mixer pauses within a block or two of the page.
      await other.evaluate(() => new Promise(r => setTimeout(r, 200)));
      const [n0, loud0] = [await game.presents(), await heard()];
      await other.evaluate(() => new Promise(r => setTimeout(r, 1000)));
      const [n1, loud1] = [await game.presents(), await heard()];
      assert.ok(n1 - n0 <= 1, `${n1 - n0} frames while hidden`);
      assert.ok(loud1 - loud0 <= 1, `${loud1 - loud0} blocks of sound while hidden`);
      await page.bringToFront();
      await game.framesLater(30);
      await page.waitForFunction(n => window.zorvanHeard.loud >= n, { timeout: PATIENCE_MS }, loud1 + 5);
      await other.close();
    });

    scenario('where the browser refuses storage the game runs, and says so once', async () => {
      const refused = watch(await browser.newPage());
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

    for (const [name, body] of scenarios) {
      const start = Date.now();
      try {
        await body();
        console.log(`ok - ${name} (${Date.now() - start} ms)`);
      } catch (error) {
        failed += 1;
        console.log(`not ok - ${name}: ${error.message}`);
        break;  // the later scenarios stand on this one
      }
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (faults.length) {
    failed += 1;
    console.log(`not ok - no console error or unhandled rejection:\n  ${faults.join('\n  ')}`);
  } else {
    console.log('ok - no console error or unhandled rejection');
  }
  process.exitCode = failed ? 1 : 0;
}

main().catch(error => {
  console.log(`not ok - ${error.stack}`);
  process.exitCode = 1;
});
