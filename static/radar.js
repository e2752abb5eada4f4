// Radar : chiffres, téléphone, carte, historique, pistes, désabonnements douteux, bruit,
// direct et rejeu. Tout texte venu des données passe par textContent, jamais par innerHTML.
(function () {
  'use strict';
  const SVG = 'http://www.w3.org/2000/svg';
  const $ = (id) => document.getElementById(id);
  const POLL_MS = 4000;
  const ACTUALISATION_MS = 30000;

  let etat = null;
  let positions = new Map();   // clé de ville -> [x, y] sur la carte
  let depart = null;           // [x, y] de la ville de départ
  let dernierEvt = 0, dernierEntrant = 0;
  let voixNavigateur = false;

  function el(nom, attrs, texte) {
    const e = document.createElement(nom);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    if (texte !== undefined && texte !== null) e.textContent = String(texte);
    return e;
  }
  function svg(nom, attrs, texte) {
    const e = document.createElementNS(SVG, nom);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    if (texte !== undefined && texte !== null) e.textContent = String(texte);
    return e;
  }
  function vider(e) { while (e.firstChild) e.removeChild(e.firstChild); }
  async function lireJson(url) {
    const r = await fetch(url, { credentials: 'same-origin' });
    if (!r.ok) throw new Error('HTTP ' + r.status);
    return r.json();
  }
  async function poster(url, corps) {
    const r = await fetch(url, {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(corps),
    });
    let j = {};
    try { j = await r.json(); } catch (e) { j = { ok: false, erreur: 'Réponse illisible.' }; }
    return { statut: r.status, corps: j };
  }

  // ------------------------------------------------------------ chiffres et téléphone
  function chiffres(k) {
    const zone = $('radar-chiffres');
    vider(zone);
    const taux = typeof k.taux_livraison === 'number' ? k.taux_livraison.toLocaleString('fr-FR') + ' %' : '—';
    const items = [
      ['Contacts', k.contacts], ['Joignables', k.joignables], ['SMS livrés', k.livres], ['Taux de livraison', taux],
      ['En file', k.en_file], ['Réponses de prospects', k.reponses_prospects], ['À traiter', k.a_traiter],
      ['Chaudes', k.chaudes], ['Délai médian de réponse', k.delai_reponse_min == null ? '—' : k.delai_reponse_min + ' min'],
    ];
    for (const [libelle, valeur] of items) {
      const d = el('div', { class: 'radar-chiffre' });
      d.append(el('span', { class: 'radar-valeur' }, valeur == null ? '—' : valeur), el('span', { class: 'radar-libelle' }, libelle));
      zone.append(d);
    }
  }
  function age(s) {
    if (s == null) return 'jamais vu';
    if (s < 60) return 'vu il y a ' + s + ' s';
    if (s < 3600) return 'vu il y a ' + Math.floor(s / 60) + ' min';
    return 'vu il y a ' + Math.floor(s / 3600) + ' h';
  }
  function telephone(p) {
    const z = $('radar-telephone');
    if (!p || !p.presente) { z.textContent = 'Aucun téléphone passerelle.'; z.dataset.etat = 'absent'; return; }
    z.dataset.etat = p.vivante ? 'vivant' : 'muet';
    z.textContent = (p.nom || 'Téléphone') + ' — ' + (p.vivante ? 'en ligne' : 'hors ligne') + ', ' + age(p.age_s) +
      ' — ' + p.debit_heure + ' SMS/heure (au plus ' + p.debit_max + ')' + (p.batterie >= 0 ? ' — batterie ' + p.batterie + ' %' : '');
  }

  // ------------------------------------------------------------ carte
  function projection(cadre, largeur, hauteur, marge) {
    const k = Math.cos(((cadre.lat_min + cadre.lat_max) / 2) * Math.PI / 180);
    const lx = (cadre.lon_max - cadre.lon_min) * k, ly = cadre.lat_max - cadre.lat_min;
    const e = Math.min((largeur - 2 * marge) / lx, (hauteur - 2 * marge) / ly);
    const ox = (largeur - lx * e) / 2, oy = (hauteur - ly * e) / 2;
    return (lat, lon) => [ox + (lon - cadre.lon_min) * k * e, oy + (cadre.lat_max - lat) * e];
  }
  function couleur(livres, max) {
    if (!livres) return '#9aa3ad';
    const t = Math.min(1, Math.log(1 + livres) / Math.log(1 + Math.max(1, max)));
    return 'hsl(' + Math.round(200 - 80 * t) + ', 70%, ' + Math.round(55 - 20 * t) + '%)';
  }
  function carte(c) {
    const zone = $('radar-carte');
    vider(zone);
    const cadre = { lat_min: 90, lat_max: -90, lon_min: 180, lon_max: -180 };
    for (const [lon, lat] of c.contour) {
      cadre.lat_min = Math.min(cadre.lat_min, lat); cadre.lat_max = Math.max(cadre.lat_max, lat);
      cadre.lon_min = Math.min(cadre.lon_min, lon); cadre.lon_max = Math.max(cadre.lon_max, lon);
    }
    const p = projection(cadre, 600, 600, 20);
    zone.append(svg('polygon', { class: 'radar-pays', points: c.contour.map(([lon, lat]) => p(lat, lon).join(',')).join(' ') }));
    const a = c.cadre_abidjan, [x1, y1] = p(a.lat_max, a.lon_min), [x2, y2] = p(a.lat_min, a.lon_max);
    zone.append(svg('rect', { class: 'radar-cadre-abidjan', x: x1, y: y1, width: Math.max(2, x2 - x1), height: Math.max(2, y2 - y1) }));
    positions = new Map();
    const maxC = Math.max(1, ...c.villes.map((v) => v.contacts));
    const maxL = Math.max(1, ...c.villes.map((v) => v.livres));
    for (const v of c.villes) {
      const [x, y] = p(v.lat, v.lon);
      positions.set(v.cle, [x, y]);
      const cercle = svg('circle', { class: 'radar-ville', cx: x, cy: y, r: (3 + 14 * Math.sqrt(v.contacts / maxC)).toFixed(1),
        fill: couleur(v.livres, maxL), 'data-cle': v.cle });
      cercle.append(svg('title', {}, v.nom + ' : ' + v.contacts + ' contact(s), ' + v.livres + ' SMS livré(s)'));
      zone.append(cercle);
      if (!v.abidjan && v.contacts >= maxC / 4) zone.append(svg('text', { class: 'radar-nom', x: x + 6, y: y - 6 }, v.nom));
    }
    depart = c.siege ? p(c.siege[0], c.siege[1]) : null;
    if (depart) {
      positions.set(c.siege_cle, positions.get(c.siege_cle) || depart);
      zone.append(svg('rect', { class: 'radar-depart', x: depart[0] - 5, y: depart[1] - 5, width: 10, height: 10 }));
      zone.append(svg('text', { class: 'radar-nom', x: depart[0] + 8, y: depart[1] + 14 }, 'Départ'));
    }
    zone.append(svg('g', { id: 'radar-traces' }));
    abidjan(c);
  }
  function abidjan(c) {
    const zone = $('radar-abidjan');
    vider(zone);
    const p = projection(c.cadre_abidjan, 400, 300, 30);
    zone.append(svg('rect', { class: 'radar-pays', x: 0, y: 0, width: 400, height: 300 }));
    const communes = c.villes.filter((v) => v.abidjan);
    const maxC = Math.max(1, ...communes.map((v) => v.contacts));
    const maxL = Math.max(1, ...c.villes.map((v) => v.livres));
    if (!communes.length) zone.append(svg('text', { class: 'radar-nom', x: 20, y: 150 }, 'Aucun contact à Abidjan.'));
    for (const v of communes) {
      const [x, y] = p(v.lat, v.lon);
      const cercle = svg('circle', { class: 'radar-ville', cx: x, cy: y, r: (4 + 12 * Math.sqrt(v.contacts / maxC)).toFixed(1),
        fill: couleur(v.livres, maxL), 'data-cle': v.cle });
      cercle.append(svg('title', {}, v.nom + ' : ' + v.contacts + ' contact(s), ' + v.livres + ' SMS livré(s)'));
      zone.append(cercle, svg('text', { class: 'radar-nom', x: x + 8, y: y + 4 }, v.nom));
    }
  }
  // Un point qui file de la ville de départ vers la ville (ou l'inverse pour une réponse).
  const COULEURS = { e: '#2f6fdb', l: '#1f9d55', x: '#d64545', r: '#f08c00', s: '#6b7280' };
  function animer(k, cle, duree) {
    const traces = $('radar-traces');
    if (!traces || !depart) return;
    const cible = positions.get(cle) || depart;
    const [a, b] = k === 'r' || k === 's' ? [cible, depart] : [depart, cible];
    const point = svg('circle', { class: 'radar-trace radar-trace-' + k, r: 4, cx: a[0], cy: a[1], fill: COULEURS[k] || '#333' });
    traces.append(point);
    const debut = performance.now(), d = duree || 1200;
    function pas(t) {
      const u = Math.min(1, (t - debut) / d);
      point.setAttribute('cx', a[0] + (b[0] - a[0]) * u);
      point.setAttribute('cy', a[1] + (b[1] - a[1]) * u);
      if (u < 1) requestAnimationFrame(pas); else point.remove();
    }
    requestAnimationFrame(pas);
  }

  // ------------------------------------------------------------ historique
  function historique(h) {
    const zone = $('radar-historique');
    vider(zone);
    const max = Math.max(1, ...h.map((j) => j.envoyes));
    const l = 900 / Math.max(1, h.length);
    h.forEach((j, i) => {
      const he = (100 * j.envoyes) / max, hl = (100 * j.livres) / max;
      const g = svg('g', { class: 'radar-jour' });
      g.append(svg('rect', { class: 'radar-barre-envoyes', x: i * l + 1, y: 105 - he, width: l - 2, height: he }));
      g.append(svg('rect', { class: 'radar-barre-livres', x: i * l + 3, y: 105 - hl, width: Math.max(1, l - 6), height: hl }));
      g.append(svg('title', {}, j.jour + ' : ' + j.envoyes + ' envoyé(s), ' + j.livres + ' livré(s)'));
      zone.append(g);
    });
  }

  // ------------------------------------------------------------ pistes, douteux, bruit
  function pistes(liste) {
    const zone = $('radar-pistes');
    const saisis = new Map();
    zone.querySelectorAll('article.piste').forEach((a) => saisis.set(a.dataset.msisdn, a.querySelector('textarea').value));
    if (zone.contains(document.activeElement) && document.activeElement.tagName === 'TEXTAREA') return;
    vider(zone);
    if (!liste.length) { zone.append(el('p', { class: 'aide' }, 'Aucune piste à traiter.')); return; }
    for (const p of liste) {
      const a = el('article', { class: 'piste piste-' + p.chaleur, 'data-msisdn': p.msisdn });
      const titre = el('h3', {}, p.nom);
      a.append(titre, el('p', { class: 'piste-meta' }, [p.numero, p.ville, p.libelle, p.chaleur, p.raison].filter(Boolean).join(' · ')));
      const ul = el('ul', { class: 'piste-messages' });
      for (const m of p.messages) ul.append(el('li', {}, m.corps || '(texte masqué : code ou montant)'));
      a.append(ul);
      const id = 'reponse-' + p.msisdn.replace(/[^0-9A-Za-z]/g, '');
      a.append(el('label', { for: id }, 'Réponse'));
      const zoneTexte = el('textarea', { id, rows: 3 });
      zoneTexte.value = saisis.has(p.msisdn) ? saisis.get(p.msisdn) : p.suggestion;
      const etatPiste = el('p', { class: 'piste-etat', 'aria-live': 'polite' });
      const envoyer = el('button', { type: 'button', class: 'bouton bouton-primaire' }, 'Envoyer');
      const traiter = el('button', { type: 'button', class: 'bouton' }, 'Traité');
      envoyer.addEventListener('click', async () => {
        envoyer.disabled = true;
        const r = await poster('/radar/pistes/repondre', { msisdn: p.msisdn, texte: zoneTexte.value });
        envoyer.disabled = false;
        etatPiste.textContent = r.corps.ok ? r.corps.info : r.corps.erreur;
        if (r.corps.ok) { a.classList.add('piste-faite'); a.dataset.message = r.corps.message_id; envoyer.disabled = true; traiter.disabled = true; }
      });
      traiter.addEventListener('click', async () => {
        const r = await poster('/radar/pistes/traiter', { msisdn: p.msisdn });
        etatPiste.textContent = r.corps.ok ? r.corps.traites + ' message(s) marqué(s) traité(s).' : r.corps.erreur;
        if (r.corps.ok) { a.classList.add('piste-faite'); envoyer.disabled = true; traiter.disabled = true; }
      });
      a.append(zoneTexte, envoyer, traiter, etatPiste);
      zone.append(a);
    }
  }
  function douteux(liste) {
    const zone = $('radar-douteux');
    vider(zone);
    if (!liste.length) { zone.append(el('li', {}, 'Aucun.')); return; }
    for (const d of liste) {
      const li = el('li', { 'data-msisdn': d.msisdn });
      li.append(el('strong', {}, d.numero || d.msisdn), document.createTextNode(' — « '), el('q', {}, d.corps), document.createTextNode(' » '));
      const b = el('button', { type: 'button', class: 'bouton bouton-petit' }, 'Rétablir');
      const msg = el('span', { 'aria-live': 'polite' });
      b.addEventListener('click', async () => {
        const r = await poster('/radar/stop/retablir', { msisdn: d.msisdn });
        msg.textContent = r.corps.ok ? ' Rétabli.' : ' ' + r.corps.erreur;
        if (r.corps.ok) b.disabled = true;
      });
      li.append(b, msg);
      zone.append(li);
    }
  }
  function bruit(liste) {
    const zone = $('radar-bruit');
    vider(zone);
    if (!liste.length) { zone.append(el('li', {}, 'Aucun.')); return; }
    for (const b of liste) zone.append(el('li', {}, b.expediteur + ' (' + b.nb + ') — ' + (b.masque ? 'texte masqué' : b.apercu)));
  }

  // ------------------------------------------------------------ fil en direct
  const LIBELLES = { envoye: 'Envoyé', livre: 'Livré', echec: 'Échec' };
  const KIND = { envoye: 'e', livre: 'l', echec: 'x' };
  function fil(texte, classe) {
    const ol = $('radar-fil');
    ol.prepend(el('li', { class: classe || '' }, new Date().toLocaleTimeString('fr-FR') + ' — ' + texte));
    while (ol.children.length > 60) ol.lastChild.remove();
  }
  function parler(texte) {
    if (!voixNavigateur || !('speechSynthesis' in window)) return;
    const u = new SpeechSynthesisUtterance(texte);
    u.lang = 'fr-FR';
    const v = speechSynthesis.getVoices().find((x) => x.lang && x.lang.toLowerCase().startsWith('fr'));
    if (v) u.voice = v;
    speechSynthesis.speak(u);
  }
  async function direct() {
    try {
      const j = await lireJson('/api/radar/direct?evt=' + dernierEvt + '&entrant=' + dernierEntrant);
      for (const e of j.evenements) {
        dernierEvt = Math.max(dernierEvt, e.id);
        animer(KIND[e.type] || 'e', e.ville);
        fil((LIBELLES[e.type] || e.type) + (e.nom ? ' : ' + e.nom : ''), 'fil-' + e.type);
      }
      let nouveaux = false;
      for (const m of j.entrants) {
        dernierEntrant = Math.max(dernierEntrant, m.id);
        nouveaux = true;
        animer(m.categorie === 'stop' ? 's' : 'r', null);
        fil('Reçu de ' + m.nom + ' (' + m.libelle + ') : ' + (m.corps || 'texte masqué'), 'fil-entrant');
        if (m.chaleur === 'urgent' || m.chaleur === 'chaud') parler((m.chaleur === 'urgent' ? 'Message urgent de ' : 'Piste chaude : ') + m.nom);
      }
      if (nouveaux) await actualiser();
    } catch (e) { /* la console est peut-être arrêtée : on réessaie au prochain tour */ }
  }

  // ------------------------------------------------------------ rejeu
  const rejeu = { donnees: null, position: 0, enCours: false, dernier: 0, indice: 0, campagne: null };
  async function rejeuLecture() {
    const choix = $('rejeu-campagne').value;
    if (!rejeu.donnees || rejeu.campagne !== choix || rejeu.position >= rejeu.donnees.duree) {
      $('rejeu-etat').textContent = 'Chargement…';
      rejeu.donnees = await lireJson('/api/radar/rejeu?campagne=' + encodeURIComponent(choix));
      rejeu.campagne = choix; rejeu.position = 0; rejeu.indice = 0;
      $('rejeu-avancement').max = Math.max(0.01, rejeu.donnees.duree);
    }
    if (!rejeu.donnees.evenements.length) { $('rejeu-etat').textContent = 'Rien à rejouer.'; return; }
    rejeu.enCours = true; rejeu.dernier = performance.now();
    $('rejeu-lecture').disabled = true; $('rejeu-pause').disabled = false;
    $('rejeu-etat').textContent = 'Lecture…';
    requestAnimationFrame(rejeuPas);
  }
  function rejeuPas(t) {
    if (!rejeu.enCours) return;
    rejeu.position += (t - rejeu.dernier) / 1000;
    rejeu.dernier = t;
    const ev = rejeu.donnees.evenements;
    while (rejeu.indice < ev.length && ev[rejeu.indice].t <= rejeu.position) {
      const e = ev[rejeu.indice++];
      animer(e.k, e.v, 900);
      if (e.k === 'r' || e.k === 's') fil('Rejeu ' + e.h + ' — ' + (e.n || 'réponse') + (e.x ? ' : ' + e.x : ''), 'fil-rejeu');
    }
    $('rejeu-avancement').value = Math.min(rejeu.position, rejeu.donnees.duree);
    if (rejeu.indice >= ev.length && rejeu.position >= rejeu.donnees.duree) {
      rejeu.enCours = false;
      $('rejeu-lecture').disabled = false; $('rejeu-pause').disabled = true;
      $('rejeu-etat').textContent = 'Rejeu terminé : ' + rejeu.donnees.total + ' envoi(s).';
      $('rejeu-etat').dataset.fini = '1';
      return;
    }
    requestAnimationFrame(rejeuPas);
  }
  function rejeuPause() {
    rejeu.enCours = false;
    $('rejeu-lecture').disabled = false; $('rejeu-pause').disabled = true;
    $('rejeu-etat').textContent = 'En pause.';
  }
  function campagnes(liste) {
    const s = $('rejeu-campagne');
    const choix = s.value;
    while (s.children.length > 1) s.lastChild.remove();
    // Les campagnes de l'utilisateur d'abord ; les messages de service (réponses du radar,
    // notifications) à part, sous leur nom, sans passer pour une campagne envoyée à tous.
    for (const c of liste.filter((c) => !c.service)) s.append(el('option', { value: String(c.id) }, c.nom + ' (' + c.envoyes + ' envoi(s))'));
    const service = liste.filter((c) => c.service);
    if (service.length) {
      const groupe = el('optgroup', { label: 'Messages de service' });
      for (const c of service) groupe.append(el('option', { value: String(c.id) }, 'Messages de service (' + c.envoyes + ' envoi(s))'));
      s.append(groupe);
    }
    s.value = [...s.options].some((o) => o.value === choix) ? choix : '0';
  }

  // ------------------------------------------------------------ voix
  function voix(v) {
    const c = $('radar-voix');
    c.checked = voixNavigateur || v.active;
  }
  async function basculerVoix() {
    const c = $('radar-voix'), note = $('voix-note');
    if (!c.checked && voixNavigateur) { voixNavigateur = false; note.textContent = 'Annonces du navigateur coupées.'; return; }
    const r = await poster('/radar/voix', { actif: c.checked });
    if (r.corps.ok) { note.textContent = c.checked ? 'Annonces vocales activées sur cet ordinateur.' : 'Annonces vocales coupées.'; return; }
    if (r.statut === 400 && c.checked && 'speechSynthesis' in window) {
      voixNavigateur = true;
      note.textContent = r.corps.erreur + ' Le navigateur annoncera les réponses chaudes à sa place, tant que cette page reste ouverte (le réglage du serveur ne change pas).';
      parler('Annonces vocales du navigateur activées.');
      return;
    }
    c.checked = false;
    note.textContent = r.corps.erreur || 'Impossible de changer les annonces.';
  }

  // ------------------------------------------------------------ ensemble
  async function actualiser() {
    try {
      etat = await lireJson('/api/radar');
    } catch (e) { return; }
    chiffres(etat.kpi);
    telephone(etat.passerelle);
    carte(etat.carte);
    historique(etat.historique);
    pistes(etat.pistes);
    douteux(etat.stop_douteux);
    bruit(etat.bruit);
    campagnes(etat.campagnes);
    voix(etat.voix);
  }

  async function demarrer() {
    await actualiser();
    if (etat) {
      dernierEvt = etat.kpi.dernier_evenement || 0;
      dernierEntrant = etat.kpi.dernier_entrant || 0;
    }
    document.querySelector('.radar').dataset.pret = '1';
    $('rejeu-lecture').addEventListener('click', () => { rejeuLecture().catch(() => { $('rejeu-etat').textContent = 'Rejeu impossible.'; }); });
    $('rejeu-pause').addEventListener('click', rejeuPause);
    $('radar-voix').addEventListener('change', basculerVoix);
    setInterval(direct, POLL_MS);
    setInterval(() => { if (!rejeu.enCours) actualiser(); }, ACTUALISATION_MS);
  }
  demarrer();
})();
