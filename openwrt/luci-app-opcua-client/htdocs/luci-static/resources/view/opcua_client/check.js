'use strict';
'require view';
'require ui';
'require opcua_client.common as common';

// The stored package as the router's reader loads it: each section loaded
// or left out with its reason, and one stored group read once.

function yesNo(flag) {
	return (flag == null) ? '' : (flag ? _('yes') : _('no'));
}

return view.extend({
	load: function() {
		return common.loadRequests().then(function() {
			return common.callMethod('check_config', {});
		});
	},

	renderSections: function(answer) {
		if (!answer.reply || answer.reply.error !== 0)
			return E('div', { 'class': 'alert-message error' }, [ _('Not checked: %s').format(common.whyNot(answer)) ]);

		var sections = answer.reply.sections || [];

		return E('table', { 'class': 'table', 'id': 'opcua-check-sections' }, [
			E('tr', { 'class': 'tr table-titles' }, [
				E('th', { 'class': 'th' }, [ _('Section') ]),
				E('th', { 'class': 'th' }, [ _('Type') ]),
				E('th', { 'class': 'th' }, [ _('Name') ]),
				E('th', { 'class': 'th' }, [ _('Enabled') ]),
				E('th', { 'class': 'th' }, [ _('Loaded') ]),
				E('th', { 'class': 'th' }, [ _('Reason') ])
			])
		].concat(sections.map(function(s) {
			return E('tr', { 'class': 'tr', 'data-section': s.section }, [
				E('td', { 'class': 'td', 'data-title': _('Section') }, [ E('code', {}, [ s.section ]) ]),
				E('td', { 'class': 'td', 'data-title': _('Type') }, [ s.type ]),
				E('td', { 'class': 'td', 'data-title': _('Name') }, [ s.name || '' ]),
				E('td', { 'class': 'td', 'data-title': _('Enabled') }, [ yesNo(s.enabled) ]),
				E('td', { 'class': 'td', 'data-title': _('Loaded') }, [
					E('span', { 'class': s.loaded ? 'label success' : 'label warning' }, [ yesNo(s.loaded) ])
				]),
				E('td', { 'class': 'td', 'data-title': _('Reason') }, [ s.reason || '' ])
			]);
		})));
	},

	handleReadGroup: function(select, box) {
		var group = select.value;

		return common.runCall(box, 'check_config', { group: group }, null).then(function(answer) {
			if (answer.reply && answer.reply.output != null)
				box.firstElementChild.appendChild(E('pre', {}, [ answer.reply.output ]));
		});
	},

	renderGroupRead: function(answer) {
		var groups = ((answer.reply && answer.reply.sections) || []).filter(function(s) { return s.type == 'value_group' }),
		    select = E('select', { 'class': 'cbi-input-select', 'id': 'opcua-check-group' }, groups.map(function(s) {
			return E('option', { 'value': s.section }, [ s.name ? '%s (%s)'.format(s.section, s.name) : s.section ]);
		    })),
		    box = E('div', { 'class': 'opcua-answer' });

		if (!groups.length)
			return E('em', {}, [ _('No value group is stored.') ]);

		return E('div', {}, [
			E('div', { 'class': 'cbi-value' }, [
				E('label', { 'class': 'cbi-value-title', 'for': 'opcua-check-group' }, [ _('Value group') ]),
				E('div', { 'class': 'cbi-value-field' }, [
					select, ' ',
					E('button', {
						'class': 'cbi-button cbi-button-action',
						'click': ui.createHandlerFn(this, 'handleReadGroup', select, box)
					}, [ _('Read group') ])
				])
			]),
			box
		]);
	},

	render: function(answer) {
		return E('div', { 'class': 'cbi-map' }, [
			E('h2', {}, [ _('OPC UA client: stored configuration') ]),
			E('div', { 'class': 'cbi-map-descr' }, [
				_('Every stored section as the router\'s reader loads it, and why it leaves one out. Passwords are never shown.')
			]),
			E('div', { 'class': 'cbi-section' }, [
				E('h3', {}, [ _('Sections') ]),
				this.renderSections(answer)
			]),
			E('div', { 'class': 'cbi-section' }, [
				E('h3', {}, [ _('Read a stored group once') ]),
				this.renderGroupRead(answer)
			])
		]);
	},

	handleSave: null,
	handleSaveApply: null,
	handleReset: null
});
