// What the two browser drivers share: the plan they are given, the steps
// they record with a screenshot each, and a run of headless Chromium whose
// console is kept and whose outcome is one JSON document on standard output.
'use strict';

const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const steps = [];
const consoleLines = [];

// The next step's screenshot: numbered, so the files sort as the steps ran.
function screenshotFile(name) {
  return path.join(plan.screenshots, String(steps.length + 1).padStart(2, '0') + '-' + name + '.png');
}

async function drive(walk) {
  fs.mkdirSync(plan.screenshots, { recursive: true });
  // Chromium refuses its sandbox to root, which a container's test runs as.
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const browser = await puppeteer.launch({
    executablePath: plan.chromium,
    headless: true,
    args: [...(root ? ['--no-sandbox'] : []), '--disable-dev-shm-usage', '--no-first-run'],
  });
  try {
    const page = await browser.newPage();
    page.on('console', (m) => consoleLines.push(m.text()));
    page.on('pageerror', (e) => consoleLines.push('page error: ' + e.message));
    await page.setViewport({ width: 1100, height: 900 });
    await walk(page);
  } finally {
    await browser.close();
  }
}

// walk(page) goes through the steps; what it recorded is printed even when
// a step fails, with the failure, for the suite to judge.
function run(walk) {
  drive(walk).then(
    () => process.stdout.write(JSON.stringify({ steps, console: consoleLines }) + '\n'),
    (e) => {
      process.stdout.write(JSON.stringify({ steps, console: consoleLines, error: String(e && e.stack || e) }) + '\n');
      process.exitCode = 1;
    });
}

module.exports = { plan, steps, consoleLines, screenshotFile, run };
