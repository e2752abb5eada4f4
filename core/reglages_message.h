// Le texte des messages selon les réglages de l'installation : ces fonctions lisent en une
// requête ce que core/texte reçoit en valeurs (identité de l'entreprise, mention STOP, retrait
// automatique des accents, nom d'expéditeur), puis appellent ses fonctions. core/texte ne lit
// jamais la base.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva {

// Identité de l'entreprise lue dans les réglages, en une seule requête.
IdentiteEntreprise identite_entreprise();

// Le contexte de composer_message lu dans les réglages, avec la date de `maintenant`.
ContexteMessage contexte_message(Instant maintenant = now());

// personnaliser avec l'identité des réglages et la date du jour.
std::string personnaliser(std::string_view modele, const ContactTexte& contact = {});
std::string personnaliser(std::string_view modele, const Ligne& contact);

// identite_incomplete avec l'identité des réglages.
std::vector<std::string> identite_incomplete(std::string_view modele);

// composer_message avec le contexte des réglages.
std::string composer_message(std::string_view modele, const ContactTexte& contact,
                             bool ajouter_stop = true);
std::string composer_message(std::string_view modele, const Ligne& contact,
                             bool ajouter_stop = true);

// Nom d'expéditeur : signature_sms, ou societe_nom si vide ; "" si aucun.
std::string nom_expediteur();

// signature_absente avec le nom d'expéditeur et l'identité des réglages.
bool signature_absente(std::string_view modele);

}  // namespace orva
