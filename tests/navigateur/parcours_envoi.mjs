// Avant et pendant l'envoi, dans un vrai navigateur : l'estimation exacte d'une liste aux
// prénoms accentués (et le retrait des accents en un clic), puis l'avancement d'une campagne
// qui bouge tout seul pendant qu'un téléphone simulé envoie.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { fenetreJourEtNuit } from './fenetre.mjs';

async function ajouterContacts(page, base, contacts) {
  for (const c of contacts) {
    const rep = await page.request.post(base + '/contacts/ajouter', { form: c, maxRedirects: 0 });
    assert.equal(rep.status(), 302, 'ajout du contact ' + c.msisdn);
  }
}

const estimation = (page, nom) => page.locator(`[data-estimation-panneau] [data-estimation="${nom}"]`);

export async function estimation_liste_accentuee({ page, base, captures }) {
  await ajouterContacts(page, base, [
    { msisdn: '0707070701', prenom: 'Aïcha', nom: 'Koné' },
    { msisdn: '0707070702', prenom: 'Kévin', nom: 'Yao' },
    { msisdn: '0707070703', prenom: 'Éloïse', nom: 'Bamba' },
    { msisdn: '0707070704', prenom: 'Awa', nom: 'Traoré' },
    { msisdn: '0707070705', prenom: 'Jérôme', nom: 'Kouassi' },
  ]);
  await page.goto(base + '/campagnes/nouvelle');
  // Fenêtre ouverte jour et nuit, dimanche compris : ce qui est attendu ne dépend pas de l'heure.
  await fenetreJourEtNuit(page);
  // 100 caractères avec le prénom : un SMS en GSM-7, deux dès qu'un ï ou un ô le fait passer en Unicode.
  await page.getByLabel('Message', { exact: true }).fill('Bonjour {prenom}, ' + 'x'.repeat(78));
  await page.getByLabel('Ajouter la mention de désabonnement').uncheck();
  await estimation(page, 'unicode').filter({ hasText: /^3$/ }).waitFor();
  assert.equal(await estimation(page, 'destinataires').textContent(), '5');
  // Trois messages de deux SMS, deux d'un seul : 8, pas 5 × celui du premier contact.
  assert.equal(await estimation(page, 'sms_total').textContent(), '8');
  assert.equal(await estimation(page, 'sms_max').textContent(), '2 SMS');
  const car = await estimation(page, 'caracteres').textContent();
  assert.match(car, /ï, ô/);
  assert.match(await estimation(page, 'fin').textContent(), /Impossible à prévoir : Aucun téléphone en ligne/);
  assert.match(await estimation(page, 'avertissements').textContent(), /Aucun téléphone n'est en ligne/);
  await page.screenshot({ path: join(captures, 'estimation_accents.png'), fullPage: true });

  // Le retrait des accents en un clic : tout repasse en GSM-7, sans perdre le texte tapé.
  await estimation(page, 'corriger').click();
  await estimation(page, 'unicode').filter({ hasText: /^0$/ }).waitFor();
  assert.equal(await estimation(page, 'sms_total').textContent(), '5');
  assert.ok(await estimation(page, 'corriger').isHidden());
  assert.equal(await page.getByLabel('Message', { exact: true }).inputValue(), 'Bonjour {prenom}, ' + 'x'.repeat(78));
  await page.screenshot({ path: join(captures, 'estimation_sans_accents.png'), fullPage: true });
}

export async function progression_en_direct({ page, base, captures, console: orva }) {
  const sim = resolve(dirname(orva.binaire), 'telephone_simule');
  assert.ok(existsSync(sim), 'telephone_simule doit être construit à côté de orva_sms');
  await ajouterContacts(page, base, Array.from({ length: 8 }, (_, i) => ({
    msisdn: '070707071' + i, prenom: 'Client' + i, nom: 'Koné',
  })));

  // Un téléphone créé dans la console, appairé par le simulateur qui garde son jeton.
  await page.goto(base + '/passerelle');
  await page.getByLabel('Nom du téléphone').fill('Tecno boutique');
  await page.getByRole('button', { name: 'Créer et obtenir le code' }).click();
  const flash = await page.locator('.flash-succes').textContent();
  const code = flash.match(/Code d'appairage : ([A-Z0-9]{6})/)[1];
  const dossier = mkdtempSync(join(tmpdir(), 'orva-sim-'));
  const fichierJeton = join(dossier, 'jeton');
  await promisify(execFile)(sim, ['--url', base, '--code', code, '--fichier-jeton', fichierJeton, '--une-fois',
    '--silencieux', '--reliquat', join(dossier, 'reliquat.json')], { timeout: 30000 });
  const jeton = readFileSync(fichierJeton, 'utf8').trim();

  // Une campagne ouverte jour et nuit, sans pause, créée par le formulaire.
  await page.goto(base + '/campagnes/nouvelle');
  await page.getByLabel('Nom de la campagne').fill('Soldes en direct');
  await page.getByLabel('Message', { exact: true }).fill('Bonjour {prenom}, -20% ce week-end');
  // Fenêtre ouverte jour et nuit, dimanche compris : ce qui est attendu ne dépend pas de l'heure.
  await fenetreJourEtNuit(page);
  await page.getByLabel('Pause minimale (secondes)').fill('1');
  await page.getByLabel('Pause maximale (secondes)').fill('1');
  await page.getByRole('button', { name: 'Créer la campagne' }).click();
  await page.waitForURL(/\/campagnes\/\d+$/);
  const fiche = page.url();

  // Le récapitulatif dit ce qui va se passer : 8 messages, le téléphone vu il y a peu.
  await page.locator('summary', { hasText: "Démarrer l'envoi" }).click();
  const recap = await page.locator('.camp-recap').textContent();
  assert.match(recap, /8\s*destinataire\(s\)/);
  assert.match(recap, /Fin estimée : le \d{2}\/\d{2}\/\d{4} à \d{2}:\d{2} \(GMT\)/);
  await page.getByRole('button', { name: 'Confirmer le démarrage' }).click();
  await page.waitForURL(fiche);
  assert.match(await page.locator('.flashes').textContent(), /8 message\(s\) en file : l'envoi commence dès qu'un téléphone en ligne demande du travail/);
  const progression = page.locator('[data-role="progression"]');
  assert.match(await progression.textContent(), /^0\s*%$/);

  // La page ne se recharge pas : une marque posée dans la fenêtre doit survivre.
  await page.evaluate(() => { window.marqueOrva = 'toujours là'; });
  const telephone = spawn(sim, ['--url', base, '--jeton', jeton, '--pause', '1', '--delai-livraison', '1', '--max', '2',
    '--jusqu-a-vide', '--silencieux', '--reliquat', join(dossier, 'reliquat.json')], { stdio: 'ignore' });
  try {
    // L'avancement bouge pendant l'envoi, puis la campagne se termine d'elle-même.
    await page.waitForFunction(() => {
      const t = document.querySelector('[data-role="progression"]').textContent;
      return !/^0\s*%$/.test(t) && !/^100\s*%$/.test(t);
    }, null, { timeout: 60000 });
    await page.screenshot({ path: join(captures, 'progression_en_cours.png'), fullPage: true });
    await page.locator('[data-role="statut"]', { hasText: 'Terminée' }).waitFor({ timeout: 90000 });
    assert.match(await progression.textContent(), /^100\s*%$/);
    // Close dès que tout est rapporté envoyé ; les accusés de livraison arrivent parfois après.
    assert.equal(await page.locator('[data-compte="traites"]').first().textContent(), '8');
    assert.equal(await page.evaluate(() => window.marqueOrva), 'toujours là');
    assert.equal(await page.locator('[data-role="attente"]').textContent(), '● Campagne terminée');
    await page.screenshot({ path: join(captures, 'progression_terminee.png'), fullPage: true });

    // Close, elle n'est plus suivie : aucune demande de chiffres pendant deux périodes.
    let demandes = 0;
    page.on('request', (r) => { if (r.url().includes('/direct')) demandes += 1; });
    await page.waitForTimeout(7000);
    assert.equal(demandes, 0);
  } finally {
    telephone.kill('SIGTERM');
  }
}
