// Formulaires marqués data-avertir-sortie : quitter la page avec des changements non enregistrés
// demande confirmation au navigateur, et la page dit qu'il reste quelque chose à enregistrer.
// On compare à l'état du chargement : un champ remis à sa valeur d'origine ne compte plus.
(function () {
  'use strict';
  var formulaires = Array.prototype.slice.call(document.querySelectorAll('form[data-avertir-sortie]'));
  if (!formulaires.length) return;

  function etat(form) {
    return Array.prototype.map.call(form.elements, function (e) {
      if (!e.name || e.type === 'submit' || e.type === 'button') return '';
      if (e.type === 'checkbox' || e.type === 'radio') return e.name + '=' + e.checked;
      return e.name + '=' + e.value;
    }).join('\u0001');
  }
  var origines = formulaires.map(etat);
  var envoi = null;  // le formulaire en cours d'envoi ne retient pas sa propre page

  function modifie(form, i) { return form !== envoi && etat(form) !== origines[i]; }
  function unModifie() { return formulaires.some(modifie); }

  function signaler(form, i) {
    var barre = form.querySelector('[data-role="etat-modifications"]');
    var change = modifie(form, i);
    if (barre) barre.textContent = change ? 'Modifications non enregistrées.' : '';
    if (barre && barre.parentNode) barre.parentNode.classList.toggle('modifiee', change);
  }

  formulaires.forEach(function (form, i) {
    form.addEventListener('input', function () { signaler(form, i); });
    form.addEventListener('change', function () { signaler(form, i); });
    form.addEventListener('submit', function () { envoi = form; });
  });

  window.addEventListener('beforeunload', function (ev) {
    if (!unModifie()) return;
    ev.preventDefault();
    ev.returnValue = '';  // certains navigateurs veulent une valeur pour afficher leur question
    return '';
  });
})();
