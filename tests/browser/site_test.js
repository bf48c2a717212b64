#!/usr/bin/env node
// Publishes sites whose names need the pages' declared character set (Danish, Czech and Japanese names,
// codes outside ASCII), and one whose names and codes hold markup, published with --escape-html, and reads every page in headless Chromium, over the DevTools protocol on a pipe:
// each link as the browser resolves it must name a file on disk, and the names shown must be the
// tables'. Hermetic: file:// pages in a temporary folder, no network, no downloaded browser.
// usage: site_test.js VELDRA_PUBLISH   (exits 77 when there is no Chromium)
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL, fileURLToPath } = require('url');

const publisher = path.resolve(process.argv[2]);
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
if (!chromium) {
  console.error('site_test: no Chromium (scripts/install-deps installs it)');
  process.exit(77);
}

// Each site: the locale it is published under, the charset its pages must declare, and customers
// whose codes and names that charset alone can show.
const sites = [
  {
    locale: 'da_DK.UTF-8', charset: 'windows-1252',
    customers: [['Ø4', 'Ørsted Åbenrå', 'Danmark'], ['Æ1', 'Søren Kierkegaard ApS', 'Danmark'], ['B2', 'Blåbær', 'Norge']],
  },
  {
    locale: 'cs_CZ.UTF-8', charset: 'windows-1250',
    customers: [['Ř7', 'Řezníček a syn', 'Česko'], ['Š3', 'Škoda Ústí', 'Česko'], ['Ž9', 'Žluťoučký kůň', 'Slovensko']],
  },
  {
    locale: 'ja_JP.UTF-8', charset: 'Shift_JIS',
    // ソ and 表 end in the byte 0x5C in Shift_JIS, the backslash of ASCII.
    customers: [['ソ1', '株式会社テスト', '日本'], ['表2', '表計算工房', '日本'], ['A3', 'ＡＢＣ商事', '日本']],
  },
  {
    // With --escape-html, markup in the tables shows as text, and codes that a URL would take for its
    // own characters still name their sheets.
    locale: 'en_US.UTF-8', charset: 'windows-1252', options: ['--escape-html'],
    customers: [['A<&>"#%?1', 'Baker <Tools> & "Co"', 'Finland'], ['Ø 2', '<script>x</script>', 'UK'],
      ['B&amp;3', 'Fish &amp; Chips', 'UK']],
  },
];

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
}

// A dBase III table of character columns, its texts in UTF-8 (named so by a .cpg file beside it).
function writeTable(file, columns, rows) {
  const recordLength = 1 + columns.reduce((sum, [, width]) => sum + width, 0);
  const headerLength = 32 + 32 * columns.length + 1;
  const header = Buffer.alloc(headerLength);
  header[0] = 0x03;
  header.writeUInt8(126, 1), header.writeUInt8(12, 2), header.writeUInt8(16, 3);
  header.writeUInt32LE(rows.length, 4);
  header.writeUInt16LE(headerLength, 8);
  header.writeUInt16LE(recordLength, 10);
  columns.forEach(([name, width], i) => {
    const at = 32 + 32 * i;
    header.write(name, at, 'latin1');
    header[at + 11] = 'C'.charCodeAt(0);
    header[at + 16] = width;
  });
  header[headerLength - 1] = 0x0d;
  const records = rows.map((row) => {
    const record = Buffer.alloc(recordLength, 0x20);
    let at = 1;
    columns.forEach(([, width], i) => {
      const bytes = Buffer.from(row[i] || '', 'utf8');
      if (bytes.length > width) throw new Error(`${row[i]} is wider than ${width} bytes`);
      bytes.copy(record, at);
      at += width;
    });
    return record;
  });
  fs.writeFileSync(file, Buffer.concat([header, ...records, Buffer.from([0x1a])]));
  fs.writeFileSync(file.replace(/\.DBF$/, '.cpg'), 'UTF-8');
}

