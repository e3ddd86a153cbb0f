// A user's session with `gasrender serve` in headless Chromium: choose an object,
// select objects by clicking them in the preview, press the density-preset popup
// and choose the third preset, see the checkboxes the editor parts set and a new
// preview, undo and redo it, colour a gradient key, type a density and undo it;
// add an object from a look and colour a key of its gradient, orbit the camera by
// dragging the preview with the mouse, type a bad field of view (refused in the
// loader's words), move the light and undo that; save (only the edited keys
// change, in the parsed trees); the saved scene then renders to the final
// preview, byte for byte (both are PNG files encoded by the same code, so the
// bytes are compared, not decoded pixels). The page, with a panel, with a popup
// open and with the scene's fields, has no accessibility violation (axe-core).
// Leaves serve-page.png (a screenshot) here.
// Exit 0 passed, 1 failed, 77 skipped (Chromium could not start).
// Usage: node serve-page.mjs GASRENDER CHROMIUM
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import process from 'node:process';
import puppeteer from 'puppeteer-core';

const [gasrender, chromium] = process.argv.slice(2);
const kTimeout = 120000;
// The boxes of density ramp-off bits 10-15, which the "Box" density preset sets.
const kPresetThreeBoxes = ['DXNe', 'DXPo', 'DYNe', 'DYPo', 'DZNe', 'DZPo'];

function fail(message) {
  console.error('FAIL: ' + message);
  process.exitCode = 1;
  throw new Error(message);
}

function check(condition, message) {
  if (!condition) fail(message);
}

// Starts the server on a free loopback port; resolves with its address.
function startServer() {
  rmSync('saved.json', { force: true });
  const server = spawn(gasrender, ['serve', 'scene.json', '--port', '0', '--save', 'saved.json',
                                   '--threads', '2'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n')[0];
      if (out.includes('\n')) resolve({ server, url: line.trim() });
    });
    server.on('exit', (code) => reject(new Error('gasrender serve ended with ' + code)));
  });
}

async function previewBytes(page) {
  // The preview the page shows: the server's latest, checked to be the same
  // generation and level as the image on screen.
  const shown = await page.evaluate(async () => {
    const image = document.getElementById('preview');
    const response = await fetch('/api/preview');
    const bytes = new Uint8Array(await response.arrayBuffer());
    let text = '';
    for (const byte of bytes) text += String.fromCharCode(byte);
    return { base64: btoa(text), generation: response.headers.get('X-Preview-Generation'),
             level: response.headers.get('X-Preview-Level'),
             shownGeneration: image.dataset.generation, shownLevel: image.dataset.level };
  });
  check(shown.generation === shown.shownGeneration && shown.level === shown.shownLevel,
        'the page shows preview ' + shown.shownGeneration + '/' + shown.shownLevel + ', the server has ' +
        shown.generation + '/' + shown.level);
  return Buffer.from(shown.base64, 'base64');
}

async function waitForFullPreview(page, afterGeneration) {
  // The page's flag comes from its last poll of the server, which may predate the
  // latest command: settle only when the server, asked now, agrees.
  const deadline = Date.now() + kTimeout;
  for (;;) {
    await page.waitForFunction((after) => {
      const image = document.getElementById('preview');
      return image.dataset.level === 'full' && image.dataset.upToDate === 'true' &&
             Number(image.dataset.generation) > after;
    }, { timeout: kTimeout }, afterGeneration);
    const state = await page.evaluate(async () => {
      const progress = await (await fetch('/api/progress')).json();
      const image = document.getElementById('preview');
      return { server: progress.generation, serverShown: progress.shown.generation,
               serverLevel: progress.shown.level, shown: Number(image.dataset.generation),
               level: image.dataset.level };
    });
    if (state.shown === state.server && state.serverShown === state.server &&
        state.level === 'full' && state.serverLevel === 'full')
      return state.shown;
    if (Date.now() > deadline) throw new Error('the preview did not settle: ' + JSON.stringify(state));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The paths ("objects.1.params.fSize") where two JSON trees differ.
function differences(a, b, path = '') {
  const at = (key) => (path ? path + '.' : '') + key;
  if (a !== null && b !== null && typeof a === 'object' && typeof b === 'object' &&
      Array.isArray(a) === Array.isArray(b)) {
    if (Array.isArray(a) && a.length !== b.length) return [path];
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    return [...keys].flatMap((key) => differences(a[key], b[key], at(key)));
  }
  return a === b ? [] : [path];
}

// The accessibility check of the page as it stands: fails on critical violations.
async function checkAccessibility(page, when) {
  const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
  // Evaluated through the driver: the page's content policy allows no inline script.
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) await page.evaluate(readFileSync(axePath, 'utf8'));
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return { passed: result.passes.length,
             violations: result.violations.map((v) => ({ id: v.id, impact: v.impact,
                                                         nodes: v.nodes.map((n) => n.target.join(' ')) })) };
  }).then((result) => {
    console.log('axe ' + when + ': ' + result.passed + ' rules passed, ' + result.violations.length + ' violated');
    check(result.passed > 0, 'axe-core checked nothing ' + when);
    return result.violations;
  });
  for (const v of violations) console.log('axe ' + when + ': ' + v.impact + ' ' + v.id + ' ' + v.nodes.slice(0, 3).join(', '));
  check(violations.length === 0, 'accessibility violations ' + when + ': ' +
        violations.map((v) => v.impact + ' ' + v.id + ' at ' + v.nodes.slice(0, 3).join(', ')).join('; '));
}

