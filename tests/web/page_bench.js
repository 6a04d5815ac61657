// How soon the page shows its title, and how the race keeps time on a phone's processor, in
// the machine's headless Chromium: measured runs, not tests.
//   node page_bench.js SITE_DIR ASSET_DIR [ROUNDS] [SECONDS]
// Start-up, ROUNDS times each: the page asked for in a browser already up, to its first
// presented frame (the title). Cold: a fresh browser context, so no cache and no service
// worker; warm: the same page again once its worker keeps the files.
// Phone: 390x844 with touch and Chromium's CPU slowed four times, a race started by a touch,
// SECONDS of it: the game's frames per wall second (and how many of them were drawn), the
// display's, and the CPU a frame of the thread that runs the page (the one the throttling
// slows; the slowing shows as that thread's own CPU, so at 4x it reads several times its
// work); then a few seconds under the profiler: what that thread's time went to.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { PHONES, loadPicture, titleMatch, titleLoaded, Site, launch, Game } = require('./page.js');

const [site, assets, rounds = '5', seconds = '20'] = process.argv.slice(2);
const THROTTLE = 4;
const TICK = 100;  // clock ticks per second of /proc's CPU times (getconf CLK_TCK)
const PROFILE_MS = 5000;  // of the race after the measured stretch, under the profiler

