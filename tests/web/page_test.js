// Drives the test page in headless Chromium as an admin and a read-only user
// would: logs in, loads a stored server, runs each test against it and
// against a server that is not there, reloads the server under values set to
// its nodes and to a node of the page's own, raises the timeout past what the
// web server waits, finds the server's endpoints and picks one, walks the
// node tree by mouse and keyboard to the 1001st child of a folder, makes two
// calls at once, has its session ended from elsewhere, logs in as the admin,
// tests a stored server with its stored password, saves to the router, goes
// from nothing to a SignAndEncrypt test, finds the endpoints and a value of
// the interoperability server, looks at the page 375 px wide, logs
// out and logs in again without the ACL group. It judges nothing: for each
// step it prints what the page shows and the JSON-RPC exchange behind it, as
// one JSON document on standard output, and keeps a screenshot of the page.
// The suite test_web_page judges.
//
//   node page_test.js PLAN.json
//
// PLAN: {page, chromium, screenshots, granted, admin, ungranted: {user, password},
//        wrong_password, secrets: [texts that must never show], stored_server,
//        stored_secured, unreachable, silent, node: {name, ns, type, id},
//        group: {prefix, midfix, postfix, fail_mode, replacement,
//                values: [{node, prefix, postfix, replacement}]},
//        value: {node, prefix, postfix, replacement},
//        server_url, server_trust_dir, endpoint_mode, interop_url, interop_variable,
//        tree: {folder, variable, many, last}}
// where node is the index of a node row on the page; tree names the folder
// to open below the Objects folder and the variable in it to add, the folder
// of more than 1000 children and the id of its child to reach.
'use strict';

const fs = require('fs');
const path = require('path');
const { plan, steps, consoleLines, screenshotFile, run } = require('./browser_run');

const STEP_LIMIT_MS = 30000;
// Two calls at once: the second waits 30 s for rpcd's access check.
const BUSY_LIMIT_MS = 70000;

// ---- what the page shows ----------------------------------------------------

function answerOf(page, selector) {
  return page.$eval(selector, (box) => {
    const part = (name) => box.querySelector('.' + name);
    return {
      hidden: box.hidden,
      state: box.className.replace(/\banswer\b/, '').trim(),
      verdict: part('verdict') ? part('verdict').textContent : null,
      result: part('result') ? part('result').textContent : null,
      reason: part('reason') && !part('reason').hidden ? part('reason').textContent : null,
      offers_trust: !!box.querySelector('.answer-trust'),
      offers_router_certificate: !!box.querySelector('.answer-router-cert'),
    };
  });
}

// Which of the secrets the page's DOM, its fields, its storage or its
// console hold now: their indexes in plan.secrets, never the texts.
async function leaks(page) {
  const seen = await page.evaluate(() => [
    document.documentElement.outerHTML,
    ...[...document.querySelectorAll('input, textarea')].map((f) => f.value),
    JSON.stringify(Object.assign({}, localStorage)),
    JSON.stringify(Object.assign({}, sessionStorage)),
  ].join('\n'));
  const all = seen + '\n' + consoleLines.join('\n');
  return plan.secrets.map((s, i) => (all.includes(s) ? i : -1)).filter((i) => i >= 0);
}

async function record(page, name, shown, exchange) {
  const file = screenshotFile(name);
  await page.screenshot({ path: file, fullPage: true });
  steps.push({ name, shown, ...exchange, leaks: await leaks(page), screenshot: file });
}

// ---- acting on it -------------------------------------------------------------

async function setField(handle, value) {
  const tag = await handle.evaluate((e) => e.tagName);
  if (tag === 'SELECT') {
    await handle.select(String(value));
    return;
  }
  await handle.click({ clickCount: 3 });
  await handle.evaluate((e) => { e.value = ''; });
  await handle.type(String(value));
}

async function fill(page, fields) {
  for (const [selector, value] of Object.entries(fields))
    await setField(await page.$(selector), value);
}

async function fillRow(row, fields) {
  for (const [selector, value] of Object.entries(fields))
    await setField(await row.$(selector), value);
}

