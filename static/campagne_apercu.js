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

  // Un corps JSON posté à une route de la console ; la réponse JSON, ou une erreur.
  function poster(url, donnees) {
    return fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(donnees),
      credentials: 'same-origin',
    }).then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    });
  }

  // Estimation exacte (formulaire de création seulement) : tous les destinataires, la fin
  // prévue selon les réglages d'envoi, et le retrait des accents en un clic.
  var estimation = document.querySelector('[data-estimation-panneau]');
  var numeroEstimation = 0;
  function valeur(nom) {
    var e = form.querySelector('[name="' + nom + '"]');
    return e ? e.value : undefined;
  }
  function coche(nom) {
    var e = form.querySelector('[name="' + nom + '"]');
    return e ? e.checked : false;
  }
  function afficherEstimation(e) {
    function mettre(nom, texte) {
      var el = estimation.querySelector('[data-estimation="' + nom + '"]');
      if (el) el.textContent = texte;
    }
    mettre('destinataires', nombre(e.destinataires));
    mettre('sms_total', nombre(e.sms_total));
    mettre('unicode', nombre(e.unicode));
    mettre('sms_max', nombre(e.sms_max) + ' SMS');
    mettre('fin', e.fin_texte);
    var fixes = estimation.querySelector('[data-estimation="fixes"]');
    if (fixes) {
      fixes.hidden = !e.fixes;
      fixes.textContent = e.fixes ? e.fixes_texte + '.' : '';
    }
    var car = estimation.querySelector('[data-estimation="caracteres"]');
    if (car) {
      car.hidden = !e.unicode;
      car.textContent = '';
      car.appendChild(document.createTextNode('Caractères qui font passer des messages en Unicode : '));
      var fort = document.createElement('strong');
      fort.textContent = e.caracteres_texte;
      car.appendChild(fort);
      car.appendChild(document.createTextNode('.'));
    }
    var corriger = estimation.querySelector('[data-estimation="corriger"]');
    if (corriger) corriger.hidden = !e.accents_retirables;
    var ul = estimation.querySelector('[data-estimation="avertissements"]');
    if (ul) {
      ul.textContent = '';
      (e.avertissements || []).forEach(function (t) { alerte(ul, 'alerte-erreur', t); });
    }
  }
  function estimer() {
    if (!estimation) return;
    var mien = ++numeroEstimation;
    var canal = form.querySelector('input[name="canal"]:checked');
    var donnees = {
      corps: corps.value,
      liste_id: liste ? (parseInt(liste.value, 10) || 0) : 0,
      ajouter_stop: stop ? stop.checked : true,
      canal: canal ? canal.value : 'passerelle',
      quota_horaire: valeur('quota_horaire'),
      delai_min: valeur('delai_min'),
      delai_max: valeur('delai_max'),
      fenetre_debut: valeur('fenetre_debut'),
      fenetre_fin: valeur('fenetre_fin'),
      jours_ouvres: coche('jours_ouvres'),
      planifie_a: valeur('planifie_a'),
    };
    estimation.setAttribute('aria-busy', 'true');
    poster('/api/estimation', donnees).then(function (e) {
      if (mien === numeroEstimation) afficherEstimation(e);
    }).catch(function () { /* l'estimation reste telle quelle */ })
      .finally(function () { if (mien === numeroEstimation) estimation.removeAttribute('aria-busy'); });
  }
  if (estimation) {
    var bouton = estimation.querySelector('[data-estimation="corriger"]');
    if (bouton) {
      bouton.addEventListener('click', function () {
        bouton.disabled = true;
        fetch('/api/sans-accents', { method: 'POST', credentials: 'same-origin' })
          .then(function () { demander(); })
          .finally(function () { bouton.disabled = false; });
      });
    }
    Array.prototype.forEach.call(form.querySelectorAll('input, select'), function (e) {
      if (e.name && e.name !== 'nom') e.addEventListener('change', estimer);
    });
  }

  var minuterie = null;
  var numero = 0;
  function demander() {
    estimer();
    var mien = ++numero;
    var donnees = {
      corps: corps.value,
      liste_id: liste ? (parseInt(liste.value, 10) || 0) : (parseInt(form.dataset.listeId, 10) || 0),
      ajouter_stop: stop ? stop.checked : form.dataset.ajouterStop !== '0',
    };
    panneau.setAttribute('aria-busy', 'true');
    poster('/api/apercu', donnees).then(function (a) {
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
