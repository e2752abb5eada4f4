// Carnet de contacts : saisie d'un contact, import d'un fichier CSV dans une nouvelle liste, modification.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export async function ajouter_un_contact({ page, base, captures }) {
  await page.goto(base + '/contacts');
  // Carnet vide : le formulaire de saisie est déjà ouvert.
  await page.getByLabel('Numéro de téléphone').fill('07 07 07 07 07');
  await page.getByLabel('Prénom').fill('Awa');
  await page.getByLabel('Nom', { exact: true }).fill('Koné');
  await page.getByLabel('Ville').fill('Cocody');
  await page.getByRole('button', { name: 'Ajouter le contact' }).click();
  await page.waitForURL(base + '/contacts');
  assert.equal(await page.locator('.flash-succes').textContent(), 'Contact ajouté : 07 07 07 07 07 (Orange)');
  const ligne = page.locator('table.carnet tbody tr');
  assert.equal(await ligne.count(), 1);
  assert.match(await ligne.textContent(), /Awa Koné/);
  assert.match(await ligne.textContent(), /Cocody/);
  await page.screenshot({ path: join(captures, 'contacts-ajout.png'), fullPage: true });

  // La recherche par numéro le retrouve.
  await page.getByLabel('Rechercher').fill('0707070707');
  await page.getByRole('button', { name: 'Rechercher' }).click();
  await page.waitForURL(/q=0707070707/);
  assert.equal(await page.locator('table.carnet tbody tr').count(), 1);

  // Même page sur un téléphone : les fiches restent lisibles.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: join(captures, 'contacts-telephone.png'), fullPage: true });
}

export async function importer_un_fichier_csv({ page, base, captures }) {
  await page.goto(base + '/contacts');
  const lignes = ['numero;prenom;nom;ville'];
  for (let i = 0; i < 150; i++) lignes.push(`07070${String(10000 + i)};Client${i};Test;Abobo`);
  lignes.push('pas un numéro;x;y;z');
  await page.getByLabel('Fichier').setInputFiles({
    name: 'clients.csv', mimeType: 'text/csv', buffer: Buffer.from(lignes.join('\r\n'), 'utf-8'),
  });
  await page.getByLabel('Ou créer la liste').fill('Clients de mars');
  // La requête est retenue le temps de voir l'indicateur d'avancement, puis relâchée.
  let relacher;
  const retenue = new Promise((ok) => { relacher = ok; });
  await page.route('**/contacts/importer', async (route) => { await retenue; await route.continue(); });
  await page.getByRole('button', { name: 'Importer', exact: true }).click();
  const etat = page.locator('#import-etat');
  await etat.waitFor({ state: 'visible' });
  assert.match(await etat.textContent(), /Envoi du fichier|Import en cours/);
  assert.equal(await page.getByRole('button', { name: 'Importer', exact: true }).isDisabled(), true);
  await page.screenshot({ path: join(captures, 'contacts-import-en-cours.png'), fullPage: false });
  relacher();
  // La page d'arrivée s'affiche avec son message, à l'adresse de la liste.
  await page.locator('.flash-succes').waitFor();
  assert.equal(await page.locator('.flash-succes').textContent(),
    'Import terminé : 150 nouveau(x), 0 déjà connu(s), 0 doublon(s), 0 numéro(s) corrigé(s), 1 illisible(s), 0 désabonné(s) ignoré(s).');
  assert.match(page.url(), /\/contacts\?liste=\d+$/);
  assert.match(await page.locator('h1').textContent(), /150 dans « Clients de mars »/);
  assert.equal(await page.locator('table.carnet tbody tr').count(), 100);
  assert.match(await page.locator('.pagination').textContent(), /Page 1 sur 2/);
  await page.screenshot({ path: join(captures, 'contacts-import.png'), fullPage: false });

  // La liste apparaît sur la page des listes avec ses 150 membres.
  await page.goto(base + '/listes');
  const liste = page.locator('table.carnet tbody tr', { hasText: 'Clients de mars' });
  assert.match(await liste.textContent(), /150/);
  assert.match(await liste.textContent(), /Créée à l.import/);
}

