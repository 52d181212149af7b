'use strict';
'require baseclass';
'require form';
'require rpc';
'require uci';
'require ui';

// What the views of the OPC UA client share: the package loaded without its
// passwords, the plug-in's methods, the requests built as the router's
// standalone page builds them (opcua_client/requests.js, one source for
// both), and answers shown where the admin looks.

var CONFIG = 'opcua_client';
var OBJECT = 'opcua_client.rpc';

var requestsLoading = null;

// The shared request building is a plain script: it is loaded once, as the
// standalone page loads it.
function loadRequests() {
	if (window.opcuaClientRequests)
		return Promise.resolve(window.opcuaClientRequests);

	if (!requestsLoading)
		requestsLoading = new Promise(function(resolve, reject) {
			document.head.appendChild(E('script', {
				'src': L.resource('opcua_client/requests.js'),
				'load': function() { resolve(window.opcuaClientRequests); },
				'error': function() {
					requestsLoading = null;
					reject(new Error(_('The request building (opcua_client/requests.js) could not be loaded')));
				}
			}));
		});

	return requestsLoading;
}

// One method of the plug-in: {reply} when it answered, {failure} with the
// cause in words when it did not (ubus status, refused login, lost call).
function callMethod(method, request) {
	var names = Object.keys(request || {});
	var call = rpc.declare({ object: OBJECT, method: method, params: names });

	return call.apply(null, names.map(function(name) { return request[name] })).then(function(reply) {
		if (L.isObject(reply))
			return { reply: reply };

		return { failure: _('ubus answered status %d (%s)').format(reply, rpc.getStatusText(reply)) };
	}, function(err) {
		return { failure: err.message, error: err };
	});
}

var callChanges = rpc.declare({
	object: 'uci',
	method: 'changes',
	params: [ 'config' ],
	expect: { changes: [] }
});

// The servers as stored (committed): a stored password goes only to the url
// stored beside it.
var storedServers = {};

function isAnonymousName(name) {
	return /^cfg[0-9a-f]{6}$/.test(name);
}

function dropPassword(sectionValues) {
	delete sectionValues.password;
	return sectionValues;
}

// The session's changes that are not applied yet, on top of the stored
// sections: what LuCI's uci layer would have read with `uci get`. A
// password staged by this login is left out as well.
function applyChanges(values, changes) {
	var next = Object.keys(values).length;

	changes.forEach(function(change) {
		var op = change[0], sid = change[1], s = values[sid];

		switch (op) {
		case 'add':
			values[sid] = { '.name': sid, '.type': change[2], '.anonymous': isAnonymousName(sid), '.index': next++ };
			break;

		case 'set':
			if (change.length == 3) {
				if (!s)
					values[sid] = { '.name': sid, '.type': change[2], '.anonymous': false, '.index': next++ };
				else
					s['.type'] = change[2];
			}
			else if (s && change[2] != 'password') {
				s[change[2]] = change[3];
			}
			break;

		case 'remove':
			if (change.length == 2)
				delete values[sid];
			else if (s)
				delete s[change[2]];
			break;

		case 'list-add':
			if (s && change[2] != 'password')
				s[change[2]] = [].concat(s[change[2]] != null ? s[change[2]] : [], change[3]);
			break;

		case 'list-del':
			if (s && Array.isArray(s[change[2]]))
				s[change[2]] = s[change[2]].filter(function(v) { return v !== change[3] });
			break;

		case 'rename':
			if (change.length == 3 && s) {
				delete values[sid];
				s['.name'] = change[2];
				values[change[2]] = s;
			}
			else if (s) {
				s[change[3]] = s[change[2]];
				delete s[change[2]];
			}
			break;

		case 'order':
			if (s)
				s['.index'] = change[2];
			break;
		}
	});

	return values;
}

// The package as check_config answers it (every option but the passwords,
// with password_set in their place), under the changes that this login
// saved but did not apply. A login that may only read the package sees what
// is stored.
function loadPackage() {
	return callMethod('check_config', {}).then(function(answer) {
		// An ended session is LuCI's to tell (it asks for a new login).
		if (!answer.reply && answer.error && answer.error.name == 'SessionError')
			throw answer.error;

		if (!answer.reply)
			throw new Error(_('The stored configuration could not be read: %s').format(answer.failure));

		if (answer.reply.error !== 0 || !Array.isArray(answer.reply.sections))
			throw new Error(_('The stored configuration could not be read: %s')
				.format(answer.reply.reason || answer.reply.result));

		var values = {};

		storedServers = {};
		answer.reply.sections.forEach(function(section, i) {
			var options = Object.assign({}, section.options || {});

			values[section.section] = Object.assign(dropPassword(options), {
				'.name': section.section,
				'.type': section.type,
				'.anonymous': isAnonymousName(section.section),
				'.index': i
			});

			if (section.type == 'server')
				storedServers[section.section] = {
					section: section.section,
					url: (section.options || {}).url || '',
					password_set: !!section.password_set
				};
		});

		return L.resolveDefault(callChanges(CONFIG), []).then(function(changes) {
			return applyChanges(values, Array.isArray(changes) ? changes : []);
		});
	});
}

