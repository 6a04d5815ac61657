// The page as an installed, offline game in the machine's headless Chromium: its manifest,
// a reload with the host gone, and a host whose files are replaced by another build.
//   node offline_test.js SITE_DIR ASSET_DIR CMAKE SOURCE_DIR [ARTIFACT_DIR]
// The host serves copies of the page; the second build is the first with one line of
// index.html changed, named by the build's own script (cmake/web-offline.cmake).
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  SCREEN_W, SCREEN_H, loadPicture, titleMatch, titleLoaded, Site, launch, watch, Game, save,
  keepArtifactsIn, runScenarios, finish, closeAll, runTest,
} = require('./page.js');

const [site, assets, cmake, source, artifacts] = process.argv.slice(2);
const mark = build => `<meta name="zorvan-test-build" content="${build}">`;

// The build's name, as its worker has it.
function buildOf(folder) {
  return /const BUILD = '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(folder, 'sw.js'), 'utf8'))[1];
}

// A build of the page like the one made, its index.html marked with its name.
function rebuild(root, name) {
  const folder = path.join(root, name);
  fs.cpSync(site, folder, { recursive: true });
  const index = path.join(folder, 'index.html');
  fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<head>\n', `<head>\n${mark(name)}\n`));
  execFileSync(cmake, [`-DSITE=${folder}`, `-DTEMPLATE=${path.join(source, 'web', 'sw.js')}`,
                       '-P', path.join(source, 'cmake', 'web-offline.cmake')]);
  return folder;
}

// Copies of the page: the build as made, two more builds, and a host half way from the first
// to the second (the second build's worker beside the first build's page).
function makeSites(root) {
  const first = path.join(root, 'first');
  fs.cpSync(site, first, { recursive: true });
  const second = rebuild(root, 'second');
  const third = rebuild(root, 'third');
  const halfway = path.join(root, 'halfway');
  fs.cpSync(first, halfway, { recursive: true });
  fs.copyFileSync(path.join(second, 'sw.js'), path.join(halfway, 'sw.js'));
  return { first, second, third, halfway };
}

