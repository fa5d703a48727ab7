#!/usr/bin/env node
// The HTML statements in headless Chromium: on screen at a phone's width
// and a desktop's, no page scrolls sideways and every user's statement is
// there; printed (A4), each user's statement begins a sheet of its own,
// names the board and the period, and its table lies within the sheet.
//
//   statement_print.js CHROMIUM STATEMENT.html STATEMENT.json BOARD PREFIX
//
// Prints one line of figures per width and one for the print; exit 1 when
// a check fails.  PREFIX-390.png, PREFIX-1280.png and PREFIX.pdf stay.
'use strict';
const fs = require('fs');
const path = require('path');
const {Browser} = require('./measure.js');

const [browserPath, htmlPath, jsonPath, board, prefix] = process.argv.slice(2);

function measurePages() {
  const root = document.documentElement;
  return {
    scrollWidth: root.scrollWidth,
    viewport: root.clientWidth,
    height: root.scrollHeight,
    pages: [...document.querySelectorAll('section.page')].map((page) => ({
      user: page.querySelector('h1').textContent.replace(/^Statement of /, ''),
      board: (page.querySelector('header .board') || {}).textContent || '',
      period: (page.querySelector('header .period') || {}).textContent || '',
      breakAfter: getComputedStyle(page).breakAfter,
      // The table's right edge against the page's: nothing cut off.
      overflow: Math.max(0, ...[...page.querySelectorAll('table')].map((t) =>
        t.getBoundingClientRect().right - page.getBoundingClientRect().right)),
    })),
  };
}

const failures = [];
function check(what, expected, actual) {
  const want = JSON.stringify(expected);
  const got = JSON.stringify(actual);
  if (want !== got) failures.push(`${what}: want ${want.slice(0, 400)}, got ${got.slice(0, 400)}`);
}

async function main() {
  const statement = JSON.parse(fs.readFileSync(jsonPath, 'utf8'));
  const users = statement.users.map((u) => u.user);
  const profile = fs.mkdtempSync(path.join(path.dirname(prefix), 'profile-'));
  const browser = new Browser(browserPath, profile);
  try {
    const {targetId} = await browser.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await browser.send('Target.attachToTarget', {targetId, flatten: true});
    const send = (method, params) => browser.send(method, params, sessionId);
    await send('Page.enable');
    const measure = async () => {
      const {result, exceptionDetails} = await send('Runtime.evaluate',
          {expression: `(${measurePages})()`, returnByValue: true});
      if (exceptionDetails) throw new Error(JSON.stringify(exceptionDetails));
      return result.value;
    };
    for (const width of [390, 1280]) {
      await send('Emulation.setDeviceMetricsOverride',
          {width, height: 900, deviceScaleFactor: 1, mobile: width < 600});
      const loaded = browser.event('Page.loadEventFired', sessionId);
      await send('Page.navigate', {url: `file://${path.resolve(htmlPath)}`});
      await loaded;
      const page = await measure();
      console.log(`${width} px: scroll width ${page.scrollWidth} (viewport ${page.viewport}), ` +
                  `${page.pages.length} statements, page ${page.height} px high`);
      if (page.scrollWidth > width) failures.push(`at ${width} px: the page scrolls sideways`);
      check(`at ${width} px: the users' statements`, users, page.pages.map((p) => p.user));
      const shot = await send('Page.captureScreenshot', {format: 'png', captureBeyondViewport: true,
        clip: {x: 0, y: 0, width, height: page.height, scale: 1}});
      fs.writeFileSync(`${prefix}-${width}.png`, Buffer.from(shot.data, 'base64'));
    }
    // A4 less the page's margins of 15 mm: 180 mm, some 680 px.
    await send('Emulation.setDeviceMetricsOverride',
        {width: 680, height: 980, deviceScaleFactor: 1, mobile: false});
    await send('Emulation.setEmulatedMedia', {media: 'print'});
    const printed = await measure();
    const expectBreaks = users.map((_, k) => (k + 1 < users.length ? 'page' : 'auto'));
    check('printed: a sheet break behind every statement but the last', expectBreaks,
        printed.pages.map((p) => p.breakAfter));
    check('printed: the board on every sheet', users.map(() => board),
        printed.pages.map((p) => p.board));
    check('printed: the period on every sheet', users.map(() => statement.period.name),
        printed.pages.map((p) => p.period));
    check('printed: tables cut off at the right (px)', users.map(() => 0),
        printed.pages.map((p) => Math.ceil(p.overflow)));
    await send('Emulation.setEmulatedMedia', {media: ''});
    const {data} = await send('Page.printToPDF', {preferCSSPageSize: true, printBackground: false});
    const pdf = Buffer.from(data, 'base64');
    fs.writeFileSync(`${prefix}.pdf`, pdf);
    const sheets = (pdf.toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
    console.log(`print: ${sheets} sheets for ${users.length} statements`);
    // Each statement here is short: one sheet each.
    check('printed: one sheet per statement', users.length, sheets);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  process.exitCode = failures.length ? 1 : 0;
}

main().catch((error) => {
  console.log(`FAIL: ${error.stack}`);
  process.exitCode = 1;
});
