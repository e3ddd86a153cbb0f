// The page of `gasrender serve`: draws the selected object's panel from its part
// tree and sends every edit to the server as a panel command; the panel's state
// comes back from the server (the editor parts decide it), never from here.
'use strict';

const $ = (id) => document.getElementById(id);
let scene = null;      // GET /api/scene
let parts = new Map(); // part id -> { entry (layout), state, update(state) }
let shownPreview = ''; // "generation/level" of the image on screen
let previewURL = null;
let selected = '';     // the object whose panel is open

// Undo and redo over the session's edits: each step holds one object's panel
// values and block (as a scene's params) before and after an edit; going back or
// forward sets the panel values that differ as a user would (the editor parts
// then do what they do for a user), then writes the block fields still differing
// (the gradients, the ramp-off widths).
let params = null;     // the selected object's block, as the server last answered
const undoSteps = [];
const redoSteps = [];

async function api(path, body) {
  const options = body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: typeof body === 'string' ? body : JSON.stringify(body)
  };
  const response = await fetch(path, options);
  const text = await response.text();
  let data = null;
  try { data = JSON.parse(text); } catch (e) { data = { error: text }; }
  if (!response.ok) throw new Error(data && data.error ? data.error : response.statusText);
  return data;
}

function showError(message) {
  $('error').textContent = message || '';
}

