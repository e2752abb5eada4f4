// Rouages du générateur par modèle de langage, atteints par les tests.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/fiches.h"
#include "slogans/slogans_ia.h"

namespace orva::slogans::detail {

// Consigne de chaque genre ; {n} : nombre demandé, {tel} : texte du téléphone.
struct ConsigneGenre {
  std::string_view genre;
  std::string_view consigne;
};
extern const std::array<ConsigneGenre, 5> CONSIGNES_GENRE;
// Texte système ; {societe} : le nom de l'entreprise, ou « une entreprise locale ».
extern const std::string_view SYSTEME;

std::string systeme(std::string_view societe);
// Le message envoyé au modèle, tiré de la fiche complétée, pour n propositions.
std::string consigne(const Fiche& completee, std::string_view genre, int n,
                     std::string_view mot_cle, std::string_view tel);

// Un appel au modèle : le texte de la réponse (ses blocs « text » mis bout à bout).
// Lève PasseurIndisponible.
std::string appeler(std::string_view consigne, std::string_view modele, int plafond,
                    std::string_view societe, std::chrono::milliseconds delai = DELAI);

// Une ligne de réponse sans gras, puce, numéro de liste, guillemets ni blancs en trop.
std::string nettoyer(std::string_view ligne);
// Retire les numéros nus (« 1 Votre confort ») seulement s'ils se suivent de un en un sur au
// moins trois lignes : un slogan qui commence vraiment par un nombre le garde.
std::vector<std::string> sans_numerotation(std::vector<std::string> lignes);
// Les n premières lignes exploitables d'une réponse : nettoyées, ni préambule ni titre, ni
// trop courtes ni trop longues, avec le mot-clé, sans doublon (SMS : sans accents).
std::vector<std::string> depouiller(std::string_view brut, std::string_view genre, int n,
                                    std::string_view mot_cle);

// La sonde avec l'heure donnée (les tests avancent le temps au lieu d'attendre).
bool disponible(std::chrono::steady_clock::time_point maintenant);
// Oublie la dernière sonde : la prochaine interroge la passerelle.
void oublier_sonde();

}  // namespace orva::slogans::detail
