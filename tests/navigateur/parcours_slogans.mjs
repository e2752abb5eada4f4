// Slogans vus depuis un vrai navigateur : une fiche produit enregistrée, des propositions
// demandées pour elle, l'une gardée en favori puis exportée ; un nom piégé montré comme du texte.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const PIEGE = '<img src=x onerror=window.__piege=1>';

export async function slogans_fiche_propositions_favori_export({ page, base, captures }) {
  await page.goto(base + '/slogans');
  assert.equal(await page.locator('nav.menu a[aria-current="page"]').textContent(), 'Slogans');

  // La fiche : une ligne par élément dans les champs de liste.
  await page.getByLabel('Nom du produit ou service').fill(`Livraison express ${PIEGE}`);
  await page.getByLabel("Ce que c'est").fill('livraison de repas à domicile');
  await page.getByLabel('Pour qui').fill('bureaux du Plateau\nfamilles de Cocody');
  await page.getByLabel('Bénéfices', { exact: true }).fill('repas chaud en 30 minutes\npaiement à la livraison');
  await page.getByLabel('Appel à l\'action').fill('Commandez maintenant');
  await page.getByRole('button', { name: 'Enregistrer la fiche' }).click();
  await page.waitForURL(/\/slogans\?fiche=\d+$/);
  assert.equal(await page.locator('.flash-succes').textContent(), `Fiche « Livraison express ${PIEGE} » enregistrée.`);
  assert.equal(await page.locator('ul.fiches li').count(), 1);
  assert.equal(await page.locator('ul.fiches img').count(), 0);

  // Cinq propositions pour cette fiche, par les gabarits ; le moteur dit l'état du modèle.
  await page.getByLabel('Nombre').fill('5');
  assert.match(await page.locator('[data-ia-etat]').textContent(), /joignable|injoignable/);
  await page.getByRole('button', { name: 'Proposer' }).click();
  await page.waitForURL(/nombre=5/);
  const propositions = page.locator('tr.proposition');
  assert.equal(await propositions.count(), 5);
  const notes = await propositions.locator('td.nombre:nth-child(2)').allTextContents();
  const triees = [...notes].map(Number).sort((a, b) => b - a);
  assert.deepEqual(notes.map(Number), triees, 'les meilleures propositions d’abord');
  await page.screenshot({ path: join(captures, 'slogans.png'), fullPage: true });

  // La première est gardée : elle rejoint les favoris.
  const texte = (await propositions.first().locator('td.texte-sms').textContent()).trim();
  await propositions.first().getByRole('button', { name: 'Garder' }).click();
  await page.locator('.flash-succes', { hasText: 'Slogan enregistré dans vos favoris.' }).waitFor();
  const favori = page.locator('tr.favori');
  assert.equal(await favori.count(), 1);
  assert.equal((await favori.locator('td.texte-sms').textContent()).trim(), texte);

  // Export des favoris en CSV.
  const [telechargement] = await Promise.all([
    page.waitForEvent('download'), page.getByRole('link', { name: 'Exporter en CSV' }).click()]);
  assert.equal(telechargement.suggestedFilename(), 'slogans.csv');
  const csv = readFileSync(await telechargement.path(), 'utf8');
  assert.ok(csv.startsWith('\uFEFFtexte;produit;genre;note;cree_le\r\n'), csv);
  assert.ok(csv.includes(texte.replace(/"/g, '""')), csv);
  assert.equal(await page.evaluate(() => window.__piege), undefined);
  await page.screenshot({ path: join(captures, 'slogans-favoris.png'), fullPage: true });
}
