// Rouages du générateur par gabarits, partagés avec le générateur par modèle de langage et
// atteints par les tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/texte.h"
#include "slogans/slogans.h"

namespace orva::slogans::detail {

// Retrait des accents propre aux slogans : décomposition de compatibilité (NFKD), marques
// combinantes retirées, puis œ -> oe, ’ -> ', – -> -, … -> ... et rien d'autre (Œ, æ, les
// guillemets courbes et le tiret cadratin restent). UTF-8 invalide : chaque octet fautif
// devient U+FFFD.
inline std::string sans_accents(std::string_view texte) {
  return orva::sans_accents(texte, Remplacements::courts);
}

// Minuscules de sans_accents : la forme sous laquelle on compare les textes ici.
inline std::string forme(std::string_view texte) {
  return forme_comparaison(texte, Remplacements::courts);
}

// Empreinte d'un texte : sa forme sans rien d'autre que lettres, chiffres et soulignés.
// Deux propositions de même empreinte sont des doublons.
std::string empreinte(std::string_view texte);

// Toilette française : élisions devant consonne (qu' d' l'), « de le » et « de les »,
// espaces autour de la ponctuation, blancs répétés (les fins de ligne restent), signes
// répétés ; puis blancs des deux bouts retirés.
std::string elider(std::string_view texte);

// Appel à l'action : celui de la fiche, sinon le téléphone, sinon le site, sinon
// « Repondez a ce SMS. ».
std::string appel_action(std::string_view cta, std::string_view tel, std::string_view site);
// Ligne de contact d'un post : « 📞 tel | site », ce qui est donné, ou l'invitation à écrire.
std::string contact(std::string_view tel, std::string_view site);

// Lettre, chiffre ou souligné (classe \w Unicode).
bool est_mot(char32_t c);
// Blanc Unicode (ceux de str.isspace).
bool blanc(char32_t c);
// Décodage en points de code (octet invalide : U+FFFD) et encodage en UTF-8.
std::u32string decoder(std::string_view texte);
std::string encoder(std::u32string_view texte);

// L'identifiant d'une fiche en texte ; vide sans fiche ou sans identifiant.
std::string cle_fiche(const Fiche& fiche);

// Mots d'un texte : suites de lettres, chiffres, soulignés et apostrophes droites.
std::vector<std::string> mots(std::string_view texte);
// Longueur en caractères (points de code ; un octet invalide compte pour un).
inline std::int64_t caracteres(std::string_view texte) {
  return static_cast<std::int64_t>(points_de_code(texte));
}

// Les meilleures d'abord : note décroissante, puis longueur croissante ; à égalité, l'ordre
// de fabrication reste.
void trier(std::vector<Proposition>& propositions);

// Position uniforme dans [0, n) tirée du générateur : les tirages de la dernière tranche
// incomplète de 2^64 sont rejetés, puis reste de la division par n. Même graine, même suite
// de positions sur toutes les plates-formes (ce que std::uniform_int_distribution ne
// garantit pas). n doit être au moins 1.
std::size_t position(std::mt19937_64& alea, std::size_t n);

}  // namespace orva::slogans::detail
