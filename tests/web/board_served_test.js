// The game's page served by the real zorvan-board, as `make serve-board` starts it (the built
// page as --site, SQLite in a folder of its own), in the machine's headless Chromium: a daily
// run sent from the page's "Submit my best daily run" and one sent by `zorvan-replay submit`
// are both on /board, and Watch there opens the game on that run, which plays.
//   node board_served_test.js SITE_DIR HOST_BUILD [ARTIFACT_DIR]
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  PATIENCE_MS, titleLoaded, replayShown, freePort, launch, watch, Game, save, keepArtifactsIn, runScenarios,
  finish, runTest,
} = require('./page.js');

const [site, host, artifacts] = process.argv.slice(2);
const BOARD = path.join(host, 'zorvan-board');
const TOOL = path.join(host, 'zorvan-replay');
const ROAD = [0, 240, 640, 480];  // the lower half of the screen, where the road goes by

// A daily run of today that holds no key to the goal: `idle` frames, so other bytes each time.
function dailyRun(work, date, idle) {
  const text = path.join(work, `daily-${idle}.txt`), file = path.join(work, `daily-${idle}.zrp`);
  fs.writeFileSync(text, `race daily ${date}\nseed ${date.replace(/-/g, '')}\nskip 0\n${idle} -\n1 S\n`);
  execFileSync(TOOL, ['make', text, '-o', file]);
  return file;
}

async function answers(url) {
  const deadline = Date.now() + PATIENCE_MS;
  for (;;) {
    try {
      if ((await fetch(url)).ok) return;
    } catch (e) {
      if (Date.now() > deadline) throw new Error(`${url} never answered: ${e.message}`);
    }
    await new Promise(resolve => setTimeout(resolve, 50));
  }
}

async function main() {
  if (artifacts) keepArtifactsIn(artifacts);
  assert.ok(fs.existsSync(BOARD), `no ${BOARD}: make build first`);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-board-served-'));
  const date = new Date().toISOString().slice(0, 10);
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  const server = spawn(BOARD, ['--listen', `127.0.0.1:${port}`, '--db', `sqlite:${path.join(work, 'board.sqlite')}`,
                               '--site', site], { stdio: ['ignore', 'inherit', 'inherit'] });
  let browser = null;
  const faults = [];
  let failed = 0;
  try {
    await answers(`${url}healthz`);
    browser = await launch(path.join(work, 'profile'));
    const page = watch(await browser.newPage(), faults);
    const game = new Game(page, url);
    const scenarios = [];
    const scenario = (name, body) => scenarios.push([name, body]);

    scenario('zorvan-replay submit puts a daily run on the board', async () => {
      const said = execFileSync(TOOL, ['submit', dailyRun(work, date, 19500), '--board', url.replace(/\/$/, ''),
                                       '--name', 'Tool Rider', '--to', path.join(work, 'tool')]).toString();
      assert.match(said, new RegExp(`daily/${date}`));
    });

    scenario('the page\'s button submits the player\'s best daily run under the name given', async () => {
      await page.goto(url);
      await game.lookFor('the title', titleLoaded);
      // Today's daily run as the game keeps one it has ridden: a file in its replays folder.
      const ridden = fs.readFileSync(dailyRun(work, date, 19600));
      await page.evaluate((name, bytes) => {
        try { FS.mkdir('/zorvan/replays'); } catch (e) {}
        FS.writeFile('/zorvan/replays/' + name, new Uint8Array(bytes));
      }, `${date.replace(/-/g, '')}-000000-18982.zrp`, [...ridden]);
      // The page's one name field names the run; the button needs no "Use this name" first.
      assert.equal(await page.$$eval('input', fields => fields.length), 1);
      await page.type('#board-name-field', 'Page Rider');
      await page.click('#board button');
      await game.until('the board\'s reply', () => /^(Rank|Not submitted)/.test(document.querySelector('#board span').textContent));
      assert.equal(await page.$eval('#board span', s => s.textContent), `Rank 2 of 2 on daily/${date}, 05:16:22.`);
      assert.equal(await page.evaluate(() => localStorage.getItem('zorvan-board-name')), 'Page Rider');
      assert.equal(await page.evaluate(() => Module.zorvanName()), 'Page Rider');  // the goal screen's too
      fs.mkdirSync(artifacts || work, { recursive: true });
      await page.screenshot({ path: path.join(artifacts || work, 'board_served_page.png') });
    });

    scenario('/board lists both runs', async () => {
      await page.goto(`${url}board`);
      await game.until('two rows on the board', () => document.querySelectorAll('#entries td.name').length === 2);
      const names = await page.$$eval('#entries td.name', tds => tds.map(td => td.textContent));
      assert.deepEqual(names, ['Tool Rider', 'Page Rider']);
      await page.screenshot({ path: path.join(artifacts || work, 'board_served.png') });
    });

    scenario('Watch opens the game on the run, which plays', async () => {
      await Promise.all([page.waitForNavigation({ timeout: PATIENCE_MS }),
                         page.click('#entries tbody tr:nth-child(2) a')]);
      assert.match(await page.evaluate(() => location.hash), /^#run=[A-Za-z0-9_-]+$/);
      await game.lookFor('the title', titleLoaded);
      assert.match(await page.$eval('#share', e => e.textContent), /^A shared run, 05:16:22, the daily race/);
      await page.evaluate(() => {
        [...document.querySelectorAll('#share button')].find(b => b.textContent === 'Watch it').click();
      });
      const first = await game.lookFor('the run with its mark', replayShown);
      save('board run watched', first);
      // The road's marks come down the screen, the replay's mark still up.
      save('board run going on', await game.lookFor('the run going on', f =>
        replayShown(f) && f.match(first, ROAD) < 0.98));
    });

    failed = await runScenarios(scenarios);
  } finally {
    if (browser) await browser.close();
    server.kill('SIGTERM');
    fs.rmSync(work, { recursive: true, force: true });
  }
  finish(failed, faults);
}

runTest(main);