function settled(page, selector, limit = STEP_LIMIT_MS) {
  return page.waitForFunction((s) => {
    const b = document.querySelector(s);
    return b && !b.hidden && !b.classList.contains('asking');
  }, { timeout: limit }, selector);
}

// Clicks and waits for the ubus call of that method and for the page to
// show its answer in box; returns the exchange.
async function runTest(page, button, box, method) {
  const exchange = exchangeOf(callOf(page, method));
  await button.click();
  const answered = await exchange;
  await settled(page, box);
  return answered;
}

async function testStep(page, name, buttonSelector, box, method) {
  const exchange = await runTest(page, await page.$(buttonSelector), box, method);
  await record(page, name, await answerOf(page, box), exchange);
  return exchange;
}

async function logIn(page, login) {
  await fill(page, { '#login-user': login.user, '#login-password': login.password });
  const response = page.waitForResponse((r) => r.url().endsWith('/ubus'), { timeout: STEP_LIMIT_MS });
  await page.click('#login-button');
  await response;
  await page.waitForFunction(() => document.getElementById('login-message').textContent !== '' ||
    document.getElementById('login-state').textContent.startsWith('Logged in'), { timeout: STEP_LIMIT_MS });
  // A login goes on to check the stored package.
  await page.waitForNetworkIdle({ idleTime: 100, timeout: STEP_LIMIT_MS });
}

function loginShown(page) {
  return page.evaluate(() => ({
    state: document.getElementById('login-state').textContent,
    message: document.getElementById('login-message').textContent,
    role: document.getElementById('login-role').textContent,
    tests_enabled: [...document.querySelectorAll('.needs-login')].every((b) => !b.disabled),
    stored: [...document.getElementById('stored-server').options].map((o) => o.textContent),
    save_shown: !document.getElementById('save-config').hidden,
    save_note_shown: !document.getElementById('save-note').hidden,
    config_rows: [...document.querySelectorAll('.config-row')].map((r) => ({
      section: r.querySelector('.config-section').textContent, type: r.querySelector('.config-type').textContent,
      loaded: r.querySelector('.config-loaded').textContent, reason: r.querySelector('.config-reason').textContent,
    })),
  }));
}

// The node rows and what each value row shows, its stale note included.
function formShown(page) {
  return page.evaluate(() => ({
    url: document.getElementById('server-url').value,
    timeout: document.getElementById('server-timeout').value,
    nodes: [...document.querySelectorAll('.node-row .node-name')].map((e) => e.value),
    values: [...document.querySelectorAll('.value-row')].map((row) => ({
      node: row.querySelector('.value-node').selectedOptions[0]?.textContent || '',
      stale: row.querySelector('.stale-note').hidden ? '' : row.querySelector('.stale-note').textContent,
    })),
    single: document.getElementById('value-node').selectedOptions[0]?.textContent || '',
    answers_shown: [...document.querySelectorAll('.answer')].filter((b) => !b.hidden).length,
  }));
}

// ---- the steps --------------------------------------------------------------------

async function loadStored(page, section) {
  await page.select('#stored-server', section);
  await page.click('#stored-load');
}

async function logInSteps(page) {
  await record(page, 'opened', await loginShown(page));
  await logIn(page, { user: plan.granted.user, password: plan.wrong_password });
  await record(page, 'wrong_password', await loginShown(page));
  await logIn(page, plan.granted);
  await page.waitForSelector('#stored:not([hidden])', { timeout: STEP_LIMIT_MS });
  await record(page, 'logged_in', await loginShown(page));
  await loadStored(page, plan.stored_server);
  await record(page, 'loaded', await formShown(page));
}

async function nodeKey(page, index) {
  return page.$$eval('.node-row', (rows, i) => rows[i].dataset.key, index);
}

async function addNodeByHand(page, n) {
  await page.click('#add-node');
  const rows = await page.$$('.node-row');
  await fillRow(rows[rows.length - 1], { '.node-name': n.name, '.node-ns': n.ns, '.node-type': n.type, '.node-id': n.id });
}

