// Téléphones, paramètres et journal, vus depuis un vrai navigateur.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';

// Le simulateur de téléphone construit à côté de orva_sms, s'il est là.
function simulateur(binaire) {
  const chemin = join(dirname(binaire), 'telephone_simule');
  return existsSync(chemin) ? chemin : null;
}

// Le téléphone parle le vrai protocole : appairage avec le code, puis bonjour avec le jeton.
async function appairer(base, code) {
  const rep = await fetch(base + '/api/gw/appairage', {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code: code.toLowerCase(), appareil: 'Samsung Galaxy A14' }),
  });
  const corps = await rep.json();
  assert.equal(rep.status, 200, JSON.stringify(corps));
  assert.equal(corps.ok, true);
  const bonjour = await fetch(base + '/api/gw/bonjour', {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-ORVA-Jeton': corps.jeton },
    body: JSON.stringify({ appareil: 'Samsung Galaxy A14', sim: 'Orange CI', batterie: 76 }),
  });
  assert.equal(bonjour.status, 200);
  return corps.jeton;
}

export async function telephone_cree_appaire_puis_en_ligne({ page, base, captures, console: orva }) {
  await page.goto(base + '/passerelle');
  assert.equal(await page.locator('nav.menu a[aria-current="page"]').textContent(), 'Téléphones');
  await page.getByLabel('Nom du téléphone').fill('Téléphone boutique');
  await page.getByRole('button', { name: 'Créer et obtenir le code' }).click();
  await page.waitForURL(base + '/passerelle');
  const flash = await page.locator('.flash-succes').textContent();
  const trouve = flash.match(/Passerelle « Téléphone boutique » créée\. Code d'appairage : ([A-Z0-9]{6}) \(valable 30 minutes\)/);
  assert.ok(trouve, flash);
  const carte = page.locator('article.telephone', { hasText: 'Téléphone boutique' });
  assert.equal(await carte.getAttribute('data-etat'), 'attente');
  // L'adresse à saisir dans le téléphone, avec le port de la console.
  const port = new URL(base).port;
  assert.match(await page.locator('section[aria-labelledby="titre-connecter"]').textContent(), new RegExp(port));

  const sim = simulateur(orva.binaire);
  let jeton = null;
  if (sim) {
    // Le téléphone simulé : appairage avec le code tapé en minuscules, bonjour, un tour de file.
    await promisify(execFile)(sim, ['--url', base, '--code', trouve[1].toLowerCase(), '--nom', 'Samsung Galaxy A14',
      '--sim', 'Orange CI', '--batterie', '76', '--une-fois', '--silencieux'], { timeout: 30000 });
  } else {
    jeton = await appairer(base, trouve[1]);
    assert.match(jeton, /^GW-[A-Za-z0-9_-]{32}$/);
  }
  // Sans recharger : la page se met à jour d'elle-même.
  await page.locator('article.telephone[data-etat="en_ligne"]').waitFor({ timeout: 15000 });
  const texte = await page.locator('article.telephone').textContent();
  assert.match(texte, /En ligne/);
  assert.match(texte, /76 %/);
  assert.match(texte, /Orange CI/);
  assert.doesNotMatch(await page.content(), /GW-[A-Za-z0-9_-]{32}/, 'le jeton ne s’affiche pas');
  await page.screenshot({ path: join(captures, 'telephones.png'), fullPage: true });

  // Suppression confirmée, clavier seulement.
  await page.getByText('Supprimer…').focus();
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Oui, supprimer ce téléphone' }).click();
  await page.waitForURL(base + '/passerelle');
  assert.equal(await page.locator('article.telephone').count(), 0);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(base + '/passerelle');
  await page.screenshot({ path: join(captures, 'telephones_mobile.png'), fullPage: true });
}

export async function pin_choisi_puis_connexion({ page, base, captures, navigateur }) {
  await page.goto(base + '/parametres');
  await page.getByLabel('Choisir un code PIN').fill('4321');
  await page.getByRole('button', { name: 'Enregistrer le code PIN' }).click();
  await page.waitForURL(base + '/parametres');
  assert.match(await page.locator('.flashes').textContent(), /Paramètres enregistrés\./);
  assert.match(await page.locator('#pin').textContent(), /Activé/);
  assert.ok(!(await page.content()).includes('4321'));

  // Un autre navigateur doit donner le code.
  const autre = await navigateur.newContext({ viewport: { width: 1280, height: 800 }, locale: 'fr-FR' });
  try {
    const p2 = await autre.newPage();
    await p2.goto(base + '/journal');
    assert.match(p2.url(), /\/connexion/);
    await p2.getByLabel('Code PIN').fill('0000');
    await p2.getByRole('button', { name: 'Ouvrir la console' }).click();
    assert.match(await p2.locator('.flash-erreur').textContent(), /Code incorrect\./);
    await p2.getByLabel('Code PIN').fill('4321');
    await p2.getByRole('button', { name: 'Ouvrir la console' }).click();
    await p2.waitForURL(base + '/journal');
    assert.equal(await p2.locator('nav.menu a[aria-current="page"]').textContent(), 'Journal');
  } finally {
    await autre.close();
  }
  await page.screenshot({ path: join(captures, 'parametres_pin.png'), fullPage: true });
}

export async function identite_reprise_par_l_apercu({ page, base, captures }) {
  await page.goto(base + '/parametres');
  await page.getByLabel("Nom de l'entreprise").fill('Boutique Awa');
  await page.getByLabel('Signature des SMS').fill('Awa Mode');
  await page.getByLabel('Téléphone', { exact: true }).fill('07 07 07 07 07');
  await page.getByRole('button', { name: 'Enregistrer les paramètres' }).click();
  await page.waitForURL(base + '/parametres');
  assert.match(await page.locator('.flash-succes').textContent(), /Paramètres enregistrés\./);
  assert.equal(await page.getByLabel('Signature des SMS').inputValue(), 'Awa Mode');

  const apercu = await page.evaluate(async () => {
    const rep = await fetch('/api/apercu', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ corps: 'Promo chez {societe} ! Infos : {telephone}', ajouter_stop: false }),
    });
    return { statut: rep.status, corps: await rep.json() };
  });
  assert.equal(apercu.statut, 200);
  assert.match(apercu.corps.rendu, /Promo chez Boutique Awa !/);
  assert.match(apercu.corps.rendu, /07 07 07 07 07/);
  assert.equal(apercu.corps.signature, 'Awa Mode');

  // Quota illisible : refusé avec un message clair, l'ancien reste.
  await page.getByLabel(/SMS par jour au plus/).evaluate((e) => e.removeAttribute('pattern'));
  await page.getByLabel(/SMS par jour au plus/).fill('mille');
  await page.getByRole('button', { name: 'Enregistrer les paramètres' }).click();
  await page.waitForURL(base + '/parametres');
  assert.match(await page.locator('.flash-erreur').textContent(), /n'est pas un nombre entier/);
  assert.equal(await page.getByLabel(/SMS par jour au plus/).inputValue(), '1000');

  // Jeton de l'API d'envoi : affiché pour être recopié, puis révoqué.
  await page.getByRole('button', { name: 'Générer un jeton' }).click();
  await page.waitForURL(base + '/parametres');
  assert.match(await page.locator('.flash-succes').textContent(), /Nouveau jeton généré\./);
  const jeton = await page.getByLabel('Jeton à recopier').inputValue();
  assert.ok(jeton.length >= 20, jeton);
  await page.screenshot({ path: join(captures, 'parametres.png'), fullPage: true });
  await page.getByRole('button', { name: 'Révoquer le jeton' }).click();
  await page.waitForURL(base + '/parametres');
  assert.match(await page.locator('.flash-succes').textContent(), /Jeton révoqué/);
  assert.equal(await page.getByLabel('Jeton à recopier').count(), 0);
}

