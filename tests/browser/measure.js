#!/usr/bin/env node
// The HTML report measured in headless Chromium, driven over its DevTools
// pipe (no package needed): at each width, the page must not scroll
// sideways, no visible text may be smaller than 11 px, no word may be
// broken across two lines, a table wider than its card must show that it
// scrolls, the cells that explain a highlighted row (the name, Block total,
// Pending, Carried) must lie in the visible box, a line of contents must
// lead to every section, the page must name no command-line option, and
// the numbers of its tables and charts must be those of the JSON report of
// the same log.  A screenshot of the whole page is kept for each width.
//
//   measure.js CHROMIUM REPORT.html REPORT.json SCREENSHOT_PREFIX
//
// Prints one line of figures per width; exit 1 when a check fails.
'use strict';
const fs = require('fs');
const path = require('path');
const {spawn} = require('child_process');

const [browserPath, htmlPath, jsonPath, screenshotPrefix] = process.argv.slice(2);
const kWidths = [390, 1280];
const kSmallestFont = 11;
const kTop = 20;  // rows of a table of names that the page shows, as --top by default

// One browser, spoken to in JSON messages that end in a NUL byte.
class Browser {
  constructor(executable, profile) {
    this.process = spawn(executable, ['--headless', '--no-sandbox', '--disable-gpu',
      '--hide-scrollbars', '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank'],
    {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
    this.next = 1;
    this.waiting = new Map();
    this.listeners = [];
    this.stderr = '';
    this.process.stdio[2].on('data', (data) => { this.stderr += data; });
    let pending = '';
    this.process.stdio[4].on('data', (data) => {
      const parts = (pending + data).split('\0');
      pending = parts.pop();
      for (const part of parts) this.receive(JSON.parse(part));
    });
    this.ended = new Promise((resolve) => this.process.on('exit', resolve));
    this.ended.then((code) => {
      for (const {reject} of this.waiting.values()) {
        reject(new Error(`the browser ended (${code}): ${this.stderr.slice(-2000)}`));
      }
    });
  }

  receive(message) {
    if (message.id && this.waiting.has(message.id)) {
      const {resolve, reject, method} = this.waiting.get(message.id);
      this.waiting.delete(message.id);
      if (message.error) reject(new Error(`${method}: ${message.error.message}`));
      else resolve(message.result);
      return;
    }
    this.listeners = this.listeners.filter((listen) => !listen(message));
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, {resolve, reject, method});
      this.process.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  // The first event named `method` of the session, from now on.
  event(method, sessionId) {
    return new Promise((resolve) => this.listeners.push((message) => {
      if (message.method !== method || message.sessionId !== sessionId) return false;
      resolve(message.params);
      return true;
    }));
  }

  async close() {
    await this.send('Browser.close').catch(() => {});
    await this.ended;
  }
}

// What the page itself measures, run inside it.
function measurePage() {
  const visible = (rect) => rect.width > 0 && rect.height > 0;
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.trim()) continue;
    const element = node.parentElement;
    if (element.closest('title') || !element.checkVisibility({visibilityProperty: true})) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    if (![...range.getClientRects()].some(visible)) continue;
    texts.push({node, element});
  }

  // The size a text is drawn at: an SVG text shrinks or grows with its
  // viewBox, by the scale of its screen transformation (the smaller one,
  // when the chart is stretched more one way than the other).
  const drawnSize = ({element}) => {
    const size = parseFloat(getComputedStyle(element).fontSize);
    if (!(element instanceof SVGElement)) return size;
    const ctm = element.getScreenCTM();
    return size * Math.min(Math.hypot(ctm.a, ctm.b), Math.hypot(ctm.c, ctm.d));
  };
  let smallest = {size: Infinity, text: ''};
  for (const text of texts) {
    const size = drawnSize(text);
    if (size < smallest.size) smallest = {size, text: text.node.data.trim().slice(0, 40)};
  }

  // A word whose pieces lie on more than one line is broken inside.
  const broken = [];
  for (const {node} of texts) {
    for (const match of node.data.matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const rects = [...range.getClientRects()].filter(visible);
      if (rects.length < 2) continue;
      const tops = rects.map((r) => r.top);
      if (Math.max(...tops) - Math.min(...tops) > Math.min(...rects.map((r) => r.height)) / 2) {
        broken.push(match[0]);
      }
    }
  }