async function buildForms(page) {
  await addNodeByHand(page, plan.node);
  const g = plan.group;
  await fill(page, { '#group-prefix': g.prefix, '#group-midfix': g.midfix, '#group-postfix': g.postfix,
                     '#group-fail-mode': g.fail_mode, '#group-replacement': g.replacement });
  for (const v of g.values) {
    await page.click('#add-value');
    const values = await page.$$('.value-row');
    await fillRow(values[values.length - 1], { '.value-node': await nodeKey(page, v.node), '.value-prefix': v.prefix,
                                               '.value-postfix': v.postfix, '.value-replacement': v.replacement });
  }
  const v = plan.value;
  await fill(page, { '#value-node': await nodeKey(page, v.node), '#value-prefix': v.prefix,
                     '#value-postfix': v.postfix, '#value-replacement': v.replacement });
}

// The four tests as they stand; suffix names the round.
async function testSteps(page, suffix) {
  await testStep(page, 'server' + suffix, '#server-test', '#server-answer', 'test_server');
  await testStep(page, 'node' + suffix, '.node-row:last-child .node-test', '.node-row:last-child .answer',
                 'test_server_node');
  await testStep(page, 'group' + suffix, '#group-test', '#group-answer', 'test_value_group');
  await testStep(page, 'value' + suffix, '#value-test', '#value-answer', 'test_value');
}

// Loading the stored server again keeps the values on its nodes; the value
// on the node that only the page had says so, and its group is not sent.
async function staleSteps(page) {
  await loadStored(page, plan.stored_server);
  await record(page, 'reloaded', await formShown(page));
  const sent = [];
  const watch = (r) => r.url().endsWith('/ubus') && sent.push(JSON.parse(r.postData() || '{}').params?.[2]);
  page.on('request', watch);
  await page.click('#group-test');
  await settled(page, '#group-answer');
  await page.waitForNetworkIdle({ idleTime: 200, timeout: STEP_LIMIT_MS });
  page.off('request', watch);
  await record(page, 'stale_group', { ...(await answerOf(page, '#group-answer')), sent });
  // Mended: the node added again and chosen again.
  await addNodeByHand(page, plan.node);
  const stale = plan.group.values.findIndex((v) => v.node === 5);
  const values = await page.$$('.value-row');
  await fillRow(values[stale], { '.value-node': await nodeKey(page, 5) });
  await testStep(page, 'stale_mended', '#group-test', '#group-answer', 'test_value_group');
}

async function timeoutStep(page) {
  await fill(page, { '#server-timeout': 70000 });
  const exchange = await runTest(page, await page.$('#server-test'), '#server-answer', 'test_server');
  await record(page, 'timeout_limited', {
    ...(await answerOf(page, '#server-answer')),
    note: await page.$eval('#server-timeout-note', (n) => (n.hidden ? '' : n.textContent)),
  }, exchange);
  await fill(page, { '#server-timeout': 5000 });
}

// The answer of the next ubus call of that method.
function callOf(page, method, limit = STEP_LIMIT_MS) {
  return page.waitForResponse((r) => r.url().endsWith('/ubus') &&
    JSON.parse(r.request().postData() || '{}').params?.[2] === method, { timeout: limit });
}

async function exchangeOf(response) {
  const answered = await response;
  return { request: JSON.parse(answered.request().postData()), reply: await answered.json() };
}

function endpointsShown(page) {
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('.endpoint-row')].map((row) => ({
      mode: row.querySelector('.endpoint-mode').textContent,
      policy: row.querySelector('.endpoint-policy').textContent,
      logins: row.querySelector('.endpoint-logins').textContent,
      thumbprint: row.querySelector('.endpoint-thumbprint').textContent,
      certificate_href: row.querySelector('.endpoint-certificate').getAttribute('href'),
      certificate_file: row.querySelector('.endpoint-certificate').getAttribute('download'),
      chosen: row.classList.contains('chosen'),
      trust_shown: !row.querySelector('.endpoint-trust').hidden,
    })),
    message: document.getElementById('endpoints-message').textContent,
    security: document.getElementById('server-security').value,
    identity: document.getElementById('server-identity').value,
  }));
}

