// Données des pages du carnet : accueil, contacts, listes, modèles, registre des désabonnés.
// Fonctions simples sur la base et sur des valeurs : les gestionnaires HTTP ne font que lire
// la requête, appeler ceci, puis rendre ou rediriger.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/contacts.h"
#include "core/desabonnes.h"
#include "core/fichiers_contacts.h"
#include "core/listes.h"
#include "core/modeles.h"
#include "core/saisie.h"
#include "core/socle/horloge.h"
#include "core/statistiques.h"  // nombre_fr, pourcent_fr

namespace orva {

// Texte collé dans le formulaire d'import : une ligne par rangée, coupée au « ; » s'il y en a,
// sinon à la « , », sinon à la tabulation ; chaque cellule sans blancs autour. Le texte est
// pris tel quel (l'appelant le rogne) ; une ligne vide donne une rangée d'une cellule vide.
Lignes decouper_collage(std::string_view texte);

// Saisie d'un contact : numéro tel que tapé, champs libres, liste facultative.
struct IssueSaisie {
  std::optional<std::string> refus;  // un champ trop long : rien n'est enregistré
  std::string champ_refuse;          // ... et lequel, pour montrer l'erreur sous lui
  bool valide = false;               // numéro lisible
  bool cree = false;                 // nouveau contact (sinon mis à jour)
  std::int64_t contact_id = 0;
  std::string e164;
  std::string operateur;       // vide : opérateur inconnu
  bool fixe = false;           // ligne fixe : gardée au carnet, elle ne recevra pas de SMS
  bool liste_refusee = false;  // la liste demandée n'existe pas : contact gardé, sans appartenance
};
IssueSaisie saisir_contact(std::string_view msisdn,
                           const std::vector<std::pair<std::string, std::string>>& champs,
                           std::optional<std::int64_t> liste_id);

// Import depuis la page : liste nouvelle ou choisie, fichier déposé, texte collé.
struct DemandeImport {
  std::string_view nouvelle_liste;       // rognée ici ; non vide : créée (ou reprise) d'abord
  std::optional<std::int64_t> liste_id;  // remplacée par la nouvelle liste
  std::optional<std::string_view> nom_fichier;  // présent : un fichier a été choisi
  std::string_view contenu_fichier;
  std::string_view colle;  // rogné ici
};
struct IssueImport {
  std::optional<std::int64_t> liste_id;  // la liste de l'import (pour la redirection)
  std::optional<std::string> erreur;     // texte du message d'erreur : rien n'a été importé
  std::optional<RapportImport> rapport;
  std::optional<std::string> liste_retiree;  // nouvelle liste restée vide, donc retirée : son nom
};
// La nouvelle liste n'est créée qu'une fois les lignes lues, et retirée si aucune ligne n'y
// est entrée : un import refusé ne laisse pas de liste vide derrière lui.
// Journalise « import » (compte rendu sans details ni ids) quand l'import a eu lieu.
IssueImport importer_depuis_page(const DemandeImport& demande);
// Message de fin d'import.
std::string message_import(const RapportImport& rapport);
// Lignes refusées pour un champ trop long : le nombre et le premier exemple ; rien s'il n'y en a
// pas.
std::optional<std::string> message_trop_longs(const RapportImport& rapport);

// Ajout manuel au registre : chaque virgule vaut un retour à la ligne, chaque ligne non vide
// (rognée) est désabonnée. Une ligne trop longue refuse tout l'ajout (le message, rien n'est
// désabonné) ; sinon rien.
std::optional<std::string> ajouter_desabonnes(std::string_view numeros);

}  // namespace orva
