// Options in the page, in the machine's headless Chromium: ESC on the title opens them, steer
// left is given A, and after a reload the page's settings (its local storage) still say so.
//   node options_test.js SITE_DIR ASSET_DIR [ARTIFACT_DIR]
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  titleLoaded, Site, launch, watch, Game, save, keepArtifactsIn, runScenarios, finish, closeAll, runTest,
} = require('./page.js');

const [site, , artifacts] = process.argv.slice(2);
const YELLOW = [255, 255, 0];
const OPTIONS_HEADING = [280, 40, 360, 60];  // "OPTIONS", yellow, centred at the top
const VALUE_CELL = [330, 96, 470, 116];      // steer left's key, at (330, 98)
const PROMPT_EDGE = [90, 180, 550, 181];     // the prompt's orange top edge

const optionsShown = f => f.inked(YELLOW, OPTIONS_HEADING).length > 40;
function promptShown(f) {
  let orange = 0;
  for (let x = PROMPT_EDGE[0]; x < PROMPT_EDGE[2]; x++) {
    const [r, g, b] = f.px(x, PROMPT_EDGE[1]);
    if (r > 215 && g > 120 && g < 200 && b < 40) orange++;
  }
  return orange > 400;
}
// How far right the chosen line's key name reaches: "LEFT" is four characters, "A" one.
function valueWidth(f) {
  const ink = f.inked(YELLOW, VALUE_CELL);
  return ink.length ? Math.max(...ink.map(p => Number(p.split(',')[0]))) : 0;
}

async function main() {
  if (artifacts) keepArtifactsIn(artifacts);
  const host = await new Site(site).start();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvan-options-'));
  const browser = await launch(path.join(work, 'profile'));
  const faults = [];
  let failed = 0;
  try {
    const page = watch(await browser.newPage(), faults);
    const game = new Game(page, host.url);
    const stored = () => page.evaluate(() => window.localStorage.getItem('zorvan/settings.ini'));
    const scenarios = [];
    const scenario = (name, body) => scenarios.push([name, body]);

    scenario('ESC on the title opens the options, where steer left is given A', async () => {
      await page.goto(host.url);
      await game.lookFor('the title', titleLoaded);
      await game.press('Escape', 100);
      const options = await game.lookFor('the options', optionsShown);
      save('options', options);
      assert.ok(valueWidth(options) > 24, `steer left's key is ${valueWidth(options)} px wide`);
      await game.press('Space', 100);
      save('the prompt', await game.lookFor('the prompt for a new key', promptShown));
      await game.press('KeyA', 100);
      const after = await game.lookFor('the prompt gone', f => !promptShown(f));
      assert.ok(valueWidth(after) < 10, `steer left's key is ${valueWidth(after)} px wide`);
      await game.press('Escape', 100);
      await game.lookFor('the title again', f => titleLoaded(f) && !optionsShown(f));
      assert.match(await stored(), /^key\.left = A$/m);
      // The touch buttons press the bound key in a race, the default one where none is bound.
      assert.deepEqual(await page.evaluate(() => [window.zorvanBoundKey('left'), window.zorvanBoundKey('right')]),
                       [{ code: 'KeyA', key: 'a', keyCode: 65 }, null]);
    });

    scenario('after a reload the options still give steer left A', async () => {
      await page.reload();
      await game.lookFor('the title after the reload', titleLoaded);
      await game.press('Escape', 100);
      const options = await game.lookFor('the options', optionsShown);
      save('options after the reload', options);
      assert.ok(valueWidth(options) < 10, `steer left's key is ${valueWidth(options)} px wide`);
    });

    failed += await runScenarios(scenarios);
  } finally {
    await closeAll(browser, host, work);
  }
  finish(failed, faults);
}

runTest(main);
