'use strict';
'require view';
'require form';
'require ui';
'require uci';
'require opcua_client.common as common';

var SECURITY_MODES = [ [ '0', _('None') ], [ '1', _('Sign') ], [ '2', _('SignAndEncrypt') ] ];
var IDENTITIES = [ [ '0', _('Anonymous') ], [ '1', _('User name and password') ] ];
var NODE_TYPES = [ [ '0', _('Numeric') ], [ '1', _('String') ], [ '2', _('GUID') ], [ '3', _('Byte string (base64)') ] ];
var NODE_OPTIONS = [ 'name', 'ns', 'type', 'id' ];
var NODE_PREFIX = 'server_node_';

function choices(option, list) {
	list.forEach(function(choice) { option.value(choice[0], choice[1]) });
	return common.labelled(option);
}

function labelOf(list, value) {
	var found = list.filter(function(choice) { return choice[0] == String(value) })[0];
	return found ? found[1] : String(value);
}

// A button of a call: LuCI's spinner on it while the call runs.
function callButton(label, handler, disabled) {
	return E('button', {
		'class': 'cbi-button cbi-button-action',
		'click': handler,
		'disabled': disabled ? true : null
	}, [ label ]);
}

function certificateTimeout() {
	return common.requests.CERTIFICATE_TIMEOUT_MS;
}

