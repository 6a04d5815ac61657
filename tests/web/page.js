// What the browser tests share: the page served on 127.0.0.1, the machine's own headless
// Chromium driven with puppeteer-core, and the screen read from screenshots.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const puppeteer = require('puppeteer-core');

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
const MARKER = [540, 8, 632, 30];          // the replay's and the ghost's boxes, top right
const YELLOW_MARK = [255, 220, 0];         // a replay's mark in them
const PATIENCE_MS = 90000;                 // the machine is shared: waits are generous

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
                 [KEYS_LINE[2], KEYS_LINE[1], 640, KEYS_LINE[3]],
                 [0, LOADING_LINE[3], 640, 480]];
  return Math.min(...bands.map(b => frame.match(title, b)));
}

// A replay plays: its mark is drawn.
function replayShown(frame) { return frame.inked(YELLOW_MARK, MARKER).length > 20; }

function titleLoaded(frame) {
  return frame.inked(RED, TEXT_LINE).length > 0 && frame.inked(CYAN, LOADING_LINE).length === 0;
}

// --- The page and the browser ---

// The page's files over HTTP on 127.0.0.1, from the folder `root` (which may be changed
// between requests, as a host's files are replaced); `extra` answers some paths itself.
class Site {
  constructor(root, extra = {}) {
    this.root = root;
    this.extra = extra;
    this.port = 0;
    this.server = http.createServer((request, response) => this.answer(request, response));
  }
  answer(request, response) {
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                    '.data': 'application/octet-stream', '.png': 'image/png',
                    '.webmanifest': 'application/manifest+json' };
    const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    if (Object.hasOwn(this.extra, name)) {
      response.writeHead(200, { 'Content-Type': 'text/html' }).end(this.extra[name]);
      return;
    }
    const file = path.join(this.root, name === '/' ? 'index.html' : name);
    if (!file.startsWith(this.root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const body = fs.readFileSync(file);
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                              'Content-Length': body.length });
    response.end(body);
  }
  get url() { return `http://127.0.0.1:${this.port}/`; }
  // Listens on the port it had before, if any, so the page keeps its origin.
  start() {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.port, '127.0.0.1', () => {
        this.server.off('error', reject);
        this.port = this.server.address().port;
        resolve(this);
      });
    });
  }
  // Refuses connections from now on, as a host that is gone does.
  stop() {
    return new Promise(resolve => {
      this.server.close(() => resolve());
      this.server.closeAllConnections();
    });
  }
}

// A port nothing listens on now, on 127.0.0.1, for a server the test starts itself.
function freePort() {
  return new Promise(resolve => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// The machine's Chromium, headless, drawing WebGL with SwiftShader, in a profile of its own.
async function launch(profile, viewport = VIEWPORT, extraArgs = []) {
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    defaultViewport: viewport,
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           '--no-first-run', `--window-size=${viewport.width},${viewport.height}`, ...extraArgs],
  });
}

// Phones as Chromium's device emulation has them: touch, a mobile viewport, twice the pixels.
const PHONES = {
  portrait: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: false },
  landscape: { width: 844, height: 390, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true },
};

