// Parcours dans un vrai navigateur : chaque fichier parcours_*.mjs de ce dossier exporte
// une fonction async par défaut qui reçoit { page, base, captures, console } et lève en cas d'échec.
// Chaque parcours a sa propre console (dossier de données neuf, port libre) et son navigateur.
// Usage : node lancer.mjs <chemin de orva_sms> <dossier des captures> [filtre]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const ici = dirname(fileURLToPath(import.meta.url));
const [binaire, captures, filtre] = process.argv.slice(2);
const SAUT = 77;

const require = createRequire(join(ici, 'package.json'));
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch {
  console.log('playwright-core absent (scripts/installer.sh l’installe) : parcours sautés.');
  process.exit(SAUT);
}
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
if (!existsSync(CHROMIUM)) {
  console.log(`Chromium absent (${CHROMIUM}) : parcours sautés.`);
  process.exit(SAUT);
}
mkdirSync(captures, { recursive: true });

function portLibre() {
  return new Promise((ok, ko) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => ok(port)); });
    s.on('error', ko);
  });
}

// Lance une console ; résout quand la bannière est complète.
export async function lancerConsole(env = {}) {
  const dossier = mkdtempSync(join(tmpdir(), 'orva-navigateur-'));
  const port = await portLibre();
  const proc = spawn(binaire, ['--sans-navigateur', '--host', '127.0.0.1', '--port', String(port)], {
    // L'annuaire d'entreprises sur un port fermé de la machine, sauf faux annuaire donné par le parcours.
    env: { ...process.env, ORVA_SMS_HOME: dossier, ORVA_ANNUAIRE_BASE: 'http://127.0.0.1:1', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let sortie = '';
  await new Promise((ok, ko) => {
    const delai = setTimeout(() => ko(new Error('orva_sms ne démarre pas : ' + sortie)), 30000);
    proc.stdout.on('data', (d) => { sortie += d; if (sortie.includes('Ctrl+C')) { clearTimeout(delai); ok(); } });
    proc.on('exit', (c) => { clearTimeout(delai); ko(new Error(`orva_sms s’est arrêté (${c}) : ${sortie}`)); });
  });
  proc.stderr.on('data', (d) => process.stderr.write(d));
  return {
    base: `http://127.0.0.1:${port}`, port, dossier, binaire,
    arreter() { proc.kill('SIGTERM'); rmSync(dossier, { recursive: true, force: true }); },
  };
}

const fichiers = readdirSync(ici).filter((f) => /^parcours_.*\.mjs$/.test(f) && (!filtre || f.includes(filtre))).sort();
const navigateur = await chromium.launch({
  executablePath: CHROMIUM, headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let echecs = 0;
for (const f of fichiers) {
  const mod = await import(pathToFileURL(join(ici, f)).href);
  const parcours = Object.entries(mod).filter(([, v]) => typeof v === 'function' && v !== lancerConsole);
  for (const [nom, fn] of parcours) {
    const titre = `${f.replace(/\.mjs$/, '')} › ${nom}`;
    const c = await lancerConsole();
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 }, locale: 'fr-FR' });
    const page = await contexte.newPage();
    const erreursPage = [];
    page.on('pageerror', (e) => erreursPage.push(String(e)));
    const debut = Date.now();
    try {
      await fn({ page, base: c.base, console: c, captures, contexte, navigateur });
      if (erreursPage.length) throw new Error('Erreurs JavaScript : ' + erreursPage.join(' | '));
      console.log(`ok   ${titre} (${Date.now() - debut} ms)`);
    } catch (e) {
      echecs++;
      console.log(`ÉCHEC ${titre} : ${e.stack || e}`);
      await page.screenshot({ path: join(captures, `echec-${f}-${nom}.png`), fullPage: true }).catch(() => {});
    } finally {
      await contexte.close();
      c.arreter();
    }
  }
}
await navigateur.close();
console.log(`${fichiers.length} fichier(s) de parcours, ${echecs} échec(s).`);
process.exit(echecs ? 1 : 0);