// LuCI's uci layer reads a package with `uci get`, which would hand the
// stored passwords to the browser: this package comes through check_config.
var stockLoad = uci.callLoad;

uci.callLoad = function(config) {
	return (config == CONFIG) ? loadPackage() : stockLoad.apply(this, arguments);
};

// LuCI's own calls end after its rpc timeout: a test waits a little less,
// so that its answer still arrives.
function callLimitMs(requests) {
	var rpcMs = (L.env.rpctimeout || 20) * 1000;

	return Math.max(1000, Math.min(requests.WEB_TIMEOUT_MS, rpcMs - 2000));
}

var SERVER_OPTIONS = [ 'url', 'timeout', 'identity', 'username', 'password', 'security_mode',
                       'application_uri', 'certificate', 'key', 'tcl' ];

// The answer beside a button, and a reason beside the field it names.
function answerBox(where) {
	var box = where.querySelector('.opcua-answer');

	if (!box) {
		box = E('div', { 'class': 'opcua-answer' });
		where.appendChild(box);
	}

	return box;
}

// A grid row's answer on a row of its own beneath it, across the grid: in
// the row's action cell it would make the row as tall as the answer. The
// grid draws its rows anew when the form is saved, the answer's with them.
// The theme draws a row's name as a column before its cells (from the
// row's data-title): the answer spans that column too.
function answerRow(cell, box) {
	var row = cell.closest('.tr');

	if (row && !box.closest('.tr'))
		row.parentNode.insertBefore(E('tr', { 'class': 'tr opcua-answer-row' }, [
			E('td', { 'class': 'td', 'colspan': row.children.length + (row.hasAttribute('data-title') ? 1 : 0) }, [ box ])
		]), row.nextSibling);

	return box;
}

function clearReasons(scope) {
	(scope || document).querySelectorAll('.opcua-reason').forEach(function(node) { node.remove() });
	(scope || document).querySelectorAll('.cbi-input-invalid.opcua-marked').forEach(function(node) {
		node.classList.remove('cbi-input-invalid', 'opcua-marked');
	});
}

// The field of a reason, by LuCI's id of its widget; where it is not on
// the page, null.
// The form of the box is searched first: a section's modal and its row in
// the grid hold widgets of the same id.
function fieldElement(box, sid, option) {
	if (sid == null)
		return null;

	var selector = '[id="cbid.%s.%s.%s"]'.format(CONFIG, sid, option),
	    map = box.closest('.cbi-map');

	return (map && map.querySelector(selector)) || document.querySelector(selector);
}

function placeReason(field, reason) {
	var cell = field.closest('.cbi-value-field') || field.closest('td') || field.parentNode;
	var input = field.querySelector('input, select, textarea') || field;

	input.classList.add('cbi-input-invalid', 'opcua-marked');
	cell.appendChild(E('div', { 'class': 'alert-message warning opcua-reason' }, [ reason ]));
}