// CPU milliseconds of the renderers' main threads under the browser `root`: the thread that
// runs the page and that the throttling slows, whatever the machine's other load.
function rendererMainCpu(root) {
  const parent = new Map();
  const renderers = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
      parent.set(+name, +stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (fs.readFileSync(`/proc/${name}/cmdline`, 'latin1').includes('--type=renderer')) renderers.push(+name);
    } catch {
      // gone meanwhile
    }
  }
  const under = pid => { for (let p = pid; p > 1; p = parent.get(p)) if (p === root) return true; return false; };
  let ms = 0;
  for (const pid of renderers.filter(under)) {
    try {  // the main thread is the one whose id is the process's
      const stat = fs.readFileSync(`/proc/${pid}/task/${pid}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ms += (+fields[11] + +fields[12]) * 1000 / TICK;
    } catch {
      // gone meanwhile
    }
  }
  return ms;
}

async function firstFrame(page) {
  await new Game(page, '').until('the first frame', () => window.Module && Module.zorvanFrames, undefined, 10);
  return page.evaluate(() => Module.zorvanFrames.first);
}

async function startUp(browser, url, title) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.goto(url);
    const cold = await firstFrame(page);
    const agreement = titleMatch(await new Game(page, url).lookFor('the title', titleLoaded), title);
    // The worker has every file in its cache once it is active.
    await new Game(page, url).until('the service worker',
      () => navigator.serviceWorker.ready.then(r => r.active.state === 'activated'));
    await page.reload();
    const warm = await firstFrame(page);
    return { cold, warm, agreement };
  } finally {
    await context.close();
  }
}

// Where the page's thread spends a stretch of time, from Chromium's sampling profiler: shares
// of its samples' self time by what ran. Sound is whatever SDL's audio callback ran.
async function threadShares(cdp, page, ms) {
  const webgl = new Set(await page.evaluate(() => Object.getOwnPropertyNames(WebGLRenderingContext.prototype)));
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
  await cdp.send('Profiler.start');
  await page.evaluate(ms => new Promise(r => setTimeout(r, ms)), ms);
  const { profile } = await cdp.send('Profiler.stop');
  const parent = new Map();
  const byId = new Map(profile.nodes.map(n => [n.id, n]));
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const kind = id => {
    for (let at = id; at !== undefined; at = parent.get(at)) {
      if (byId.get(at).callFrame.functionName.includes('onaudioprocess')) return 'sound mixing';
    }
    const { functionName: name, url } = byId.get(id).callFrame;
    if (name === '(idle)') return 'idle';
    if (name === '(program)') return "the browser's own (style, paint, commit)";
    if (name === '(garbage collector)') return 'garbage collection';
    if (url === '' && webgl.has(name)) return 'WebGL calls';
    if (/^(wasm-function|js-to-wasm|wasm-to-js)/.test(name)) return "the game's wasm";
    if (url.endsWith('zorvan.js')) return "the runtime's JavaScript (GL, clock, waits)";
    return 'other JavaScript (page, frame requests)';
  };
  const shares = new Map();
  let total = 0;
  profile.samples.forEach((id, i) => {
    const dt = profile.timeDeltas[i + 1] || 0;
    shares.set(kind(id), (shares.get(kind(id)) || 0) + dt);
    total += dt;
  });
  return [...shares].sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k} ${(100 * v / total).toFixed(1)} %`).join(', ');
}

async function phoneClock(browser, url, rate) {
  const page = await browser.newPage();
  await page.setViewport(PHONES.portrait);
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
  const game = new Game(page, url);
  await page.goto(url);
  await game.lookFor('the title', titleLoaded);
  const b = await page.$eval('[data-key="space"]', e => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
  const finger = await page.touchscreen.touchStart(b[0], b[1]);
  await game.framesLater(6);
  await finger.end();
  await game.framesLater(120);  // into the race
  await page.evaluate(() => {
    window.zorvanDisplay = { frames: 0 };
    const count = () => { window.zorvanDisplay.frames += 1; requestAnimationFrame(count); };
    requestAnimationFrame(count);
  });
  const read = () => page.evaluate(() => [Module.zorvanFrames.presented, Module.zorvanFrames.drawn,
                                          zorvanDisplay.frames, performance.now()]);
  const root = browser.process().pid;
  const [n0, w0, d0, t0] = await read();
  const c0 = rendererMainCpu(root);
  await page.evaluate(ms => new Promise(r => setTimeout(r, ms)), +seconds * 1000);
  const [n1, w1, d1, t1] = await read();
  const c1 = rendererMainCpu(root);
  const shares = await threadShares(cdp, page, PROFILE_MS);
  await page.close();
  const wall = (t1 - t0) / 1000;
  return { game: (n1 - n0) / wall, drawn: (w1 - w0) / wall, display: (d1 - d0) / wall,
           cpu: (c1 - c0) / (n1 - n0), shares };
}

const range = values => `${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}`;
const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const title = loadPicture(path.join(assets, 'グラフィック', 'タイトル.png'));
  const host = await new Site(path.resolve(site)).start();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-page-bench-'));
  const browser = await launch(profile);
  try {
    const cold = [], warm = [];
    for (let round = 1; round <= +rounds; ++round) {
      const r = await startUp(browser, host.url, title);
      console.log(`start-up round ${round}: title agreement ${r.agreement.toFixed(4)}, ` +
                  `first frame cold ${r.cold.toFixed(0)} ms, warm ${r.warm.toFixed(0)} ms`);
      cold.push(r.cold);
      warm.push(r.warm);
    }
    if (cold.length) console.log(`start-up to the title: cold median ${median(cold).toFixed(0)} ms (${range(cold)}), ` +
                `warm median ${median(warm).toFixed(0)} ms (${range(warm)}) over ${rounds} rounds`);
    for (const rate of [1, THROTTLE]) {
      const r = await phoneClock(browser, host.url, rate);
      console.log(`phone 390x844, CPU slowed ${rate}x: the race clock ${r.game.toFixed(2)} game frames/s ` +
                  `(${r.drawn.toFixed(2)} of them drawn, the others caught up unseen), the display ` +
                  `${r.display.toFixed(2)} frames/s, over ${seconds} s; the page's thread ` +
                  `${r.cpu.toFixed(2)} ms of CPU a frame`);
      console.log(`  the page's thread at ${rate}x, ${PROFILE_MS / 1000} s profiled: ${r.shares}`);
    }
  } finally {
    await browser.close();
    await host.stop();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch(error => {
  console.error(error.stack);
  process.exitCode = 1;
});
