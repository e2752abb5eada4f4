// Parcours Campagnes : écrire un message en regardant l'aperçu changer, créer la campagne,
// la démarrer, lire son détail, télécharger le rapport, puis la supprimer après confirmation.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fenetreJourEtNuit } from './fenetre.mjs';

const CONTACTS = [
  { msisdn: '0707070701', prenom: 'Awa', nom: 'Koné' },
  { msisdn: '0505050502', prenom: 'Yao', nom: 'Kouassi' },
  { msisdn: '0101010103', prenom: 'Fatou', nom: 'Diallo' },
];

// Les contacts passent par le formulaire de la console, comme une saisie à la main.
async function ajouterContacts(page, base) {
  for (const c of CONTACTS) {
    const rep = await page.request.post(base + '/contacts/ajouter', { form: c, maxRedirects: 0 });
    assert.equal(rep.status(), 302, 'ajout du contact ' + c.msisdn);
  }
}

const rendu = (page) => page.locator('.camp-apercu [data-apercu-champ="rendu"]');
const compteur = (page, nom) => page.locator(`.camp-apercu [data-apercu-champ="${nom}"]`);

export async function creer_demarrer_et_rapport({ page, base, captures, console: orva }) {
  await ajouterContacts(page, base);

  await page.goto(base + '/campagnes');
  await page.getByRole('link', { name: 'Créer ma première campagne' }).click();
  await page.waitForURL('**/campagnes/nouvelle');
  assert.equal(await page.locator('nav.menu a[aria-current="page"]').textContent(), 'Campagnes');

  await page.getByLabel('Nom de la campagne').fill('Soldes de mars');
  // Fenêtre ouverte jour et nuit, dimanche compris : ce qui est attendu ne dépend pas de l'heure.
  await fenetreJourEtNuit(page);
  const corps = page.getByLabel('Message', { exact: true });
  await corps.click();
  await corps.pressSequentially('Bonjour ', { delay: 20 });
  // Variable insérée au curseur d'un clic, puis la suite tapée derrière.
  await page.locator('button[data-variable="prenom"]').click();
  await corps.pressSequentially(', -20% sur tout', { delay: 20 });
  assert.equal(await corps.inputValue(), 'Bonjour {prenom}, -20% sur tout');

  // L'aperçu montre le texte comme le premier contact le lira.
  await assert.doesNotReject(rendu(page).filter({ hasText: 'Bonjour Awa, -20% sur tout' }).waitFor());
  assert.match(await rendu(page).textContent(), /STOP/);
  assert.equal(await compteur(page, 'destinataires').textContent(), '3');
  assert.equal(await compteur(page, 'parts').textContent(), '1');
  assert.equal(await compteur(page, 'sms_total').textContent(), '3');
  const caracteres = Number(await compteur(page, 'caracteres').textContent());

  // Une variable mal écrite est signalée dès la frappe, puis disparaît une fois effacée.
  await corps.pressSequentially(' {prenon}', { delay: 20 });
  await page.locator('.camp-alertes li', { hasText: '{prenon}' }).waitFor();
  await page.waitForFunction((n) => Number(document.querySelector('[data-apercu-champ="caracteres"]').textContent) > n,
    caracteres);
  for (let i = 0; i < ' {prenon}'.length; i++) await corps.press('Backspace');
  await page.locator('.camp-alertes li', { hasText: '{prenon}' }).waitFor({ state: 'detached' });

  // Un accent fait passer le message en Unicode : l'aperçu le dit.
  await corps.pressSequentially(' pour la fête', { delay: 20 });
  await page.locator('[data-apercu-champ="encodage"]', { hasText: 'Unicode' }).waitFor();
  await page.locator('.camp-alertes li', { hasText: 'Unicode' }).waitFor();
  await page.screenshot({ path: join(captures, 'campagne_nouvelle.png'), fullPage: true });

  await page.getByRole('button', { name: 'Créer la campagne' }).click();
  await page.waitForURL(/\/campagnes\/\d+$/);
  const cid = page.url().match(/\/campagnes\/(\d+)$/)[1];
  assert.match(await page.locator('.flashes').textContent(), /Campagne créée : 3 message\(s\) prêt\(s\)\./);
  assert.equal((await page.locator('[data-role="statut"]').textContent()).trim(), 'Brouillon');
  assert.equal(await page.locator('tr[data-statut="en_attente"]').count(), 3);

  // Le démarrage passe par un récapitulatif : aucun téléphone n'est relié, il le dit.
  await page.locator('summary', { hasText: "Démarrer l'envoi" }).click();
  assert.match(await page.locator('.camp-recap').textContent(), /Aucun téléphone n'est en ligne/);
  await page.getByRole('button', { name: 'Confirmer le démarrage' }).click();
  await page.waitForURL(new RegExp(`/campagnes/${cid}$`));
  assert.match(await page.locator('.flashes').textContent(), /Campagne active : la passerelle va commencer l'envoi\./);
  assert.match(await page.locator('.flashes').textContent(), /3 message\(s\) en file, mais l'envoi attend\. Aucun téléphone en ligne/);
  assert.equal((await page.locator('[data-role="statut"]').textContent()).trim(), 'Active');
  assert.match(await page.locator('[data-role="demarre_le"]').textContent(), /^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}$/);
  assert.ok(await page.getByRole('button', { name: 'Mettre en pause' }).isVisible());
  assert.match(await page.locator('.camp-legende').textContent(), /En file\s*3/);
  assert.match(await page.locator('table.camp-messages').textContent(), /07 07 07 07 01/);
  await page.screenshot({ path: join(captures, 'campagne_detail.png'), fullPage: true });

  // Correction du texte : l'aperçu suit aussi la frappe, puis la file reprend le nouveau texte.
  await page.getByRole('link', { name: 'Corriger le texte' }).click();
  await page.waitForURL(new RegExp(`/campagnes/${cid}/modifier$`));
  const nouveau = page.getByLabel('Message', { exact: true });
  await nouveau.fill('');
  await nouveau.pressSequentially('Salut {prenom} !', { delay: 20 });
  await rendu(page).filter({ hasText: 'Salut Awa !' }).waitFor();
  await page.screenshot({ path: join(captures, 'campagne_modifier.png'), fullPage: true });
  await page.getByRole('button', { name: 'Enregistrer le texte corrigé' }).click();
  await page.waitForURL(new RegExp(`/campagnes/${cid}$`));
  assert.match(await page.locator('.flashes').textContent(),
    /Texte corrigé : 3 message\(s\) en file reprennent le nouveau texte\. Les 0 déjà partis gardent l'ancien\./);

  // Filtre par statut, sans JavaScript nécessaire : un formulaire GET.
  await page.getByLabel('Afficher').selectOption('livre');
  await page.getByRole('button', { name: 'Filtrer' }).click();
  await page.waitForURL(/statut=livre/);
  assert.equal(await page.locator('tr[data-statut]').count(), 0);

  const [telechargement] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('link', { name: 'Télécharger le rapport (CSV)' }).click(),
  ]);
  assert.equal(telechargement.suggestedFilename(), `rapport_campagne_${cid}.csv`);
  const csv = readFileSync(await telechargement.path(), 'utf8');
  const lignes = csv.replace(/^\uFEFF/, '').trim().split('\r\n');
  assert.equal(lignes[0], 'msisdn;prenom;nom;statut;parts;envoye_le;livre_le;erreur;corps');
  assert.equal(lignes.length, 4);
  assert.match(lignes[1], /^\+2250707070701;Awa;Koné;en_attente;1;;;;Salut Awa ! STOP: repondez STOP$/);

  // Comptes rendus d'un téléphone (partie extérieure) : un livré, un échec.
  execFileSync('sqlite3', [join(orva.dossier, 'data', 'orva_sms.db'),
    `UPDATE messages SET statut = 'livre', envoye_le = '2025-03-05T10:00:00+00:00', livre_le = '2025-03-05T10:01:00+00:00'
       WHERE id = (SELECT MIN(id) FROM messages WHERE campagne_id = ${cid});
     UPDATE messages SET statut = 'echec', erreur = 'Crédit épuisé'
       WHERE id = (SELECT MAX(id) FROM messages WHERE campagne_id = ${cid});`]);
  await page.reload();
  assert.match(await page.locator('[data-role="progression"]').textContent(), /66,7 %/);
  assert.equal(await page.locator('.camp-empile .segment').count(), 3);

  // Au format téléphone, la page reste lisible (pas de défilement horizontal de la page).
  await page.setViewportSize({ width: 390, height: 800 });
  await page.goto(base + `/campagnes/${cid}`);
  const deborde = await page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth + 1);
  assert.equal(deborde, false, 'la page déborde en largeur sur un téléphone');
  await page.screenshot({ path: join(captures, 'campagne_detail_telephone.png'), fullPage: true });
  await page.setViewportSize({ width: 1280, height: 800 });

  // La liste montre la campagne avec sa barre d'avancement.
  await page.goto(base + '/campagnes');
  assert.equal(await page.locator(`li.camp-carte[data-id="${cid}"] [role="progressbar"]`).count(), 1);
  await page.screenshot({ path: join(captures, 'campagnes.png'), fullPage: true });
  await page.locator(`li.camp-carte[data-id="${cid}"] a`, { hasText: 'Ouvrir' }).click();
  await page.waitForURL(new RegExp(`/campagnes/${cid}$`));

  // Supprimer demande une confirmation avant d'agir.
  await page.locator('summary', { hasText: 'Supprimer…' }).click();
  await page.getByRole('button', { name: 'Oui, supprimer définitivement' }).click();
  await page.waitForURL(/\/campagnes$/);
  assert.match(await page.locator('.flashes').textContent(), /Campagne supprimée\./);
  assert.equal(await page.locator('li.camp-carte').count(), 0);
}