function element(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value === true ? '' : value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

function codeText(code) {
  return String.fromCharCode((code >>> 24) & 255, (code >>> 16) & 255, (code >>> 8) & 255, code & 255);
}

// Commands run one at a time, in order; a newer value for the same part replaces
// one still waiting (a dragged slider sends only its latest value).
const queue = [];
let sending = false;

// path: /api/command (a panel command) or /api/params (fields of the block).
function send(command, key, replaying, path) {
  const waiting = key ? queue.find((item) => item.key === key) : null;
  if (waiting) { waiting.command = command; return waiting.done; }
  let resolve;
  const done = new Promise((r) => { resolve = r; });
  queue.push({ command, key, resolve, done, path: path || '/api/command',
               record: !replaying && !command.press });
  pump();
  return done;
}

async function pump() {
  if (sending) return;
  sending = true;
  while (queue.length) {
    const item = queue.shift();
    let ok = true;
    try {
      const before = params ? { parts: partValues(), params } : null;
      if (item.path === '/api/edit') {
        item.answer = await api('/api/edit', item.command);
        await applySceneAnswer(item.answer);
      } else if (item.path === '/api/params') {
        const answer = await api('/api/params', item.command);
        applyState(answer.state);
        setParams(answer.params);
      } else {
        applyState(await api('/api/command', item.command));
        setParams((await api('/api/params')).params);
      }
      if (item.record && before) remember(before, { parts: partValues(), params }, item.key);
      showError('');
    } catch (error) {
      ok = false;
      showError(error.message);
      if (item.path === '/api/edit') {
        cameraSent = {};
        refreshSceneFields(); // the values the scene kept
      }
      else try { applyState(await api('/api/panel')); } catch (e) { /* shown above */ }
    }
    item.resolve(ok ? (item.answer || true) : false);
  }
  sending = false;
}

// The values an undo can restore: those of parts bound to a field.
// The values of the parts bound to a field.
function partValues() {
  const values = {};
  for (const [id, part] of parts)
    if (part.state && part.state.field !== undefined && part.state.kind !== 'group') values[id] = part.state.value;
  return values;
}

function differs(a, b) {
  return JSON.stringify(a) !== JSON.stringify(b);
}

function remember(before, after, key) {
  if (!differs(before, after)) return;
  const top = undoSteps[undoSteps.length - 1];
  const now = Date.now();
  // A dragged slider or typed run of one value is one step.
  if (top && key && top.key === key && top.object === selected && now - top.time < 1500) {
    top.after = after;
    top.time = now;
  } else {
    undoSteps.push({ object: selected, before, after, key, time: now });
  }
  redoSteps.length = 0;
  updateUndoButtons();
}

// Sets what the step changed (target against other) back to target's values;
// what later edits changed elsewhere stays.
async function restore(target, other) {
  const from = partValues();
  for (const [id, value] of Object.entries(target.parts)) {
    if (!differs(value, other.parts[id]) || !differs(value, from[id])) continue;
    const part = parts.get(id);
    if (!part) continue;
    if (part.state.kind === 'popup') {
      const index = part.codes ? part.codes.indexOf(value) : value;
      if (index >= 0) await send({ choose: id, index }, null, true);
    } else {
      await send({ set: id, value }, null, true);
    }
  }
  const changed = {};
  for (const [key, value] of Object.entries(target.params))
    if (differs(value, other.params[key]) && differs(value, params[key])) changed[key] = value;
  if (Object.keys(changed).length) await send(changed, null, true, '/api/params');
}

async function step(from, to, back) {
  // An edit still on its way is a step of its own: it lands first.
  while (sending || queue.length) await new Promise((resolve) => setTimeout(resolve, 10));
  const entry = from.pop();
  if (!entry) return;
  if (entry.scene) {
    await send(back ? entry.undo : entry.redo, null, true, '/api/edit');
  } else {
    if (entry.object !== selected) await select(entry.object);
    await restore(back ? entry.before : entry.after, back ? entry.after : entry.before);
  }
  entry.key = null; // a later edit never merges into a step undone or redone
  to.push(entry);
  updateUndoButtons();
  $('status').textContent = (back ? 'Undone' : 'Redone') + ' (' + (entry.what || entry.object) + ')';
}

// One step at a time, in the order asked; the body says when all are done.
let history = Promise.resolve();
let historyWaiting = 0;
function queueStep(back) {
  ++historyWaiting;
  document.body.dataset.history = 'busy';
  history = history.then(() => (back ? step(undoSteps, redoSteps, true) : step(redoSteps, undoSteps, false)))
    .catch((error) => showError(error.message))
    .finally(() => { if (--historyWaiting === 0) document.body.dataset.history = 'idle'; });
  return history;
}
const undo = () => queueStep(true);
const redo = () => queueStep(false);

function updateUndoButtons() {
  $('undo').disabled = undoSteps.length === 0;
  $('redo').disabled = redoSteps.length === 0;
  document.body.dataset.steps = String(undoSteps.length);
}

function applyState(state) {
  for (const partState of state.parts) {
    const part = parts.get(partState.id);
    if (!part) continue;
    part.state = partState;
    part.update(partState);
  }
}

// What people call a part: its name from the host's resources, else its code.
function nameOf(entry) {
  return entry.name || entry.label || entry.id;
}

// The tooltip: the code and the field, then what the field means.
function tipOf(entry) {
  let tip = entry.id + (entry.field ? ' \u00b7 ' + entry.field : '');
  if (entry.unit) tip += ' (' + entry.unit + ')';
  if (entry.meaning) tip += '\n' + entry.meaning;
  return tip;
}

function labelText(entry) {
  return element('span', { text: nameOf(entry) });
}

function setEnabled(controls, enabled) {
  for (const control of controls) control.disabled = !enabled;
}

// A number: a slider for quick changes and a field for typed values.
function numberPart(entry) {
  if (entry.choices) return choicePart(entry);
  const slider = element('input', { type: 'range', id: 'r-' + entry.id, 'aria-label': nameOf(entry) + ' slider',
                                    title: tipOf(entry) });
  const field = element('input', { type: 'number', id: 'n-' + entry.id, step: entry.integer ? 1 : 'any',
                                   title: tipOf(entry) });
  const label = element('label', { for: 'n-' + entry.id, title: tipOf(entry) }, labelText(entry));
  const row = element('div', { class: 'row', 'data-id': entry.id }, label, slider, field);
  let ranged = false;
  const setRange = (v) => {
    // The field's hard range when it is a usable one, else a span around the value.
    const span = Math.max(1, Math.abs(v) * 2);
    let low = entry.min !== undefined ? entry.min : (v < 0 ? -span : 0);
    let high = entry.max !== undefined ? entry.max : Math.max(span, low + 1);
    if (high - low > 100 * span) { low = Math.max(low, v - span); high = Math.min(high, v + span); }
    slider.min = low; slider.max = high;
    slider.step = entry.integer ? 1 : (high - low) / 1000;
    ranged = true;
  };
  slider.addEventListener('input', () => {
    let v = Number(slider.value);
    if (entry.integer) v = Math.round(v);
    field.value = v;
    send({ set: entry.id, value: v }, 'set:' + entry.id);
  });
  field.addEventListener('change', () => {
    if (field.value.trim() === '') return;
    let v = Number(field.value);
    if (entry.integer && Number.isFinite(v)) v = Math.round(v);
    send({ set: entry.id, value: v }, 'set:' + entry.id);
  });
  return {
    node: row,
    update(state) {
      const v = state.value === null ? NaN : Number(state.value);
      if (!ranged && Number.isFinite(v)) setRange(v);
      if (document.activeElement !== field) field.value = Number.isFinite(v) ? v : '';
      if (document.activeElement !== slider && Number.isFinite(v)) slider.value = v;
      setEnabled([slider, field], state.enabled);
    }
  };
}

// A whole number that holds a code: a menu of the names a scene writes; a value
// outside them (which some fields allow) shows as itself.
function choicePart(entry) {
  const menu = element('select', { id: 'n-' + entry.id, title: tipOf(entry) });
  for (const choice of entry.choices)
    menu.append(element('option', { value: String(choice.value), text: choice.name }));
  const other = element('option', { value: '', hidden: true });
  menu.append(other);
  const label = element('label', { for: 'n-' + entry.id, title: tipOf(entry) }, labelText(entry));
  menu.addEventListener('change', () => {
    if (menu.value !== '') send({ set: entry.id, value: Number(menu.value) }, 'set:' + entry.id);
  });
  return {
    node: element('div', { class: 'row text', 'data-id': entry.id }, label, menu),
    update(state) {
      const v = String(state.value);
      if (entry.choices.some((choice) => String(choice.value) === v)) {
        other.hidden = true;
        menu.value = v;
      } else {
        other.textContent = 'other (' + v + ')';
        other.value = v;
        other.hidden = false;
        menu.value = v;
      }
      menu.disabled = !state.enabled;
    }
  };
}

function checkboxPart(entry) {
  const box = element('input', { type: 'checkbox', id: 'c-' + entry.id, 'data-id': entry.id });
  // Ramp-off switches carry the flag name a scene writes ("fade-z-"); the code stays as a tooltip.
  const label = element('label', { title: tipOf(entry) }, box, ' ' + nameOf(entry));
  // A ramp-off switch: a picture of what its mode fades and the pair of widths it uses.
  if (entry.bit !== undefined) {
    label.append(element('img', { class: 'ramp-picture', src: '/fades/' + entry.label + '.png', alt: '' }));
    const width = element('span', { class: 'ramp-width', 'data-field': (entry.id[0] === 'F' ? 'fColorRampFactors' : 'fDensityRampFactors'),
                                    'data-bit': entry.bit });
    label.append(width);
  }
  box.addEventListener('change', () => send({ set: entry.id, value: box.checked }));
  return {
    node: label, checkbox: true,
    update(state) { box.checked = !!state.value; box.disabled = !state.enabled; }
  };
}

function textPart(entry) {
  const input = element('input', { type: 'text', id: 't-' + entry.id, title: tipOf(entry) });
  const label = element('label', { for: 't-' + entry.id, title: tipOf(entry) }, labelText(entry));
  input.addEventListener('change', () => send({ set: entry.id, value: input.value }));
  return {
    node: element('div', { class: 'row text', 'data-id': entry.id }, label, input),
    update(state) {
      if (document.activeElement !== input) input.value = state.value;
      input.disabled = !state.enabled;
    }
  };
}

function buttonPart(entry) {
  const button = element('button', { type: 'button', id: 'b-' + entry.id, text: nameOf(entry), title: tipOf(entry) });
  button.addEventListener('click', () => send({ press: entry.id }));
  return { node: element('div', { class: 'row', 'data-id': entry.id }, element('span'), button),
           update(state) { button.disabled = !state.enabled; } };
}

// A popup: pressing it lets its editor part fill it (the shader and mesh popups
// list the scene's names then); the list opens with what the part put there.
function popupPart(entry) {
  const button = element('button', { type: 'button', id: 'p-' + entry.id, 'aria-haspopup': 'listbox',
                                      'aria-expanded': 'false', 'data-id': entry.id });
  const list = element('ul', { role: 'listbox', id: 'l-' + entry.id, hidden: true,
                               'aria-label': nameOf(entry) });
  const wrap = element('div', { class: 'popup' }, button, list);
  const label = element('label', { for: 'p-' + entry.id, title: tipOf(entry) }, labelText(entry));
  const codes = entry.codes ? entry.codes.map(codeText) : null;
  let current = null;
  const close = (focusButton) => {
    list.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (focusButton) button.focus();
  };
  const options = () => Array.from(list.querySelectorAll('li[role=option]'));
  const fill = () => {
    list.replaceChildren();
    (current.items || []).forEach((text, index) => {
      if (text === null) { list.append(element('li', { class: 'separator', role: 'separator' })); return; }
      const option = element('li', { role: 'option', tabindex: '-1', 'data-index': index,
                                     text: text === '' ? '(empty)' : text });
      option.addEventListener('click', () => choose(index));
      list.append(option);
    });
  };
  // A preset popup goes back to its first item once the preset is applied; it
  // then shows the preset last applied, until something else is chosen.
  let applied = null;
  const choose = async (index) => {
    close(true);
    const text = current && current.items ? current.items[index] : null;
    if (await send({ choose: entry.id, index })) {
      applied = index > 0 && text ? text : null;
      if (current) show(current);
    }
  };
  const open = async () => {
    const ok = await send({ press: entry.id });
    if (!ok || !current) return;
    fill();
    list.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    // Open upwards when the list would run past the bottom of the window.
    list.classList.remove('above');
    if (list.getBoundingClientRect().bottom > window.innerHeight) list.classList.add('above');
    const first = options()[0];
    if (first) first.focus();
  };
  button.addEventListener('click', () => (list.hidden ? open() : close(false)));
  list.addEventListener('keydown', (event) => {
    const all = options();
    const at = all.indexOf(document.activeElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const next = all[Math.min(all.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)))];
      if (next) next.focus();
    } else if (event.key === 'Enter' || event.key === ' ') {
      if (at >= 0) choose(Number(all[at].dataset.index));
    } else if (event.key === 'Escape' || event.key === 'Tab') {
      close(event.key === 'Escape');
    } else {
      return;
    }
    event.preventDefault();
  });
  wrap.addEventListener('focusout', (event) => {
    if (!wrap.contains(event.relatedTarget) && !list.hidden) close(false);
  });
  return {
    node: element('div', { class: 'row text', 'data-id': entry.id }, label, wrap),
    codes,
    update(state) { show(state); }
  };
  function show(state) {
    current = state;
    let text = '';
    if (codes) {
      const index = codes.indexOf(state.value);
      text = index >= 0 && state.items[index] ? state.items[index] : state.value;
    } else if (state.items && state.items[state.value] !== undefined && state.items[state.value] !== null) {
      text = state.items[state.value];
    }
    const first = codes ? codes.indexOf(state.value) === 0 : Number(state.value) === 0;
    if (applied && first && !entry.field) text = applied + ' (applied)';
    else applied = null;
    button.textContent = (text === '' ? '(none)' : text) + ' \u25be';
    button.disabled = !state.enabled;
    if (!list.hidden) fill();
  }
}

