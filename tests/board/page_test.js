#!/usr/bin/env node
// The board's page in the machine's headless Chromium: names with markup are shown as text,
// times as mm:ss:ff, Watch opens the game's page with the run's link; and the game page's
// "Submit my best daily run" (web/board.js) puts today's best daily run on the board.
//
//   page_test.js BUILD_DIR SOURCE_DIR ARTIFACTS_DIR
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { freePort } = require('../web/page.js');

const [BUILD, SOURCE, ARTIFACTS] = process.argv.slice(2).map((p) => path.resolve(p));
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const NAMES = ['<img src=x>', '<b>bold</b>', '&lt;&amp;', ' <i>'];

function ask(port, method, p, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const req = http.request({ host: '127.0.0.1', port, method, path: p,
                               headers: data ? { 'Content-Type': 'application/json' } : {} }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', reject);
    if (data) req.write(data);
    req.end();
  });
}

function link(bytes) {
  return bytes.toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function todayRun(dir, idle) {
  const d = new Date().toISOString().slice(0, 10);
  const text = path.join(dir, `daily-${idle}.txt`), out = path.join(dir, `daily-${idle}.zrp`);
  fs.writeFileSync(text, `race daily ${d}\nseed ${d.replace(/-/g, '')}\nskip 0\n${idle} -\n1 S\n`);
  execFileSync(path.join(BUILD, 'zorvan-replay'), ['make', text, '-o', out]);
  return fs.readFileSync(out);
}

async function main() {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-board-page-'));
  const site = path.join(dir, 'site');
  fs.mkdirSync(site);
  const pageRun = todayRun(dir, 19700);
  // The game's page without the game: its board script, with the game's reader (web/share.js
  // over the wasm program) standing in as the one daily run of today it would find, and a
  // plain field for the page's name field (web/board_game.js's).
  fs.copyFileSync(path.join(SOURCE, 'web', 'board.js'), path.join(site, 'board.js'));
  fs.writeFileSync(path.join(site, 'index.html'), `<!doctype html><meta charset="utf-8">
<div id="share"></div><input id="board-name-field"><div id="board"></div>
<script>
var Module = { zorvanShare: { bestRun: function (daily) { return daily ? { time: '05:28:20', link: '${link(pageRun)}' } : null; } } };
</script>
<script src="board.js"></script>
<script>Module.zorvanBoard.storageReady();</script>`);

  const port = await freePort();
  const server = spawn(path.join(BUILD, 'zorvan-board'),
                       ['--listen', `127.0.0.1:${port}`, '--db', `sqlite:${path.join(dir, 'board.sqlite')}`,
                        '--site', site], { stdio: ['ignore', 'inherit', 'inherit'] });
  let browser = null;
  try {
    for (let i = 0; ; ++i) {
      try {
        if ((await ask(port, 'GET', '/healthz')).status === 200) break;
      } catch (e) {
        if (i > 200) throw e;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    const replies = [];
    for (let i = 0; i < NAMES.length; ++i) {
      const key = String(i + 1).repeat(64);
      const reply = await ask(port, 'POST', '/api/runs', { name: NAMES[i], key, run: link(todayRun(dir, 19500 + i)) });
      assert.equal(reply.status, 201, reply.body);
      replies.push(JSON.parse(reply.body));
    }

    browser = await puppeteer.launch({
      executablePath: CHROMIUM, headless: true, userDataDir: path.join(dir, 'profile'),
      args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update',
             '--disable-sync', '--no-first-run'],
    });
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('dialog', (d) => { errors.push('a dialog opened: ' + d.message()); d.dismiss(); });
    await page.goto(`http://127.0.0.1:${port}/board`);
    await page.waitForFunction((n) => document.querySelectorAll('#entries td.name').length === n,
                               { timeout: 30000 }, NAMES.length);
    const rows = await page.$$eval('#entries tbody tr', (trs) => trs.map((tr) =>
      Array.from(tr.querySelectorAll('td')).map((td) => td.textContent)));
    assert.deepEqual(rows.map((r) => r[1]), NAMES.map((n) => n.trim()));
    assert.deepEqual(rows.map((r) => r[2]), NAMES.map(() => '05:16:22'));  // 18982 frames
    assert.deepEqual(rows.map((r) => r[0]), ['1', '2', '3', '4']);
    assert.equal(await page.$$eval('#entries img, #entries b, #entries i', (e) => e.length), 0);
    await page.screenshot({ path: path.join(ARTIFACTS, 'board-page.png') });

    // Watch: the game's page with the run's link, as the page takes a shared run.
    await Promise.all([page.waitForNavigation(), page.click('#entries tbody tr:first-child a')]);
    const watched = await page.evaluate(() => location.pathname + location.hash);
    const first = await ask(port, 'GET', `/api/runs/${replies[0].id}/link`);
    assert.equal(watched, '/#run=' + first.body.trim());

    // The game page's button, served by this board.
    await page.goto(`http://127.0.0.1:${port}/`);
    await page.waitForSelector('#board button', { timeout: 30000 });
    await page.type('#board-name-field', 'from the page');
    await page.click('#board button');
    await page.waitForFunction(() => /Rank|Not submitted/.test(document.querySelector('#board span').textContent),
                               { timeout: 30000 });
    const said = await page.$eval('#board span', (s) => s.textContent);
    assert.match(said, /^Rank 5 of 5 on daily\/\d{4}-\d\d-\d\d, 05:16:22\.$/);
    await page.screenshot({ path: path.join(ARTIFACTS, 'board-button.png') });
    // The name and the key are remembered: the same run again is the same run.
    await page.reload();
    await page.waitForSelector('#board button', { timeout: 30000 });
    assert.equal(await page.evaluate(() => localStorage.getItem('zorvan-board-name')), 'from the page');
    await page.click('#board button');
    await page.waitForFunction(() => /already/.test(document.querySelector('#board span').textContent),
                               { timeout: 30000 });
    assert.deepEqual(errors, []);
    console.log('board page: names as text, times as mm:ss:ff, Watch and the submit button work');
  } finally {
    if (browser) await browser.close();
    if (server.exitCode === null && server.signalCode === null) {
      const ended = new Promise((resolve) => server.once('exit', resolve));
      server.kill('SIGTERM');
      await ended;
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
