// Résultat d'une collecte : les trouvailles (numéros et adresses) dans l'ordre de leur
// découverte, sans doublon de clé, avec leurs lignes d'import et leur CSV complet.
#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/csv.h"
#include "core/fichiers_contacts.h"

namespace orva::collecte {

// Une trouvaille ; tous les champs sont du texte, vides par défaut.
struct Trouvaille {
  std::string numero;     // E.164 ; vide pour une adresse seule
  std::string affichage;  // forme nationale d'affichage
  std::string operateur;
  std::string email;  // en minuscules
  std::string nom;    // personne, quand la source la donne (expéditeur d'un courriel)
  std::string entreprise;
  std::string ville;     // forme accentuée de VILLES_CI
  std::string source;    // fichier, adresse de page, « texte collé »...
  std::string contexte;  // au plus 180 caractères autour de la trouvaille

  // Deux trouvailles du même numéro avec des adresses différentes restent distinctes.
  std::pair<std::string, std::string> cle() const { return {numero, email}; }
  bool operator==(const Trouvaille&) const = default;
};

// Colonnes du CSV complet, dans cet ordre.
inline constexpr std::array<std::string_view, 8> COLONNES_CSV{
    "numero", "email", "nom", "entreprise", "ville", "operateur", "source", "contexte"};

// Les chiffres d'une moisson, pour le message de fin et le journal.
struct Resume {
  std::string source;
  std::size_t numeros = 0;  // trouvailles avec numéro
  std::size_t emails = 0;   // adresses distinctes
  std::size_t emails_sans_numero = 0;
  std::size_t pages = 0;
  std::size_t erreurs = 0;
  // Clés dans l'ordre : source, numeros, emails, emails_sans_numero, pages, erreurs.
  nlohmann::ordered_json json() const;
};

// Agrégat : se crée avec n'importe lesquels de ses champs ({.source = ..., .pages = ...}).
struct Resultat {
  std::string source;
  std::vector<Trouvaille> trouvailles;  // ordre de découverte, clés distinctes
  std::vector<std::string> pages;       // une entrée par page lue (moissons du web)
  std::vector<std::string> erreurs;     // avertissements montrés à l'utilisateur

  // Ajoute les trouvailles dont la clé est nouvelle, dans l'ordre ; renvoie combien.
  std::size_t ajouter(const std::vector<Trouvaille>& nouvelles);
  // ajouter() des trouvailles de l'autre, puis ses pages et ses erreurs à la suite.
  Resultat& fusionner(const Resultat& autre);

  std::vector<Trouvaille> avec_numero() const;
  std::vector<Trouvaille> emails_seuls() const;
  // Adresses distinctes non vides, dans l'ordre de première apparition.
  std::vector<std::string> emails() const;
  Resume resume() const;
  // Lignes pour importer_lignes : en-tête numero, nom, entreprise, ville, email, notes,
  // puis une ligne par trouvaille avec numéro (la source dans les notes).
  Lignes lignes() const;
  // CSV complet (séparateur « ; », CR LF, cellules neutralisées), sans BOM.
  std::string csv() const;
  // Le même texte confié à `sortie` par morceaux, sans copie de toutes les trouvailles ; vrai
  // si tout le texte est parti.
  bool csv(const EcrireMorceau& sortie) const;
};

}  // namespace orva::collecte