function publish(site, folder) {
  writeTable(path.join(folder, 'Customer.DBF'), [['CUST_CODE', 10], ['CUST_NAME', 40], ['COUNTRY', 20]],
    site.customers);
  const repairColumns = [['CUST_CODE', 10], ['MOB_NBR', 8], ['UNIT_TYPE', 30], ['CUST_REF', 20], ['ONTV_DATE', 8],
    ['OK_TO_REP', 8], ['REP_DATE', 8], ['I_CODE', 4], ['O_REP_STAT', 2], ['R_REP_STAT', 2], ['SERIAL', 20],
    ['UNIT_DATE', 10], ['SHEET', 5], ['QUANTITY', 4], ['UNIT_PRICE', 20]];
  const repairs = site.customers.map(([code, name], i) =>
    [code, String(100 + i), `${name} unit`, 'ref', '', '', '', ['51', '55', '90'][i], 'O', '', '0', '', '7', '1', '10']);
  writeTable(path.join(folder, 'REPAIRS.DBF'), repairColumns, repairs);
  const env = { ...process.env, LC_ALL: site.locale };
  const run = spawnSync(publisher, ['--all', '--quiet', ...(site.options || []), 'REPAIRS.DBF'],
    { cwd: folder, env, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`veldra-publish under ${site.locale}: ${run.error || run.stderr}`);
}

// The DevTools protocol over --remote-debugging-pipe: JSON messages ended by NUL, fd 3 in, fd 4 out.
class Browser {
  constructor(profile) {
    this.process = spawn(chromium, [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-extensions', '--no-default-browser-check', `--user-data-dir=${profile}`,
      '--remote-debugging-pipe', 'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    this.process.stderr.on('data', () => {}); // its own chatter
    this.nextId = 1;
    this.pending = new Map();
    this.waiters = [];
    let buffered = '';
    this.process.stdio[4].on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        this.dispatch(message);
      }
    });
    this.exited = new Promise((resolve) => this.process.on('exit', resolve));
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const { resolve, reject } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
      return;
    }
    this.waiters = this.waiters.filter((waiter) => !waiter(message));
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.process.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  event(method, sessionId) {
    return new Promise((resolve) =>
      this.waiters.push((message) => {
        if (message.method !== method || message.sessionId !== sessionId) return false;
        resolve(message.params);
        return true;
      }));
  }

  async open() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    await this.send('Page.enable', {}, sessionId);
    return sessionId;
  }

  // What the page shows once loaded: its character set, title, heading and links as resolved.
  async read(sessionId, url) {
    const loaded = this.event('Page.loadEventFired', sessionId);
    await this.send('Page.navigate', { url }, sessionId);
    await loaded;
    const { result } = await this.send('Runtime.evaluate', {
      returnByValue: true,
      expression: `({
        charset: document.characterSet,
        title: document.title,
        heading: document.querySelector('h1') ? document.querySelector('h1').textContent : null,
        links: Array.from(document.links, (a) => ({ href: a.href, text: a.textContent })),
        cells: Array.from(document.querySelectorAll('td'), (td) => td.textContent),
      })`,
    }, sessionId);
    return result.value;
  }

  async close() {
    await this.send('Browser.close').catch(() => {});
    await this.exited;
  }
}

// Pages link these files, which the site keeps beside the pages and the publisher never writes.
const linkedButNotWritten = new Set(['ZAction.htm', 'action.htm']);

async function main() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'veldra-browser-'));
  const browser = new Browser(path.join(root, 'profile'));
  try {
    const session = await browser.open();
    for (const site of sites) {
      const folder = path.join(root, [site.locale, ...(site.options || [])].join(''));
      fs.mkdirSync(folder);
      publish(site, folder);
      const pages = fs.readdirSync(folder).filter((name) => name.endsWith('.htm')).sort();
      check(pages.length === 8 + site.customers.length, `${site.locale}: pages ${pages}`);
      for (const page of pages) {
        const where = `${site.locale} ${page}`;
        const shown = await browser.read(session, pathToFileURL(path.join(folder, page)).href);
        check(shown.charset.toLowerCase() === site.charset.toLowerCase(), `${where}: read as ${shown.charset}`);
        // The title bar collapses blanks; the heading keeps them.
        const heading = (shown.heading || '').replace(/\s+/g, ' ').trim();
        check(shown.title === heading, `${where}: title ${shown.title}, heading ${shown.heading}`);
        for (const link of shown.links) {
          const target = fileURLToPath(link.href);
          const known = linkedButNotWritten.has(path.basename(target)) && path.dirname(target) === folder;
          check(known || fs.existsSync(target), `${where}: the link ${link.href} names no file`);
        }
        if (page === 'ZRepIndex.htm') {
          for (const [code, name, country] of site.customers) {
            const link = shown.links.find((l) => l.text === `${name} ${country}`);
            check(link !== undefined, `${where}: no link shows ${name} ${country}`);
            if (link) check(path.basename(fileURLToPath(link.href)) === `Z${code}.htm`, `${where}: ${link.href}`);
          }
        }
        const customer = site.customers.find(([code]) => page === `Z${code}.htm`);
        if (customer) {
          check(shown.title === `Repairs of ${customer[1]} ${customer[2]}`, `${where}: title ${shown.title}`);
          check(shown.cells.includes(`${customer[1]} unit`), `${where}: cells ${shown.cells}`);
        }
        if (page === 'ZOpenRepairs.htm') {
          for (const [, name, country] of site.customers)
            check(shown.cells.includes(`${name} ${country}`), `${where}: no cell shows ${name} ${country}`);
        }
      }
    }
  } finally {
    await browser.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
  if (failures.length > 0) {
    for (const failure of failures) console.error(`site_test: ${failure}`);
    process.exit(1);
  }
  console.log(`site_test: ${sites.length} sites read in ${chromium} as their pages declare`);
}

main().catch((error) => {
  console.error(`site_test: ${error.stack || error}`);
  process.exit(1);
});
