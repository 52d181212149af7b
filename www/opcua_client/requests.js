// The requests of opcua_client.rpc built from what a form holds, and the
// field a reply's reason names. The router's test page and its LuCI
// application both load this one file: the page from /opcua_client/, LuCI
// from its resources; Node.js loads it for the tests.
//
// Forms are plain objects of texts, in the option names of the UCI package
// (numbers as the package stores them, as texts); the requests are what the
// methods take.
(function (root) {
  'use strict';

  // uhttpd ends a call after 60 s (its script timeout) and waits 30 s for
  // rpcd's access check, which rpcd answers only between two calls: a test
  // goes out with at most WEB_TIMEOUT_MS, so that its answer can still
  // arrive, and a refusal after BUSY_AFTER_MS of waiting is rpcd busy with
  // another call.
  const WEB_SERVER_WAIT_S = 60;
  const WEB_TIMEOUT_MS = 55000;
  const BUSY_AFTER_MS = 25000;
  // Calls that take no timeout of their own are bounded as the web server bounds them.
  const CERTIFICATE_TIMEOUT_MS = 30000;
  const ID_LETTERS = ['i', 's', 'g', 'b'];
  const OPTIONAL_SERVER_OPTIONS = ['application_uri', 'certificate', 'key'];

  const text = (value) => (value === undefined || value === null ? '' : String(value));
  const trimmed = (value) => text(value).trim();

  // tcl as a form holds it: one path a line, or a list.
  function tclPaths(tcl) {
    const lines = Array.isArray(tcl) ? tcl : text(tcl).split('\n');
    return lines.map(trimmed).filter((line) => line !== '');
  }

  function formTimeout(form) {
    return Number(trimmed(form.timeout));
  }

  // A caller that waits less than the web server (LuCI's calls end after
  // its rpc timeout) names its own limit.
  function requestTimeout(form, limitMs = WEB_TIMEOUT_MS) {
    const t = formTimeout(form);
    return Number.isFinite(t) && t > limitMs ? limitMs : t;
  }

  function timeoutLimited(form, limitMs = WEB_TIMEOUT_MS) {
    return formTimeout(form) > limitMs;
  }

  // The stored password goes to the stored server alone: with another URL
  // in the form, or a password typed in, the test sends what the form holds.
  // stored: {section, url, password_set} of the stored server the form
  // shows, or null.
  function storedPasswordApplies(form, stored) {
    return !!(stored && stored.password_set && text(form.password) === '' &&
              trimmed(form.url) === trimmed(stored.url));
  }

  function serverTable(form, stored, limitMs = WEB_TIMEOUT_MS) {
    const table = { url: trimmed(form.url), timeout: requestTimeout(form, limitMs),
                    identity: Number(trimmed(form.identity) || 0),
                    security_mode: Number(trimmed(form.security_mode) || 0) };
    if (table.identity === 1) {
      table.username = text(form.username);
      if (storedPasswordApplies(form, stored))
        table.password_from = stored.section;
      else
        table.password = text(form.password);
    }
    for (const option of OPTIONAL_SERVER_OPTIONS)
      if (trimmed(form[option]) !== '')
        table[option] = trimmed(form[option]);
    const tcl = tclPaths(form.tcl);
    if (tcl.length > 0)
      table.tcl = tcl;
    return table;
  }

  function endpointsRequest(form, limitMs = WEB_TIMEOUT_MS) {
    return { url: trimmed(form.url), timeout: requestTimeout(form, limitMs) };
  }

  // The UCI package holds a node's numbers as texts; so does the request.
  function nodeTable(node) {
    return { name: text(node.name), ns: text(node.ns), type: text(node.type), id: text(node.id) };
  }

  // A node's id alone, as browse_node answers a child and takes the node to
  // browse.
  function nodeId(node) {
    return { ns: text(node.ns), type: text(node.type), id: text(node.id) };
  }

  function nodeRequest(server, node) {
    return { server, server_node: nodeTable(node) };
  }

  function browseRequest(server, node, first) {
    const request = { server };
    if (node)
      request.server_node = nodeId(node);
    if (first > 0)
      request.first = first;
    return request;
  }

  function valueTable(value) {
    return { prefix: text(value.prefix), postfix: text(value.postfix), replacement: text(value.replacement) };
  }

  // A node id in its text form, as the reasons write it: ns=1;s=Demo.Boolean.
  function idText(node) {
    const letter = ID_LETTERS[Number(node.type)] || '?';
    return (text(node.ns) === '0' || text(node.ns) === '' ? '' : 'ns=' + node.ns + ';') + letter + '=' + text(node.id);
  }

  // A reason names a value by its name: its place in the group and its node.
  function valueName(index, node) {
    return 'value ' + (index + 1) + (node && node.name ? ' (' + node.name + ')' : '');
  }

  // test_value_group's request. group: the group's form; values: its
  // values, each with `server_node`, the key of its node; nodes: key ->
  // {server, ...node form} with `server` the key of its server; servers:
  // key -> a server table (serverTable). Only the nodes and servers that the
  // values name go out. The group is read as one round of the reader.
  function groupRequest(group, values, nodes, servers) {
    const named = [...new Set(values.map((v) => text(v.server_node)))].filter((key) => nodes[key]);
    const serverKeys = [...new Set(named.map((key) => text(nodes[key].server)))].filter((key) => servers[key]);
    return {
      group: { name: text(group.name) || 'group', prefix: text(group.prefix), midfix: text(group.midfix),
               postfix: text(group.postfix), fail_mode: Number(trimmed(group.fail_mode) || 0),
               replacement: text(group.replacement) },
      group_values: values.map((value, i) => ({
        name: text(value.name) || valueName(i, nodes[text(value.server_node)]),
        server_node: text(value.server_node), ...valueTable(value) })),
      server_nodes: named.map((key) => ({ node_id: key, server_id: text(nodes[key].server), ...nodeTable(nodes[key]) })),
      servers: serverKeys.map((key) => ({ id: key, ...servers[key] })),
    };
  }

  function valueRequest(value, node, server) {
    return { group_value: { name: text(value.name) || 'value', ...valueTable(value) },
             server, server_node: node ? nodeTable(node) : {} };
  }

  // The values of a group whose node is not among the known nodes: the
  // group is not sent until each names one.
  function valuesWithoutNode(values, nodes) {
    return values.filter((value) => !nodes[text(value.server_node)]);
  }

  const SERVER_FIELDS = ['url', 'timeout', 'identity', 'username', 'password', 'security_mode',
                         'application_uri', 'certificate', 'key', 'tcl'];
  const NODE_FIELDS = ['name', 'ns', 'type', 'id'];
  const GROUP_FIELDS = ['name', 'fail_mode', 'replacement', 'prefix', 'midfix', 'postfix',
                        'period', 'scheduling_type', 'fail_store'];
  const VALUE_FIELDS = ['server_node', 'prefix', 'postfix', 'replacement'];
  // The tables of a request, and which form each comes from.
  const TABLE_OF = { servers: 'server', server: 'server', server_nodes: 'node', server_node: 'node',
                     group_values: 'value', group_value: 'value', group: 'group' };
  const FIELDS_OF = { server: SERVER_FIELDS, node: NODE_FIELDS, group: GROUP_FIELDS, value: VALUE_FIELDS };

  // What a reason names, as {form, option, element}: form is 'server',
  // 'node', 'group' or 'value' (null when the reason names no table), option
  // the field, element the index of a table in a request's array (0 based)
  // or null. Reasons name their option ("option url is missing", "option
  // servers, element 2, option url ...", "group option fail_mode ...", or
  // where to mend it, "... add it to option tcl"); a
  // password taken from the stored package is the password field's; a node
  // identifier names the node's id. Null when the reason names no field.
  function reasonField(reason, method) {
    const words = text(reason);
    let form = method === 'test_value_group' || method === 'test_value' ? null : 'server';
    let element = null;
    let option = null;
    const found = /^(group|node|value|server) option ([a-z_]+)/.exec(words);
    if (found) {
      form = found[1];
      option = found[2];
    } else {
      const outer = /^option ([a-z_]+), element (\d+)[,:] option ([a-z_]+)/.exec(words);
      const single = /^option ([a-z_]+)/.exec(words);
      if (outer) {
        form = TABLE_OF[outer[1]] || form;
        element = Number(outer[2]) - 1;
        option = outer[3];
      } else if (single && TABLE_OF[single[1]]) {
        form = TABLE_OF[single[1]];
      } else if (single) {
        option = single[1];
      } else if (/^node identifier is invalid/.test(words)) {
        form = 'node';
        const inner = /option ([a-z_]+)/.exec(words);
        option = inner ? inner[1] : 'id';
      } else if (/^a value has no option server_node/.test(words)) {
        form = 'value';
        option = 'server_node';
      } else {
        // A reason that tells what to do names the option to do it in
        // ("the server's certificate is not trusted: add it to option tcl").
        const inner = /\boption ([a-z_]+)/.exec(words);
        option = inner ? inner[1] : null;
      }
    }
    if (option === 'password_from')
      option = 'password';
    if (!option)
      return null;
    if (!form)
      form = Object.keys(FIELDS_OF).find((f) => FIELDS_OF[f].includes(option)) || null;
    if (!form || !FIELDS_OF[form].includes(option))
      return null;
    return { form, option, element };
  }

  // A reason that the server's certificate is not trusted, or that the
  // server does not trust the router's: what to offer beside it.
  function reasonOffers(reason) {
    const words = text(reason);
    return { trustServer: words.includes("the server's certificate is not trusted"),
             routerCertificate: words.includes("does not trust the router's certificate") };
  }

  function hostOf(url) {
    const match = /^opc\.tcp:\/\/([^/:]+)/.exec(trimmed(url));
    return match ? match[1] : '';
  }

  // A UCI section name made from a text, unique among `taken` (a Set, which
  // it joins).
  function sectionName(base, taken) {
    const stem = (text(base).toLowerCase().replace(/[^a-z0-9_]+/g, '_').replace(/^_+|_+$/g, '') || 'node').slice(0, 40);
    let name = /^[0-9]/.test(stem) ? 'n_' + stem : stem;
    for (let i = 2; taken.has(name); ++i)
      name = stem + '_' + i;
    taken.add(name);
    return name;
  }

  const api = {
    WEB_SERVER_WAIT_S, WEB_TIMEOUT_MS, BUSY_AFTER_MS, CERTIFICATE_TIMEOUT_MS,
    tclPaths, formTimeout, requestTimeout, timeoutLimited, storedPasswordApplies,
    serverTable, endpointsRequest, nodeTable, nodeId, nodeRequest, browseRequest,
    valueTable, idText, valueName, groupRequest, valueRequest, valuesWithoutNode,
    reasonField, reasonOffers, hostOf, sectionName,
  };
  if (typeof module === 'object' && module.exports)
    module.exports = api;
  else
    root.opcuaClientRequests = Object.freeze(api);
})(typeof window === 'object' ? window : this);
