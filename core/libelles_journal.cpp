/*
 * Turns journal codes into the French text shown to the user. An event type is looked up in a
 * fixed table, and one that isn't there is made readable from its own spelling. The detail is
 * passed through unchanged, except for imports, whose JSON counters become a sentence.
 */
#include "core/libelles_journal.h"

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/statistiques.h"

namespace orva {

namespace {

// Ce que l'utilisateur lit à la place des mots du journal. Les statuts des messages y ont
// un libellé d'événement (« Remis en file » plutôt que « En file »).
// clang-format off
constexpr LibelleMot TYPES_EVENEMENT[] = {
    {"campagne_preparee", "File préparée"},
    {"campagne_demarree", "Campagne démarrée"},
    {"campagne_modifiee", "Campagne modifiée"},
    {"notification", "Notification"},
    {"desabonnement", "Désabonnement"},
    {"desabonnement_annule", "Désabonnement annulé"},
    {"import", "Import de contacts"},
    {"collecte", "Collecte"},
    {"appairage", "Appairage d'un téléphone"},
    {"entrant_traite", "SMS reçu traité"},
    {"erreur_entretien", "Erreur d'entretien"},
    {"telephone_alerte", "Téléphone en difficulté"},
    {"telephone_retabli", "Téléphone rétabli"},
    {"en_attente", "Remis en file"},
    {"envoye", "SMS envoyé"},
    {"livre", "SMS livré"},
    {"echec", "Échec d'envoi"},
    {"bloque", "SMS bloqué"},
};
// clang-format on

}  // namespace

std::optional<std::string> libelle_de(std::span<const LibelleMot> table, std::string_view cle) {
  for (const auto& t : table)
    if (t.cle == cle) return std::string(t.libelle);
  return std::nullopt;
}

// Only an ASCII first letter is raised: "sms_perdu" gives "Sms perdu", while a word starting with
// an accented letter or a digit keeps its first character.
std::string mot_lisible(std::string mot) {
  std::replace(mot.begin(), mot.end(), '_', ' ');
  if (!mot.empty() && mot[0] >= 'a' && mot[0] <= 'z')
    mot[0] = static_cast<char>(mot[0] - 'a' + 'A');
  return mot;
}

std::string libelle_evenement(std::string_view type) {
  return libelle_de(TYPES_EVENEMENT, type).value_or(mot_lisible(std::string(type)));
}

std::string detail_evenement(std::string_view type, std::string_view detail) {
  if (type != "import") return std::string(detail);
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object, so
  // the raw detail is returned below.
  auto j = nlohmann::json::parse(detail, nullptr, false);
  if (!j.is_object()) return std::string(detail);
  // A counter that is absent or not an integer reads as 0. The contains test comes first because
  // operator[] on a non-const object would insert the missing key.
  auto n = [&](const char* cle) {
    return nombre_fr(j.contains(cle) && j[cle].is_number_integer() ? j[cle].get<std::int64_t>()
                                                                   : 0);
  };
  return n("total") + " ligne(s) : " + n("crees") + " nouveau(x), " + n("existants") +
         " déjà connu(s), " + n("doublons") + " doublon(s), " + n("invalides") + " illisible(s), " +
         n("desabonnes") + " désabonné(s) ignoré(s)";
}

}  // namespace orva
