#include "console/entretien/entretien.h"

#include <exception>
#include <thread>

#include "console/api/agregateur.h"
#include "core/envoi.h"
#include "core/plateforme.h"
#include "core/stockage.h"

namespace orva {

std::string premiers_caracteres(std::string_view texte, std::size_t n) {
  std::size_t vus = 0;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // Un octet de continuation (10xxxxxx) n'ouvre pas de nouveau caractère.
    if ((static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) continue;
    if (vus == n) return std::string(texte.substr(0, i));
    ++vus;
  }
  return std::string(texte);
}

bool passe_entretien() {
  std::string erreur;
  try {
    // Une erreur dans la libération saute le canal agrégateur pour cette passe.
    liberer_messages_bloques();
    _pousser_canal_api();
    return true;
  } catch (const std::exception& e) {
    erreur = e.what();
  } catch (...) {
    erreur = "Erreur inconnue";
  }
  try {
    journal("erreur_entretien", premiers_caracteres(erreur, ERREUR_ENTRETIEN_CARACTERES_MAX));
  } catch (...) {
    // Base verrouillée ou illisible : la boucle doit continuer, on n'a nulle part où l'écrire.
  }
  return false;
}

void _boucle_entretien(std::chrono::milliseconds periode, const std::function<bool()>& encore) {
  for (;;) {
    passe_entretien();
    if (!encore()) return;
    // La période compte depuis la fin de la passe : une longue passe du canal agrégateur
    // repousse la suivante au lieu de s'empiler.
    std::this_thread::sleep_for(periode);
  }
}

void _boucle_entretien() {
  _boucle_entretien(PERIODE_ENTRETIEN, [] { return true; });
  std::terminate();  // inatteignable : la boucle ne rend jamais la main
}

void demarrer_entretien(std::chrono::milliseconds periode) {
  std::thread([periode] {
    nommer_fil(std::string(NOM_FIL_ENTRETIEN));
    _boucle_entretien(periode, [] { return true; });
  }).detach();
}

}  // namespace orva
