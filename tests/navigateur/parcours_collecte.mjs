// Collecte vue depuis un vrai navigateur : un site local exploré, relu, exporté puis rangé dans
// une nouvelle liste ; un .docx et un .eml lus ensemble ; un texte piégé montré comme du texte.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const PIEGE = '<img src=x onerror=window.__piege=1>';
const PIEGE_SCRIPT = '<script>window.__piege=2</script>';

// Petit site d'un garage sur la boucle locale : l'accueil, puis une page de contact. L'accueil
// attend que le parcours le libère : la console reste occupée le temps de regarder le bouton.
async function siteLocal() {
  const demandes = [];
  let liberer;
  const retenue = new Promise((ok) => { liberer = ok; });
  const pages = {
    '/': `<html><head><title>Garage Koffi | Accueil</title></head><body>
      <h1>Garage Koffi</h1><p>Réparation toutes marques à Yopougon. Tél : 07 07 40 50 60</p>
      <a href="/contact">Nous contacter</a></body></html>`,
    '/contact': `<html><head><title>Contact | Garage Koffi</title></head><body>
      <p>Atelier de Yopougon, Mobile : 05 05 40 50 61, écrivez à atelier@garage-koffi.ci</p></body></html>`,
  };
  const serveur = createServer(async (req, res) => {
    demandes.push(req.url);
    if (req.url === '/') await retenue;
    const corps = pages[req.url];
    if (!corps) { res.writeHead(404, { 'Content-Type': 'text/plain' }); res.end('absent'); return; }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(corps);
  });
  await new Promise((ok) => serveur.listen(0, '127.0.0.1', ok));
  return { adresse: `http://127.0.0.1:${serveur.address().port}`, demandes, liberer, fermer: () => { liberer(); serveur.close(); } };
}

export async function collecte_web_relue_puis_importee({ page, base, captures }) {
  const site = await siteLocal();
  try {
    await page.goto(base + '/collecte');
    assert.equal(await page.locator('nav.menu a[aria-current="page"]').textContent(), 'Collecte');
    await page.getByLabel('Adresse du site').fill(site.adresse);
    // Un double clic ne lance qu'une exploration ; le bouton dit que le travail est en cours. L'état
    // est noté par la page elle-même au moment de l'envoi (elle s'en va ensuite).
    const envois = [];
    let premierEnvoi;
    const envoye = new Promise((ok) => { premierEnvoi = ok; });
    await page.exposeFunction('noterEnvoi', (etat) => { envois.push(etat); premierEnvoi(); });
    await page.evaluate(() => document.addEventListener('submit', (ev) => setTimeout(() => {
      const b = ev.target.querySelector('button[type="submit"]');
      window.noterEnvoi({ desactive: b.disabled, texte: b.textContent, occupe: ev.target.getAttribute('aria-busy') });
    }, 0)));
    await page.getByRole('button', { name: 'Explorer le site' }).dblclick({ noWaitAfter: true });
    await envoye;
    assert.deepEqual(envois, [{ desactive: true, texte: 'Exploration du site en cours…', occupe: 'true' }]);
    site.liberer();
    await page.waitForURL(/\/collecte\?r=[0-9a-f]{12}$/, { timeout: 30000 });
    assert.equal(site.demandes.filter((d) => d === '/').length, 1);

    assert.equal(await page.locator('.flash-succes').textContent(),
      'Collecte terminée : 2 numéro(s) et 1 email(s) sur 2 source(s) lue(s).');
    const lignes = page.locator('table.trouvailles tbody tr');
    assert.equal(await lignes.count(), 2);
    const texte = await page.locator('table.trouvailles').textContent();
    assert.match(texte, /07 07 40 50 60/);
    assert.match(texte, /05 05 40 50 61/);
    assert.match(texte, /atelier@garage-koffi\.ci/);
    assert.match(texte, /Yopougon/);
    assert.ok(texte.includes(site.adresse + '/contact'));
    await page.screenshot({ path: join(captures, 'collecte-web.png'), fullPage: true });

    // Export : le CSV complet sous son nom.
    const [telechargement] = await Promise.all([
      page.waitForEvent('download'), page.getByRole('link', { name: 'Exporter en CSV' }).click()]);
    assert.equal(telechargement.suggestedFilename(), 'collecte_orva.csv');
    const csv = readFileSync(await telechargement.path(), 'utf8');
    assert.ok(csv.startsWith('\uFEFFnumero;email;nom;entreprise;ville;operateur;source;contexte\r\n'), csv);
    assert.match(csv, /\+2250505405061;atelier@garage-koffi\.ci;/);

    // Import dans une nouvelle liste : arrivée sur les contacts de cette liste.
    await page.getByLabel('ou nouvelle liste').fill('Garages de Yopougon');
    await page.getByRole('button', { name: 'Importer dans les contacts' }).click();
    await page.waitForURL(/\/contacts\?liste=\d+$/);
    assert.equal(await page.locator('.flash-succes').textContent(),
      'Import terminé : 2 nouveau(x), 0 déjà connu(s), 0 doublon(s), 0 désabonné(s) ignoré(s).');
    assert.equal(await page.locator('table.carnet tbody tr').count(), 2);
    assert.match(await page.locator('table.carnet').textContent(), /05 05 40 50 61/);
    await page.screenshot({ path: join(captures, 'collecte-import.png'), fullPage: true });
  } finally {
    site.fermer();
  }
}

