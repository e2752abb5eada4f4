// Dossiers des données : le dossier de base, son dossier data et le fichier de la base, choisis
// une fois au démarrage (ORVA_SMS_HOME, sinon le dossier applicatif ou l'arbre des sources).
#pragma once

#include <filesystem>

namespace orva {

const std::filesystem::path& dossier_base();
const std::filesystem::path& dossier_donnees();
const std::filesystem::path& chemin_base();
// Le dossier de base que fixer_dossiers choisirait (ORVA_SMS_HOME, sinon celui par défaut).
std::filesystem::path dossier_base_par_defaut();
// Recalcule les trois chemins (ORVA_SMS_HOME, sinon le dossier par défaut) et crée le dossier data.
void fixer_dossiers();
// La même chose avec un dossier de base donné (tests et bancs d'essai).
void fixer_dossiers(const std::filesystem::path& base);
// Le chemin de la base (celui des dossiers fixés, sinon celui que fixer_dossiers choisirait),
// sans créer ni dossier ni fichier.
std::filesystem::path chemin_base_sans_creer();

}  // namespace orva