function treeShown(page) {
  return page.evaluate(() => [...document.querySelectorAll('#node-tree .tree-node')].map((li) => ({
    name: li.dataset.name,
    depth: (() => { let d = 0; for (let e = li.parentElement; e && e.id !== 'node-tree'; e = e.parentElement) d += e.tagName === 'UL'; return d; })(),
    folder: li.querySelector('.tree-name').classList.contains('folder'),
    addable: !li.querySelector('.tree-add').hidden,
    id_text: li.querySelector('.tree-id').textContent,
    role: li.getAttribute('role'),
    expanded: li.getAttribute('aria-expanded'),
  })));
}

async function treeItem(page, name) {
  const items = await page.$$('#node-tree .tree-node');
  for (const item of items)
    if (await item.evaluate((li, n) => li.dataset.name === n, name))
      return item;
  throw new Error('no node ' + name + ' in the tree');
}

function treeState(page) {
  return page.evaluate(() => {
    const focused = document.activeElement && document.activeElement.closest('.tree-node');
    return {
      focused: focused ? focused.dataset.name : null,
      expanded: focused ? focused.getAttribute('aria-expanded') : null,
      status: document.getElementById('tree-status').textContent,
    };
  });
}

async function discoverySteps(page) {
  await fill(page, { '#server-url': plan.server_url });
  let exchange = exchangeOf(callOf(page, 'list_endpoints'));
  await page.click('#find-endpoints');
  exchange = await exchange;
  await page.waitForFunction(() => document.querySelectorAll('.endpoint-row').length > 0 ||
    document.getElementById('endpoints-message').className.includes('failed'), { timeout: STEP_LIMIT_MS });
  await record(page, 'endpoints', await endpointsShown(page), exchange);

  const rows = await page.$$('.endpoint-row');
  const modes = await page.$$eval('.endpoint-row .endpoint-mode', (cells) => cells.map((c) => c.textContent));
  await (await rows[modes.indexOf(plan.endpoint_mode)].$('.endpoint-use')).click();
  await record(page, 'endpoint_chosen', await endpointsShown(page));
  // Back to the None endpoint, which the tests after this one use.
  await (await rows[modes.indexOf('None')].$('.endpoint-use')).click();

  exchange = exchangeOf(callOf(page, 'browse_node'));
  await page.click('#browse-root');
  exchange = await exchange;
  await page.waitForSelector('#node-tree .tree-node', { timeout: STEP_LIMIT_MS });
  await record(page, 'tree_objects', {
    nodes: await treeShown(page),
    trees: await page.$$eval('[role="tree"]', (t) => t.length),
    focusable: await page.$$eval('#node-tree .tree-node', (items) => items.filter((li) => li.tabIndex >= -1 && li.hasAttribute('tabindex')).length),
  }, exchange);

  exchange = exchangeOf(callOf(page, 'browse_node'));
  await (await (await treeItem(page, plan.tree.folder)).$('.tree-name')).click();
  exchange = await exchange;
  await page.waitForFunction((n) => [...document.querySelectorAll('#node-tree .tree-node')]
    .some((li) => li.dataset.name === n), { timeout: STEP_LIMIT_MS }, plan.tree.variable);
  await record(page, 'tree_opened', await treeShown(page), exchange);

  // A click on a variable shows its value and data type.
  exchange = exchangeOf(callOf(page, 'test_server_node'));
  await (await (await treeItem(page, plan.tree.variable)).$('.tree-name')).click();
  exchange = await exchange;
  await page.waitForFunction(() => !document.getElementById('tree-detail-value').textContent.startsWith('Waiting') &&
    document.getElementById('tree-detail-value').textContent !== '', { timeout: STEP_LIMIT_MS });
  await record(page, 'tree_detail', await page.evaluate(() => ({
    name: document.getElementById('tree-detail-name').textContent,
    id: document.getElementById('tree-detail-id').textContent,
    data_type: document.getElementById('tree-detail-type').textContent,
    value: document.getElementById('tree-detail-value').textContent,
    status: document.getElementById('tree-status').textContent,
  })), exchange);

  const added = () => page.evaluate(() => {
    const rows = [...document.querySelectorAll('.node-row')];
    const marked = document.querySelector('.node-row.marked');
    const box = marked ? marked.getBoundingClientRect() : null;
    const last = rows[rows.length - 1];
    return { count: rows.length, name: last.querySelector('.node-name').value, ns: last.querySelector('.node-ns').value,
             type: last.querySelector('.node-type').value, id: last.querySelector('.node-id').value,
             marked: marked ? rows.indexOf(marked) : -1,
             marked_in_view: !!box && box.top >= 0 && box.bottom <= window.innerHeight,
             status: document.getElementById('tree-status').textContent };
  });
  await (await (await treeItem(page, plan.tree.variable)).$('.tree-add')).click();
  await record(page, 'tree_added', await added());
  await page.evaluate(() => window.scrollTo(0, 0));
  await (await (await treeItem(page, plan.tree.variable)).$('.tree-add')).click();
  await record(page, 'tree_added_again', await added());
  await testStep(page, 'tree_node', '.node-row:last-child .node-test', '.node-row:last-child .answer',
                 'test_server_node');
}

