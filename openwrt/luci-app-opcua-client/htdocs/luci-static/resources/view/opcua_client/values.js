'use strict';
'require view';
'require form';
'require ui';
'require uci';
'require opcua_client.common as common';

var FAIL_MODES = [ [ '0', _('None: a failed value stands as its replacement') ],
                   [ '1', _('Any: the group fails at the first failed value') ],
                   [ '2', _('All: the group fails when every value failed') ] ];
var GROUP_OPTIONS = [ 'name', 'fail_mode', 'replacement', 'prefix', 'midfix', 'postfix' ];
var VALUE_OPTIONS = [ 'name', 'server_node', 'prefix', 'postfix', 'replacement', 'enabled' ];
var NODE_PREFIX = 'server_node_';
var VALUE_PREFIX = 'value_';

function callButton(label, handler) {
	return E('button', { 'class': 'cbi-button cbi-button-action', 'click': handler }, [ label ]);
}

// Every node of every server, by its section name: {server, name, ns, type, id}.
function storedNodes() {
	var nodes = {};

	uci.sections(common.CONFIG).forEach(function(s) {
		if (s['.type'].indexOf(NODE_PREFIX) == 0)
			nodes[s['.name']] = {
				server: s['.type'].substr(NODE_PREFIX.length),
				name: s.name || '', ns: s.ns || '', type: s.type || '', id: s.id || ''
			};
	});

	return nodes;
}

function storedServers() {
	var servers = {};

	uci.sections(common.CONFIG, 'server').forEach(function(s) {
		servers[s['.name']] = common.storedServerTable(s['.name']);
	});

	return servers;
}

function nodeLabel(key, node) {
	return '%s / %s (%s)'.format(node.server, node.name || key, common.requests.idText(node));
}

