// Générateur de slogans par modèle de langage : le modèle est joint par une passerelle qui
// tourne sur la machine de l'utilisateur et parle le protocole Messages d'Anthropic (par
// défaut la passerelle CCR locale, http://127.0.0.1:3456). Même fiche, mêmes genres, même
// note et même proposition que les gabarits (slogans.h) ; la console se replie sur les
// gabarits quand la passerelle manque. La clé de la passerelle est un secret : elle ne
// paraît dans aucun message, aucune page, aucun journal.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/fiches.h"
#include "slogans/slogans.h"

namespace orva::slogans {

// Adresse, clé et modèle de la passerelle.
struct Reglages {
  std::string url;     // adresse de base, sans barre finale
  std::string cle;     // clé d'accès (secret) ; vide : aucune trouvée
  std::string modele;  // nom du modèle passé à la passerelle
};

inline constexpr std::string_view URL_DEFAUT = "http://127.0.0.1:3456";
inline constexpr std::string_view MODELE_DEFAUT = "ollama/nemotron-3-nano:30b-cloud";
inline constexpr std::chrono::milliseconds DELAI{180'000};      // une génération
inline constexpr std::chrono::milliseconds DELAI_SONDE{1'500};  // la sonde de santé
inline constexpr std::chrono::seconds CACHE_SONDE{30};          // durée de vie d'une sonde
// Sous le dossier personnel de l'utilisateur.
inline constexpr std::string_view FICHIER_REGLAGES = ".orva_technologie/ia.json";
inline constexpr std::string_view CONFIG_CCR =
    "Library/Application Support/Claude-3p/configLibrary";
// Une réponse de la passerelle est lue jusqu'à ce plafond, pas au-delà.
inline constexpr std::size_t REPONSE_MAX = 4 * 1024 * 1024;

// La passerelle ne répond pas, répond une erreur, ou n'est pas configurée. Le message, en
// français, est montré à l'utilisateur ; il ne contient jamais la clé.
class PasseurIndisponible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Réglages relus à chaque appel : ORVA_IA_URL, ORVA_IA_CLE, ORVA_IA_MODELE, puis le fichier
// ~/.orva_technologie/ia.json, puis la configuration de la passerelle CCR, puis les défauts.
Reglages reglages();

// La passerelle a répondu 200 à GET /health (réponse gardée 30 secondes pour tout le
// processus). Sans clé : faux, sans aucune requête.
bool disponible();

// Propositions du modèle, les meilleures d'abord. Lit dans la demande : genre, nombre (0 :
// 12 ; ramené entre 1 et 40), mot_cle, modele (vide : celui des réglages), sans_accents, tel,
// societe. Une réponse dont aucune ligne ne passe les filtres donne une liste vide.
// Lève PasseurIndisponible.
std::vector<Proposition> generer_ia(const Fiche& fiche = Fiche(), const Demande& demande = {});

}  // namespace orva::slogans
