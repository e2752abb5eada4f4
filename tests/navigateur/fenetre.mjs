// La fenêtre d'envoi la plus large que le formulaire accepte : 00:00–23:59 GMT, dimanche compris.
// La minute de fin n'est ouverte qu'à sa première seconde (23:59:00) : un parcours qui tomberait
// sur les dernières minutes du jour UTC attend minuit passé, pour que ce qu'il vérifie (« en
// file », « aucun téléphone en ligne ») ne dépende pas de l'heure à laquelle on le lance.
const MARGE_MS = 3 * 60 * 1000;

async function horsDeLaFinDuJour() {
  const maintenant = Date.now();
  const minuit = new Date(maintenant);
  minuit.setUTCHours(24, 0, 1, 0);
  const reste = minuit.getTime() - maintenant;
  if (reste < MARGE_MS) await new Promise((fin) => setTimeout(fin, reste));
}

export async function fenetreJourEtNuit(page) {
  await horsDeLaFinDuJour();
  await page.locator('summary', { hasText: "Réglages d'envoi" }).click();
  await page.getByLabel('Envoyer à partir de (heure GMT)').fill('00:00');
  await page.getByLabel("Jusqu'à (heure GMT)").fill('23:59');
  await page.getByLabel("Pas d'envoi le dimanche").uncheck();
}