// Arrows, Home, End, Enter: the tree by keyboard alone, to the folder of
// more than 1000 children and its last child.
async function keyboardSteps(page) {
  const keys = [];
  const press = async (key) => {
    await page.keyboard.press(key);
    keys.push({ key, ...(await treeState(page)) });
  };
  await page.focus('#node-tree .tree-node[tabindex="0"]');
  await press('End');
  await press('Home');
  for (let i = 0; i < 200 && (await treeState(page)).focused !== plan.tree.folder; ++i)
    await press('ArrowDown');
  await press('ArrowLeft');   // closes the open folder
  await press('ArrowRight');  // opens it again (its children are loaded)
  await press('ArrowRight');  // to its first child
  await press('ArrowLeft');   // back to the folder
  await record(page, 'tree_keys', [...keys]);

  // The folder of many children, opened by Enter: 1000 children and more.
  keys.length = 0;
  await press('Home');
  for (let i = 0; i < 200 && (await treeState(page)).focused !== plan.tree.many; ++i)
    await press('ArrowDown');
  let exchange = exchangeOf(callOf(page, 'browse_node'));
  await press('Enter');
  exchange = await exchange;
  const many = await treeItem(page, plan.tree.many);
  await page.waitForFunction((li) => li.querySelector('.tree-count') && li.querySelector('.tree-count').textContent !== '',
                             { timeout: STEP_LIMIT_MS }, many);
  const manyShown = () => many.evaluate((li) => ({
    count: li.querySelector('.tree-count').textContent,
    rows: li.querySelectorAll(':scope > ul > .tree-node').length,
    shown_rows: [...li.querySelectorAll(':scope > ul > .tree-node')].filter((r) => !r.hidden).length,
    more_shown: !li.querySelector('.tree-more').hidden,
    filter_shown: !li.querySelector('.tree-filter').hidden,
    list_height: li.querySelector(':scope > ul').getBoundingClientRect().height,
    page_height: document.documentElement.scrollHeight,
    status: document.getElementById('tree-status').textContent,
  }));
  await record(page, 'many_opened', await manyShown(), exchange);

  exchange = exchangeOf(callOf(page, 'browse_node'));
  await (await many.$('.tree-more')).click();
  exchange = await exchange;
  await page.waitForFunction((li) => li.querySelectorAll(':scope > ul > .tree-node').length > 1000,
                             { timeout: STEP_LIMIT_MS }, many);
  await record(page, 'many_next', await manyShown(), exchange);

  await setField(await many.$('.tree-filter'), plan.tree.last);
  const shownFiltered = await manyShown();
  exchange = exchangeOf(callOf(page, 'test_server_node'));
  await (await treeItem(page, plan.tree.last)).click();
  exchange = await exchange;
  await page.waitForFunction(() => !document.getElementById('tree-detail-value').textContent.startsWith('Waiting') &&
    document.getElementById('tree-detail-value').textContent !== '', { timeout: STEP_LIMIT_MS });
  await record(page, 'many_last', {
    ...shownFiltered,
    detail_name: await page.$eval('#tree-detail-name', (e) => e.textContent),
    detail_value: await page.$eval('#tree-detail-value', (e) => e.textContent),
  }, exchange);
}