// The modifier chooser: the list of modifiers; any change gives the chooser a
// new list of modifiers of these classes.
function chooserPart(entry) {
  const listNode = element('ol', { id: 'm-' + entry.id });
  const select = element('select', { id: 's-' + entry.id, 'aria-label': 'Modifier class' });
  for (const name of scene.modifierClasses) select.append(element('option', { value: name, text: name }));
  const add = element('button', { type: 'button', text: 'Add modifier' });
  let classes = [];
  const change = (next) => send({ modifiers: next });
  add.addEventListener('click', () => change(classes.concat([select.value])));
  const node = element('fieldset', { class: 'chooser', 'data-id': entry.id },
    element('legend', { text: nameOf(entry), title: entry.id }),
    listNode, element('div', { class: 'add' }, select, add));
  return {
    node,
    update(state) {
      classes = (state.items || []).map(String);
      listNode.replaceChildren();
      classes.forEach((name, index) => {
        const up = element('button', { type: 'button', text: '\u2191', 'aria-label': 'Move ' + name + ' up',
                                        disabled: index === 0 });
        const remove = element('button', { type: 'button', text: '\u2715', 'aria-label': 'Remove ' + name });
        up.addEventListener('click', () => {
          const next = classes.slice();
          [next[index - 1], next[index]] = [next[index], next[index - 1]];
          change(next);
        });
        remove.addEventListener('click', () => change(classes.filter((_, i) => i !== index)));
        listNode.append(element('li', {}, name, up, remove));
      });
      setEnabled([select, add], state.enabled);
    }
  };
}

