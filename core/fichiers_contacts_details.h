// Détails de la lecture des fichiers de contacts exposés pour les tests : séparateur deviné,
// lecteurs de chaque format.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>
#include "core/fichiers_contacts.h"

namespace orva::detail {

// Séparateur reniflé sur l'échantillon, ou '\0' quand aucun ne se dégage.
char renifler_separateur(std::string_view echantillon);
// Texte délimité avec guillemets doublés ; lève ErreurLecture sur un guillemet jamais refermé.
// numeros : reçoit la ligne physique où commence chaque ligne rendue.
Lignes lire_delimite(std::string_view texte, char separateur,
                     std::vector<std::int64_t>* numeros = nullptr);
// Cartes vCard 2.1, 3.0 et 4.0 : en-tête numero, prenom, nom, entreprise, ville, email, notes,
// puis une ligne par carte qui a un TEL, son mobile en tête.
Lignes lire_vcard(std::string_view texte, std::optional<std::string_view> pays = std::nullopt,
                  std::vector<std::int64_t>* numeros = nullptr);
Lignes lire_xlsx(std::string_view octets, std::vector<std::int64_t>* numeros = nullptr);

}  // namespace orva::detail
