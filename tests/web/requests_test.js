// The request building that the test page and the LuCI views share
// (www/opcua_client/requests.js): the password that a request carries, the
// timeout it waits, the tables of a group, and the field a reason names.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const requests = require(path.join(__dirname, '../../www/opcua_client/requests.js'));

const form = (fields) => ({ url: 'opc.tcp://127.0.0.1:4840', timeout: '5000', identity: '1',
                            username: 'operator', password: '', security_mode: '0', ...fields });
const stored = { section: 'secured', url: 'opc.tcp://127.0.0.1:4840', password_set: true };

test('a stored password is named, never carried, and only for its own url', () => {
  const cases = [
    // [what, form fields, stored, password_from, password]
    ['blank with the stored url', {}, stored, 'secured', undefined],
    ['blank with the stored url in spaces', { url: ' opc.tcp://127.0.0.1:4840 ' }, stored, 'secured', undefined],
    ['typed in', { password: 'typed' }, stored, undefined, 'typed'],
    ['blank with another url', { url: 'opc.tcp://127.0.0.1:4841' }, stored, undefined, ''],
    ['blank, nothing stored', {}, { ...stored, password_set: false }, undefined, ''],
    ['blank, no stored server', {}, null, undefined, ''],
  ];
  for (const [what, fields, known, from, password] of cases) {
    const table = requests.serverTable(form(fields), known);
    assert.equal(table.password_from, from, what);
    assert.equal(table.password, password, what);
  }
  const anonymous = requests.serverTable(form({ identity: '0', password: 'typed' }), stored);
  assert.ok(!('password' in anonymous) && !('password_from' in anonymous) && !('username' in anonymous));
});

test('a server table carries numbers, trimmed texts and the trust list without blanks', () => {
  const table = requests.serverTable(form({ identity: '0', security_mode: '2', certificate: '  ',
                                            application_uri: ' urn:x ', tcl: '/a.der\n\n  /b.der  \n' }), null);
  assert.deepEqual(table, { url: 'opc.tcp://127.0.0.1:4840', timeout: 5000, identity: 0, security_mode: 2,
                            application_uri: 'urn:x', tcl: ['/a.der', '/b.der'] });
  assert.deepEqual(requests.serverTable(form({ identity: '0', tcl: ['', '/c.der'] }), null).tcl, ['/c.der']);
});

test('a test waits no longer than its caller can wait for the answer', () => {
  assert.equal(requests.serverTable(form({ timeout: '600000' }), null).timeout, requests.WEB_TIMEOUT_MS);
  assert.equal(requests.serverTable(form({ timeout: '600000' }), null, 18000).timeout, 18000);
  assert.equal(requests.endpointsRequest(form({ timeout: '9000' }), 18000).timeout, 9000);
  assert.ok(requests.timeoutLimited(form({ timeout: '20000' }), 18000));
  assert.ok(!requests.timeoutLimited(form({ timeout: '20000' })));
});

test('a group sends the nodes and servers that its values name, tied by their keys', () => {
  const nodes = { int32: { server: 'demo', name: 'Int32', ns: '1', type: '0', id: '1001' },
                  other: { server: 'far', name: 'Other', ns: '2', type: '1', id: 'x' } };
  const servers = { demo: { url: 'opc.tcp://127.0.0.1:4840' }, far: { url: 'opc.tcp://127.0.0.1:4999' } };
  const request = requests.groupRequest({ name: 'g', prefix: '[', midfix: ',', postfix: ']', fail_mode: '1' },
                                        [{ server_node: 'int32', prefix: 'a=' }, { server_node: 'int32' }],
                                        nodes, servers);
  assert.deepEqual(request.server_nodes, [{ node_id: 'int32', server_id: 'demo', name: 'Int32', ns: '1', type: '0', id: '1001' }]);
  assert.deepEqual(request.servers, [{ id: 'demo', url: 'opc.tcp://127.0.0.1:4840' }]);
  assert.equal(request.group.fail_mode, 1);
  assert.deepEqual(request.group_values.map((v) => v.name), ['value 1 (Int32)', 'value 2 (Int32)']);
  assert.deepEqual(requests.valuesWithoutNode([{ server_node: 'gone' }, { server_node: 'int32' }], nodes),
                   [{ server_node: 'gone' }]);
});

test('a reason names the field of its option', () => {
  const cases = [
    ['option url is missing', 'test_server', { form: 'server', option: 'url', element: null }],
    ['option timeout must be 10 to 3600000 ms', 'list_endpoints', { form: 'server', option: 'timeout', element: null }],
    ["option password_from 'secured': the stored password goes only to the stored url", 'test_server',
     { form: 'server', option: 'password', element: null }],
    ['option tcl, entry 2: file cannot be used (No such file or directory)', 'test_server',
     { form: 'server', option: 'tcl', element: null }],
    ['option servers, element 2, option url is missing', 'test_value_group', { form: 'server', option: 'url', element: 1 }],
    ['option server_nodes, element 1: option id is missing', 'test_value_group', { form: 'node', option: 'id', element: 0 }],
    ['group option fail_mode must be 0 (none), 1 (any) or 2 (all)', 'test_value_group',
     { form: 'group', option: 'fail_mode', element: null }],
    ["node identifier is invalid: option id is empty (ns '1', type '0')", 'test_server_node',
     { form: 'node', option: 'id', element: null }],
    ["the server's certificate is not trusted: add it to option tcl (BadCertificateUntrusted)", 'test_server',
     { form: 'server', option: 'tcl', element: null }],
    ['option security_mode must be 0 (None), 1 (Sign) or 2 (SignAndEncrypt)', 'test_value',
     { form: 'server', option: 'security_mode', element: null }],
  ];
  for (const [reason, method, field] of cases)
    assert.deepEqual(requests.reasonField(reason, method), field, reason);
  for (const reason of ['connection refused (BadConnectionClosed)', 'option first must be 0 to 100000', ''])
    assert.equal(requests.reasonField(reason, 'browse_node'), null, reason);
});

test('ids and section names come out as the package and the reasons write them', () => {
  assert.equal(requests.idText({ ns: '1', type: '1', id: 'Demo.Boolean' }), 'ns=1;s=Demo.Boolean');
  assert.equal(requests.idText({ ns: 0, type: 0, id: 85 }), 'i=85');
  const taken = new Set(['int32']);
  assert.equal(requests.sectionName('Int32', taken), 'int32_2');
  assert.equal(requests.sectionName('3 Phase', taken), 'n_3_phase');
  assert.ok(taken.has('n_3_phase'));
});
