// Pages Collecte, Slogans et Journal : confirmation avant une suppression ou un retrait, et bouton d'envoi qui
// montre le travail en cours sans pouvoir être pressé deux fois (une collecte dure).
// Les pages marchent sans ce script, à la double soumission près.
(function () {
  'use strict';
  document.addEventListener('submit', function (ev) {
    var form = ev.target;
    var question = form.getAttribute('data-confirmer');
    if (question && !window.confirm(question)) { ev.preventDefault(); return; }
    if (!form.hasAttribute('data-occupe')) return;
    if (form.getAttribute('aria-busy') === 'true') { ev.preventDefault(); return; }
    form.setAttribute('aria-busy', 'true');
    var bouton = form.querySelector('button[type="submit"]');
    if (bouton) {
      bouton.disabled = true;
      bouton.textContent = form.getAttribute('data-occupe');
    }
  });
})();
