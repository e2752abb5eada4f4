// Chiffres des campagnes en direct : toutes les 3 secondes, statut, avancement, barres et
// raison d'attente suivent l'envoi sans recharger la page. Une campagne close ne demande plus
// rien ; quand toutes celles de la page le sont, le suivi s'arrête.
(function () {
  'use strict';
  if (!window.fetch) return;
  var blocs = Array.prototype.slice.call(document.querySelectorAll('[data-campagne-id]'));
  if (!blocs.length) return;
  var PERIODE = 3000;

  function ouverts() { return blocs.filter(function (b) { return b.dataset.close !== '1'; }); }
  if (!ouverts().length) return;

  function ecrire(bloc, selecteur, texte) {
    Array.prototype.forEach.call(bloc.querySelectorAll(selecteur), function (e) {
      if (e.textContent !== String(texte)) e.textContent = String(texte);
    });
  }

  function segments(bloc, repartition) {
    var empile = bloc.querySelector('[data-role="empile"]');
    if (!empile) return;
    empile.textContent = '';
    var etiquette = [];
    repartition.forEach(function (p) {
      etiquette.push(p.libelle + ' ' + p.n);
      if (!p.present) return;
      var s = document.createElement('span');
      s.className = 'segment segment-' + p.statut;
      s.style.width = p.largeur + '%';
      s.title = p.libelle + ' : ' + p.n;
      empile.appendChild(s);
    });
    empile.setAttribute('aria-label', 'Répartition des messages : ' + etiquette.join(', '));
  }

  function appliquer(bloc, c) {
    var pastille = bloc.querySelector('[data-role="statut"]');
    if (pastille) {
      pastille.textContent = c.statut_libelle;
      pastille.className = 'pastille statut-' + c.statut;
    }
    bloc.dataset.statut = c.statut;
    ecrire(bloc, '[data-role="progression"]', c.progression_affichee);
    ecrire(bloc, '[data-role="taux"]', c.taux_affiche);
    var s = c.stats || {};
    ['traites', 'total', 'parts', 'livre', 'envoye', 'en_cours', 'en_attente', 'echec', 'bloque'].forEach(function (k) {
      if (k in s) ecrire(bloc, '[data-compte="' + k + '"]', s[k]);
    });
    Array.prototype.forEach.call(bloc.querySelectorAll('.barre'), function (barre) {
      barre.setAttribute('aria-valuenow', String(s.progression || 0));
      var remplie = barre.querySelector('span');
      if (remplie) remplie.style.width = (s.progression || 0) + '%';
    });
    segments(bloc, c.repartition || []);
    var attente = bloc.querySelector('[data-role="attente"]');
    if (attente && c.attente) {
      var texte = (attente.textContent.trim().charAt(0) === '●' ? '● ' : '') + c.attente.texte;
      if (attente.textContent !== texte) attente.textContent = texte;
      attente.className = 'camp-attente attente-' + c.attente.raison;
    }
    if (c.close) bloc.dataset.close = '1';
  }

  var minuterie = null;
  function suivre() {
    var restants = ouverts();
    if (!restants.length) { clearInterval(minuterie); return; }
    if (document.hidden) return;
    var une = blocs.length === 1;
    var url = une ? '/api/campagnes/' + encodeURIComponent(blocs[0].dataset.campagneId) + '/direct' : '/api/campagnes/direct';
    fetch(url, { cache: 'no-store', redirect: 'manual', credentials: 'same-origin' })
      .then(function (r) { return r.ok && r.type !== 'opaqueredirect' ? r.json() : null; })
      .then(function (j) {
        if (!j) return;
        var liste = une ? [j] : (j.campagnes || []);
        liste.forEach(function (c) {
          blocs.forEach(function (b) { if (b.dataset.campagneId === String(c.id)) appliquer(b, c); });
        });
        if (!ouverts().length) clearInterval(minuterie);
      })
      .catch(function () { /* la page reste telle quelle ; le prochain tour réessaie */ });
  }
  minuterie = setInterval(suivre, PERIODE);
})();
