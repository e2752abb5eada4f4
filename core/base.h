// La base du système : son schéma et ses migrations, les réglages (table `parametres`) avec leurs
// valeurs par défaut, le journal des événements et l'identifiant de l'installation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/socle/stockage.h"

namespace orva {

// Schéma, réglages par défaut, identifiant, modèles d'usine. Une base qui n'est pas la nôtre,
// abîmée ou en lecture seule lève BaseInutilisable, le fichier laissé tel quel.
void init_db();

struct ParamDefaut {
  std::string_view cle;
  std::string_view valeur;
};
extern const std::vector<ParamDefaut> PARAMS_DEFAUT;
struct ModeleUsine {
  std::string_view nom;
  std::string_view categorie;
  std::string_view corps;
};
extern const std::vector<ModeleUsine> MODELES_USINE;
extern const std::vector<std::string_view> ANCIENS_MODELES_ORVA;
extern const std::vector<ParamDefaut> ANCIENS_PARAMS_ORVA;

// Réglages et journal : chacun sa portée, sauf les variantes qui reçoivent la portée ouverte.
std::string param(const std::string& cle, const std::string& defaut = "");
std::string param(Connexion& con, const std::string& cle, const std::string& defaut = "");
// Tous les réglages d'un coup (rendu d'une page : une lecture au lieu d'une par réglage).
std::map<std::string, std::string> tous_les_params();
std::map<std::string, std::string> tous_les_params(Connexion& con);
// Le réglage d'une base qui existe déjà, pour un outil qui ne doit rien écrire : rien n'est
// créé, ni la base ni ses fichiers de journal. Rien quand la base est absente ou illisible.
std::optional<std::string> param_sans_ecrire(const std::string& cle);
void set_param(const std::string& cle, const Param& valeur);
void set_param(Connexion& con, const std::string& cle, const Param& valeur);
void journal(const std::string& type_, const std::string& detail = "",
             std::optional<std::int64_t> message_id = std::nullopt,
             std::optional<std::int64_t> campagne_id = std::nullopt);
std::string generer_orva_id();
std::string orva_id();
std::string orva_id(Connexion& con);

// Ce que le fichier tient déjà, pour la mise à jour au démarrage : une table (virtuelle
// comprise), une colonne d'une table.
bool a_table(Connexion& con, std::string_view table);
bool a_colonne(Connexion& con, std::string_view table, std::string_view colonne);

}  // namespace orva