// A test of a server that never answers holds rpcd; a second call meanwhile
// meets it busy. The first shows how long it waits, its button disabled.
async function busySteps(page) {
  await fill(page, { '#server-url': plan.silent, '#server-timeout': 33000 });
  const first = exchangeOf(callOf(page, 'test_server', BUSY_LIMIT_MS));
  await page.click('#server-test');
  await page.waitForFunction(() => /Waiting for the router: [1-9]/.test(document.getElementById('server-answer').textContent),
                             { timeout: STEP_LIMIT_MS });
  const waitingShown = await page.evaluate(() => ({
    text: document.querySelector('#server-answer .result').textContent,
    disabled: document.getElementById('server-test').disabled,
  }));
  const second = exchangeOf(callOf(page, 'client_certificate', BUSY_LIMIT_MS));
  await page.click('#router-cert-show');
  const secondAnswer = await second;
  await page.waitForFunction(() => !document.getElementById('router-cert-show').disabled, { timeout: BUSY_LIMIT_MS });
  const refusal = await page.$eval('#certificates-message', (m) => m.textContent);
  const firstAnswer = await first;
  await settled(page, '#server-answer', BUSY_LIMIT_MS);
  await record(page, 'busy', { waiting: waitingShown, refusal, first: await answerOf(page, '#server-answer'),
                               enabled_after: await page.$eval('#server-test', (b) => !b.disabled) },
               { request: firstAnswer.request, reply: firstAnswer.reply, second: secondAnswer.reply });
  await fill(page, { '#server-url': plan.server_url, '#server-timeout': 5000 });
}

// The session ends on the router (as session destroy of another tab does).
async function expiredSteps(page) {
  await page.evaluate(async () => {
    await fetch('/ubus', { method: 'POST', body: JSON.stringify(
      { jsonrpc: '2.0', id: 1, method: 'call', params: [session, 'session', 'destroy', {}] }) });
  });
  const exchange = await runTest(page, await page.$('#server-test'), '#server-answer', 'test_server');
  await page.waitForNetworkIdle({ idleTime: 200, timeout: STEP_LIMIT_MS });
  await record(page, 'expired', { ...(await answerOf(page, '#server-answer')), ...(await loginShown(page)) }, exchange);
}

async function adminSteps(page) {
  await logIn(page, plan.admin);
  await page.waitForSelector('#stored:not([hidden])', { timeout: STEP_LIMIT_MS });
  await record(page, 'admin_logged_in', await loginShown(page));

  // A stored server with a password: loaded without it, tested with it.
  await loadStored(page, plan.stored_secured);
  const loaded = await page.evaluate(() => ({
    password: document.getElementById('server-password').value,
    note: document.getElementById('server-password-note').textContent,
  }));
  const exchange = await runTest(page, await page.$('#server-test'), '#server-answer', 'test_server');
  await record(page, 'stored_password', { ...loaded, ...(await answerOf(page, '#server-answer')) }, exchange);

  // Saved: the demo server with a node from the tree and a longer timeout.
  await loadStored(page, plan.stored_server);
  await addNodeByHand(page, plan.node);
  await fill(page, { '#server-timeout': 7000 });
  const checked = exchangeOf(callOf(page, 'check_config'));
  await page.click('#save-config');
  const after = await checked;
  await page.waitForFunction(() => !document.getElementById('save-config').disabled, { timeout: STEP_LIMIT_MS });
  await page.waitForNetworkIdle({ idleTime: 100, timeout: STEP_LIMIT_MS });
  await record(page, 'saved', { save_message: await page.$eval('#save-message', (m) => m.textContent),
                                ...(await loginShown(page)) }, after);
}

