// Texte des messages : segments SMS, retrait des accents, variables, composition. Fonctions de
// valeurs seulement : les réglages qu'elles emploient sont lus par core/reglages_message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "core/socle/utf8.h"

namespace orva {

// Alphabet GSM-7 de base (127 caractères, sans le code d'échappement) et son
// extension (9 caractères, deux positions chacun), dans l'ordre de la liste officielle.
extern const std::u32string_view GSM7;
extern const std::u32string_view GSM7_EXT;
bool est_gsm7(char32_t c);
bool est_gsm7_ext(char32_t c);

// Comptage d'un texte en segments SMS facturés.
struct Segments {
  std::int64_t caracteres = 0;     // positions (GSM-7) ou points de code (Unicode)
  std::int64_t parts = 0;          // 0 pour un texte vide
  std::string encodage = "GSM-7";  // "GSM-7" ou "Unicode (UCS-2)"
  std::int64_t restant = 160;      // positions libres dans le dernier segment, jamais négatif
  bool unicode = false;

  // Clés dans l'ordre : caracteres, parts, encodage, restant, unicode.
  nlohmann::ordered_json json() const;
};

// UTF-8 invalide : chaque octet fautif compte comme un U+FFFD (donc Unicode).
Segments segmenter(std::string_view texte);

// Décomposition de compatibilité (NFKD), marques combinantes retirées, puis œ -> oe,
// Œ -> OE, æ -> ae, Æ -> AE, ’ -> ', “ ” -> ", – — -> -, … -> ...
// UTF-8 invalide : chaque octet fautif devient U+FFFD.
// `courts` : seulement œ -> oe, ’ -> ', – -> -, … -> ... ; Œ, æ, Æ, les guillemets courbes et
// le tiret cadratin restent. C'est le jeu des slogans depuis leurs débuts : leurs textes rendus
// sans accents, leurs longueurs et leurs doublons en dépendent.
enum class Remplacements { complets, courts };
std::string sans_accents(std::string_view texte, Remplacements r = Remplacements::complets);

// Variables de personnalisation, dans l'ordre de la console, avec leur description.
struct Variable {
  std::string_view nom;
  std::string_view description;
};
extern const std::array<Variable, 10> VARIABLES;

// Identité de l'entreprise de l'utilisateur, telle que les réglages la donnent.
struct IdentiteEntreprise {
  std::string societe;    // societe_nom, ou signature_sms si vide
  std::string telephone;  // societe_telephone
  std::string site;       // societe_site

  // Clés dans l'ordre : societe, telephone, site.
  nlohmann::ordered_json json() const;
};

// Ce que la personnalisation lit d'un contact ; champs absents = vides.
struct ContactTexte {
  std::string prenom;
  std::string nom;
  std::string entreprise;
  std::string ville;
  std::string msisdn;  // E.164, affiché par afficher_numero pour {numero}

  // Ligne de `contacts` ou toute ligne ayant certaines de ces colonnes.
  static ContactTexte de(const Ligne& ligne);
  // Objet JSON avec certaines de ces clés (autre chose : contact vide).
  static ContactTexte de(const nlohmann::json& objet);
  static ContactTexte de(const nlohmann::ordered_json& objet);
};

// Tout ce que composer_message lit des réglages et de l'horloge, lu une fois
// pour toute une file de campagne plutôt qu'à chaque contact.
struct ContexteMessage {
  IdentiteEntreprise identite;
  std::string date;                // JJ/MM/AAAA (UTC)
  std::string mention_stop;        // réglage mention_stop, sans blancs autour
  bool auto_sans_accents = false;  // réglage auto_sans_accents == "1"
  std::string mention_cle;         // mention_stop sans accents, en minuscules (comparaison)
};
ContexteMessage contexte_message(IdentiteEntreprise identite, std::string_view mention_stop,
                                 bool auto_sans_accents, Instant maintenant = now());

// Remplace les marqueurs {nom} (lettres ASCII et soulignés) en une passe ; un marqueur
// inconnu reste tel quel ; les valeurs ne sont pas relues ; espaces multiples réduits.
std::string personnaliser(std::string_view modele, const ContactTexte& contact,
                          const IdentiteEntreprise& identite, Instant maintenant = now());
std::string personnaliser(std::string_view modele, const ContactTexte& contact,
                          const ContexteMessage& contexte);

// Noms des marqueurs (tels qu'écrits, triés, distincts) qui ne sont pas des variables.
std::vector<std::string> variables_inconnues(std::string_view modele);
// societe, telephone, site (dans cet ordre) : utilisées par le texte et vides.
std::vector<std::string> identite_incomplete(std::string_view modele,
                                             const IdentiteEntreprise& identite);

// Texte final d'un message : personnalisation, mention STOP si absente, accents retirés
// si auto_sans_accents vaut "1". La signature n'est jamais ajoutée.
std::string composer_message(std::string_view modele, const ContactTexte& contact,
                             const ContexteMessage& contexte, bool ajouter_stop = true);
std::string composer_message(std::string_view modele, const Ligne& contact,
                             const ContexteMessage& contexte, bool ajouter_stop = true);

// Vrai si l'utilisateur a un nom d'expéditeur et que le message rendu ne nomme ni lui ni
// l'entreprise (comparaison sans accents ni casse). C'est le message tel qu'il part qui est jugé :
// {societe} y devient le nom de l'entreprise, et ce nom dit qui écrit.
bool signature_absente(std::string_view modele, std::string_view expediteur,
                       const IdentiteEntreprise& identite);

// Les lignes du texte comme les découpe un lecteur de texte : \r\n, \n ou \r ; pas de ligne
// vide après une fin de ligne finale.
std::vector<std::string_view> decouper_lignes(std::string_view texte);

// Minuscules Unicode de sans_accents : la forme de comparaison des textes.
std::string forme_comparaison(std::string_view texte, Remplacements r = Remplacements::complets);

// Les mots d'un texte sans accents et en minuscules ASCII : suites de lettres a à z, tout le
// reste sépare (chiffres, ponctuation, lettres hors de l'alphabet latin). Demandes d'arrêt et
// noms de lieux se comparent ainsi.
std::vector<std::string> mots_sans_accents(std::string_view texte);

// Les morceaux bout à bout, séparés par `separateur`.
std::string joindre(const std::vector<std::string>& morceaux, std::string_view separateur);

}  // namespace orva
