// Le cadre commun des pages : menu, page marquée, pied de page.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export async function accueil_et_menu({ page, base, captures }) {
  await page.goto(base + '/');
  assert.match(await page.title(), /ORVA SMS/);
  assert.equal(await page.locator('nav.menu a[aria-current="page"]').textContent(), 'Accueil');
  assert.match(await page.locator('footer').textContent(), /ORVA-ID-/);
  await page.screenshot({ path: join(captures, 'accueil.png'), fullPage: true });
}