// Un document Word et un courriel faits par de vrais producteurs (zipfile, email de Python).
function fabriquerDocuments(dossier) {
  execFileSync('python3', ['-c', `
import email.message, email.policy, sys, zipfile
d = sys.argv[1]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
doc = f'<?xml version="1.0" encoding="UTF-8"?><w:document {W}><w:body>' \\
      '<w:p><w:r><w:t>QUINCAILLERIE DU PORT</w:t></w:r></w:p>' \\
      '<w:p><w:r><w:t xml:space="preserve">Commandes au 07 </w:t></w:r><w:r><w:t>48 12 34 56, à Treichville.</w:t></w:r></w:p>' \\
      '</w:body></w:document>'
types = '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' \\
        '<Default Extension="xml" ContentType="application/xml"/>' \\
        '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'
with zipfile.ZipFile(d + '/devis.docx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', types)
    z.writestr('word/document.xml', doc)
m = email.message.EmailMessage(policy=email.policy.SMTP)
m['From'] = 'Awa Koné <awa.kone@boutique-awa.ci>'
m['To'] = 'achats@client.ci'
m['Subject'] = 'Votre commande'
m.set_content('Bonjour,\\nla commande est prête.\\n--\\nBoutique Awa, Cocody\\nMobile : 01 02 03 04 05\\n')
open(d + '/message.eml', 'wb').write(m.as_bytes())
`, dossier]);
}

export async function collecte_docx_et_eml_ensemble({ page, base, captures }) {
  const dossier = mkdtempSync(join(tmpdir(), 'orva-collecte-'));
  try {
    fabriquerDocuments(dossier);
    await page.goto(base + '/collecte#mode-fichier');
    await page.locator('#fichier-fichiers').setInputFiles([join(dossier, 'devis.docx'), join(dossier, 'message.eml')]);
    await page.getByRole('button', { name: 'Lire les fichiers' }).click();
    await page.waitForURL(/\/collecte\?r=[0-9a-f]{12}$/);
    // Le destinataire du courriel (achats@client.ci) n'est pas un contact récolté : seule
    // l'adresse de l'expéditrice compte.
    assert.equal(await page.locator('.flash-succes').textContent(),
      'Collecte terminée : 2 numéro(s) et 1 email(s) sur 1 source(s) lue(s).');
    assert.equal(await page.locator('.collecte-source strong').textContent(), 'devis.docx, message.eml');
    const lignes = page.locator('table.trouvailles tbody tr');
    const docx = lignes.filter({ hasText: '07 48 12 34 56' });
    assert.equal(await docx.count(), 1);
    assert.match(await docx.textContent(), /devis\.docx/);
    const eml = lignes.filter({ hasText: '01 02 03 04 05' });
    assert.equal(await eml.count(), 1);
    assert.match(await eml.textContent(), /message\.eml/);
    assert.match(await eml.textContent(), /Awa Koné/);
    assert.match(await eml.textContent(), /awa\.kone@boutique-awa\.ci/);
    assert.equal(await page.locator('table.trouvailles', { hasText: 'achats@client.ci' }).count(), 0);
    await page.screenshot({ path: join(captures, 'collecte-fichiers.png'), fullPage: true });
  } finally {
    rmSync(dossier, { recursive: true, force: true });
  }
}

export async function collecte_texte_piege_montre_comme_texte({ page, base, captures }) {
  await page.goto(base + '/collecte#mode-texte');
  await page.getByLabel('Texte à analyser').fill(`${PIEGE} Tél 07 07 07 07 07 ${PIEGE_SCRIPT}`);
  await page.getByRole('button', { name: 'Analyser le texte' }).click();
  await page.waitForURL(/\/collecte\?r=[0-9a-f]{12}$/);
  const contexte = page.locator('table.trouvailles td.contexte-collecte');
  assert.equal(await contexte.count(), 1);
  const lu = await contexte.textContent();
  assert.ok(lu.includes(PIEGE) && lu.includes(PIEGE_SCRIPT), lu);
  assert.equal(await page.locator('table.trouvailles img').count(), 0);
  assert.equal(await page.locator('table.trouvailles script').count(), 0);
  assert.equal(await page.evaluate(() => window.__piege), undefined);
  await page.screenshot({ path: join(captures, 'collecte-piege.png'), fullPage: true });
}
