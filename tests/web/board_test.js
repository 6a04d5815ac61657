// The page served by a board, in the machine's headless Chromium: the page finds the board
// by itself (no setting), shows a name field in place of the goal screen's letters, sends a
// run waiting from an earlier visit under that name at the next start, and the title shows
// the day's first three from the board.
//   node board_test.js SITE_DIR ASSET_DIR CORPUS_DIR REPLAY_TOOL [ARTIFACT_DIR]
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  titleLoaded, Site, launch, watch, Game, save, keepArtifactsIn, runScenarios, finish, closeAll, runTest,
} = require('./page.js');

const [site, assets, corpus, replayTool, artifacts] = process.argv.slice(2);
const TOP_THREE = [346, 384, 626, 448];  // the title's panel of the day's first three
const GOLD = [255, 220, 120];

// A board's API beside the page, as zorvan-board serves it; each run ridden again by the
// replay tool, its re-run time kept.
class BoardSite extends Site {
  constructor(root, work) {
    super(root);
    this.work = work;
    this.posts = [];
    const today = new Date().toISOString().slice(0, 10);
    this.day = `daily/${today}`;
    this.entries = [['ACE', 7000], ['BEE', 7200], ['CAT', 7900]].map(([name, time], i) => (
      { rank: i + 1, name, time, id: `e${i}`, submitted: `${today}T00:00:00Z` }));
  }
  reply(response, status, body) {
    const text = JSON.stringify(body);
    response.writeHead(status, { 'Content-Type': 'application/json',
                                 'Content-Length': Buffer.byteLength(text) }).end(text);
  }
  answer(request, response) {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/api/boards') return this.reply(response, 200, { today: this.day });
    if (url.pathname === `/api/${this.day.replace('daily', 'boards/daily')}`)
      return this.reply(response, 200, { board: this.day, of: this.entries.length, entries: this.entries });
    if (url.pathname === '/api/runs' && request.method === 'POST') {
      let body = '';
      request.on('data', chunk => { body += chunk; });
      request.on('end', () => {
        const post = JSON.parse(body);
        this.posts.push(post);
        const file = path.join(this.work, `posted-${this.posts.length}.zrp`);
        fs.writeFileSync(file, Buffer.from(post.run, 'base64url'));
        const shown = JSON.parse(execFileSync(replayTool, ['verify', '--json', file]))[0];
        this.reply(response, 201, { id: 'r1', board: 'layout/1', time: shown.replayed_time,
                                    best: shown.replayed_time, rank: 1, of: 1 });
      });
      return undefined;
    }
    return super.answer(request, response);
  }
}

async function main() {
  if (artifacts) keepArtifactsIn(artifacts);
  const run = fs.readFileSync(path.join(corpus, 'flutter.zrp'));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-board-page-'));
  const board = await new BoardSite(site, work).start();
  const browser = await launch(path.join(work, 'profile'));
  const faults = [];
  let failed = 0;
  try {
    const page = watch(await browser.newPage(), faults);
    const game = new Game(page, board.url);
    const scenarios = [];
    const scenario = (name, body) => scenarios.push([name, body]);

    scenario('the page served by a board finds it and asks the name in a field', async () => {
      await page.goto(board.url);
      await game.lookFor('the title', titleLoaded);
      assert.equal(await page.evaluate(() => Module.zorvanBoardUrl), board.url.replace(/\/$/, ''));
      await page.type('#board-name-field', 'Web Rider');
      await page.click('#board-name-use');
      assert.equal(await page.evaluate(() => localStorage.getItem('zorvan-board-name')), 'Web Rider');
    });

    scenario('a run waiting from an earlier visit goes at the next start, under that name', async () => {
      await page.evaluate(async bytes => {
        FS.mkdirTree('/zorvan/outbox');
        FS.writeFile('/zorvan/outbox/20261217-000000-8813.zrp', new Uint8Array(bytes));
        await new Promise(resolve => FS.syncfs(false, resolve));
      }, [...run]);
      assert.equal(board.posts.length, 0, 'a run went before the next start');
      await page.reload();
      await game.lookFor('the title', titleLoaded);
      await game.until('the run to leave the outbox',
        () => FS.readdir('/zorvan/outbox').every(n => !n.endsWith('.zrp')));
      assert.equal(board.posts.length, 1);
      assert.equal(board.posts[0].name, 'Web Rider');
      assert.deepEqual(Buffer.from(board.posts[0].run, 'base64url'), run);
      assert.match(board.posts[0].key, /^[0-9a-f]{64}$/);
      assert.equal((await page.evaluate(() => localStorage.getItem('zorvan-board-key'))).trim(),
                   board.posts[0].key);
    });

    scenario('the title shows the day\'s first three from the board', async () => {
      save('page title with the top three', await game.lookFor('the top three',
        f => f.inked(GOLD, TOP_THREE).length > 60));
    });

    failed = await runScenarios(scenarios);
  } finally {
    await closeAll(browser, board, work);
  }
  finish(failed, faults);
}

runTest(main);
