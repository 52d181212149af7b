// Drives real LuCI in headless Chromium as a router's admin would: opens
// the web interface, logs in, opens the OPC UA client's page under
// Services and logs out. It judges nothing: for each step it prints what
// the page shows, as one JSON document on standard output, and keeps a
// screenshot of the page. The suite test_luci judges.
//
//   node luci_test.js PLAN.json
//
// PLAN: {base: "http://HOST:PORT", chromium, screenshots,
//        admin, reader: {user, password}, page: path below /cgi-bin/luci/}
'use strict';

const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const STEP_LIMIT_MS = 30000;

const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const steps = [];
const consoleLines = [];

async function record(page, name, shown) {
  const file = path.join(plan.screenshots, String(steps.length + 1).padStart(2, '0') + '-' + name + '.png');
  await page.screenshot({ path: file, fullPage: true });
  steps.push({ name, shown, screenshot: file });
}

// What every LuCI page shows: the header's board name, the menu, LuCI's
// alerts and the view's title.
function frameShown(page) {
  return page.evaluate(() => {
    const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent.trim());
    return {
      url: location.pathname,
      title: document.title,
      brand: document.querySelector('header .brand')?.textContent.trim() ?? null,
      login_form: !!document.getElementById('luci_password'),
      menu: texts('#topmenu > li > a'),
      alerts: texts('.alert-message').filter((t) => t !== ''),
      heading: document.querySelector('#view h2, #maincontent h2')?.textContent.trim() ?? null,
      logout: !!document.querySelector('a[href$="/admin/logout"]'),
    };
  });
}

// LuCI's views render after their scripts load: the spinner of #view goes
// once the view is there.
async function viewSettled(page) {
  await page.waitForFunction(() => {
    const view = document.getElementById('view');
    return !view || !view.querySelector(':scope > .spinning');
  }, { timeout: STEP_LIMIT_MS });
  await page.waitForNetworkIdle({ idleTime: 200, timeout: STEP_LIMIT_MS });
}

async function open(page, where) {
  await page.goto(plan.base + '/cgi-bin/luci/' + where, { waitUntil: 'load', timeout: STEP_LIMIT_MS });
  await viewSettled(page);
}

async function logIn(page, login) {
  await page.evaluate(() => { document.getElementById('luci_username').value = ''; });
  await page.type('#luci_username', login.user);
  await page.type('#luci_password', login.password);
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load', timeout: STEP_LIMIT_MS }),
    page.keyboard.press('Enter'),
  ]);
  await viewSettled(page);
}

async function logOut(page) {
  await Promise.all([
    page.waitForNavigation({ waitUntil: 'load', timeout: STEP_LIMIT_MS }),
    page.click('a[href$="/admin/logout"]'),
  ]);
}

async function smokeSteps(page) {
  await open(page, '');
  await record(page, 'opened', await frameShown(page));
  await logIn(page, plan.admin);
  await record(page, 'logged_in', await frameShown(page));
  await open(page, plan.page);
  await record(page, 'application', await frameShown(page));
  await page.setViewport({ width: 375, height: 800 });
  await record(page, 'application_narrow', await frameShown(page));
  await page.setViewport({ width: 1100, height: 900 });
  await logOut(page);
  await record(page, 'logged_out', await frameShown(page));
}

async function main() {
  fs.mkdirSync(plan.screenshots, { recursive: true });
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
    await smokeSteps(page);
  } finally {
    await browser.close();
  }
}

main().then(
  () => process.stdout.write(JSON.stringify({ steps, console: consoleLines }) + '\n'),
  (e) => {
    process.stdout.write(JSON.stringify({ steps, console: consoleLines, error: String(e && e.stack || e) }) + '\n');
    process.exitCode = 1;
  });