export async function journal_et_liste_noire({ page, base, captures }) {
  await page.goto(base + '/journal');
  await page.getByLabel(/Ajouter des numéros/).fill('07 07 07 07 07\n05.05.05.05.05');
  await page.getByRole('button', { name: 'Ajouter à la liste noire' }).click();
  await page.waitForURL(base + '/journal');
  assert.match(await page.locator('.flash-succes').textContent(), /Liste noire mise à jour\./);
  const registre = page.locator('.table-desabonnes tbody tr');
  assert.equal(await registre.count(), 2);
  assert.equal(await page.locator('td[data-msisdn="+2250505050505"]').count(), 1);
  // La recherche trouve un numéro sous son écriture nationale, dit quand rien ne correspond, et
  // « Tout afficher » rend tout le registre.
  await page.getByLabel('Rechercher dans la liste noire').fill('05 05 05 05 05');
  await page.getByRole('button', { name: 'Rechercher', exact: true }).click();
  await page.waitForURL(/\/journal\?q=05/);
  assert.equal(await registre.count(), 1);
  assert.equal(await page.locator('td[data-msisdn="+2250505050505"]').count(), 1);
  await page.getByLabel('Rechercher dans la liste noire').fill('01 02 03 04 05');
  await page.getByRole('button', { name: 'Rechercher', exact: true }).click();
  await page.waitForURL(/\/journal\?q=01/);
  assert.equal(await registre.count(), 0);
  assert.match(await page.locator('#liste-noire').textContent(), /Aucun numéro de la liste noire ne correspond à cette recherche\./);
  await page.getByRole('link', { name: 'Tout afficher' }).click();
  await page.waitForURL(base + '/journal#liste-noire');
  assert.equal(await registre.count(), 2);
  // Le retrait demande confirmation : refusé, rien ne change ; accepté, le numéro sort du registre.
  let question = '';
  page.once('dialog', (d) => { question = d.message(); d.dismiss(); });
  await page.getByRole('button', { name: 'Retirer +2250707070707 de la liste noire' }).click();
  assert.match(question, /^Retirer 07 07 07 07 07 de la liste noire \?/);
  assert.equal(await registre.count(), 2);
  page.once('dialog', (d) => d.accept());
  await page.getByRole('button', { name: 'Retirer +2250707070707 de la liste noire' }).click();
  await page.waitForURL(base + '/journal');
  assert.match(await page.locator('.flash-succes').textContent(), /Contact réintégré/);
  assert.equal(await registre.count(), 1);
  await page.screenshot({ path: join(captures, 'journal.png'), fullPage: true });
}

