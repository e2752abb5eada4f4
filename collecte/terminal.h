// Mise en colonnes pour les programmes en ligne de commande : largeurs comptées en caractères
// (points de code), pas en octets, pour que « — » ou « é » n'abîment pas l'alignement.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orva::collecte {

// Complété d'espaces à droite (à gauche si `a_droite`) jusqu'à `largeur` caractères.
std::string aligner(std::string_view texte, std::size_t largeur, bool a_droite = false);
// Date et heure locales de l'ordinateur, au format donné (strftime).
std::string maintenant_local(const char* format);

}  // namespace orva::collecte
