// What a frame of the browser build costs in headless Chromium with WebGL on SwiftShader,
// for each of SDL's renderers the page can be asked for: a measured run, not a test.
//   node frame_cost.js SITE_DIR ASSET_DIR [SECONDS] [ROUNDS] [RENDERER...]
// Each round loads the page once per renderer (?renderer=NAME), checks the title against its
// picture, starts a race and, over SECONDS of it, reads the frames the game presented and the
// CPU time every Chromium process used (/proc, by process type).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadPicture, titleMatch, titleLoaded, Site, launch, Game } = require('./page.js');

const [site, assets, seconds = '20', rounds = '3', ...asked] = process.argv.slice(2);
const renderers = asked.length ? asked : ['opengles2', 'software'];
const TICK = 100;  // clock ticks per second of /proc's CPU times (getconf CLK_TCK)

// The processes under `root`, by pid: { type, cpu } with CPU in milliseconds.
function processes(root) {
  const parent = new Map();
  const found = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(+name, +fields[1]);
      // Chromium rewrites its children's command lines with spaces between the arguments.
      const line = fs.readFileSync(`/proc/${name}/cmdline`, 'latin1').split(/[\0 ]/);
      const typeArg = line.find(a => a.startsWith('--type='));
      const sub = line.find(a => a.startsWith('--utility-sub-type='));
      const type = typeArg ? typeArg.slice(7) + (sub ? `:${sub.slice(19).split('.')[0]}` : '') : 'browser';
      found.set(+name, { type, cpu: (+fields[11] + +fields[12]) * 1000 / TICK });
    } catch {
      // gone meanwhile
    }
  }
  const under = pid => { for (let p = pid; p > 1; p = parent.get(p)) if (p === root) return true; return false; };
  return new Map([...found].filter(([pid]) => under(pid)));
}

function cpuByType(before, after) {
  const sums = {};
  for (const [pid, { type, cpu }] of after) sums[type] = (sums[type] || 0) + cpu - (before.get(pid)?.cpu || 0);
  return sums;
}

async function measure(browser, url, title, renderer) {
  const page = await browser.newPage();
  const game = new Game(page, url);
  await page.goto(`${url}?renderer=${renderer}`);
  const shown = await game.lookFor('the title', titleLoaded);
  const agreement = titleMatch(shown, title);
  const drawnBy = await page.evaluate(() => (Module.canvas.getContext('webgl2') || Module.canvas.getContext('webgl'))
    ? 'WebGL' : '2D canvas');
  await game.press('Space', 100);
  await game.framesLater(120);  // into the race
  const root = browser.process().pid;
  const read = () => page.evaluate(() => [Module.zorvanFrames.presented, performance.now()]);
  const [n0, t0] = await read();
  const p0 = processes(root);
  await page.evaluate(ms => new Promise(r => setTimeout(r, ms)), +seconds * 1000);
  const [n1, t1] = await read();
  const p1 = processes(root);
  await page.close();
  const frames = n1 - n0;
  const cpu = cpuByType(p0, p1);
  return { renderer, drawnBy, agreement, frames, fps: frames / ((t1 - t0) / 1000), cpu };
}

async function main() {
  const title = loadPicture(path.join(assets, 'グラフィック', 'タイトル.png'));
  const host = await new Site(path.resolve(site)).start();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-frame-cost-'));
  const browser = await launch(profile);
  const totals = {};
  try {
    for (let round = 1; round <= +rounds; ++round) {
      for (const renderer of renderers) {
        const r = await measure(browser, host.url, title, renderer);
        const all = Object.values(r.cpu).reduce((a, b) => a + b, 0);
        const parts = Object.entries(r.cpu).filter(([, ms]) => ms > 0)
          .map(([type, ms]) => `${type} ${(ms / r.frames).toFixed(2)}`).join(', ');
        console.log(`round ${round} ${r.renderer} (${r.drawnBy}): title agreement ${r.agreement.toFixed(4)}, ` +
                    `${r.fps.toFixed(2)} frames/s, CPU ${(all / r.frames).toFixed(2)} ms/frame (${parts})`);
        const t = totals[renderer] || (totals[renderer] = { cpu: 0, frames: 0, fps: [] });
        t.cpu += all;
        t.frames += r.frames;
        t.fps.push(r.fps);
      }
    }
  } finally {
    await browser.close();
    await host.stop();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  for (const [renderer, t] of Object.entries(totals)) {
    console.log(`${renderer}: ${(t.cpu / t.frames).toFixed(2)} ms of Chromium CPU per frame over ${t.frames} frames; ` +
                `${Math.min(...t.fps).toFixed(2)}-${Math.max(...t.fps).toFixed(2)} frames/s`);
  }
}

main().catch(error => {
  console.error(error.stack);
  process.exitCode = 1;
});
