// Drives real LuCI in headless Chromium as a router's admin and a
// read-only user would: opens the web interface, logs in, opens the OPC UA
// client's page under Services; as the admin gives the server the router's
// certificate, adds a server, finds its endpoints, uses its SignAndEncrypt
// endpoint, tests it (the server's certificate is not trusted yet), trusts
// that certificate from the test's answer, tests it again, saves and
// applies; browses the server, adds a node and tests it; edits the server
// with its password left blank and applies; builds a value group with a
// value of that node, tests both and applies; opens the stored
// configuration's check; looks at the page 375 px wide; logs out; as the read-only user
// tests the stored server and tries to save. It judges nothing: for each
// step it prints what the page shows, as one JSON document on standard
// output, and keeps a screenshot of the page. The suite test_luci judges.
// LuCI's widgets are found by LuCI's own ids (widget.cbid.CONFIG.SECTION.
// OPTION), buttons by their text.
//
//   node luci_test.js PLAN.json
//
// PLAN: {base: "http://HOST:PORT", chromium, screenshots,
//        admin, reader: {user, password}, page: path below /cgi-bin/luci/,
//        server: {section, url, user, password, mode, timeout}, server_trust_dir,
//        tree: {folder, variable}, group: {section, prefix, midfix, postfix},
//        value: {section, prefix}}
// LuCI's own ids name the sections (cbi-CONFIG-TYPE) and their rows
// (cbi-CONFIG-SECTION).
'use strict';

const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const STEP_LIMIT_MS = 30000;

const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const steps = [];
// Set once Save & Apply has stored the server's password.
let passwordStored = false;
const consoleLines = [];

