// The studio's page at scale: `modehost serve` on a 100,000-light zone at
// 60 fps, the page in headless chromium (software WebGL), and after a
// settling second the frames it draws per second and the server's stats.
//
//   MODEHOST=build/release/modehost WEB_DIR=web \
//     node bench/studio_browser_bench.mjs PLUGIN [LAYOUT [POINT-SIZE]]
import { chromiumMissing, launchBrowser, startServe, stopServe } from '../tests/serve/studio_browser.mjs';

const [plugin, layout = 'grid:400x250@10', pointSize = '8'] = process.argv.slice(2);
if (chromiumMissing()) {
  console.log(chromiumMissing());
  process.exit(0);
}
const server = await startServe([plugin, '--layout', layout, '--fps', '60']);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });
  await page.goto(server.url);
  await page.waitForFunction(() => window.studio.ready && window.studio.lastFrame, null, { timeout: 60000 });
  await page.fill('#point-size', pointSize);
  await page.dispatchEvent('#point-size', 'input');
  await page.waitForTimeout(1500);
  const samples = [];
  for (let i = 0; i < 5; i++) {
    await page.waitForTimeout(1000);
    samples.push(await page.evaluate(() => ({ drawn: window.studio.drawnRate, ...window.studio.stats })));
  }
  const drawn = samples.map((s) => s.drawn).sort((a, b) => a - b);
  console.log(JSON.stringify({ layout, pointSize, lights: (await page.evaluate(() => window.studio.layout.lights)),
                               drawn_per_second_median: drawn[2], samples }, null, 1));
} finally {
  await browser.close();
  await stopServe(server);
}