// Collects what a page says is wrong: console errors with the address they are about, and
// uncaught exceptions.
function watch(page, faults) {
  page.on('console', m => {
    if (m.type() !== 'error') return;
    const where = m.location() && m.location().url;
    // The page asks its host for a board (web/board.js, web/board_game.js); a plain static
    // host, as here, has none, and Chromium logs the refused request as an error.
    if (where && new URL(where).pathname.endsWith('/api/boards') && m.text().startsWith('Failed to load resource')) return;
    faults.push(`console error: ${m.text()}${where ? ` (${where})` : ''}`);
  });
  page.on('pageerror', e => faults.push(`page error: ${e.message}`));
  return page;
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
  // Waits until a predicate run in the page holds; a timeout says what was awaited, and how
  // the page was at the end.
  async until(what, predicate, arg, polling = 50) {
    try {
      await this.page.waitForFunction(predicate, { timeout: PATIENCE_MS, polling }, arg);
    } catch (error) {
      if (error.name !== 'TimeoutError') throw error;
      throw new Error(`timed out waiting for ${what} (${await this.state()})`);
    }
  }
  async state() {
    return this.page.evaluate(() => {
      const frames = window.Module && Module.zorvanFrames;
      const audio = window.Module && Module.SDL2 && Module.SDL2.audioContext;
      const heard = window.zorvanHeard;
      return [`${frames ? frames.presented : 0} frames presented`,
              audio ? `audio ${audio.state} at ${audio.currentTime.toFixed(2)} s` : 'no audio',
              heard ? `${heard.blocks} blocks heard, ${heard.loud} loud` : 'not listened to',
              document.hidden ? 'hidden' : 'shown'].join(', ');
    }).catch(error => `the page cannot be read: ${error.message}`);
  }
  // Waits until the game has presented `count` frames more than it had.
  async framesLater(count) {
    const target = (await this.presents()) + count;
    await this.until(`frame ${target}`, t => Module.zorvanFrames && Module.zorvanFrames.presented >= t, target);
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
let artifacts = path.join(os.tmpdir(), 'zorvan-web-artifacts');
function keepArtifactsIn(folder) { artifacts = folder; }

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

// A phone browser's autoplay rule, which headless Chromium does not apply (its audio runs from
// the start whatever --autoplay-policy says, and puppeteer's every evaluate counts as a
// gesture): a context starts suspended, and resume() starts it only in the handler of an
// event that is a gesture's end, as the strictest of the phones' browsers have it.
function autoplayRule() {
  let gesture = false;
  const ends = ['keydown', 'mousedown', 'pointerup', 'touchend', 'click'];
  for (const type of ends) {
    window.addEventListener(type, event => {
      if (!event.isTrusted || (type === 'pointerup' && event.pointerType === 'mouse')) return;
      gesture = true;
      setTimeout(() => { gesture = false; }, 0);
    }, true);
  }
  const Real = window.AudioContext;
  window.AudioContext = window.webkitAudioContext = class extends Real {
    constructor(...args) {
      super(...args);
      super.suspend();
    }
    resume() { return gesture ? super.resume() : Promise.resolve(); }
  };
}

// Runs the scenarios in order, each standing on what the ones before it left: the first that
// fails ends the run. How many failed.
async function runScenarios(scenarios) {
  for (const [name, body] of scenarios) {
    const start = Date.now();
    try {
      await body();
      console.log(`ok - ${name} (${Date.now() - start} ms)`);
    } catch (error) {
      console.log(`not ok - ${name}: ${error.message}`);
      return 1;
    }
  }
  return 0;
}

// The end of a run: the browser closed, the site stopped, the run's own folder removed.
async function closeAll(browser, site, folder) {
  await browser.close();
  await site.stop();
  fs.rmSync(folder, { recursive: true, force: true });
}

// Runs a test's main; an exception that escapes it is the run's last line and fails it.
function runTest(main) {
  main().catch(error => {
    console.log(`not ok - ${error.stack}`);
    process.exitCode = 1;
  });
}

// The run's last line, on the page's console errors, and its exit status.
function finish(failed, faults) {
  if (faults.length) {
    failed += 1;
    console.log(`not ok - no console error or unhandled rejection:\n  ${faults.join('\n  ')}`);
  } else {
    console.log('ok - no console error or unhandled rejection');
  }
  process.exitCode = failed ? 1 : 0;
}

module.exports = {
  runScenarios, finish, closeAll, runTest,
  SCREEN_W, SCREEN_H, VIEWPORT, PHONES, RED, CYAN, TEXT_LINE, LOADING_LINE, FACE, GLYPH_W, PATIENCE_MS,
  MARKER, Picture, Sprite, loadPicture, titleMatch, titleLoaded, replayShown, Site, freePort, launch, watch,
  Game, save,
  keepArtifactsIn, listen, autoplayRule, crc32,
};