// Deux changements dans deux rubriques, un seul bouton : les deux sont gardés. Quitter la page
// avec un changement non enregistré demande confirmation.
export async function parametres_deux_rubriques_un_bouton({ page, base, captures }) {
  await page.goto(base + '/parametres');
  await page.getByLabel("Nom de l'entreprise").click();
  await page.getByLabel("Nom de l'entreprise").pressSequentially('Boutique Aïcha');
  await page.getByLabel('Mention ajoutée aux campagnes').fill('STOP au 0707');
  assert.equal(await page.locator('[data-role="etat-modifications"]').textContent(), 'Modifications non enregistrées.');
  await page.screenshot({ path: join(captures, 'parametres_modifies.png'), fullPage: false });

  // Partir par le menu : le navigateur demande ; refusé, on reste et rien n'est perdu.
  const demande = new Promise((ok) => page.once('dialog', async (d) => { await d.dismiss(); ok(d.type()); }));
  await page.locator('nav.menu a', { hasText: 'Contacts' }).click();
  assert.equal(await demande, 'beforeunload');
  assert.equal(new URL(page.url()).pathname, '/parametres');
  assert.equal(await page.getByLabel("Nom de l'entreprise").inputValue(), 'Boutique Aïcha');

  await page.getByRole('button', { name: 'Enregistrer les paramètres' }).click();
  await page.waitForURL(base + '/parametres');
  assert.match(await page.locator('.flash-succes').textContent(), /Paramètres enregistrés\./);
  assert.equal(await page.getByLabel("Nom de l'entreprise").inputValue(), 'Boutique Aïcha');
  assert.equal(await page.getByLabel('Mention ajoutée aux campagnes').inputValue(), 'STOP au 0707');
  assert.equal(await page.locator('[data-role="etat-modifications"]').textContent(), '');
  await page.screenshot({ path: join(captures, 'parametres_enregistres.png'), fullPage: true });

  // Rien de changé : on part sans question.
  let question = false;
  page.once('dialog', (d) => { question = true; d.accept(); });
  await page.locator('nav.menu a', { hasText: 'Contacts' }).click();
  await page.waitForURL(base + '/contacts');
  assert.equal(question, false);
}
