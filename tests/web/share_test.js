// Runs shared as links, in the machine's headless Chromium: a page opened with #run= offers
// the run, plays it (R) and races its ghost (G); a damaged link gets its one line; the
// button under the game copies the link of the player's best run.
//   node share_test.js SITE_DIR ASSET_DIR CORPUS_DIR [ARTIFACT_DIR]
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  MARKER, titleLoaded, replayShown, Site, launch, watch, Game, save, keepArtifactsIn, runScenarios, finish,
  closeAll, runTest, crc32,
} = require('./page.js');

const [site, assets, corpus, artifacts] = process.argv.slice(2);
// The gap's text: green ahead, red behind, on black.
function ghostGapShown(frame) {
  let lit = 0;
  for (let y = MARKER[1]; y < MARKER[3]; y++) {
    for (let x = MARKER[0]; x < MARKER[2]; x++) {
      const [r, g, b] = frame.px(x, y);
      if ((g > 180 && r < 160 && b < 190) || (r > 180 && g < 160 && b < 160)) lit++;
    }
  }
  return lit > 20;
}

// The run's link text, as zorvan-replay link writes it: base64url without padding.
const linkOf = bytes => Buffer.from(bytes).toString('base64url');

async function main() {
  if (artifacts) keepArtifactsIn(artifacts);
  const taps = fs.readFileSync(path.join(corpus, 'taps.zrp'));
  const straight = fs.readFileSync(path.join(corpus, 'straight.zrp'));
  const host = await new Site(site).start();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-share-'));
  const browser = await launch(path.join(work, 'profile'));
  const faults = [];
  let failed = 0;
  try {
    const page = watch(await browser.newPage(), faults);
    const game = new Game(page, host.url);
    const bar = () => page.$eval('#share', e => e.textContent);
    const click = label => page.evaluate(l => {
      const b = [...document.querySelectorAll('#share button')].find(x => x.textContent === l);
      if (!b) throw new Error(`no button "${l}"`);
      b.click();
    }, label);
    const scenarios = [];
    const scenario = (name, body) => scenarios.push([name, body]);

    scenario('a shared run is offered and plays when watched', async () => {
      await page.goto(`${host.url}#run=${linkOf(taps)}`);
      await game.lookFor('the title', titleLoaded);
      assert.match(await bar(), /^A shared run, 04:04:59:/);
      await click('Watch it');
      save('shared run watched', await game.lookFor('the run with its marker', replayShown));
    });

    scenario('its ghost is raced', async () => {
      await page.reload();
      await game.lookFor('the title again', titleLoaded);
      await click('Race its ghost');
      save('ghost race', await game.lookFor('the race with the ghost\'s gap', ghostGapShown));
    });

    scenario('the button copies the link of the best run, the one the store picks on a tie', async () => {
      // Two rides of one race, so of one time: the earlier ridden is the best. The later one
      // is written first, so a folder's own order would pick it.
      const riddenAt = (bytes, seconds) => {
        const copy = Buffer.from(bytes);
        copy.writeBigInt64LE(BigInt(seconds), 16 + 28);
        copy.writeUInt32LE(crc32(copy.subarray(0, copy.length - 4)), copy.length - 4);
        return copy;
      };
      const earlier = riddenAt(straight, 1797000000);
      const later = riddenAt(straight, 1797000600);
      await page.evaluate(files => {
        try { FS.mkdir('/zorvan/replays'); } catch (e) {}
        for (const [name, bytes] of files) FS.writeFile('/zorvan/replays/' + name, new Uint8Array(bytes));
      }, [['20261217-001000-18982.zrp', [...later]], ['20261217-000000-18982.zrp', [...earlier]]]);
      await click('Copy the link of my best run');
      const link = await page.evaluate(() => Module.zorvanLastLink);
      assert.equal(link, `${host.url}#run=${linkOf(earlier)}`);
      assert.match(await bar(), /^The link of your best run \(05:16:22\) is copied/);
      console.log(`# the link of an 18,982-frame run: ${link.length} characters`);
    });

    scenario('a damaged link gets one line on the page and on the console', async () => {
      const damaged = watch(await browser.newPage(), []);
      const errors = [];
      damaged.on('console', m => { if (m.type() === 'error' && m.text().startsWith('Zorvan')) errors.push(m.text()); });
      await damaged.goto(`${host.url}#run=${linkOf(taps).slice(0, 300)}`);
      const other = new Game(damaged, host.url);
      await other.lookFor('the title', titleLoaded);
      // The game's own reader's line, as zorvan-replay gives it.
      const why = `cut short: 225 of ${taps.length} bytes`;
      assert.equal(await damaged.$eval('#share > span', e => e.textContent), `This link's run cannot be played: ${why}.`);
      assert.deepEqual(errors, [`Zorvan: the shared run is refused: ${why}.`]);
      await damaged.close();
    });

    failed += await runScenarios(scenarios);
  } finally {
    await closeAll(browser, host, work);
  }
  finish(failed, faults);
}

runTest(main);