function hex(value) {
  return Math.round(Math.min(1, Math.max(0, value)) * 255).toString(16).padStart(2, '0');
}

// The keys of a gradient (position, red, green, blue, alpha): add, move, delete,
// a colour picker per key. Each change writes the whole gradient, as a scene
// writes it; keys the change does not touch keep their values.
function gradientEditor(field, title) {
  const list = element('ol', { class: 'keys', id: 'g-' + field });
  const add = element('button', { type: 'button', id: 'ga-' + field, text: 'Add key' });
  const node = element('fieldset', { class: 'gradient', 'data-field': field },
                       element('legend', { text: title, title: field }), list, add);
  let keys = [];
  const write = (next, key) => send({ [field]: next }, key, false, '/api/params');
  add.addEventListener('click', () => {
    // In the middle of the widest gap, with the colour there.
    const sorted = keys.slice().sort((a, b) => a[0] - b[0]);
    let at = 0, gap = -1;
    for (let i = 0; i + 1 < sorted.length; ++i)
      if (sorted[i + 1][0] - sorted[i][0] > gap) { gap = sorted[i + 1][0] - sorted[i][0]; at = i; }
    const a = sorted[at] || [0, 0, 0, 0, 0];
    const b = sorted[at + 1] || [1, 1, 1, 1, 0];
    write(keys.concat([a.map((v, i) => (v + b[i]) / 2)]));
  });
  return {
    node,
    update(value) {
      keys = value.map((key) => key.slice());
      list.replaceChildren();
      keys.forEach((key, index) => {
        const label = 'Key ' + (index + 1) + ' of ' + title.toLowerCase();
        const position = element('input', { type: 'number', min: 0, max: 1, step: 0.01, value: key[0],
                                            id: 'gp-' + field + '-' + index, 'aria-label': label + ', position' });
        const colour = element('input', { type: 'color', id: 'gc-' + field + '-' + index,
                                          value: '#' + hex(key[1]) + hex(key[2]) + hex(key[3]),
                                          'aria-label': label + ', colour' });
        const remove = element('button', { type: 'button', text: '\u2715', 'aria-label': 'Delete ' + label.toLowerCase(),
                                           disabled: keys.length <= 1 });
        position.addEventListener('change', () => {
          const v = Number(position.value);
          if (position.value.trim() === '' || !Number.isFinite(v)) return;
          const next = keys.map((k) => k.slice());
          next[index][0] = v;
          write(next, 'gp:' + field + index);
        });
        colour.addEventListener('input', () => {
          const next = keys.map((k) => k.slice());
          const v = colour.value;
          for (let c = 0; c < 3; ++c) next[index][c + 1] = parseInt(v.slice(1 + 2 * c, 3 + 2 * c), 16) / 255;
          write(next, 'gc:' + field + index);
        });
        remove.addEventListener('click', () => write(keys.filter((_, i) => i !== index)));
        list.append(element('li', {}, position, colour, remove));
      });
    }
  };
}

let gradients = [];

function setParams(next) {
  params = next;
  for (const gradient of gradients)
    if (params && params[gradient.field]) gradient.editor.update(params[gradient.field]);
  // The widths beside the ramp-off switches: the pair [a, b] each mode uses.
  for (const width of document.querySelectorAll('.ramp-width')) {
    const pairs = params ? params[width.dataset.field] : null;
    const pair = Array.isArray(pairs) ? pairs[Number(width.dataset.bit)] : null;
    width.textContent = Array.isArray(pair) ? round(pair[0], 3) + '\u2013' + round(pair[1], 3) : '';
    width.title = 'Ramp-off widths [a, b] of this mode (' + width.dataset.field + ')';
  }
}

function build(entry, container) {
  let part = null;
  switch (entry.kind) {
    case 'group': {
      const legend = element('legend', { text: nameOf(entry), title: entry.id + (entry.part ? ' \u00b7 ' + entry.part : '') });
      const node = element('fieldset', { class: 'group', 'data-id': entry.id }, legend);
      let checks = null;
      for (const child of entry.children || []) {
        // Runs of checkboxes share a grid, so sixteen ramp-off boxes stay compact;
        // the density switches (D…) and the colour switches (F…) get a heading each.
        if (child.kind === 'checkbox') {
          const kind = child.label ? child.id[0] : '';
          if (!checks || checks.dataset.kind !== kind) {
            const heading = kind === 'D' ? 'Density fades' : kind === 'F' ? 'Colour fades' : '';
            const title = heading ? element('div', { class: 'checks-title', id: 'h-' + entry.id + '-' + kind, text: heading }) : null;
            checks = element('div', { class: 'checks' + (child.bit !== undefined ? ' pictured' : ''), 'data-kind': kind, role: 'group',
                                      'aria-labelledby': title ? title.id : null });
            if (title) node.append(title);
            node.append(checks);
          }
          build(child, checks);
        } else {
          checks = null;
          build(child, node);
        }
      }
      part = { node, update(state) { node.classList.toggle('disabled', !state.enabled); } };
      break;
    }
    case 'number': part = numberPart(entry); break;
    case 'checkbox': part = checkboxPart(entry); break;
    case 'text': part = textPart(entry); break;
    case 'button': part = buttonPart(entry); break;
    case 'popup': part = popupPart(entry); break;
    case 'chooser': part = chooserPart(entry); break;
    default: return;
  }
  parts.set(entry.id, part);
  container.append(part.node);
}

