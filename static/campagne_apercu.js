// Aperçu en direct du message d'une campagne et insertion des variables au curseur.
// La page marche sans ce script : il ne fait qu'épargner des allers-retours.
(function () {
  'use strict';
  var form = document.querySelector('form[data-apercu]');
  if (!form) return;
  var corps = form.querySelector('textarea[name="corps"]');
  var liste = form.querySelector('select[name="liste_id"]');
  var stop = form.querySelector('input[name="ajouter_stop"]');
  var panneau = document.querySelector('.camp-apercu');
  if (!corps || !panneau) return;

  function champ(nom) { return panneau.querySelector('[data-apercu-champ="' + nom + '"]'); }
  function ecrire(nom, valeur) { var e = champ(nom); if (e) e.textContent = String(valeur); }
  function nombre(n) { return Number(n).toLocaleString('fr-FR'); }

  function alerte(liste, classe, texte) {
    var li = document.createElement('li');
    li.className = classe;
    li.textContent = texte;
    liste.appendChild(li);
  }

  function afficher(a) {
    ecrire('rendu', a.rendu || '');
    ecrire('caracteres', nombre(a.caracteres));
    ecrire('parts', nombre(a.parts));
    ecrire('encodage', a.encodage);
    ecrire('restant', nombre(a.restant));
    ecrire('destinataires', nombre(a.destinataires));
    ecrire('sms_total', nombre(a.sms_total));
    var ul = champ('alertes');
    if (!ul) return;
    ul.textContent = '';
    if (a.unicode) {
      alerte(ul, 'alerte-info', 'Les accents ou signes spéciaux font passer le message en Unicode : 70 caractères par SMS au lieu de 160.');
    }
    (a.inconnues || []).forEach(function (n) {
      alerte(ul, 'alerte-erreur', 'Variable inconnue : {' + n + '} — elle partira telle quelle.');
    });
    if (a.signature_absente) {
      alerte(ul, 'alerte-erreur', 'Le message ne dit pas qui écrit : « ' + a.signature + ' » n\'y figure pas.');
    }
    (a.identite_manquante || []).forEach(function (n) {
      alerte(ul, 'alerte-erreur', '{' + n + '} est vide : renseignez-le dans Paramètres → Mon entreprise.');
    });
  }

  var minuterie = null;
  var numero = 0;
  function demander() {
    var mien = ++numero;
    var donnees = {
      corps: corps.value,
      liste_id: liste ? (parseInt(liste.value, 10) || 0) : (parseInt(form.dataset.listeId, 10) || 0),
      ajouter_stop: stop ? stop.checked : form.dataset.ajouterStop !== '0',
    };
    panneau.setAttribute('aria-busy', 'true');
    fetch('/api/apercu', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(donnees),
      credentials: 'same-origin',
    }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    }).then(function (a) {
      // Une réponse lente ne doit pas écraser une plus récente.
      if (mien === numero) afficher(a);
    }).catch(function () { /* l'aperçu reste tel quel ; l'envoi du formulaire marche toujours */ })
      .finally(function () { if (mien === numero) panneau.removeAttribute('aria-busy'); });
  }
  function plusTard() {
    clearTimeout(minuterie);
    minuterie = setTimeout(demander, 250);
  }

  corps.addEventListener('input', plusTard);
  if (liste) liste.addEventListener('change', demander);
  if (stop) stop.addEventListener('change', demander);

  // Boutons de variables : insertion à la place de la sélection, curseur après.
  Array.prototype.forEach.call(document.querySelectorAll('[data-variable]'), function (b) {
    b.addEventListener('click', function () {
      var texte = '{' + b.dataset.variable + '}';
      var debut = corps.selectionStart, fin = corps.selectionEnd;
      if (typeof debut !== 'number') { debut = fin = corps.value.length; }
      corps.setRangeText(texte, debut, fin, 'end');
      corps.focus();
      corps.dispatchEvent(new Event('input', { bubbles: true }));
    });
  });

  // Choix d'un modèle : le texte est repris sans recharger la page.
  var modele = document.getElementById('modele');
  if (modele) {
    modele.addEventListener('change', function () {
      var opt = modele.options[modele.selectedIndex];
      if (!opt || !opt.value) return;
      if (corps.value.trim() && corps.value !== opt.dataset.corps &&
          !window.confirm('Remplacer le texte actuel par celui du modèle « ' + opt.textContent + ' » ?')) return;
      corps.value = opt.dataset.corps || '';
      demander();
    });
  }

  demander();
})();