  const breakAll = [...document.querySelectorAll('body *')].filter(
      (e) => getComputedStyle(e).wordBreak === 'break-all').length;
  // Tables scroll in their wrapper, the first column kept in view.
  const tables = [...document.querySelectorAll('table')];
  const unwrapped = tables.filter((t) =>
    getComputedStyle(t.parentElement).overflowX !== 'auto').map((t) => t.id);
  const loose = tables.filter((t) => t.rows.length > 0 &&
      getComputedStyle(t.rows[0].cells[0]).position !== 'sticky').map((t) => t.id);
  // Charts take the width of their card (a calendar up to its own most).
  const narrowCharts = [...document.querySelectorAll('figure > svg, figure > ol, .year > svg')]
      .filter((chart) => chart.getBoundingClientRect().width <
                         chart.parentElement.getBoundingClientRect().width - 1).length;

  // The exact values the page keeps, table by table and chart by chart.
  const tableValues = {};
  for (const table of tables) {
    tableValues[table.id] = [...table.querySelectorAll('tr')]
        .map((tr) => [...tr.querySelectorAll('[data-field]')]
            .map((cell) => [cell.dataset.field, cell.dataset.value]))
        .filter((row) => row.length > 0);
  }
  const chartValues = {};
  for (const figure of document.querySelectorAll('figure')) {
    chartValues[figure.id] = [...figure.querySelectorAll('[data-value]')]
        .map((bar) => `${bar.dataset.label}=${bar.dataset.value}`);
  }
  const titledBars = [...document.querySelectorAll('[data-label]')].every((bar) =>
    bar.title || (bar.querySelector('title') && bar.querySelector('title').textContent));