async function main() {
  const { server, url } = await startServer();
  let browser = null;
  try {
    try {
      browser = await puppeteer.launch({
        executablePath: chromium, headless: true, timeout: 60000,
        args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage']
      });
    } catch (error) {
      console.error('SKIP: Chromium could not start: ' + error.message.split('\n')[0]);
      process.exitCode = 77;
      return;
    }
    const page = await browser.newPage();
    page.setDefaultTimeout(kTimeout);
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(url);

    await (await page.waitForSelector('#objects li[data-name="smog"]')).click();
    await page.waitForFunction(() => document.getElementById('panel-title').textContent.includes('smog'));
    const initialGeneration = await waitForFullPreview(page, 0);
    const before = await previewBytes(page);
    await checkAccessibility(page, 'with the smog panel');

    // A click in the preview selects the object whose box the camera ray through
    // that pixel enters first: puff lies left of the centre, smog right of it.
    const clickPreview = async (u, v) => {
      const box = await (await page.$('#preview-box')).boundingBox();
      await page.mouse.click(box.x + u * box.width, box.y + v * box.height);
    };
    const panelOf = (name) => page.waitForFunction((wanted) =>
      document.getElementById('panel-title').textContent.includes(wanted) &&
      document.querySelector('#objects li[aria-selected="true"]').dataset.name === wanted, {}, name);
    await clickPreview(0.32, 0.5);
    await panelOf('puff');
    await clickPreview(0.65, 0.5);
    await panelOf('smog');
    const checkedBefore = await page.$$eval('input[type=checkbox]:checked', (boxes) => boxes.map((b) => b.dataset.id));
    // The scene's smog fades along +z and -z (bits 0 and 1).
    check(JSON.stringify(checkedBefore.sort()) === '["DPHD","DPHU"]',
          'boxes checked before the preset: ' + checkedBefore);

    // The popup fills itself when pressed; the third preset is item 3 after "No preset".
    await (await page.waitForSelector('#p-DePr')).click();
    await page.waitForSelector('#l-DePr:not([hidden]) li[data-index="3"]', { visible: true });
    const itemText = await page.$eval('#l-DePr li[data-index="3"]', (item) => item.textContent);
    await checkAccessibility(page, 'with the preset popup open');
    check(itemText === 'Box', 'third preset item reads ' + itemText);
    await page.click('#l-DePr li[data-index="3"]');

    await page.waitForFunction((expected) => {
      const checked = Array.from(document.querySelectorAll('input[type=checkbox]:checked'))
        .map((box) => box.dataset.id).sort();
      return JSON.stringify(checked) === JSON.stringify(expected);
    }, { timeout: 20000 }, kPresetThreeBoxes).catch(async () => {
      const checked = await page.$$eval('input[type=checkbox]:checked', (boxes) => boxes.map((b) => b.dataset.id));
      fail('checked boxes after the preset: ' + checked.sort().join(','));
    });
    // What the page shows is what the parts set: the server's state agrees.
    const state = await page.evaluate(async () => (await fetch('/api/panel')).json());
    const stateChecked = state.parts.filter((part) => part.kind === 'checkbox' && part.value)
      .map((part) => part.id).sort();
    check(JSON.stringify(stateChecked) === JSON.stringify(kPresetThreeBoxes),
          'panel state checks ' + stateChecked.join(','));

    // Ctrl+Z takes the preset back, Ctrl+Shift+Z puts it on again.
    const boxesAre = (expected, what) => page.waitForFunction((wanted) => {
      const checked = Array.from(document.querySelectorAll('input[type=checkbox]:checked'))
        .map((box) => box.dataset.id).sort();
      return JSON.stringify(checked) === JSON.stringify(wanted);
    }, { timeout: 20000 }, expected).catch(async () => {
      const checked = await page.$$eval('input[type=checkbox]:checked', (boxes) => boxes.map((b) => b.dataset.id));
      fail('checked boxes ' + what + ': ' + checked.sort().join(','));
    });
    const historyIdle = () => page.waitForFunction(() => document.body.dataset.history === 'idle');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyZ');
    await page.keyboard.up('Control');
    await historyIdle();
    await boxesAre(['DPHD', 'DPHU'], 'after undo');
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyZ');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    await historyIdle();
    await boxesAre(kPresetThreeBoxes, 'after redo');

    // A gradient key's colour from its picker, then a density typed in and undone.
    const blockParams = () => page.evaluate(async () => (await (await fetch('/api/params')).json()).params);
    const waitForParams = async (test, what) => {
      const deadline = Date.now() + 20000;
      for (;;) {
        const params = await blockParams();
        if (test(params)) return params;
        if (Date.now() > deadline) fail(what + ': ' + JSON.stringify(params).slice(0, 400));
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    };
    const gradientBefore = (await blockParams()).fColorGradient;
    await page.$eval('#gc-fColorGradient-1', (input) => {
      input.value = '#ff8000';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const orange = (g) => g[1][1] === 1 && Math.abs(g[1][2] - 128 / 255) < 1e-6 && g[1][3] === 0 &&
                          g[1][0] === gradientBefore[1][0] && JSON.stringify(g[0]) === JSON.stringify(gradientBefore[0]);
    await waitForParams((p) => orange(p.fColorGradient), 'the gradient key did not turn orange');
    await page.waitForFunction(() => document.getElementById('gc-fColorGradient-1').value === '#ff8000');
    await page.$eval('#n-Dens', (input) => {
      input.focus();
      input.value = '3';
      input.dispatchEvent(new Event('change', { bubbles: true }));
      input.blur();
    });
    await waitForParams((p) => p.fDensity === 3, 'the density did not change');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyZ');
    await page.keyboard.up('Control');
    await historyIdle();
    await waitForParams((p) => p.fDensity === 2 && orange(p.fColorGradient), 'one undo did not take back the density alone');
    await page.waitForFunction(() => document.getElementById('n-Dens').value === '2');

    // The scene beyond the block: every scene edit is one undo step.
    const sceneNow = () => page.evaluate(async () => (await fetch('/api/scene')).json());
    const steps = () => page.evaluate(() => Number(document.body.dataset.steps));
    const stepsAre = (count, what) => page.waitForFunction((wanted) => Number(document.body.dataset.steps) === wanted,
                                                           { timeout: 20000 }, count)
      .catch(() => fail(what + ': the undo steps did not reach ' + count));
    const original = JSON.parse(readFileSync('scene.json', 'utf8'));

    // An object from a look: it is added at the point the camera looks at and selected.
    let count = await steps();
    await page.select('#look-choice', 'cumulus');
    await page.click('#add-object');
    await page.waitForSelector('#objects li[data-name="cumulus"]');
    await panelOf('cumulus');
    await stepsAre(++count, 'adding from a look');
    await page.waitForSelector('#gc-fColorGradient-0');
    await page.$eval('#gc-fColorGradient-0', (input) => {
      input.value = '#3366cc';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await waitForParams((p) => Math.abs(p.fColorGradient[0][3] - 0.8) < 1e-6, 'the look\'s gradient key did not turn blue');
    await stepsAre(++count, 'colouring the look\'s gradient');

    // Orbit: a real drag across the preview turns the camera about its target.
    const box = await (await page.$('#preview-box')).boundingBox();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5 + 60, box.y + box.height * 0.5 + 10, { steps: 8 });
    await page.mouse.up();
    await stepsAre(++count, 'the camera drag');
    const orbited = await sceneNow();
    check(JSON.stringify(orbited.camera.target) === JSON.stringify(original.camera.target) &&
          JSON.stringify(orbited.camera.position) !== JSON.stringify(original.camera.position),
          'the drag did not orbit the camera: ' + JSON.stringify(orbited.camera));
    const distance = (c) => Math.hypot(...c.position.map((v, i) => v - c.target[i]));
    check(Math.abs(distance(orbited.camera) - distance(original.camera)) < 1e-3,
          'the orbit changed the distance to the target');
    await page.waitForFunction((x) => Number(document.getElementById('cam-position-x').value) === x, {},
                               orbited.camera.position[0]);

    // Two quick turns of the wheel zoom out twice (each from where the last left
    // the camera) and are one step.
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await page.mouse.wheel({ deltaY: 100 });
    await page.mouse.wheel({ deltaY: 100 });
    await stepsAre(++count, 'the wheel turns');
    const deadline = Date.now() + 20000;
    let zoomed = await sceneNow();
    while (Math.abs(distance(zoomed.camera) / distance(orbited.camera) - 1.21) > 1e-3 && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      zoomed = await sceneNow();
    }
    check(Math.abs(distance(zoomed.camera) / distance(orbited.camera) - 1.21) < 1e-3,
          'two wheel turns moved the camera from ' + distance(orbited.camera) + ' to ' + distance(zoomed.camera));
    check((await steps()) === count, 'two wheel turns made more than one step');

    // A bad value is refused in the words of the loader and changes nothing.
    const typeInto = async (selector, text) => {
      await page.click(selector, { clickCount: 3 });
      await page.keyboard.type(text);
      await page.keyboard.press('Tab');
    };
    await typeInto('#cam-fov', '200');
    await page.waitForFunction(() => document.getElementById('error').textContent ===
                               'camera.fov: expected degrees between 0 and 180');
    check((await steps()) === count, 'a refused edit became an undo step');
    check((await sceneNow()).camera.fov === original.camera.fov, 'a refused field of view reached the scene');
    await page.waitForFunction((fov) => document.getElementById('cam-fov').value === String(fov), {},
                               original.camera.fov);

    // The light moves, then one undo takes it back (and only it).
    await typeInto('#light0-direction-x', '0.25');
    await stepsAre(++count, 'moving the light');
    check((await sceneNow()).lights[0].direction[0] === 0.25, 'the light did not move');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyZ');
    await page.keyboard.up('Control');
    await historyIdle();
    const undone = await sceneNow();
    check(JSON.stringify(undone.lights) === JSON.stringify(original.lights), 'undo did not put the light back: ' +
          JSON.stringify(undone.lights));
    check(JSON.stringify(undone.camera) === JSON.stringify(zoomed.camera), 'undo took back more than the light');
    await page.waitForFunction(() => document.getElementById('light0-direction-x').value === '-0.4');
    await checkAccessibility(page, 'with the scene\'s fields and the new object');

    const finalGeneration = await waitForFullPreview(page, initialGeneration);
    const after = await previewBytes(page);
    check(!after.equals(before), 'the preview did not change after the preset');

    await page.click('#save');
    await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Saved to'));
    await page.screenshot({ path: 'serve-page.png' });
    check(pageErrors.length === 0, 'errors in the page: ' + pageErrors.join('; '));

    // Save writes what the edits changed and keeps the rest of the scene as written:
    // the "Box" preset changes the density ramp-off flags and their widths, the
    // picker one key of the colour gradient; the density was taken back; the orbit
    // moved the camera's position; the light was taken back; the new object holds
    // its look, its place and the one gradient edited.
    const saved = JSON.parse(readFileSync('saved.json', 'utf8'));
    check(saved.objects.length === 3, 'the saved scene has ' + saved.objects.length + ' objects');
    const added = saved.objects.pop();
    const addedKeys = differences({ name: 'cumulus', look: 'cumulus', position: original.camera.target,
                                    params: { fColorGradient: null } }, added);
    check(addedKeys.length === 1 && addedKeys[0] === 'params.fColorGradient' &&
          Math.abs(added.params.fColorGradient[0][3] - 0.8) < 1e-6,
          'the added object is saved as ' + JSON.stringify(added));
    const changed = differences(original, saved);
    check(changed.includes('objects.1.params.fDensityRampFlags') &&
          changed.includes('objects.1.params.fColorGradient') && changed.some((path) => path.startsWith('camera.position')) &&
          changed.every((path) => /^objects\.1\.params\.(fDensityRamp(Flags|Factors)|fColorGradient)$|^camera\.position\.[0-2]$/.test(path)),
          'the saved scene differs from the original at ' + changed.join(', '));

    const render = spawnSync(gasrender, ['render', 'saved.json', '-o', 'saved-render.png', '-q'],
                             { stdio: 'inherit' });
    check(render.status === 0, 'gasrender render of the saved scene failed');
    check(readFileSync('saved-render.png').equals(after),
          'the saved scene renders differently from the final preview (generation ' + finalGeneration + ')');
    console.log('PASS: a session of panel and scene edits in the browser; the saved scene renders the final preview');
  } finally {
    if (browser) await browser.close();
    const exited = server.exitCode !== null || server.signalCode !== null
      ? Promise.resolve({ code: server.exitCode, signal: server.signalCode })
      : new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
    server.kill('SIGTERM');
    const { code, signal } = await exited;
    if (code !== 0 && process.exitCode !== 77) {
      console.error('FAIL: gasrender serve ended with ' + (signal || code) + ' after SIGTERM');
      process.exitCode = 1;
    }
  }
}

main().catch((error) => {
  if (!process.exitCode) {
    console.error('FAIL: ' + error.message);
    process.exitCode = 1;
  }
});