// From nothing to a SignAndEncrypt test: the server's certificate trusted
// from the answer, the router's handed to the server's trust folder.
async function secureSteps(page) {
  await loadStored(page, plan.stored_server);
  await page.click('#find-endpoints');
  await page.waitForFunction(() => document.querySelectorAll('.endpoint-row').length > 0, { timeout: STEP_LIMIT_MS });
  const rows = await page.$$('.endpoint-row');
  const modes = await page.$$eval('.endpoint-row .endpoint-mode', (cells) => cells.map((c) => c.textContent));
  await (await rows[modes.indexOf('SignAndEncrypt')].$('.endpoint-use')).click();
  await testStep(page, 'secure_untrusted', '#server-test', '#server-answer', 'test_server');

  let trusted = exchangeOf(callOf(page, 'trust_certificate'));
  await page.click('#server-answer .answer-trust');
  trusted = await trusted;
  await page.waitForFunction(() => /Trusted|Not trusted/.test(document.querySelector('#server-answer .answer-actions').textContent),
                             { timeout: STEP_LIMIT_MS });
  const tcl = await page.$eval('#server-tcl', (t) => t.value);
  const exchange = await runTest(page, await page.$('#server-test'), '#server-answer', 'test_server');
  await record(page, 'secure_server_trusted', { tcl, ...(await answerOf(page, '#server-answer')) },
               { ...exchange, trusted: trusted.reply });

  const certificate = exchangeOf(callOf(page, 'client_certificate'));
  await page.click('#server-answer .answer-router-cert');
  const ours = await certificate;
  await page.waitForSelector('#router-cert:not([hidden])', { timeout: STEP_LIMIT_MS });
  const shown = await page.evaluate(() => ({
    thumbprint: document.getElementById('router-cert-thumbprint').textContent,
    href: document.getElementById('router-cert-download').getAttribute('href'),
    file: document.getElementById('router-cert-download').getAttribute('download'),
  }));
  // The admin gives the server the downloaded file, the server's own way.
  fs.writeFileSync(path.join(plan.server_trust_dir, 'router.der'),
                   Buffer.from(shown.href.replace(/^data:[^,]*,/, ''), 'base64'));
  await record(page, 'router_certificate', shown, ours);
  await testStep(page, 'secure_ok', '#server-test', '#server-answer', 'test_server');

  const listed = exchangeOf(callOf(page, 'trusted_certificates'));
  await page.click('#trusted-refresh');
  const list = await listed;
  await page.waitForSelector('.trusted-row', { timeout: STEP_LIMIT_MS });
  await record(page, 'trusted_list', await page.evaluate(() => [...document.querySelectorAll('.trusted-row')].map((r) => ({
    thumbprint: r.querySelector('.trusted-thumbprint').textContent, path: r.querySelector('.trusted-path').textContent,
    forget_shown: !r.querySelector('.trusted-forget').hidden,
  }))), list);
}