return view.extend({
	load: function() {
		return common.load();
	},

	// The values of a group that the reader reads (enabled '1'), as the form
	// or the package holds them.
	groupValues: function(m, group) {
		var section = m.children.filter(function(s) { return s.sectiontype == VALUE_PREFIX + group })[0];

		return uci.sections(common.CONFIG, VALUE_PREFIX + group).map(function(s) {
			return section ? common.sectionForm(section, s['.name'], VALUE_OPTIONS) : s;
		}).filter(function(value) { return value.enabled === '1' });
	},

	// A value that names no node is not sent: the reason is the form's.
	missingNode: function(box, values, nodes) {
		var missing = common.requests.valuesWithoutNode(values, nodes);

		if (!missing.length)
			return false;

		common.showFailure(box, _('Not tested: value %s names node "%s", which no server has: choose its node first.')
			.format(missing[0].name || '?', missing[0].server_node || ''));
		return true;
	},

	handleTestGroup: function(m, section, group, box) {
		var form = common.sectionForm(section, group, GROUP_OPTIONS),
		    values = this.groupValues(m, group),
		    nodes = storedNodes();

		if (this.missingNode(box, values, nodes))
			return;

		var request = common.requests.groupRequest(form, values, nodes, storedServers());

		return common.runCall(box, 'test_value_group', request, { group: group }, form.replacement);
	},

	handleTestValue: function(section, sid, box) {
		var value = common.sectionForm(section, sid, VALUE_OPTIONS),
		    nodes = storedNodes(),
		    node = nodes[value.server_node];

		if (this.missingNode(box, [ value ], nodes))
			return;

		var request = common.requests.valueRequest(value, node, common.storedServerTable(node.server));

		return common.runCall(box, 'test_value', request,
			{ value: sid, node: value.server_node, server: node.server }, value.replacement);
	},

	addGroupSection: function(m) {
		var view = this, s, o;

		s = m.section(form.GridSection, 'value_group', _('Value groups'),
			_('A group\'s text is its prefix, the texts of its values joined by its midfix, and its postfix.'));
		s.addremove = true;
		s.anonymous = false;
		s.nodescriptions = true;
		s.addbtntitle = _('Add group');

		s.renderRowActions = function(sid) {
			return common.rowActions(this, sid, _('Test group'), L.bind(view.handleTestGroup, view, m, this, sid));
		};

		o = s.option(form.Flag, 'enabled', _('Enabled'));
		o.default = '1';
		o.rmempty = false;

		o = s.option(form.Value, 'name', _('Description'));

		o = s.option(form.Value, 'period', _('Period (s)'));
		o.datatype = 'range(1,86400)';
		o.default = '60';
		o.rmempty = false;

		// The reader reads groups of scheduling type 0 alone.
		o = s.option(form.HiddenValue, 'scheduling_type');
		o.default = '0';
		o.rmempty = false;
		o.modalonly = true;

		o = s.option(form.ListValue, 'fail_mode', _('Fail mode'));
		FAIL_MODES.forEach(function(mode) { o.value(mode[0], mode[1]) });
		common.labelled(o);
		o.default = '0';

		o = s.option(form.Flag, 'fail_store', _('Store the replacement on failure'));
		o.default = '1';
		o.rmempty = false;
		o.modalonly = true;

		o = s.option(form.Value, 'replacement', _('Replacement'), _('The group\'s text when it fails.'));
		o.modalonly = true;

		o = s.option(form.Value, 'prefix', _('Prefix'));
		o.modalonly = true;

		o = s.option(form.Value, 'midfix', _('Midfix'));
		o.modalonly = true;

		o = s.option(form.Value, 'postfix', _('Postfix'));
		o.modalonly = true;

		o = s.option(form.DummyValue, '_actions', _('Check'));
		o.modalonly = true;
		o.renderWidget = function(sid) {
			var box = E('div', { 'class': 'opcua-answer' });

			return E('div', {}, [ callButton(_('Test group'), ui.createHandlerFn(view, 'handleTestGroup', m, this.section, sid, box)), box ]);
		};
	},

	// Each group's values in a grid of their own: the section type names the
	// group. Groups added since are given theirs when the form loads.
	syncValueSections: function(m) {
		var view = this,
		    groups = uci.sections(common.CONFIG, 'value_group').map(function(s) { return s['.name'] }),
		    shown = {};

		m.children = m.children.filter(function(s) {
			var group = (s.sectiontype.indexOf(VALUE_PREFIX) == 0 && s.sectiontype != 'value_group')
				? s.sectiontype.substr(VALUE_PREFIX.length) : null;

			if (group != null)
				shown[group] = true;

			return group == null || groups.indexOf(group) >= 0;
		});

		groups.forEach(function(group) {
			if (!shown[group])
				view.addValueSection(m, group);
		});
	},

	addValueSection: function(m, group) {
		var view = this, s, o;

		s = m.section(form.GridSection, VALUE_PREFIX + group, _('Values of group %s').format(group));
		s.addremove = true;
		s.anonymous = false;
		s.nodescriptions = true;
		s.addbtntitle = _('Add value');

		s.renderRowActions = function(sid) {
			return common.rowActions(this, sid, _('Test value'), L.bind(view.handleTestValue, view, this, sid));
		};

		o = s.option(form.Flag, 'enabled', _('Enabled'));
		o.default = '1';
		o.rmempty = false;

		o = s.option(form.Value, 'name', _('Description'));

		o = s.option(form.ListValue, 'server_node', _('Node'));
		o.rmempty = false;
		common.labelled(o);
		// The choices are the nodes as they are stored now; a value whose
		// node is gone keeps it, marked, until another is chosen.
		o.load = function(sid) {
			var nodes = storedNodes(), current = uci.get(common.CONFIG, sid, 'server_node');

			this.keylist = [];
			this.vallist = [];
			Object.keys(nodes).forEach(L.bind(function(key) { this.value(key, nodeLabel(key, nodes[key])) }, this));
			if (current && !nodes[current])
				this.value(current, _('%s (no such node)').format(current));

			return form.ListValue.prototype.load.apply(this, arguments);
		};

		o = s.option(form.Value, 'prefix', _('Prefix'));
		o.modalonly = true;

		o = s.option(form.Value, 'postfix', _('Postfix'));
		o.modalonly = true;

		o = s.option(form.Value, 'replacement', _('Replacement'),
			_('Stands for the prefix, the value and the postfix when the value cannot be read.'));
		o.modalonly = true;

		o = s.option(form.DummyValue, '_actions', _('Check'));
		o.modalonly = true;
		o.renderWidget = function(sid) {
			var box = E('div', { 'class': 'opcua-answer' });

			return E('div', {}, [ callButton(_('Test value'), ui.createHandlerFn(view, 'handleTestValue', this.section, sid, box)), box ]);
		};
	},

	render: function() {
		var view = this,
		    ValueMap = form.Map.extend({
			loadChildren: function() {
				view.syncValueSections(this);
				return form.Map.prototype.loadChildren.apply(this, arguments);
			}
		    }),
		    m = new ValueMap(common.CONFIG, _('OPC UA client: value groups'),
			_('The groups of values that the router reads together, each value a node of a server. Tests read the servers as stored, with this form\'s groups and values.'));

		this.addGroupSection(m);

		return m.render();
	}
});
