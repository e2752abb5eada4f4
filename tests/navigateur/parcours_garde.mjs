// Une page hostile ouverte dans le vrai navigateur fait demander à la console une génération
// payante et la fermeture de session, par une image et des liens. Servie sur un autre port de la
// machine (même site pour le navigateur, autre origine) puis sous le nom « localhost » (autre
// site) : la console refuse ces lectures qui agissent, pas les pages ordinaires.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';

const LIENS = ['/api/slogans?moteur=ia&nombre=2', '/slogans?moteur=ia&nombre=2', '/deconnexion'];

export async function page_hostile_sans_effet({ page, base }) {
  // Un PIN posé depuis la console ouvre la session de ce navigateur : la déconnexion se verrait.
  await page.goto(base + '/parametres');
  await page.getByLabel('Choisir un code PIN').fill('4321');
  await page.getByRole('button', { name: 'Enregistrer le code PIN' }).click();
  await page.waitForURL(base + '/parametres');

  // L'image part avec le cookie depuis le même site (SameSite=Lax), le lien depuis tout site.
  const piege = `<img src="${base}/deconnexion">` +
    LIENS.map((c, i) => `<a id="l${i}" href="${base}${c.replaceAll('&', '&amp;')}">lien</a>`).join('') +
    `<a id="lecture" href="${base}/contacts">contacts</a>`;
  const hostile = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><meta charset="utf-8"><title>Piège</title>${piege}`);
  });
  await new Promise((ok) => hostile.listen(0, '127.0.0.1', ok));
  const port = hostile.address().port;
  const sessionOuverte = async (quand) => {
    const r = await page.goto(base + '/contacts');
    assert.equal(r.status(), 200, quand);
    assert.equal(page.url(), base + '/contacts', `${quand} : la session de l'utilisateur tient`);
  };
  try {
    for (const origine of [`http://127.0.0.1:${port}`, `http://localhost:${port}`]) {
      for (let i = 0; i < LIENS.length; ++i) {
        await page.goto(origine + '/piege.html', { waitUntil: 'load' });
        const [reponse] = await Promise.all([page.waitForNavigation(), page.click(`#l${i}`)]);
        assert.equal(reponse.status(), 403, `${origine} → ${LIENS[i]}`);
        assert.match(await page.content(), /Accès refusé/);
      }
      await sessionOuverte(origine);
      // Une page ordinaire reste accessible par un lien d'ailleurs.
      await page.goto(origine + '/piege.html');
      const [reponse] = await Promise.all([page.waitForNavigation(), page.click('#lecture')]);
      assert.equal(reponse.status(), 200, `${origine} → /contacts`);
    }
  } finally {
    hostile.close();
  }
  // La console elle-même, une adresse tapée, et sa propre déconnexion.
  assert.equal((await page.goto(base + '/api/slogans?nombre=2')).status(), 200);
  await page.goto(base + '/slogans');
  await page.getByLabel('Nombre').fill('3');
  await page.getByRole('button', { name: 'Proposer' }).click();
  await page.waitForURL(/nombre=3/);
  assert.equal(await page.locator('tr.proposition').count(), 3);
  await page.goto(base + '/deconnexion');
  assert.match(page.url(), /\/connexion/);
  await page.goto(base + '/contacts');
  assert.match(page.url(), /\/connexion\?suite=/);
}