return view.extend({
	load: function() {
		return common.load();
	},

	// --- servers ------------------------------------------------------------

	serverForm: function(section, sid) {
		return common.sectionForm(section, sid, common.SERVER_OPTIONS);
	},

	// A test whose reason is the server's certificate, not trusted, offers
	// to trust it, as Find endpoints does.
	handleTestServer: function(section, sid, box) {
		var table = common.serverTable(sid, this.serverForm(section, sid));

		return common.runCall(box, 'test_server', table, { server: sid }).then(L.bind(function(answer) {
			if (answer.reply && !section.map.readonly && common.requests.reasonOffers(answer.reply.reason).trustServer)
				box.appendChild(this.renderTrustOffer(section, sid));
		}, this));
	},

	renderTrustOffer: function(section, sid) {
		var note = E('div');

		return E('div', {}, [
			callButton(_('Trust the server\'s certificate'),
				ui.createHandlerFn(this, 'handleTrustServerCertificate', section, sid, note)),
			note
		]);
	},

	// The certificate of the server's endpoint of the form's security mode
	// (of any endpoint when that mode lists none), trusted.
	handleTrustServerCertificate: function(section, sid, note) {
		var form = this.serverForm(section, sid),
		    request = common.requests.endpointsRequest(form, common.callLimitMs());

		return common.callMethod('list_endpoints', request).then(L.bind(function(answer) {
			var listed = answer.reply && answer.reply.error === 0,
			    endpoints = (listed && answer.reply.endpoints || []).filter(function(e) { return e.certificate }),
			    endpoint = endpoints.filter(function(e) { return String(e.security_mode) === String(form.security_mode) })[0]
				|| endpoints[0];

			if (!endpoint)
				return common.showFailure(note, _('The server\'s certificate could not be had: %s')
					.format(listed ? _('it sent none') : common.whyNot(answer)));

			return this.handleTrust(section, sid, endpoint.certificate, note);
		}, this));
	},

	// The endpoints go into list, the row of the form beneath the buttons.
	handleFindEndpoints: function(section, sid, box, list) {
		var request = common.requests.endpointsRequest(this.serverForm(section, sid), common.callLimitMs());

		list.replaceChildren();

		return common.runCall(box, 'list_endpoints', request, { server: sid }).then(L.bind(function(answer) {
			if (answer.reply && answer.reply.error === 0)
				list.appendChild(this.renderEndpoints(section, sid, answer.reply.endpoints || []));
		}, this));
	},

	renderEndpoints: function(section, sid, endpoints) {
		var view = this,
		    readonly = section.map.readonly,
		    note = E('div'),
		    table = E('table', { 'class': 'table' }, [
			E('tr', { 'class': 'tr table-titles' }, [
				E('th', { 'class': 'th' }, [ _('Security mode') ]),
				E('th', { 'class': 'th' }, [ _('Policy') ]),
				E('th', { 'class': 'th' }, [ _('Logins') ]),
				E('th', { 'class': 'th' }, [ _('Certificate') ]),
				E('th', { 'class': 'th cbi-section-actions' }, [ ' ' ])
			])
		]);

		endpoints.forEach(function(endpoint) {
			var row = E('tr', { 'class': 'tr' }, [
				E('td', { 'class': 'td', 'data-title': _('Security mode') }, [ labelOf(SECURITY_MODES, endpoint.security_mode) ]),
				E('td', { 'class': 'td', 'data-title': _('Policy') }, [ endpoint.security_policy ]),
				E('td', { 'class': 'td', 'data-title': _('Logins') }, [
					(endpoint.identities || []).map(function(id) { return labelOf(IDENTITIES, id) }).join(', ')
				]),
				E('td', { 'class': 'td', 'data-title': _('Certificate') }, [
					endpoint.thumbprint ? E('code', {}, [ endpoint.thumbprint ]) : _('none')
				]),
				E('td', { 'class': 'td cbi-section-actions' }, [
					E('button', {
						'class': 'cbi-button cbi-button-apply',
						'click': function() { view.useEndpoint(section, sid, endpoint, row, note) }
					}, [ _('Use') ]),
					' ',
					endpoint.certificate ? callButton(_('Trust'),
						ui.createHandlerFn(view, 'handleTrust', section, sid, endpoint.certificate, note), readonly) : ''
				])
			]);
			table.appendChild(row);
		});

		if (!endpoints.length)
			note.appendChild(E('em', {}, [ _('The server lists no endpoint.') ]));

		return E('div', {}, [ table, note ]);
	},

	// The endpoint's security mode, and a login it takes, into the form.
	useEndpoint: function(section, sid, endpoint, row, note) {
		var mode = section.getUIElement(sid, 'security_mode'),
		    identity = section.getUIElement(sid, 'identity'),
		    identities = (endpoint.identities || []).map(String);

		if (mode)
			mode.setValue(String(endpoint.security_mode));

		if (identity && identities.length && identities.indexOf(String(identity.getValue())) < 0)
			identity.setValue(identities[0]);

		section.map.checkDepends();
		row.parentNode.querySelectorAll('.tr').forEach(function(tr) { tr.classList.remove('cbi-rowstyle-2') });
		row.classList.add('cbi-rowstyle-2');
		note.replaceChildren(E('div', { 'class': 'alert-message info' }, [
			_('Security mode %s with policy %s is set in the form: save it to keep it.')
				.format(labelOf(SECURITY_MODES, endpoint.security_mode), endpoint.security_policy)
		]));
	},

	// The server's certificate into the router's trust folder, its path into tcl.
	handleTrust: function(section, sid, certificate, note) {
		return common.callMethod('trust_certificate', { certificate: certificate, timeout: certificateTimeout() })
			.then(function(answer) {
				if (!answer.reply || answer.reply.error !== 0)
					return common.showFailure(note, _('Not trusted: %s').format(common.whyNot(answer)));

				// In the grid the form has no tcl field: the path goes into
				// the package's changes, which Save keeps.
				var path = answer.reply.path,
				    tcl = section.getUIElement(sid, 'tcl'),
				    stored = tcl ? tcl.getValue() : uci.get(common.CONFIG, sid, 'tcl'),
				    list = [].concat(stored || []).filter(function(p) { return p !== '' });

				if (list.indexOf(path) < 0) {
					if (tcl)
						tcl.setValue(list.concat([ path ]));
					else
						uci.set(common.CONFIG, sid, 'tcl', list.concat([ path ]));
				}

				note.replaceChildren(E('div', { 'class': 'alert-message success' }, [
					_('Trusted: stored as %s and added to the trusted server certificates (tcl).').format(path)
				]));
			});
	},

	addServerSection: function(m) {
		var view = this, s, o;

		s = m.section(form.GridSection, 'server', _('Servers'),
			_('Each server that the router reads. Passwords are never shown: a blank password keeps the stored one.'));
		s.addremove = true;
		s.anonymous = false;
		s.nodescriptions = true;
		s.addbtntitle = _('Add server');
		s.modaltitle = function(sid) { return _('Server %s').format(sid) };

		s.renderRowActions = function(sid) {
			return common.rowActions(this, sid, _('Test'), L.bind(view.handleTestServer, view, this, sid));
		};

		o = s.option(form.Flag, 'enabled', _('Enabled'));
		o.default = '1';
		o.rmempty = false;

		o = s.option(form.Value, 'name', _('Description'));

		o = s.option(form.Value, 'url', _('URL'));
		o.placeholder = 'opc.tcp://HOST:4840';
		o.rmempty = false;
		o.validate = function(sid, value) {
			return /^opc\.tcp:\/\/[^\s/]+/.test(value) ? true : _('An URL opc.tcp://HOST:PORT');
		};

		o = s.option(form.Value, 'timeout', _('Timeout (ms)'),
			_('10 to 3600000. Tests from this page wait at most %d ms; the reader waits what is saved.')
				.format(common.callLimitMs()));
		o.datatype = 'range(10,3600000)';
		o.default = '5000';
		o.rmempty = false;
		o.modalonly = true;

		o = s.option(form.ListValue, 'security_mode', _('Security mode'));
		choices(o, SECURITY_MODES);
		o.default = '0';

		o = s.option(form.ListValue, 'identity', _('Login'));
		choices(o, IDENTITIES);
		o.default = '0';

		o = s.option(form.Value, 'username', _('User name'));
		o.depends('identity', '1');
		o.modalonly = true;

		o = s.option(form.Value, 'password', _('Password'));
		o.password = true;
		o.depends('identity', '1');
		o.modalonly = true;
		// The stored password never comes to the browser: the field starts
		// blank, and blank keeps what is stored.
		o.cfgvalue = function() { return null };
		o.write = function(sid, value) {
			if (value != null && value !== '')
				uci.set(common.CONFIG, sid, 'password', value);
		};
		o.remove = function() {};
		o.load = function(sid) {
			var stored = common.storedServer(sid);

			this.description = (stored && stored.password_set)
				? _('A password is stored: left blank, it is kept, and tests send it to the stored URL only.')
				: null;
			return null;
		};

		o = s.option(form.Value, 'application_uri', _('Application URI'),
			_('The URI in the client certificate; blank: the router\'s own identity.'));
		o.modalonly = true;

		o = s.option(form.Value, 'certificate', _('Client certificate file'),
			_('Blank with the key blank: the router\'s own client identity.'));
		o.modalonly = true;

		o = s.option(form.Value, 'key', _('Client key file'));
		o.modalonly = true;

		o = s.option(form.DynamicList, 'tcl', _('Trusted server certificates (tcl)'));
		o.modalonly = true;

		// The endpoints found stand across the form, beneath the buttons:
		// inside the field, their table would push it off the label's line.
		o = s.option(form.DummyValue, '_actions', _('Check'));
		o.modalonly = true;
		o.render = function() {
			return form.DummyValue.prototype.render.apply(this, arguments).then(function(node) {
				node.appendChild(E('div', { 'class': 'cbi-section opcua-endpoints' }));
				return node;
			});
		};
		o.renderWidget = function(sid) {
			var section = this.section,
			    box = E('div', { 'class': 'opcua-answer' }),
			    findEndpoints = function() {
				    var list = box.closest('.cbi-value').querySelector('.opcua-endpoints');
				    return view.handleFindEndpoints(section, sid, box, list);
			    };

			return E('div', {}, [
				callButton(_('Test'), ui.createHandlerFn(view, 'handleTestServer', section, sid, box)),
				' ',
				callButton(_('Find endpoints'), ui.createHandlerFn(view, findEndpoints)),
				box
			]);
		};
	},

	// --- nodes --------------------------------------------------------------

	handleTestNode: function(section, serverSid, nodeSid, box) {
		var node = common.sectionForm(section, nodeSid, NODE_OPTIONS),
		    request = common.requests.nodeRequest(common.storedServerTable(serverSid), node);

		return common.runCall(box, 'test_server_node', request, { server: serverSid, node: nodeSid });
	},

	// Each server's nodes in a grid of their own: the section type names the
	// server. Servers added since are given theirs when the form loads.
	syncNodeSections: function(m) {
		var view = this,
		    servers = uci.sections(common.CONFIG, 'server').map(function(s) { return s['.name'] }),
		    shown = {};

		m.children = m.children.filter(function(s) {
			var server = (s.sectiontype.indexOf(NODE_PREFIX) == 0) ? s.sectiontype.substr(NODE_PREFIX.length) : null;

			if (server != null)
				shown[server] = true;

			return server == null || servers.indexOf(server) >= 0;
		});

		servers.forEach(function(server) {
			if (!shown[server])
				view.addNodeSection(m, server);
		});
	},

	addNodeSection: function(m, server) {
		var view = this, s, o;

		s = m.section(form.GridSection, NODE_PREFIX + server, _('Nodes of server %s').format(server));
		s.addremove = true;
		s.anonymous = false;
		s.nodescriptions = true;
		s.addbtntitle = _('Add node');

		s.renderRowActions = function(sid) {
			return common.rowActions(this, sid, _('Test node'), L.bind(view.handleTestNode, view, this, server, sid));
		};

		s.renderSectionAdd = function() {
			var add = form.GridSection.prototype.renderSectionAdd.apply(this, arguments);

			add.appendChild(callButton(_('Browse server'), ui.createHandlerFn(view, 'handleBrowse', m, server)));
			return add;
		};

		o = s.option(form.Value, 'name', _('Description'));
		o.rmempty = false;

		o = s.option(form.Value, 'ns', _('Namespace (ns)'));
		o.datatype = 'uinteger';
		o.default = '0';
		o.rmempty = false;

		o = s.option(form.ListValue, 'type', _('Identifier type'));
		choices(o, NODE_TYPES);
		o.default = '0';

		o = s.option(form.Value, 'id', _('Identifier'));
		o.rmempty = false;
	},

	// --- the node tree ------------------------------------------------------

	handleBrowse: function(m, server) {
		var tree = E('ul', { 'class': 'opcua-tree', 'role': 'tree' }),
		    note = E('div');

		ui.showModal(_('Nodes on server %s').format(server), [
			E('p', {}, [ _('Open a folder to see its children; Add makes a node of the server.') ]),
			tree,
			note,
			E('div', { 'class': 'right' }, [
				E('button', { 'class': 'cbi-button', 'click': ui.hideModal }, [ _('Close') ])
			])
		]);

		return this.browseInto(m, server, tree, null, 0, note);
	},

	// The children of node (the Objects folder when null) from index first
	// on, appended to list: one browse_node call for each page.
	browseInto: function(m, server, list, node, first, note) {
		var view = this,
		    request = common.requests.browseRequest(common.storedServerTable(server), node, first),
		    loading = E('li', { 'class': 'spinning' }, [ _('Browsing…') ]);

		list.appendChild(loading);

		return common.callMethod('browse_node', request).then(function(answer) {
			loading.remove();

			if (!answer.reply || answer.reply.error !== 0) {
				list.appendChild(E('li', {}, [
					E('div', { 'class': 'alert-message warning' }, [ _('Not browsed: %s').format(common.whyNot(answer)) ])
				]));
				return;
			}

			var nodes = answer.reply.nodes || [];

			nodes.forEach(function(child) { list.appendChild(view.treeItem(m, server, child, note)) });

			if (!nodes.length && !first)
				list.appendChild(E('li', {}, [ E('em', {}, [ _('No children') ]) ]));

			if (answer.reply.more) {
				var more = E('li', {}, [
					callButton(_('More'), ui.createHandlerFn(view, function() {
						more.remove();
						return view.browseInto(m, server, list, node, first + nodes.length, note);
					}))
				]);
				list.appendChild(more);
			}
		});
	},

	treeItem: function(m, server, child, note) {
		var view = this,
		    requests = common.requests,
		    children = E('ul', { 'role': 'group' }),
		    item = E('li', { 'role': 'treeitem' }),
		    details = [ child['class'] ];

		if (child.data_type)
			details.push(child.data_type);

		var open = child.has_children ? E('button', {
			'class': 'cbi-button',
			'aria-expanded': 'false',
			'click': ui.createHandlerFn(view, function(ev) {
				var button = ev.currentTarget;

				if (button.getAttribute('aria-expanded') == 'true') {
					button.setAttribute('aria-expanded', 'false');
					children.replaceChildren();
					return;
				}

				button.setAttribute('aria-expanded', 'true');
				return view.browseInto(m, server, children, requests.nodeId(child), 0, note);
			})
		}, [ child.name ]) : E('strong', {}, [ child.name ]);

		item.appendChild(E('div', {}, [
			open, ' ',
			E('code', {}, [ requests.idText(child) ]), ' ',
			E('small', {}, [ details.join(', ') ]), ' ',
			callButton(_('Add'), ui.createHandlerFn(view, 'handleAddNode', m, server, child, note), m.readonly)
		]));
		item.appendChild(children);

		return item;
	},

	// A browsed node as a node section of the server; a second Add of the
	// same node names the section that has it.
	handleAddNode: function(m, server, child, note) {
		var type = NODE_PREFIX + server,
		    id = common.requests.nodeId(child),
		    existing = uci.sections(common.CONFIG, type).filter(function(s) {
			return String(s.ns) === id.ns && String(s.type) === id.type && String(s.id) === id.id;
		    })[0];

		if (existing) {
			note.replaceChildren(E('div', { 'class': 'alert-message info' }, [
				_('%s is node %s already.').format(child.name, existing['.name'])
			]));
			return;
		}

		var taken = new Set(uci.sections(common.CONFIG).map(function(s) { return s['.name'] })),
		    name = common.requests.sectionName(child.name, taken);

		uci.add(common.CONFIG, type, name);
		uci.set(common.CONFIG, name, 'name', child.name);
		uci.set(common.CONFIG, name, 'ns', id.ns);
		uci.set(common.CONFIG, name, 'type', id.type);
		uci.set(common.CONFIG, name, 'id', id.id);

		return m.save(null, true).then(function() {
			note.replaceChildren(E('div', { 'class': 'alert-message success' }, [
				_('Added %s as node %s.').format(child.name, name)
			]));
		}, function(err) {
			note.replaceChildren(E('div', { 'class': 'alert-message error' }, [
				_('Not added: %s').format(err.message)
			]));
		});
	},

	// --- the router's certificates ------------------------------------------

	handleRouterCertificate: function() {
		return common.callMethod('client_certificate', { timeout: certificateTimeout() }).then(function(answer) {
			var reply = answer.reply, body;

			if (!reply || reply.error !== 0) {
				body = [ E('div', { 'class': 'alert-message error' }, [ _('Not answered: %s').format(common.whyNot(answer)) ]) ];
			}
			else {
				body = [
					E('p', {}, [ _('Give this certificate to the server to trust, where it checks its clients.') ]),
					E('table', { 'class': 'table' }, [
						[ _('Thumbprint'), E('code', {}, [ reply.thumbprint ]) ],
						[ _('Subject'), reply.subject ],
						[ _('Application URI'), reply.application_uri ],
						[ _('Valid'), _('%s to %s').format(reply.not_before, reply.not_after) ],
						[ _('Key'), reply.key ? '%s %d'.format(reply.key.algorithm, reply.key.bits) : '' ]
					].map(function(row) {
						return E('tr', { 'class': 'tr' }, [
							E('td', { 'class': 'td left' }, [ row[0] ]), E('td', { 'class': 'td left' }, [ row[1] ])
						]);
					})),
					common.derLink(reply.certificate, 'opcua_client-router.der')
				];
			}

			ui.showModal(_('The router\'s certificate'), body.concat([
				E('div', { 'class': 'right' }, [ E('button', { 'class': 'cbi-button', 'click': ui.hideModal }, [ _('Close') ]) ])
			]));
		});
	},

	handleTrusted: function(readonly) {
		var view = this;

		return common.callMethod('trusted_certificates', { timeout: certificateTimeout() }).then(function(answer) {
			var reply = answer.reply, list = E('div');

			if (!reply || reply.error !== 0) {
				list.appendChild(E('div', { 'class': 'alert-message error' }, [ _('Not listed: %s').format(common.whyNot(answer)) ]));
			}
			else if (!(reply.certificates || []).length) {
				list.appendChild(E('em', {}, [ _('The trust folder holds no certificate.') ]));
			}
			else {
				list.appendChild(E('table', { 'class': 'table' }, reply.certificates.map(function(certificate) {
					var row = E('tr', { 'class': 'tr' }, [
						E('td', { 'class': 'td left', 'data-title': _('Subject') }, [ certificate.subject ]),
						E('td', { 'class': 'td left', 'data-title': _('Until') }, [ certificate.not_after ]),
						E('td', { 'class': 'td left', 'data-title': _('Path') }, [ E('code', {}, [ certificate.path ]) ]),
						E('td', { 'class': 'td cbi-section-actions' }, [
							E('button', {
								'class': 'cbi-button cbi-button-remove',
								'disabled': readonly ? true : null,
								'click': ui.createHandlerFn(view, 'handleForget', certificate.thumbprint, row)
							}, [ _('Forget') ])
						])
					]);
					return row;
				})));
			}

			ui.showModal(_('Trusted server certificates'), [
				list,
				E('div', { 'class': 'right' }, [ E('button', { 'class': 'cbi-button', 'click': ui.hideModal }, [ _('Close') ]) ])
			]);
		});
	},

	handleForget: function(thumbprint, row) {
		return common.callMethod('forget_certificate', { thumbprint: thumbprint, timeout: certificateTimeout() })
			.then(function(answer) {
				if (answer.reply && answer.reply.error === 0)
					return row.remove();

				row.lastElementChild.appendChild(E('div', { 'class': 'alert-message error' }, [
					_('Not forgotten: %s').format(common.whyNot(answer))
				]));
			});
	},

	render: function() {
		var view = this,
		    NodeMap = form.Map.extend({
			loadChildren: function() {
				view.syncNodeSections(this);
				return form.Map.prototype.loadChildren.apply(this, arguments);
			}
		    }),
		    m = new NodeMap(common.CONFIG, _('OPC UA client: servers'),
			_('The OPC UA servers that the router reads, with the nodes it reads on each. Test asks the server with what the form holds.'));

		this.addServerSection(m);

		return m.render().then(function(mapEl) {
			return E([], [
				mapEl,
				E('div', { 'class': 'cbi-section' }, [
					E('h3', {}, [ _('Certificates') ]),
					E('div', { 'class': 'cbi-section-descr' }, [
						_('A secure session needs the server\'s certificate trusted by the router (Find endpoints, Trust) and the router\'s certificate trusted by the server.')
					]),
					callButton(_('The router\'s certificate'), ui.createHandlerFn(view, 'handleRouterCertificate')),
					' ',
					callButton(_('Trusted server certificates'), ui.createHandlerFn(view, 'handleTrusted', m.readonly))
				])
			]);
		});
	}
});
