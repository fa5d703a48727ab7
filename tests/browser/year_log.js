#!/usr/bin/env node
// A mail log of a board's busy year, as an operator's report meets it: 50
// local users, 10 sites, a few thousand records from January of one year to
// January of the next (July left without mail, for a month of none), FERR
// records, mail that passes through, senders with long addresses and with
// markup, and a summary block in the middle.
//
//   year_log.js FILE
'use strict';
const fs = require('fs');

const kMonths = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const kUsers = Array.from({length: 50}, (_, i) => (i < 8 ? ['anna', 'bert', 'dora', 'emil', 'fritz',
  'greta', 'hans', 'ilse'][i] : `user${i}`));
const kSites = ['oakhub', 'millnet', 'riverbox', 'farmnet', 'bigbox', 'northend', 'mailhub',
  'pinecone', 'seaside', 'valley'];
const kSenders = ['karl@oakhub.uucp', 'Olga Brandt <olga@millnet.uucp>',
  'postmaster@a-rather-long-host-name.farmnet.example.org', '<script>alert(1)</script>@bigbox',
  'emil@riverbox.uucp', 'wanda@valley.uucp'];

let seed = 1996;
function random(n) {  // a small LCG: the same log on every run
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return Math.floor(seed / 65536) % n;
}

function stamp(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${two(date.getUTCDate())}-${kMonths[date.getUTCMonth()]}-${date.getUTCFullYear()} ` +
         `${two(date.getUTCHours())}:${two(date.getUTCMinutes())}`;
}

function record(date) {
  const site = kSites[Math.min(random(10), random(10))];  // a few sites bring most
  const user = kUsers[Math.min(random(50), random(50), random(50))];
  const kind = random(100);
  if (kind === 0) return `${stamp(date)} Site: ${site}, To: ${user}, From: FERR, Len: 0`;
  if (kind < 4) {
    return `${stamp(date)} Site: ${site}, To: moor!${user}, From: ${kSenders[random(6)]}, ` +
           `Len: ${100 + random(3000)}`;
  }
  return `${stamp(date)} Site: ${site}, To: ${user}, From: ${kSenders[random(6)]}, ` +
         `Len: ${200 + random(20000) * (1 + random(4))}`;
}

const lines = [];
const sums = new Map();
const start = Date.UTC(2025, 0, 1, 6, 0);
const end = Date.UTC(2026, 0, 10, 22, 0);
let blockWritten = false;
for (let t = start; t < end; t += (20 + random(240)) * 60000) {
  const date = new Date(t);
  if (date.getUTCMonth() === 6 && date.getUTCFullYear() === 2025) continue;
  if (!blockWritten && date.getUTCMonth() === 9) {
    lines.push('', `Amount:________${stamp(date)}`);
    for (const [user, sum] of sums) lines.push(`Total:   To: ${user}, Sum: ${sum}`);
    lines.push('');
    blockWritten = true;
  }
  const line = record(date);
  lines.push(line);
  const to = /To: ([^,]+),/.exec(line)[1];
  const length = Number(/Len: (\d+)/.exec(line)[1]);
  if (!blockWritten && !to.includes('!')) sums.set(to, (sums.get(to) || 0) + length);
}
fs.writeFileSync(process.argv[2], lines.map((l) => `${l}\r\n`).join(''));
