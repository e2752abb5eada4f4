// Coffre de la clé de l'agrégateur SMS : la clé coûte de l'argent à l'utilisateur si elle
// fuit, elle n'est donc jamais gardée en clair dans la base. Elle est chiffrée en
// AES-256-GCM avec une clé locale (fichier réservé au propriétaire, à côté de la base).
// Elle ne doit jamais apparaître dans une page, un journal, un log ou un export.
#pragma once

#include <string>

namespace orva {

// Chiffre et range la clé dans le réglage `api_cle` ; une clé vide retire le réglage.
void enregistrer_cle_api(const std::string& cle);
// Déchiffre la clé, seulement au moment d'envoyer. "" si absente ou indéchiffrable.
std::string lire_cle_api();
// Vrai si une clé est enregistrée (sans la déchiffrer).
bool cle_api_presente();

}  // namespace orva