// fullPage: false while LuCI's overlay is up, whose fixed parts a shot of
// the whole page would draw mid-page.
async function record(page, name, shown, fullPage = true) {
  const file = path.join(plan.screenshots, String(steps.length + 1).padStart(2, '0') + '-' + name + '.png');
  await page.screenshot({ path: file, fullPage });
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
// once the view is there. The theme draws the menu (the logout link with
// it) from a request of its own, after the page's load: a page of a login
// is settled once its menu is there too.
async function viewSettled(page) {
  await page.waitForFunction(() => {
    const view = document.getElementById('view');
    const drawn = !view || !view.querySelector(':scope > .spinning');
    const menu = !!document.getElementById('luci_password') || !!document.querySelector('#topmenu > li');
    return drawn && menu;
  }, { timeout: STEP_LIMIT_MS });
  // LuCI polls the router on some pages: a quiet moment, not silence.
  await page.waitForNetworkIdle({ idleTime: 200, timeout: 5000 }).catch(() => {});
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

// ---- LuCI's widgets ------------------------------------------------------------

function widget(section, option) {
  return `[id="widget.cbid.opcua_client.${section}.${option}"]`;
}

// The visible button (in scope, a selector) whose text is text.
async function button(page, text, scope = 'body') {
  const handle = await page.waitForFunction((t, sc) => {
    const visible = (e) => e.offsetParent !== null;
    return [...document.querySelectorAll(sc + ' button, ' + sc + ' .cbi-button')]
      .find((b) => b.textContent.trim() === t && visible(b)) || null;
  }, { timeout: STEP_LIMIT_MS }, text, scope);
  return handle.asElement();
}

async function click(page, text, scope) {
  await (await button(page, text, scope)).click();
}

async function setValue(page, selector, value) {
  const field = await page.waitForSelector(selector, { timeout: STEP_LIMIT_MS });
  if (await field.evaluate((e) => e.tagName) === 'SELECT') {
    await field.select(String(value));
    return;
  }
  await field.evaluate((e) => { e.value = ''; });
  await field.type(String(value));
}

// The answer that a call put into the box (.opcua-answer) within scope.
// A grid row's answer stands on the row beneath it (rowAnswer).
async function answerIn(page, scope) {
  const box = await page.waitForFunction((sc) => {
    const b = document.querySelector(sc + ' .opcua-answer .alert-message');
    return b && !b.querySelector('.spinning') ? b : null;
  }, { timeout: STEP_LIMIT_MS }, scope);
  return box.evaluate((b) => ({
    style: b.className.replace('alert-message', '').trim(),
    verdict: b.querySelector('strong')?.textContent ?? null,
    text: b.textContent,
  }));
}

function rowAnswer(section) {
  return `[id="cbi-opcua_client-${section}"] + .opcua-answer-row`;
}

async function endpointRows(page) {
  await page.waitForSelector('.modal .opcua-endpoints table', { timeout: STEP_LIMIT_MS });
  return page.$$eval('.modal .opcua-endpoints table tr:not(.table-titles)', (rows) => rows.map((r) =>
    [...r.querySelectorAll('td')].slice(0, 3).map((td) => td.textContent.trim())));
}

async function clickInEndpointRow(page, mode, text) {
  const rows = await page.$$('.modal .opcua-endpoints table tr:not(.table-titles)');
  for (const row of rows) {
    if (await row.evaluate((r, m) => r.querySelector('td').textContent.trim() === m, mode)) {
      const b = await row.evaluateHandle((r, t) => [...r.querySelectorAll('button')]
        .find((x) => x.textContent.trim() === t), text);
      await b.asElement().click();
      return;
    }
  }
  throw new Error('no endpoint row of mode ' + mode);
}

// ---- the steps ----------------------------------------------------------------------

// The router's certificate to the server, which trusts the clients of its
// folder alone: the modal's download link carries the DER.
async function routerCertificateStep(page) {
  await click(page, "The router's certificate");
  const link = await page.waitForSelector('.modal a[download]', { timeout: STEP_LIMIT_MS });
  const der = await link.evaluate(async (a) => {
    const bytes = new Uint8Array(await (await fetch(a.href)).arrayBuffer());
    return btoa(String.fromCharCode(...bytes));
  });
  fs.writeFileSync(path.join(plan.server_trust_dir, 'router.der'), Buffer.from(der, 'base64'));
  await record(page, 'router_certificate', { text: await page.$eval('.modal', (m) => m.textContent) });
  await click(page, 'Close', '.modal');
}

async function addServerSteps(page) {
  const sv = plan.server;
  await setValue(page, '.cbi-section-create-name', sv.section);
  await click(page, 'Add server');
  await setValue(page, widget(sv.section, 'url'), sv.url);
  await setValue(page, widget(sv.section, 'identity'), '1');
  await setValue(page, widget(sv.section, 'username'), sv.user);
  await setValue(page, widget(sv.section, 'password'), sv.password);
  await click(page, 'Find endpoints', '.modal');
  await record(page, 'endpoints', { rows: await endpointRows(page) });
  await clickInEndpointRow(page, sv.mode, 'Use');
  await record(page, 'used', { security_mode: await page.$eval(widget(sv.section, 'security_mode'), (e) => e.value) });
  // Its certificate not trusted yet: the test's answer offers to trust it.
  await click(page, 'Test', '.modal');
  const untrusted = await answerIn(page, '.modal');
  untrusted.tcl_reason = await page.$eval('.modal', (m) => [...m.querySelectorAll('.opcua-reason')]
    .map((r) => r.closest('.cbi-value')?.querySelector('.cbi-value-title')?.textContent ?? '').join());
  await record(page, 'untrusted', untrusted);
  await click(page, "Trust the server's certificate", '.modal .opcua-answer');
  const trusted = await page.waitForFunction(() => [...document.querySelectorAll('.modal .opcua-answer .alert-message')]
    .map((e) => e.textContent).find((t) => /^Trusted|Not trusted|could not be had/.test(t)) || null,
  { timeout: STEP_LIMIT_MS });
  await record(page, 'trusted', { text: await trusted.jsonValue() });
  await click(page, 'Test', '.modal');
  await record(page, 'tested', await answerIn(page, '.modal'));
  await click(page, 'Save', '.modal');
  await page.waitForFunction(() => !document.body.classList.contains('modal-overlay-active'),
                             { timeout: STEP_LIMIT_MS }).catch(async (e) => {
    await record(page, 'modal_not_saved', { text: await page.$eval('.modal', (m) => m.textContent) });
    throw e;
  });
}

// Save & Apply: LuCI applies with rollback and confirms; the page says so.
// It is a combo button (its menu's texts inside): found by LuCI's class.
async function applyStep(page, name) {
  await page.click('.cbi-page-actions .cbi-button-apply');
  const outcome = await page.waitForFunction(() => {
    const texts = [...document.querySelectorAll('.alert-message, .modal')].map((e) => e.textContent);
    return texts.find((t) => /applied|denied|Access|failed|error/i.test(t) && !/Applying|Waiting/i.test(t)) || null;
  }, { timeout: 60000 });
  const text = await outcome.jsonValue();
  // Once applied, LuCI reloads the page (after its apply_display seconds):
  // a step that went on meanwhile would meet the reload, and a log out its
  // view's calls in flight.
  const reloaded = /applied/i.test(text)
    ? page.waitForNavigation({ waitUntil: 'load', timeout: STEP_LIMIT_MS }) : null;
  await record(page, name, { text }, false);
  if (reloaded) {
    await reloaded;
    await viewSettled(page);
  }
  // From here on the password is stored: no reply may carry it.
  passwordStored = true;
}

function sectionOf(type) {
  return `[id="cbi-opcua_client-${type}"]`;
}

async function closeModal(page) {
  await click(page, 'Close', '.modal');
  await page.waitForFunction(() => !document.body.classList.contains('modal-overlay-active'),
                             { timeout: STEP_LIMIT_MS });
}

async function saveModal(page) {
  await click(page, 'Save', '.modal');
  await page.waitForFunction(() => !document.body.classList.contains('modal-overlay-active'),
                             { timeout: STEP_LIMIT_MS });
}

// The node tree of the stored server: its folder opened, its variable
// added; the new node's section is named in the note.
async function nodeSteps(page) {
  const server = plan.server.section;
  await open(page, plan.page);
  await click(page, 'Browse server', sectionOf('server_node_' + server));
  const folder = await page.waitForFunction((name) => [...document.querySelectorAll('.modal [role="treeitem"] button')]
    .find((b) => b.textContent.trim() === name) || null, { timeout: STEP_LIMIT_MS }, plan.tree.folder);
  await folder.asElement().click();
  const variable = await page.waitForFunction((name) => [...document.querySelectorAll('.modal [role="treeitem"]')]
    .find((li) => li.querySelector(':scope > div > strong')?.textContent.trim() === name) || null,
  { timeout: STEP_LIMIT_MS }, plan.tree.variable);
  const add = await variable.evaluateHandle((li) => [...li.querySelectorAll(':scope > div > button')]
    .find((b) => b.textContent.trim() === 'Add'));
  await add.asElement().click();
  const note = await page.waitForFunction(() => [...document.querySelectorAll('.modal .alert-message')]
    .map((e) => e.textContent).find((t) => /Added|Not added/.test(t)) || null, { timeout: STEP_LIMIT_MS });
  const text = await note.jsonValue();
  const node = (text.match(/as node (\S+?)\.?$/) || [])[1] || null;
  await record(page, 'node_added', { text, node });
  await closeModal(page);
  await click(page, 'Test node', `[id="cbi-opcua_client-${node}"]`);
  await record(page, 'node_tested', await answerIn(page, rowAnswer(node)));
  await applyStep(page, 'node_applied');
  return node;
}

// The stored server edited with its password field left blank.
async function passwordKeptSteps(page) {
  const sv = plan.server;
  await open(page, plan.page);
  await click(page, 'Edit', `[id="cbi-opcua_client-${sv.section}"]`);
  const password = await page.waitForSelector(widget(sv.section, 'password'), { timeout: STEP_LIMIT_MS });
  const shownPassword = await password.evaluate((e) => e.value);
  await setValue(page, widget(sv.section, 'timeout'), sv.timeout);
  await saveModal(page);
  await applyStep(page, 'edited_applied');
  steps[steps.length - 1].shown.password_field = shownPassword;
  steps[steps.length - 1].shown.password_seen = await passwordSeen(page);
}

async function groupSteps(page, node) {
  const g = plan.group, v = plan.value;
  await open(page, plan.values_page);
  await setValue(page, sectionOf('value_group') + ' .cbi-section-create-name', g.section);
  await click(page, 'Add group', sectionOf('value_group'));
  await setValue(page, widget(g.section, 'prefix'), g.prefix);
  await setValue(page, widget(g.section, 'midfix'), g.midfix);
  await setValue(page, widget(g.section, 'postfix'), g.postfix);
  await saveModal(page);
  const values = sectionOf('value_' + g.section);
  await page.waitForSelector(values + ' .cbi-section-create-name', { timeout: STEP_LIMIT_MS });
  await setValue(page, values + ' .cbi-section-create-name', v.section);
  await click(page, 'Add value', values);
  await setValue(page, widget(v.section, 'server_node'), node);
  await setValue(page, widget(v.section, 'prefix'), v.prefix);
  await click(page, 'Test value', '.modal');
  await record(page, 'value_tested', await answerIn(page, '.modal'));
  await saveModal(page);
  const row = `[id="cbi-opcua_client-${g.section}"]`;
  await click(page, 'Test group', row);
  await record(page, 'group_tested', await answerIn(page, rowAnswer(g.section)));
  await applyStep(page, 'group_applied');
}

async function checkStep(page) {
  await open(page, plan.check_page);
  await page.waitForSelector('#opcua-check-sections', { timeout: STEP_LIMIT_MS });
  await record(page, 'checked', {
    rows: await page.$$eval('#opcua-check-sections tr[data-section]', (rows) => rows.map((r) => {
      const cells = [...r.querySelectorAll('td')].map((td) => td.textContent.trim());
      return { section: cells[0], type: cells[1], loaded: cells[4], reason: cells[5] };
    })),
  });
}

// Each view as a phone shows it: loaded at that width, as LuCI's mobile
// style sheet asks for the device's width.
async function narrowSteps(page) {
  await page.setViewport({ width: 375, height: 800, isMobile: true });
  for (const [name, where] of [['narrow', plan.page], ['narrow_values', plan.values_page], ['narrow_check', plan.check_page]]) {
    await open(page, where);
    await record(page, name, await frameShown(page));
  }
  // Leaving the phone's emulation reloads the page: what follows needs its
  // view and menu drawn again.
  await page.setViewport({ width: 1100, height: 900 });
  await viewSettled(page);
}

// Whether the stored server's password is anywhere the browser holds it:
// the DOM, the fields, the storage, or LuCI's copy of the package.
function passwordSeen(page) {
  return page.evaluate(async (secret) => [
    document.documentElement.outerHTML,
    ...[...document.querySelectorAll('input, textarea')].map((f) => f.value),
    JSON.stringify(Object.assign({}, localStorage)),
    JSON.stringify(Object.assign({}, sessionStorage)),
    JSON.stringify((await L.require('uci')).state.values),
  ].some((text) => text.includes(secret)), plan.server.password);
}

async function readerSteps(page) {
  await open(page, '');
  await logIn(page, plan.reader);
  await open(page, plan.page);
  await record(page, 'reader_page', { ...await frameShown(page), password_seen: await passwordSeen(page) });
  await click(page, 'Test', '.cbi-section-table');
  await record(page, 'reader_tested', await answerIn(page, '.cbi-section-table'));
  const save = await page.$$eval('button', (bs) => bs.filter((b) => /Save/.test(b.textContent))
    .map((b) => ({ text: b.textContent.trim(), disabled: b.disabled })));
  await record(page, 'reader_save', { buttons: save });
}

async function smokeSteps(page) {
  await open(page, '');
  await record(page, 'opened', await frameShown(page));
  await logIn(page, plan.admin);
  await record(page, 'logged_in', await frameShown(page));
  await open(page, plan.page);
  await record(page, 'application', await frameShown(page));
}

async function adminSteps(page) {
  await routerCertificateStep(page);
  await addServerSteps(page);
  await applyStep(page, 'applied');
  const node = await nodeSteps(page);
  await passwordKeptSteps(page);
  await groupSteps(page, node);
  await checkStep(page);
  await narrowSteps(page);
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
    // A stored password stays on the router: the views read the package
    // through check_config, and no reply to any login may carry it.
    page.on('response', (r) => {
      if (!passwordStored || !r.url().includes('/ubus'))
        return;
      r.text().then((body) => {
        if (body.includes(plan.server.password))
          consoleLines.push('stored password in a reply: ' + (r.request().postData() || '').slice(0, 300));
      }, () => {});
    });
    // What a failed request asked for, beside the console's bare status.
    page.on('response', (r) => {
      if (r.status() >= 400)
        consoleLines.push(`HTTP ${r.status()} for ${r.url()} ${r.request().postData() || ''}`);
    });
    await page.setViewport({ width: 1100, height: 900 });
    await smokeSteps(page);
    await adminSteps(page);
    await readerSteps(page);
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