  // A table that scrolls shows it: the shade its wrapper draws at the edge.
  const silentScrolls = [...document.querySelectorAll('.scroll')]
      .filter((box) => box.scrollWidth > box.clientWidth + 1 &&
                       !getComputedStyle(box).backgroundImage.includes('radial-gradient'))
      .map((box) => box.querySelector('table').id);
  // The cells that explain a highlighted row, inside the box their table
  // is seen in and inside the page's width.
  const hidden = [];
  for (const row of document.querySelectorAll('tr.flag')) {
    const box = row.closest('.scroll').getBoundingClientRect();
    const left = Math.max(box.left, 0);
    const right = Math.min(box.right, document.documentElement.clientWidth);
    for (const field of ['user', 'block_total', 'pending', 'carried']) {
      const cell = row.querySelector(`[data-field="${field}"]`);
      const rect = cell.getBoundingClientRect();
      if (rect.left < left - 1 || rect.right > right + 1) {
        hidden.push(`${row.querySelector('th').dataset.value}.${field}`);
      }
    }
  }
  const flaggedRows = document.querySelectorAll('tr.flag').length;
  // The line of contents, and the sections it leads to.
  const links = [...document.querySelectorAll('nav.contents a')].map((a) => a.getAttribute('href'));
  const sections = [...document.querySelectorAll('body > section')].map((s) => `#${s.id}`);
  // Words for a shell, not for a reader of the page.
  const options = texts.map(({node}) => node.data).filter((t) => /(^|[\s(])--[a-z]/.test(t));

  const policy = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
  return {
    scrollWidth: document.documentElement.scrollWidth,
    viewport: document.documentElement.clientWidth,
    height: document.documentElement.scrollHeight,
    texts: texts.length,
    smallest,
    broken,
    breakAll,
    unwrapped,
    loose,
    narrowCharts,
    tableValues,
    chartValues,
    silentScrolls,
    hidden,
    flaggedRows,
    links,
    sections,
    options,
    titledBars,
    scripts: document.scripts.length,
    policy: policy ? policy.content : '',
    board: (document.querySelector('header .board') || {}).textContent || '',
    made: (document.querySelector('header .made') || {}).textContent || '',
  };
}

const failures = [];
function check(what, expected, actual) {
  const want = JSON.stringify(expected, null, 1);
  const got = JSON.stringify(actual, null, 1);
  if (want !== got) failures.push(`${what}:\n  want ${want.slice(0, 600)}\n  got  ${got.slice(0, 600)}`);
}

// The JSON report's rows as the page keeps them: a missing value as a dash.
// Each row's fields by name: the page puts the columns that explain a
// highlight next to the name.
const byField = (row) => [...row].sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
function jsonRows(rows) {
  return rows.map((row) => byField(Object.entries(row).map(([k, v]) => [k, v === null ? '\u2013' : String(v)])));
}
const pageRows = (rows) => rows.map(byField);

function checkValues(report, page) {
  check('overview', jsonRows([report.overview]), pageRows([page.tableValues.overview.flat()]));
  for (const table of ['days', 'months', 'hours']) {
    check(`table ${table}`, jsonRows(report[table]), pageRows(page.tableValues[table]));
  }
  for (const table of ['users', 'sites', 'senders', 'recipients']) {
    check(`table ${table}`, jsonRows(report[table].slice(0, kTop)), pageRows(page.tableValues[table]));
  }
  const pairs = (rows, label, value) => rows.map((r) => `${r[label]}=${r[value]}`);
  const users = [...report.users].sort((a, b) => b.bytes - a.bytes).slice(0, 20);
  check('bytes per user', pairs(users, 'user', 'bytes'), page.chartValues['chart-users']);
  // Each chart in the order of what it draws.
  const sites = [...report.sites].sort((a, b) => b.messages - a.messages || (a.site < b.site ? -1 : 1));
  check('messages per site', pairs(sites, 'site', 'messages'), page.chartValues['chart-sites']);
  check('bytes per month', pairs(report.months, 'month', 'bytes'), page.chartValues['chart-months']);
  check('bytes per day', pairs(report.days, 'day', 'bytes'), page.chartValues['chart-days']);
  const hours = report.hours.map((h) => `${String(h.hour).padStart(2, '0')}:00=${h.messages}`);
  check('messages per hour', hours, page.chartValues['chart-hours']);
}

async function main() {
  const report = JSON.parse(fs.readFileSync(jsonPath, 'utf8'));
  const profile = fs.mkdtempSync(path.join(path.dirname(screenshotPrefix), 'profile-'));
  const browser = new Browser(browserPath, profile);
  try {
    const {targetId} = await browser.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await browser.send('Target.attachToTarget', {targetId, flatten: true});
    const send = (method, params) => browser.send(method, params, sessionId);
    await send('Page.enable');
    for (const width of kWidths) {
      await send('Emulation.setDeviceMetricsOverride',
          {width, height: 900, deviceScaleFactor: 1, mobile: width < 600});
      const loaded = browser.event('Page.loadEventFired', sessionId);
      await send('Page.navigate', {url: `file://${path.resolve(htmlPath)}`});
      await loaded;
      const {result, exceptionDetails} = await send('Runtime.evaluate',
          {expression: `(${measurePage})()`, returnByValue: true});
      if (exceptionDetails) throw new Error(JSON.stringify(exceptionDetails));
      const page = result.value;
      console.log(`${width} px: scroll width ${page.scrollWidth} (viewport ${page.viewport}), ` +
                  `smallest text ${page.smallest.size.toFixed(1)} px ("${page.smallest.text}"), ` +
                  `${page.broken.length} broken words of ${page.texts} text nodes, ` +
                  `page ${page.height} px high`);
      const at = `at ${width} px`;
      if (page.scrollWidth > width) failures.push(`${at}: the page scrolls sideways (${page.scrollWidth} px)`);
      if (page.smallest.size < kSmallestFont) {
        failures.push(`${at}: text of ${page.smallest.size} px: "${page.smallest.text}"`);
      }
      check(`${at}: words broken inside`, [], page.broken);
      check(`${at}: elements breaking words anywhere`, 0, page.breakAll);
      check(`${at}: tables outside a scrolling wrapper`, [], page.unwrapped);
      check(`${at}: tables whose first column scrolls away`, [], page.loose);
      check(`${at}: charts narrower than their card`, 0, page.narrowCharts);
      check(`${at}: every bar with its exact value in a title`, true, page.titledBars);
      check(`${at}: scripts`, 0, page.scripts);
      check(`${at}: tables that scroll without showing it`, [], page.silentScrolls);
      check(`${at}: cells explaining a highlight out of view`, [], page.hidden);
      check(`${at}: the contents lead to every section`, ['#attention', ...page.sections.filter((s) => s !== '#attention')], page.links);
      check(`${at}: command-line options in the page`, [], page.options);
      check(`${at}: the policy forbids scripts and outside resources`, true,
          page.policy.startsWith("default-src 'none'"));
      if (width === kWidths[0]) {
        checkValues(report, page);
        console.log(`board "${page.board}", ${page.made}, ${page.flaggedRows} highlighted rows`);
      }
      const shot = await send('Page.captureScreenshot', {format: 'png', captureBeyondViewport: true,
        clip: {x: 0, y: 0, width, height: page.height, scale: 1}});
      fs.writeFileSync(`${screenshotPrefix}-${width}.png`, Buffer.from(shot.data, 'base64'));
    }
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  process.exitCode = failures.length ? 1 : 0;
}

// The statements' print layout drives the same browser.
module.exports = {Browser};
if (require.main === module) {
  main().catch((error) => {
    console.log(`FAIL: ${error.stack}`);
    process.exitCode = 1;
  });
}