// The same page against a server of another implementation: its endpoints,
// its tree to a variable's value, a session.
async function interopSteps(page) {
  await fill(page, { '#server-url': plan.interop_url, '#server-security': 0, '#server-identity': 0 });
  await page.$eval('#server-tcl', (t) => { t.value = ''; });
  let exchange = exchangeOf(callOf(page, 'list_endpoints'));
  await page.click('#find-endpoints');
  exchange = await exchange;
  await page.waitForFunction(() => document.querySelectorAll('.endpoint-row').length > 0 ||
    document.getElementById('endpoints-message').className.includes('failed'), { timeout: STEP_LIMIT_MS });
  await record(page, 'interop_endpoints', await endpointsShown(page), exchange);
  await page.click('#browse-root');
  await page.waitForFunction((n) => [...document.querySelectorAll('#node-tree .tree-node')].some((li) => li.dataset.name === n),
                             { timeout: STEP_LIMIT_MS }, plan.tree.folder);
  await (await (await treeItem(page, plan.tree.folder)).$('.tree-name')).click();
  await page.waitForFunction((n) => [...document.querySelectorAll('#node-tree .tree-node')].some((li) => li.dataset.name === n),
                             { timeout: STEP_LIMIT_MS }, plan.interop_variable);
  exchange = exchangeOf(callOf(page, 'test_server_node'));
  await (await (await treeItem(page, plan.interop_variable)).$('.tree-name')).click();
  exchange = await exchange;
  await page.waitForFunction(() => !document.getElementById('tree-detail-value').textContent.startsWith('Waiting') &&
    document.getElementById('tree-detail-value').textContent !== '', { timeout: STEP_LIMIT_MS });
  await record(page, 'interop_tree', await page.evaluate(() => ({
    id: document.getElementById('tree-detail-id').textContent,
    data_type: document.getElementById('tree-detail-type').textContent,
    value: document.getElementById('tree-detail-value').textContent,
  })), exchange);
  await testStep(page, 'interop_server', '#server-test', '#server-answer', 'test_server');
}

// Every panel fits 375 px, the endpoint table as cards.
async function narrowStep(page) {
  await page.setViewport({ width: 375, height: 800 });
  await record(page, 'narrow', await page.evaluate(() => ({
    page_width: document.documentElement.scrollWidth,
    overflowing: [...document.querySelectorAll('section, table, .row, .answer')]
      .filter((e) => e.offsetParent !== null && e.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5)
      .map((e) => e.id || e.className),
    endpoint_head: getComputedStyle(document.querySelector('table.endpoints thead')).display,
    endpoint_row: getComputedStyle(document.querySelector('.endpoint-row')).display,
  })));
  await page.setViewport({ width: 1100, height: 900 });
}

async function logOutStep(page) {
  await page.click('#logout-button');
  await page.waitForFunction(() => document.getElementById('login-state').textContent === 'Not logged in',
                             { timeout: STEP_LIMIT_MS });
  await record(page, 'logged_out', await page.evaluate(() => ({
    state: document.getElementById('login-state').textContent,
    changed: [...document.querySelectorAll('input, textarea, select')]
      .filter((f) => (f.tagName === 'SELECT'
        ? f.options.length > 0 && f.selectedIndex !== Math.max(0, [...f.options].findIndex((o) => o.defaultSelected))
        : f.value !== f.defaultValue))
      .map((f) => f.id || f.className),
    node_rows: document.querySelectorAll('.node-row').length,
    value_rows: document.querySelectorAll('.value-row').length,
    answers_shown: [...document.querySelectorAll('.answer')].filter((b) => !b.hidden).length,
    tree_items: document.querySelectorAll('.tree-node').length,
    endpoints_shown: !document.getElementById('endpoints').hidden,
    router_cert_shown: !document.getElementById('router-cert').hidden,
    config_rows: document.querySelectorAll('.config-row').length,
  })));
}

async function ungrantedSteps(page) {
  await logIn(page, plan.ungranted);
  await record(page, 'ungranted_logged_in', await loginShown(page));
  await fill(page, { '#server-url': plan.server_url });
  await testStep(page, 'ungranted_server', '#server-test', '#server-answer', 'test_server');
}

run(async (page) => {
  await page.goto(plan.page, { waitUntil: 'load', timeout: STEP_LIMIT_MS });
  await logInSteps(page);
  await buildForms(page);
  await testSteps(page, '');
  await staleSteps(page);
  await timeoutStep(page);
  await fill(page, { '#server-url': plan.unreachable });
  await testSteps(page, '_unreachable');
  await discoverySteps(page);
  await keyboardSteps(page);
  await busySteps(page);
  await expiredSteps(page);
  await adminSteps(page);
  await secureSteps(page);
  await interopSteps(page);
  await narrowStep(page);
  await logOutStep(page);
  await ungrantedSteps(page);
});