export async function formulaire_sans_javascript({ navigateur, base, captures }) {
  // Sans script : pas d'aperçu en direct, mais le formulaire crée la campagne quand même.
  const contexte = await navigateur.newContext({ javaScriptEnabled: false, viewport: { width: 1280, height: 800 } });
  const page = await contexte.newPage();
  try {
    await page.goto(base + '/campagnes/nouvelle?modele=1');
    const corps = page.getByLabel('Message', { exact: true });
    assert.match(await corps.inputValue(), /merci pour votre confiance/);
    await page.getByRole('button', { name: 'Créer la campagne' }).click();
    await page.waitForURL(/\/campagnes\/\d+$/);
    assert.match(await page.locator('.flashes').textContent(), /Campagne créée : 0 message\(s\) prêt\(s\)\./);
    await page.locator('summary', { hasText: 'Annuler la campagne…' }).click();
    await page.getByRole('button', { name: 'Oui, annuler la campagne' }).click();
    await page.waitForURL(/\/campagnes\/\d+$/);
    assert.equal((await page.locator('[data-role="statut"]').textContent()).trim(), 'Annulée');
    await page.screenshot({ path: join(captures, 'campagne_annulee_sans_js.png'), fullPage: true });
  } finally {
    await contexte.close();
  }
}
