// Détails de la parole exposés pour les tests : lecture des listes de voix et choix de la voix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::radar::detail {

// Les arguments qui lui font lister ses voix.
std::vector<std::string> arguments_liste_voix();

// Une voix française annoncée par la commande : son nom (à passer après -v) et sa région.
struct VoixListee {
  std::string nom;
  std::string locale;  // fr_FR, fr_CA...
  friend bool operator==(const VoixListee&, const VoixListee&) = default;
};
// Lecture de la liste de `say -v ?` : « Nom   fr_XX   # phrase d'exemple ».
std::vector<VoixListee> voix_listees_say(std::string_view sortie);
// Lecture de la liste de `espeak-ng --voices=fr` (voix mbrola écartées : programme à part).
std::vector<VoixListee> voix_listees_espeak(std::string_view sortie);
// Thomas, sinon Jacques, sinon la première fr_FR, sinon la première ; rien si liste vide.
std::optional<std::string> choisir_voix(const std::vector<VoixListee>& voix);
// Interroge la commande (5 secondes au plus) à chaque appel ; rien en cas d'échec.
std::optional<std::string> voix_francaise();

}  // namespace orva::radar::detail