return baseclass.extend({
	CONFIG: CONFIG,
	SERVER_OPTIONS: SERVER_OPTIONS,

	requests: null,

	// Before a view renders: the request building.
	loadRequests: function() {
		var self = this;

		return loadRequests().then(function(requests) { self.requests = requests });
	},

	// Before a form renders: the request building and the package.
	load: function() {
		return this.loadRequests().then(function() { return uci.load(CONFIG) });
	},

	callMethod: callMethod,

	callLimitMs: function() {
		return callLimitMs(this.requests);
	},

	storedServer: function(sid) {
		return storedServers[sid] || null;
	},

	// A section's options as a form holds them: what its widgets hold where
	// they are on the page, what the package holds otherwise.
	sectionForm: function(section, sid, options) {
		var form = {};

		options.forEach(function(option) {
			var value = null, child = null;

			for (var i = 0; i < section.children.length; i++)
				if (section.children[i].option == option)
					child = section.children[i];

			if (child && child.getUIElement(sid))
				value = child.formvalue(sid);
			else if (option != 'password')
				value = uci.get(CONFIG, sid, option);

			form[option] = (value == null) ? '' : value;
		});

		return form;
	},

	// A stored server's table as a test sends it: a blank password with the
	// stored url names the stored one (password_from).
	serverTable: function(sid, form) {
		return this.requests.serverTable(form, this.storedServer(sid), this.callLimitMs());
	},

	// The server table of a stored server section from the package alone.
	storedServerTable: function(sid) {
		var form = {};

		SERVER_OPTIONS.forEach(function(option) {
			var value = (option == 'password') ? null : uci.get(CONFIG, sid, option);
			form[option] = (value == null) ? '' : value;
		});

		return this.serverTable(sid, form);
	},

	// Runs one call with LuCI's spinner on the button that started it
	// (ui.createHandlerFn) and shows its outcome: the answer in the box
	// beside it, a reason beside the field it names (fields: the section of
	// each form that a reason may name, {server: sid, node: sid, ...}) or
	// in the box. Resolves to the call's answer.
	runCall: function(box, method, request, fields, replacement) {
		var requests = this.requests;

		clearReasons();
		box.replaceChildren(E('em', { 'class': 'spinning' }, [ _('Waiting for the answer…') ]));

		return callMethod(method, request).then(function(answer) {
			var reply = answer.reply,
			    reason = reply ? reply.reason : answer.failure,
			    field = null, verdict, style;

			if (!reply) {
				verdict = _('Not answered');
				style = 'error';
			}
			else if (reply.error === 0 && (reply.reason || (replacement && reply.result === replacement))) {
				verdict = _('Answered with a replacement');
				style = 'warning';
			}
			else if (reply.error === 0) {
				verdict = _('Answered');
				style = 'success';
			}
			else {
				verdict = _('Failed');
				style = 'error';
			}

			if (reply && reply.reason) {
				var named = requests.reasonField(reply.reason, method);
				if (named && fields && fields[named.form] != null)
					field = fieldElement(box, fields[named.form], named.option);
			}

			// A failed call's result is the word ERROR: its reason tells.
			var result = (reply && reply.error === 0 && typeof(reply.result) == 'string') ? reply.result : '',
			    short = result !== '' && result.length <= 40 && result.indexOf('\n') < 0,
			    children = [ E('strong', {}, [ verdict ]) ];

			if (short)
				children.push(E('span', {}, [ ': ' + result ]));

			if (result !== '' && !short)
				children.push(E('pre', {}, [ result ]));
			if (reason && field) {
				placeReason(field, reason);
				children.push(E('div', {}, [ _('The reason stands beside the field it names.') ]));
			}
			else if (reason)
				children.push(E('div', {}, [ reason ]));

			box.classList.add('left');
			box.replaceChildren(E('div', { 'class': 'alert-message ' + style }, children));

			return answer;
		});
	},

	// A choice of a grid shows its label, as the form shows it.
	labelled: function(option) {
		option.textvalue = function(sid) {
			var value = this.cfgvalue(sid);

			if (value == null)
				value = this.default;

			var i = this.keylist.indexOf(String(value));
			return (i >= 0) ? this.vallist[i] : value;
		};

		return option;
	},

	// A grid row's actions with a call's button first (LuCI's spinner on it
	// while run(box) runs), its answer beneath the row.
	rowActions: function(section, sid, label, run, disabled) {
		var td = form.GridSection.prototype.renderRowActions.call(section, sid),
		    box = E('div', { 'class': 'opcua-answer' });

		td.firstElementChild.insertBefore(E('button', {
			'class': 'cbi-button cbi-button-action',
			'disabled': disabled ? true : null,
			'click': ui.createHandlerFn(section, function() { return run(answerRow(td, box)) })
		}, [ label ]), td.firstElementChild.firstChild);

		return td;
	},

	answerBox: answerBox,
	clearReasons: clearReasons,

	// A reason or a failure of a call that has no field, in the box.
	showFailure: function(box, text) {
		box.replaceChildren(E('div', { 'class': 'alert-message error' }, [ text ]));
	},

	// Why a call did not answer OK, in one line.
	whyNot: function(answer) {
		if (!answer.reply)
			return answer.failure;

		return answer.reply.reason || answer.reply.result;
	},

	// A .der file of a base64 certificate, as a download link.
	derLink: function(base64, file) {
		var bytes = atob(base64), array = new Uint8Array(bytes.length);

		for (var i = 0; i < bytes.length; i++)
			array[i] = bytes.charCodeAt(i);

		return E('a', {
			'class': 'cbi-button',
			'href': URL.createObjectURL(new Blob([ array ], { type: 'application/pkix-cert' })),
			'download': file
		}, [ _('Download %s').format(file) ]);
	}
});