async function select(name) {
  selected = name;
  $('remove-object').disabled = false;
  for (const item of $('objects').children) {
    const chosen = item.dataset.name === name;
    item.setAttribute('aria-selected', chosen ? 'true' : 'false');
    item.tabIndex = chosen ? 0 : -1;
  }
  try {
    const answer = await api('/api/select', { object: name });
    parts = new Map();
    const panel = $('panel');
    panel.replaceChildren();
    $('panel-title').textContent = 'Panel: ' + answer.object + ' (' + answer.class + ')';
    panel.append(placementEditor(answer.object));
    for (const child of answer.layout.children || []) build(child, panel);
    applyState(answer.state);
    gradients = [];
    const fields = (await api('/api/params')).params;
    for (const [field, title] of [['fColorGradient', 'Colour gradient'], ['fShadowGradient', 'Shadow gradient']]) {
      if (!fields[field]) continue;
      const editor = gradientEditor(field, title);
      gradients.push({ field, editor });
      panel.append(editor.node);
    }
    setParams(fields);
    showError('');
  } catch (error) {
    showError(error.message);
  }
}

function fillObjectList() {
  const list = $('objects');
  list.replaceChildren();
  scene.objects.forEach((object, index) => {
    const chosen = object.name === selected;
    const item = element('li', { role: 'option', tabindex: chosen || (!selected && index === 0) ? '0' : '-1',
                                 'data-name': object.name, 'aria-selected': chosen ? 'true' : 'false' },
      object.name, element('small', { text: object.class }));
    item.addEventListener('click', () => select(object.name));
    list.append(item);
  });
  $('remove-object').disabled = !selected;
}

function objectList() {
  const list = $('objects');
  fillObjectList();
  list.addEventListener('keydown', (event) => {
    const items = Array.from(list.children);
    const at = items.indexOf(document.activeElement);
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const next = items[Math.min(items.length - 1, Math.max(0, at + (event.key === 'ArrowDown' ? 1 : -1)))];
      if (next) next.focus();
    } else if (event.key === 'Enter' || event.key === ' ') {
      if (at >= 0) select(items[at].dataset.name);
    } else {
      return;
    }
    event.preventDefault();
  });
}

// ---------------------------------------------------------------------------
// The scene beyond one object's block: placements, camera, lights, image
// settings, objects added from looks and removed. Every edit is a POST
// /api/edit; the server loads the edited scene again (so a bad value is
// refused in the loader's words) and answers the scene as it now is.

function round(value, digits = 4) {
  const scale = 10 ** digits;
  return Math.round(value * scale) / scale;
}

// An edit that sets keys (path -> value, null taking a key out); the step that
// undoes it sets what the keys held before. Steps with the same key within
// 1.5 s are one (typing a number, turning the wheel).
async function editKeys(changes, key, what) {
  for (const c of changes) if (c.path[0] === 'camera' && c.value !== null) cameraSent[c.path[1]] = c.value;
  const undo = { set: changes.map((c) => ({ path: c.path, value: c.before === undefined ? null : c.before })) };
  const redo = { set: changes.map((c) => ({ path: c.path, value: c.value })) };
  const answer = await send(redo, key ? 'edit:' + key : null, true, '/api/edit');
  if (answer) rememberScene(undo, redo, key, what);
  return answer;
}

function rememberScene(undoBody, redoBody, key, what) {
  const top = undoSteps[undoSteps.length - 1];
  const now = Date.now();
  if (top && top.scene && key && top.key === key && now - top.time < 1500) {
    top.redo = redoBody;
    top.time = now;
  } else {
    undoSteps.push({ scene: true, undo: undoBody, redo: redoBody, key, what, object: selected, time: now });
  }
  redoSteps.length = 0;
  updateUndoButtons();
}

// What the scene writes at a path now (undefined when the key is absent).
function written(path) {
  let at = null;
  if (path[0] === 'objects') at = scene.placements[path[1]];
  else if (path[0] === 'lights') at = scene.lights[path[1]];
  else if (path[0] === 'image') at = scene.imageAsWritten;
  else if (path[0] === 'camera') at = scene.camera;
  return at ? at[path[path.length - 1]] : undefined;
}

async function applySceneAnswer(answer) {
  const before = new Set(scene.objects.map((o) => o.name));
  scene = Object.assign(scene, answer.scene);
  if (!queue.length) cameraSent = {};
  if (selected && !answer.selected) {
    // The selected object is gone: its panel with it.
    selected = '';
    parts = new Map();
    gradients = [];
    params = null;
    $('panel').replaceChildren(element('p', { class: 'hint', text: 'Choose an object.' }));
    $('panel-title').textContent = 'Panel';
  }
  fillObjectList();
  refreshSceneFields();
  const added = scene.objects.find((o) => !before.has(o.name));
  if (added) await select(added.name);
}