// Un numéro refusé : le formulaire revient avec tout ce qui a été tapé et l'erreur sous le champ ;
// corrigé, il enregistre le contact. La recherche le retrouve ensuite sans accents ni groupement.
export async function ajout_refuse_garde_la_saisie({ page, base, captures }) {
  await page.goto(base + '/contacts');
  await page.getByLabel('Numéro de téléphone').fill('07 07 07');
  await page.getByLabel('Prénom').fill('Aïcha');
  await page.getByLabel('Nom', { exact: true }).fill('Koné');
  await page.getByLabel('Entreprise').fill('Pâtisserie Élégance');
  await page.getByLabel('Ville').fill('Bouaké');
  await page.getByLabel('Notes').fill('Rappeler lundi');
  await page.getByRole('button', { name: 'Ajouter le contact' }).click();
  await page.waitForURL(base + '/contacts');
  const erreur = page.locator('#ajout-msisdn-erreur');
  assert.equal(await erreur.textContent(), 'Numéro invalide. Format attendu : 07 07 07 07 07');
  const numero = page.getByLabel('Numéro de téléphone');
  assert.equal(await numero.getAttribute('aria-invalid'), 'true');
  assert.equal(await numero.inputValue(), '07 07 07');
  assert.equal(await page.getByLabel('Prénom').inputValue(), 'Aïcha');
  assert.equal(await page.getByLabel('Nom', { exact: true }).inputValue(), 'Koné');
  assert.equal(await page.getByLabel('Ville').inputValue(), 'Bouaké');
  assert.equal(await page.getByLabel('Notes').inputValue(), 'Rappeler lundi');
  // L'erreur est à côté du champ : juste sous lui, pas en haut de la page.
  const champ = await numero.boundingBox();
  const texte = await erreur.boundingBox();
  assert.ok(texte.y >= champ.y + champ.height - 1 && texte.y - (champ.y + champ.height) < 40, JSON.stringify({ champ, texte }));
  assert.ok(await numero.evaluate((e) => e === document.activeElement), 'le champ fautif a le focus');
  await page.screenshot({ path: join(captures, 'contacts-ajout-refuse.png'), fullPage: false });

  await numero.fill('07 07 07 07 07');
  await page.getByRole('button', { name: 'Ajouter le contact' }).click();
  await page.waitForURL(base + '/contacts');
  assert.equal(await page.locator('.flash-succes').textContent(), 'Contact ajouté : 07 07 07 07 07 (Orange)');
  assert.match(await page.locator('table.carnet tbody tr').textContent(), /Aïcha Koné/);
  assert.equal(await page.locator('.erreur-champ').count(), 0);

  for (const q of ['kone', 'KONÉ', 'Bouake', 'aicha', '07 07 07']) {
    await page.getByLabel('Rechercher').fill(q);
    await page.getByRole('button', { name: 'Rechercher' }).click();
    await page.waitForURL(/\/contacts\?q=/);
    assert.equal(await page.locator('table.carnet tbody tr').count(), 1, q);
  }
  await page.screenshot({ path: join(captures, 'contacts-recherche-sans-accents.png'), fullPage: false });
}

// Modifier un contact depuis une recherche : le numéro d'un autre contact est refusé, la saisie
// revient avec l'erreur sous le champ ; corrigé, retour à la recherche d'où l'on venait.
export async function modifier_un_contact({ page, base, captures }) {
  for (const [numero, prenom] of [['07 07 07 07 07', 'Awa'], ['05 05 05 05 05', 'Yao']]) {
    await page.goto(base + '/contacts');
    const volet = page.locator('details#ajouter');
    if (await volet.getAttribute('open') === null) await volet.locator('summary').click();
    await page.getByLabel('Numéro de téléphone').fill(numero);
    await page.getByLabel('Prénom').fill(prenom);
    await page.getByRole('button', { name: 'Ajouter le contact' }).click();
    await page.waitForURL(base + '/contacts');
  }
  await page.getByLabel('Rechercher').fill('awa');
  await page.getByRole('button', { name: 'Rechercher' }).click();
  await page.waitForURL(/\/contacts\?q=awa/);
  await page.locator('table.carnet tbody tr').getByRole('link', { name: 'Modifier' }).click();
  await page.waitForURL(/\/contacts\/\d+\/modifier$/);
  const numero = page.getByLabel('Numéro de téléphone');
  assert.equal(await numero.inputValue(), '07 07 07 07 07');
  assert.equal(await page.getByLabel('Prénom').inputValue(), 'Awa');

  await numero.fill('05 05 05 05 05');
  await page.getByLabel('Prénom').fill('Awa Marie');
  await page.getByLabel('Ville').fill('Bouaké');
  await page.getByRole('button', { name: 'Enregistrer les modifications' }).click();
  await page.waitForURL(/\/contacts\/\d+\/modifier$/);
  assert.equal(await page.locator('#modif-msisdn-erreur').textContent(),
    "Le numéro 05 05 05 05 05 est déjà celui d'un autre contact (Yao) : rien n'a été modifié.");
  assert.equal(await numero.inputValue(), '05 05 05 05 05');
  assert.equal(await page.getByLabel('Prénom').inputValue(), 'Awa Marie');
  assert.equal(await page.getByLabel('Ville').inputValue(), 'Bouaké');
  assert.ok(await numero.evaluate((e) => e === document.activeElement), 'le champ fautif a le focus');
  await page.screenshot({ path: join(captures, 'contacts-modification-refusee.png'), fullPage: false });

  await numero.fill('01 02 03 04 05');
  await page.getByRole('button', { name: 'Enregistrer les modifications' }).click();
  await page.waitForURL(/\/contacts\?q=awa/);
  assert.equal(await page.locator('.flash-succes').textContent(), 'Contact modifié : 01 02 03 04 05 (Moov)');
  const ligne = page.locator('table.carnet tbody tr');
  assert.equal(await ligne.count(), 1);
  assert.match(await ligne.textContent(), /01 02 03 04 05/);
  assert.match(await ligne.textContent(), /Awa Marie/);
  assert.match(await ligne.textContent(), /Bouaké/);
  await page.screenshot({ path: join(captures, 'contacts-modification.png'), fullPage: false });
}
