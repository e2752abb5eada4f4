// Radar vu depuis un vrai navigateur : carte avec ses villes, piste répondue depuis sa carte,
// rejeu mené jusqu'au bout, texte piégé d'une réponse montré comme du texte.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

const iso = (minutes) => new Date(Date.now() - minutes * 60000).toISOString().replace(/\.\d+Z$/, '+00:00');
const sql = (orva, texte) => execFileSync('sqlite3', [join(orva.dossier, 'data', 'orva_sms.db'), texte], { encoding: 'utf8' });
const PIEGE = '<img src=x onerror="window.__piege=1"><script>window.__piege=2</script>Je veux le prix';

export async function radar_carte_piste_rejeu({ page, base, captures, console: orva }) {
  // Trois contacts (Cocody et Yopougon dans Abidjan, Bouaké ailleurs), une campagne envoyée,
  // une réponse piégée d'un prospect.
  const contacts = [['+2250707070701', 'Cocody', 'Boutique Awa'], ['+2250707070702', 'Yopougon', 'Garage Koffi'],
    ['+2250707070703', 'Bouaké', 'Pharmacie du Centre']];
  let script = `INSERT INTO campagnes (nom, corps, statut, cree_le) VALUES ('Soldes de mars', 'Promo', 'terminee', '${iso(120)}');`;
  // Les contacts passent par le formulaire de la console : le carnet tient son index de
  // recherche par des fonctions que seul le programme connaît, l'outil sqlite3 ne peut pas y écrire.
  for (const [msisdn, ville, entreprise] of contacts) {
    const rep = await page.request.post(base + '/contacts/ajouter', { form: { msisdn, ville, entreprise }, maxRedirects: 0 });
    assert.equal(rep.status(), 302, 'ajout du contact ' + msisdn);
  }
  contacts.forEach(([msisdn], i) => {
    script += `INSERT INTO messages (campagne_id, msisdn, corps, statut, envoye_le, livre_le, cree_le)
        VALUES (1, '${msisdn}', 'Promo', 'livre', '${iso(90 - i * 5)}', '${iso(89 - i * 5)}', '${iso(100)}');`;
  });
  script += `INSERT INTO entrants (msisdn, corps, recu_le) VALUES ('+2250707070701', '${PIEGE.replace(/'/g, "''")}', '${iso(30)}');`;
  sql(orva, script);

  await page.goto(base + '/radar');
  assert.equal(await page.locator('nav.menu a[aria-current="page"]').textContent(), 'Radar');
  await page.locator('.radar[data-pret="1"]').waitFor();
  // La carte : le pays, trois villes, le départ ; l'encart d'Abidjan nomme ses communes.
  assert.equal(await page.locator('#radar-carte polygon.radar-pays').count(), 1);
  assert.equal(await page.locator('#radar-carte circle.radar-ville').count(), 3);
  assert.equal(await page.locator('#radar-carte rect.radar-depart').count(), 1);
  const encart = await page.locator('#radar-abidjan').textContent();
  assert.match(encart, /Cocody/);
  assert.match(encart, /Yopougon/);
  assert.equal(await page.locator('#radar-historique rect.radar-barre-envoyes').count(), 45);

  // La piste : le texte piégé est affiché tel quel, rien ne s'exécute.
  const carte = page.locator('article.piste[data-msisdn="+2250707070701"]');
  await carte.waitFor();
  assert.ok((await carte.textContent()).includes(PIEGE));
  assert.equal(await carte.locator('img').count(), 0);
  assert.equal(await page.evaluate(() => window.__piege), undefined);
  await page.screenshot({ path: join(captures, 'radar.png'), fullPage: true });

  // Réponse modifiée sur place puis envoyée : elle part en file de notifications.
  await carte.locator('textarea').fill('Bonjour, le prix est de 5000 F. Appelez-nous.');
  await carte.getByRole('button', { name: 'Envoyer' }).click();
  await carte.locator('.piste-etat', { hasText: 'En file : il partira dès que le téléphone passerelle se reconnecte.' }).waitFor();
  const file = sql(orva, `SELECT m.statut || '|' || m.corps || '|' || k.nom FROM messages m JOIN campagnes k ON k.id = m.campagne_id
    WHERE m.msisdn = '+2250707070701' AND m.corps LIKE 'Bonjour, le prix%';`).trim();
  assert.equal(file, 'en_attente|Bonjour, le prix est de 5000 F. Appelez-nous.|Notifications applicatives');
  assert.equal(sql(orva, "SELECT action FROM entrants WHERE msisdn = '+2250707070701';").trim(), 'Répondu depuis le Radar');

  // Annonces : sans voix sur l'ordinateur, le navigateur prend le relais et le réglage du
  // serveur ne bouge pas.
  const { voix } = await (await page.request.get(base + '/api/radar')).json();
  await page.getByLabel('Annoncer à voix haute les réponses chaudes').check();
  if (voix.serveur_possible) {
    await page.locator('#voix-note', { hasText: 'Annonces vocales activées sur cet ordinateur.' }).waitFor();
    await page.getByLabel('Annoncer à voix haute les réponses chaudes').uncheck();
  } else {
    await page.locator('#voix-note', { hasText: 'Cet ordinateur ne sait pas parler. Le navigateur annoncera' }).waitFor();
    assert.equal(sql(orva, "SELECT COUNT(*) FROM parametres WHERE cle = 'annonce_vocale' AND valeur = '1';").trim(), '0');
  }

  // Le direct : un envoi et une réponse arrivés après l'ouverture de la page passent au fil.
  sql(orva, `INSERT INTO evenements (message_id, campagne_id, type, detail, cree_le) VALUES (3, 1, 'envoye', '', '${iso(0)}');
    INSERT INTO entrants (msisdn, corps, recu_le) VALUES ('+2250707070702', 'Vous livrez à Yopougon ?', '${iso(0)}');`);
  await page.locator('#radar-fil li.fil-envoye', { hasText: 'Envoyé : Pharmacie du Centre' }).waitFor({ timeout: 15000 });
  await page.locator('#radar-fil li.fil-entrant', { hasText: 'Vous livrez à Yopougon ?' }).waitFor({ timeout: 15000 });
  await page.locator('article.piste[data-msisdn="+2250707070702"]').waitFor();

  // Rejeu de la campagne : pause, reprise, jusqu'au bout (environ 75 secondes).
  await page.locator('#rejeu-campagne').selectOption({ label: 'Soldes de mars (3 envoi(s))' });
  await page.getByRole('button', { name: 'Lecture' }).click();
  await page.locator('#rejeu-etat', { hasText: 'Lecture…' }).waitFor();
  await page.getByRole('button', { name: 'Pause' }).click();
  await page.locator('#rejeu-etat', { hasText: 'En pause.' }).waitFor();
  const arret = await page.locator('#rejeu-avancement').evaluate((p) => p.value);
  await page.waitForTimeout(300);
  assert.equal(await page.locator('#rejeu-avancement').evaluate((p) => p.value), arret);
  await page.getByRole('button', { name: 'Lecture' }).click();
  await page.locator('#rejeu-etat[data-fini="1"]').waitFor({ timeout: 120000 });
  assert.match(await page.locator('#rejeu-etat').textContent(), /Rejeu terminé : 3 envoi\(s\)\./);
  assert.ok((await page.locator('#radar-fil').textContent()).includes('Boutique Awa'));
  await page.screenshot({ path: join(captures, 'radar_rejeu.png'), fullPage: true });
}