// A row of number fields for a vector (or one number), labelled as a group.
function vectorRow(id, title, count, read, write) {
  const label = element('span', { id: id + '-label', class: 'label', text: title });
  const fields = element('div', { class: 'fields' + (count === 1 ? ' one' : '') });
  const inputs = [];
  for (let i = 0; i < count; ++i) {
    const axis = count === 1 ? '' : ' ' + 'xyz'[i];
    const input = element('input', { type: 'number', step: 'any', id: id + (count === 1 ? '' : '-' + 'xyz'[i]),
                                      'aria-label': title + axis });
    input.addEventListener('change', () => {
      const values = inputs.map((field) => Number(field.value));
      if (inputs.some((field) => field.value.trim() === '') || values.some((v) => !Number.isFinite(v))) return;
      write(count === 1 ? values[0] : values);
    });
    inputs.push(input);
    fields.append(input);
  }
  const row = element('div', { class: 'row vector', role: 'group', 'aria-labelledby': id + '-label' }, label, fields);
  const update = () => {
    const value = read();
    const values = Array.isArray(value) ? value : [value];
    inputs.forEach((input, i) => { if (document.activeElement !== input) input.value = values[i] === undefined ? '' : values[i]; });
  };
  update();
  return { node: row, update };
}

const sceneFields = []; // update functions of the scene's fields
function refreshSceneFields() {
  for (const update of sceneFields) update();
  const placement = document.getElementById('placement');
  if (placement && placement.dataset.object === selected) for (const update of placementUpdates) update();
}

let placementUpdates = [];
// The selected object's position, rotation (degrees about x, y, z) and scale.
function placementEditor(name) {
  placementUpdates = [];
  const node = element('fieldset', { id: 'placement', 'data-object': name },
                       element('legend', { text: 'Placement' }));
  const of = (key, fallback) => () => {
    const value = (scene.placements[name] || {})[key];
    return value === undefined ? fallback : value;
  };
  const scaleIsVector = Array.isArray((scene.placements[name] || {}).scale);
  for (const [key, title, fallback, count] of [['position', 'Position', [0, 0, 0], 3],
                                                ['rotation', 'Rotation (\u00b0)', [0, 0, 0], 3],
                                                ['scale', 'Scale', scaleIsVector ? [1, 1, 1] : 1, scaleIsVector ? 3 : 1]]) {
    const row = vectorRow('o-' + key, title, count, of(key, fallback), (value) => {
      const path = ['objects', name, key];
      editKeys([{ path, value, before: written(path) }], 'o-' + name + '-' + key, name + ' ' + key);
    });
    placementUpdates.push(row.update);
    node.append(row.node);
  }
  return node;
}

// Camera keys sent and not yet answered: a wheel turn or key press that follows
// at once starts from them, not from the scene the server last answered.
let cameraSent = {};

// The camera: the view the scene gives (position, target, up) and its field of view.
function cameraView() {
  const camera = Object.assign({}, scene.camera || {}, cameraSent);
  return {
    position: camera.position || scene.view.position,
    target: camera.target || scene.view.target,
    up: camera.up || scene.view.up,
    orthographic: camera.type === 'orthographic',
    fov: camera.fov !== undefined ? camera.fov : 35,
    height: camera.height !== undefined ? camera.height : 10
  };
}

function sceneSettings() {
  const box = $('scene-settings');
  box.replaceChildren();
  sceneFields.length = 0;
  const add = (fieldset, row) => { fieldset.append(row.node); sceneFields.push(row.update); };
  const set = (path, value, what) => editKeys([{ path, value, before: written(path) }], path.join('.'), what);

  const camera = element('fieldset', { id: 'camera' }, element('legend', { text: 'Camera' }));
  for (const [key, title] of [['position', 'Position'], ['target', 'Target'], ['up', 'Up']])
    add(camera, vectorRow('cam-' + key, title, 3, () => cameraView()[key],
                          (value) => set(['camera', key], value, 'camera ' + key)));
  if (cameraView().orthographic)
    add(camera, vectorRow('cam-height', 'Height', 1, () => cameraView().height,
                          (value) => set(['camera', 'height'], value, 'camera height')));
  else
    add(camera, vectorRow('cam-fov', 'Field of view (\u00b0)', 1, () => cameraView().fov,
                          (value) => set(['camera', 'fov'], value, 'camera field of view')));

  const image = element('fieldset', { id: 'image' }, element('legend', { text: 'Image' }));
  add(image, vectorRow('img-samples', 'Samples', 1, () => scene.sampling.samples,
                       (value) => set(['image', 'samples'], Math.round(value), 'samples')));
  add(image, vectorRow('img-exposure', 'Exposure (stops)', 1, () => scene.sampling.exposure,
                       (value) => set(['image', 'exposure'], value, 'exposure')));

  const lights = element('fieldset', { id: 'lights' }, element('legend', { text: 'Lights' }));
  scene.lights.forEach((light, index) => {
    const name = light.name || 'light' + index;
    const group = element('fieldset', { class: 'light' }, element('legend', { text: name + ' (' + light.type + ')' }));
    const key = light.type === 'point' ? 'position' : 'direction';
    const fallback = light.type === 'point' ? [0, 0, 0] : [0, 0, -1];
    add(group, vectorRow('light' + index + '-' + key, key === 'position' ? 'Position' : 'Direction', 3,
                         () => (scene.lights[index] || {})[key] || fallback,
                         (value) => set(['lights', index, key], value, name + ' ' + key)));
    const colour = element('input', { type: 'color', id: 'light' + index + '-color', 'aria-label': name + ' colour' });
    const readColour = () => {
      const c = (scene.lights[index] || {}).color || [1, 1, 1];
      if (document.activeElement !== colour) colour.value = '#' + hex(c[0]) + hex(c[1]) + hex(c[2]);
    };
    colour.addEventListener('change', () => {
      const v = colour.value;
      const rgb = [0, 1, 2].map((c) => round(parseInt(v.slice(1 + 2 * c, 3 + 2 * c), 16) / 255));
      set(['lights', index, 'color'], rgb, name + ' colour');
    });
    readColour();
    sceneFields.push(readColour);
    group.append(element('div', { class: 'row vector' },
                         element('label', { for: colour.id, text: 'Colour' }), colour));
    lights.append(group);
  });
  box.append(camera, image);
  if (scene.lights.length) box.append(lights);
}

