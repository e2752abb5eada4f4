#include "console/entretien/entretien.h"

#include <exception>
#include <thread>

#include "console/api/agregateur.h"
#include "core/base.h"
#include "core/envoi.h"
#include "core/sante.h"
#include "core/socle/plateforme.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

namespace {

// Une passe sous garde : l'erreur est journalisée, jamais relancée.
bool sous_garde(const std::function<void()>& passe) {
  std::string erreur;
  try {
    passe();
    return true;
  } catch (const std::exception& e) {
    erreur = e.what();
  } catch (...) {
    erreur = "Erreur inconnue";
  }
  try {
    journal("erreur_entretien", couper_caracteres(erreur, ERREUR_ENTRETIEN_CARACTERES_MAX));
  } catch (...) {
    // Base verrouillée ou illisible : la boucle doit continuer, on n'a nulle part où l'écrire.
  }
  return false;
}

void boucler(std::chrono::milliseconds periode, const std::function<bool()>& encore,
             const std::function<void()>& passe) {
  for (;;) {
    passe();
    if (!encore()) return;
    // La période compte depuis la fin de la passe : une longue passe repousse la suivante au
    // lieu de s'empiler.
    std::this_thread::sleep_for(periode);
  }
}

}  // namespace

bool passe_entretien() {
  const bool liberee = sous_garde([] { liberer_messages_bloques(); });
  // La surveillance des téléphones a sa propre garde : son échec n'empêche pas la remise en file.
  const bool surveillee = sous_garde([] { surveiller_telephones(); });
  return liberee && surveillee;
}

bool passe_agregateur(const std::function<void(std::chrono::seconds)>& pause) {
  return sous_garde([&] { _pousser_canal_api(now, pause); });
}

void _boucle_entretien(std::chrono::milliseconds periode, const std::function<bool()>& encore) {
  boucler(periode, encore, [] { passe_entretien(); });
}

void _boucle_entretien() {
  _boucle_entretien(PERIODE_ENTRETIEN, [] { return true; });
  std::terminate();  // inatteignable : la boucle ne rend jamais la main
}

void _boucle_agregateur(std::chrono::milliseconds periode, const std::function<bool()>& encore,
                        const std::function<void(std::chrono::seconds)>& pause) {
  boucler(periode, encore, [&] { passe_agregateur(pause); });
}

void demarrer_entretien(std::chrono::milliseconds periode) {
  std::thread([periode] {
    nommer_fil(std::string(NOM_FIL_ENTRETIEN));
    _boucle_entretien(periode, [] { return true; });
  }).detach();
  std::thread([periode] {
    nommer_fil(std::string(NOM_FIL_AGREGATEUR));
    _boucle_agregateur(
        periode, [] { return true; }, pause_reelle);
  }).detach();
}

}  // namespace orva
