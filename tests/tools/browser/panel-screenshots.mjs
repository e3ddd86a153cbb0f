// Screenshots of the serve page for the documentation: the whole page with an
// object's panel open, the ramp-off switches with their widths and pictures,
// the scene column (camera, image, lights) beside the preview, and the campfire's
// flames with their colour-scheme popup open.
// Usage: node panel-screenshots.mjs GASRENDER CHROMIUM SCENE CAMPFIRE OUTDIR
import { spawn } from 'node:child_process';
import process from 'node:process';
import puppeteer from 'puppeteer-core';

const [gasrender, chromium, scenePath, campfirePath, outDir] = process.argv.slice(2);

function startServer(scenePath) {
  const server = spawn(gasrender, ['serve', scenePath, '--port', '0', '--threads', '2'],
                       { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve({ server, url: out.split('\n')[0].trim() });
    });
    server.on('exit', (code) => reject(new Error('gasrender serve ended with ' + code)));
  });
}

async function settled(page) {
  await page.waitForFunction(() => {
    const image = document.getElementById('preview');
    return image.dataset.level === 'full' && image.dataset.upToDate === 'true';
  }, { timeout: 120000 });
}

const { server, url } = await startServer(scenePath);
let campfire = null;
const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
                                         args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1360, height: 880, deviceScaleFactor: 1 });
  await page.goto(url);
  await (await page.waitForSelector('#objects li[data-name="smog"]')).click();
  await page.waitForFunction(() => document.getElementById('panel-title').textContent.includes('smog'));
  await page.waitForSelector('.ramp-width');
  await page.waitForFunction(() => document.querySelector('.ramp-width').textContent !== '');
  await settled(page);
  await page.screenshot({ path: outDir + '/panel-page.png' });
  // The density and colour switches, from the first heading to the last switch.
  const clip = await page.evaluate(() => {
    const headings = document.querySelectorAll('.checks-title');
    const grids = document.querySelectorAll('.checks.pictured');
    headings[0].scrollIntoView({ block: 'start' });
    const top = headings[0].getBoundingClientRect();
    const bottom = grids[grids.length - 1].getBoundingClientRect();
    const panel = document.getElementById('panel').getBoundingClientRect();
    return { x: panel.left, y: top.top - 4, width: panel.width, height: Math.min(bottom.bottom, panel.bottom) - top.top + 8 };
  });
  await page.screenshot({ path: outDir + '/panel-fades.png', clip });
  const column = await page.$('#preview-column');
  await column.screenshot({ path: outDir + '/panel-scene.png' });

  campfire = await startServer(campfirePath);
  await page.goto(campfire.url);
  await page.waitForFunction(() => document.getElementById('panel-title').textContent.includes('flames'));
  await settled(page);
  const scheme = await page.waitForSelector('#p-FirP');
  await scheme.evaluate((node) => node.scrollIntoView({ block: 'end' }));
  await scheme.click();
  await page.waitForSelector('#l-FirP:not([hidden]) li', { visible: true });
  await settled(page);
  await page.screenshot({ path: outDir + '/panel-popup.png' });
} finally {
  await browser.close();
  server.kill('SIGTERM');
  if (campfire) campfire.server.kill('SIGTERM');
}