// Adding an object from a look, and removing the selected one.
function objectTools() {
  const choice = $('look-choice');
  for (const look of scene.looks)
    choice.append(element('option', { value: look.name, text: look.name + ' (' + look.class + ')', title: look.description }));
  $('add-object').addEventListener('click', async () => {
    const look = choice.value;
    const names = new Set(scene.objects.map((o) => o.name));
    let name = look;
    for (let n = 2; names.has(name); ++n) name = look + '-' + n;
    // In front of the camera, at the point it looks at.
    const entry = { name, look, position: cameraView().target.map((v) => round(v)) };
    const redo = { add: entry, at: scene.objects.length };
    if (await send(redo, null, true, '/api/edit')) rememberScene({ remove: name }, redo, null, 'added ' + name);
  });
  $('remove-object').addEventListener('click', async () => {
    if (!selected) return;
    const name = selected;
    const answer = await send({ remove: name }, null, true, '/api/edit');
    if (answer && answer.removed)
      rememberScene({ add: answer.removed.entry, at: answer.removed.at }, { remove: name }, null, 'removed ' + name);
  });
}

// Vector helpers for the camera's drags.
const sub = (a, b) => a.map((v, i) => v - b[i]);
const addv = (a, b) => a.map((v, i) => v + b[i]);
const scale = (a, s) => a.map((v) => v * s);
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a) => scale(a, 1 / (Math.hypot(a[0], a[1], a[2]) || 1));
// v turned by angle (radians) about the unit axis (Rodrigues).
function turn(v, axis, angle) {
  const c = Math.cos(angle), s = Math.sin(angle);
  return addv(addv(scale(v, c), scale(cross(axis, v), s)), scale(axis, dot(axis, v) * (1 - c)));
}

// The camera after a drag of (dx, dy) pixels of the preview from view: an orbit
// about the target (left button), or a pan (Shift, right or middle button).
function draggedCamera(view, dx, dy, pan, pixelHeight) {
  const up = unit(view.up);
  const offset = sub(view.position, view.target);
  const distance = Math.hypot(...offset);
  if (pan) {
    const forward = unit(scale(offset, -1));
    const right = unit(cross(forward, up));
    const screenUp = cross(right, forward);
    const perPixel = (view.orthographic ? view.height : 2 * distance * Math.tan(view.fov * Math.PI / 360)) / pixelHeight;
    const shift = addv(scale(right, -dx * perPixel), scale(screenUp, dy * perPixel));
    return { position: addv(view.position, shift), target: addv(view.target, shift) };
  }
  let turned = turn(offset, up, -dx * 0.01);
  const right = unit(cross(up, turned));
  const tilted = turn(turned, right, dy * 0.01);
  // Not over the pole: the view would flip about up.
  const cosine = dot(unit(tilted), up);
  if (Math.abs(cosine) < 0.995) turned = tilted;
  return { position: addv(view.target, turned), target: view.target };
}

// The camera keys that differ from the view dragged from, as an edit.
function cameraChanges(view, next) {
  const changes = [];
  for (const key of ['position', 'target']) {
    const value = next[key].map((v) => round(v));
    if (JSON.stringify(value) !== JSON.stringify(view[key].map((v) => round(v))))
      changes.push({ path: ['camera', key], value, before: written(['camera', key]) });
  }
  return changes;
}