async function main() {
  if (artifacts) keepArtifactsIn(artifacts);
  const title = loadPicture(path.join(assets, 'グラフィック', 'タイトル.png'));
  const roads = [1, 2, 3, 4, 5, 6, 7, 8].map(i =>
    loadPicture(path.join(assets, 'グラフィック', `道路5-${i}.png`)).crop(320, 0, SCREEN_W, SCREEN_H));
  const onRoad = f => roads.some(r => f.match(r, [160, 100, 640, 480]) > 0.6);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-offline-'));
  const sites = makeSites(work);
  const builds = { first: buildOf(sites.first), second: buildOf(sites.second), third: buildOf(sites.third) };
  assert.equal(new Set(Object.values(builds)).size, 3, 'a changed file names a new build');
  assert.equal(buildOf(sites.halfway), builds.second);

  const host = await new Site(sites.first).start();
  const browser = await launch(path.join(work, 'profile'));
  const faults = [];
  let failed = 0;
  try {
    const page = watch(await browser.newPage(), faults);
    const game = new Game(page, host.url);
    // The caches of the page's scope, by build.
    const cached = () => page.evaluate(() => caches.keys().then(names =>
      names.filter(n => n.startsWith('zorvan ')).map(n => n.split(' ').pop())));
    // The build whose index.html a page runs.
    const buildShown = p => p.evaluate(() => {
      const marked = document.querySelector('meta[name="zorvan-test-build"]');
      return marked ? marked.content : 'first';
    });
    const scenarios = [];
    const scenario = (name, body) => scenarios.push([name, body]);

    scenario('the first visit installs the page, and Chromium takes its manifest', async () => {
      await page.goto(host.url);
      await game.lookFor('the title', titleLoaded);
      await game.until('the service worker', () => navigator.serviceWorker.ready.then(r => r.active.state === 'activated'),
                       undefined, 100);
      assert.deepEqual(await cached(), [builds.first]);
      const cdp = await page.createCDPSession();
      const manifest = await cdp.send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, [], 'the manifest parses');
      assert.equal(manifest.url, `${host.url}manifest.webmanifest`);
      assert.equal(JSON.parse(manifest.data).name, 'Zorvan');
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, [], 'Chromium would install it');
      await cdp.detach();
    });

    scenario('with the host gone, a reload shows the title and SPACE starts a race', async () => {
      await host.stop();
      await page.reload();
      const frame = await game.lookFor('the title, offline', titleLoaded);
      save('offline title', frame);
      fs.writeFileSync(path.join(artifacts || os.tmpdir(), 'offline_page.png'), await page.screenshot());
      assert.ok(titleMatch(frame, title) > 0.99, `title match ${titleMatch(frame, title)}`);
      await game.press('Space', 100);
      save('offline race', await game.lookFor('the race, offline', onRoad));
    });

    scenario('a host half way through an update leaves the installed build serving', async () => {
      host.root = sites.halfway;
      await host.start();
      // The new worker finds the page's files are not all of its build, and is dropped.
      const state = await page.evaluate(async () => {
        const registration = await navigator.serviceWorker.getRegistration();
        await registration.update();
        const worker = registration.installing || registration.waiting;
        if (!worker) return 'no new worker';
        while (worker.state === 'parsed' || worker.state === 'installing')
          await new Promise(r => worker.addEventListener('statechange', r, { once: true }));
        return worker.state;
      });
      assert.equal(state, 'redundant');
      await page.reload();
      await game.lookFor('the title of the first build', titleLoaded);
      assert.equal(await buildShown(page), 'first');
      assert.deepEqual(await cached(), [builds.first]);
    });

    scenario('a rebuilt page is used after a reload, and the old build is dropped', async () => {
      host.root = sites.second;
      // This visit runs the first build; once its files are in, the second takes over. Chromium
      // lets it once the first build's worker is idle: should a fetch of the browser's own (the
      // page's icon) wake that worker at the moment, after its idle timeout, 30 s.
      await page.reload();
      await game.lookFor('the title before the update', titleLoaded);
      assert.equal(await buildShown(page), 'first');
      await game.until('the second build alone in the cache',
                       b => caches.keys().then(n => n.length === 1 && n[0].endsWith(` ${b}`)), builds.second, 100);
      await page.reload();
      await game.lookFor('the title of the second build', titleLoaded);
      assert.equal(await buildShown(page), 'second');
      assert.deepEqual(await cached(), [builds.second]);
    });

    scenario('a page still loading when a new build takes over starts again with it', async () => {
      host.root = sites.third;
      // A second page holds back its data file (once) until told, so it is part way through
      // loading the second build's files when the third takes over.
      const late = watch(await browser.newPage(), faults);
      await late.evaluateOnNewDocument(() => {
        if (sessionStorage.getItem('held')) return;
        sessionStorage.setItem('held', '1');
        const send = XMLHttpRequest.prototype.send;
        let release;
        const released = new Promise(r => { release = r; });
        window.zorvanRelease = release;
        XMLHttpRequest.prototype.send = function (...args) { released.then(() => send.apply(this, args)); };
      });
      await late.goto(host.url);
      // The first page finds the third build; with two pages open it waits.
      await page.evaluate(() => navigator.serviceWorker.getRegistration().then(r => r.update()));
      await game.until('the third build installed', () => navigator.serviceWorker.getRegistration()
        .then(r => r.waiting !== null && r.installing === null), undefined, 100);
      await page.close();
      // As the page would once its files were in, were it not held.
      await late.evaluate(() => navigator.serviceWorker.getRegistration()
        .then(r => r.waiting.postMessage('zorvan: take over')));
      const lateGame = new Game(late, host.url);
      await lateGame.until('the third build alone in the cache',
                           b => caches.keys().then(n => n.length === 1 && n[0].endsWith(` ${b}`)), builds.third, 100);
      await late.evaluate(() => window.zorvanRelease && window.zorvanRelease());
      await lateGame.lookFor('the title of the third build', titleLoaded);
      assert.equal(await buildShown(late), 'third');
    });

    failed += await runScenarios(scenarios);
  } finally {
    await closeAll(browser, host, work);
  }
  finish(failed, faults);
}

runTest(main);