// The preview: click selects the object under the pointer; drag orbits or pans
// the camera (one undo step per drag); the wheel zooms.
function previewControls() {
  const box = $('preview-box');
  let drag = null;
  box.addEventListener('contextmenu', (event) => event.preventDefault());
  box.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, y: event.clientY, view: cameraView(), moved: false, changes: null,
             pan: event.shiftKey || event.button !== 0,
             before: { position: written(['camera', 'position']), target: written(['camera', 'target']) } };
    box.setPointerCapture(event.pointerId);
  });
  box.addEventListener('pointermove', (event) => {
    if (!drag) return;
    const dx = event.clientX - drag.x, dy = event.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) return;
    drag.moved = true;
    box.classList.add('dragging');
    const next = draggedCamera(drag.view, dx, dy, drag.pan, box.getBoundingClientRect().height);
    drag.changes = cameraChanges(drag.view, next);
    if (drag.changes.length)
      drag.sent = send({ set: drag.changes.map((c) => ({ path: c.path, value: c.value })) }, 'camera-drag', true, '/api/edit');
  });
  const end = async (event) => {
    if (!drag) return;
    const done = drag;
    drag = null;
    box.classList.remove('dragging');
    if (!done.moved) {
      if (event.type === 'pointerup' && event.button === 0) pick(event);
      return;
    }
    if (!done.changes || !done.changes.length) return;
    const redo = { set: done.changes.map((c) => ({ path: c.path, value: c.value })) };
    const undo = { set: done.changes.map((c) => ({ path: c.path, value: done.before[c.path[1]] === undefined ? null : done.before[c.path[1]] })) };
    // The last move's edit holds the final camera (a waiting one takes the newest values).
    if (await done.sent) rememberScene(undo, redo, null, 'camera');
  };
  box.addEventListener('pointerup', end);
  box.addEventListener('pointercancel', end);
  box.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoom(Math.sign(event.deltaY));
  }, { passive: false });
  // The keyboard's way: arrows orbit (Shift: pan) by 20 pixels' worth, + and - zoom;
  // a run of presses is one undo step.
  box.addEventListener('keydown', (event) => {
    const arrows = { ArrowLeft: [-20, 0], ArrowRight: [20, 0], ArrowUp: [0, -20], ArrowDown: [0, 20] };
    if (arrows[event.key]) {
      const view = cameraView();
      const next = draggedCamera(view, ...arrows[event.key], event.shiftKey, box.getBoundingClientRect().height);
      const changes = cameraChanges(view, next);
      if (changes.length) editKeys(changes, 'camera-keys', 'camera');
    } else if (event.key === '+' || event.key === '=' || event.key === '-') {
      zoom(event.key === '-' ? 1 : -1);
    } else {
      return;
    }
    event.preventDefault();
  });
  function zoom(direction) {
    const view = cameraView();
    const factor = Math.pow(1.1, direction);
    if (view.orthographic) {
      const path = ['camera', 'height'];
      editKeys([{ path, value: round(view.height * factor), before: written(path) }], 'camera-wheel', 'zoom');
      return;
    }
    const position = addv(view.target, scale(sub(view.position, view.target), factor)).map((v) => round(v));
    const path = ['camera', 'position'];
    editKeys([{ path, value: position, before: written(path) }], 'camera-wheel', 'zoom');
  }
}

async function pick(event) {
  const rect = $('preview-box').getBoundingClientRect();
  const x = (event.clientX - rect.left) / rect.width * scene.image.width;
  const y = (event.clientY - rect.top) / rect.height * scene.image.height;
  try {
    const answer = await api('/api/pick', { x, y });
    if (answer.object) await select(answer.object);
    else $('status').textContent = 'No object there';
  } catch (error) {
    showError(error.message);
  }
}

async function save() {
  try {
    const answer = await api('/api/save', {});
    $('status').textContent = 'Saved to ' + answer.saved;
    showError('');
  } catch (error) {
    showError(error.message);
  }
}

// Follows the renders: the progress of the one running, and a new image as soon
// as a newer preview is ready.
async function poll() {
  try {
    const progress = await api('/api/progress');
    const rendering = progress.rendering;
    const upToDate = progress.shown.generation === progress.generation && progress.shown.level === 'full';
    if (rendering) {
      $('progress').value = rendering.percent;
      $('progress-text').textContent = (rendering.level === 'quarter' ? 'Quick preview ' : 'Refining ') +
        Math.round(rendering.percent) + '%';
    } else if (upToDate) {
      $('progress').value = 100;
      $('progress-text').textContent = 'Up to date';
    }
    if (progress.error) showError('Render: ' + progress.error);
    const key = progress.shown.generation + '/' + progress.shown.level;
    if (progress.shown.level !== 'none' && key !== shownPreview) {
      const response = await fetch('/api/preview');
      if (response.ok) {
        const blob = await response.blob();
        const url = URL.createObjectURL(blob);
        const image = $('preview');
        await new Promise((resolve) => { image.onload = resolve; image.onerror = resolve; image.src = url; });
        if (previewURL) URL.revokeObjectURL(previewURL);
        previewURL = url;
        shownPreview = response.headers.get('X-Preview-Generation') + '/' + response.headers.get('X-Preview-Level');
        image.dataset.generation = response.headers.get('X-Preview-Generation');
        image.dataset.level = response.headers.get('X-Preview-Level');
        image.dataset.upToDate = String(upToDate && shownPreview === key);
      }
    } else {
      $('preview').dataset.upToDate = String(upToDate);
    }
  } catch (error) {
    $('progress-text').textContent = 'Server not answering';
  }
  setTimeout(poll, 100);
}

async function start() {
  scene = await api('/api/scene');
  $('scene-name').textContent = scene.scene || 'built-in scene';
  $('preview-box').style.aspectRatio = scene.image.width + ' / ' + scene.image.height;
  $('save').addEventListener('click', save);
  if (!scene.save) { $('save').disabled = true; $('save').title = 'Start with --save to save the built-in scene'; }
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  updateUndoButtons();
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey)) return;
    const key = event.key.toLowerCase();
    // A text field keeps its own undo while it is being typed in.
    const typing = document.activeElement && document.activeElement.type === 'text';
    if (key === 's') { event.preventDefault(); save(); }
    else if (key === 'z' && !typing) { event.preventDefault(); (event.shiftKey ? redo : undo)(); }
    else if (key === 'y' && !typing) { event.preventDefault(); redo(); }
  });
  objectList();
  objectTools();
  previewControls();
  sceneSettings();
  if (scene.objects.length) select(scene.objects[0].name);
  poll();
}

start().catch((error) => showError(error.message));
