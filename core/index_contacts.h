// Index de recherche du carnet : copie sans accents ni majuscules des champs cherchés et chiffres
// du numéro, en trigrammes (FTS5), tenue par des déclencheurs sur contacts ; compte du carnet
// tenu de même.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/socle/stockage.h"

namespace orva {

// Crée l'index, ses déclencheurs et le compte du carnet dans la transaction de mise à jour du
// schéma. Une base qui n'avait pas d'index, ou dont la forme de comparaison a changé depuis qu'il
// a été rempli, le voit rempli (ou refait) à partir de ses contacts ; le compte est repris.
void creer_index_contacts(Connexion& con);

// Les fonctions orva_plier et orva_chiffres dont se servent les déclencheurs : enregistrées sur
// cette connexion si elles n'y sont pas, et sur toute connexion ouverte ensuite dans le processus.
void enregistrer_fonctions_index(Connexion& con);

// Un contact écrit dans une instruction qui le met aussi dans l'index coûte à FTS5 un segment à
// lui (l'index vide sa mémoire à chaque point de reprise d'instruction) : 100 000 contacts
// importés passaient de 0,57 à 3,2 s. Pendant un import, sur ce fil, les contacts créés
// attendent dans contacts_a_indexer ; vider() les y fait entrer d'une seule instruction, à faire
// avant chaque validation. Modifications et suppressions restent immédiates.
class IndexationDifferee {
 public:
  explicit IndexationDifferee(Connexion& con);
  ~IndexationDifferee();
  IndexationDifferee(const IndexationDifferee&) = delete;
  IndexationDifferee& operator=(const IndexationDifferee&) = delete;
  void vider();

 private:
  Connexion& con_;
  bool avant_;
};
// Fait entrer dans l'index les contacts en attente (aucun, hors d'un import).
void indexer_en_attente(Connexion& con);

// Nombre de contacts du carnet, sans parcourir la table.
std::int64_t compter_carnet(Connexion& con);

// Plus courte aiguille que l'index sait chercher : en deçà, aucun trigramme.
inline constexpr std::size_t AIGUILLE_MIN = 3;

namespace detail {
// Expression FTS5 qui cherche `aiguille` telle quelle dans les colonnes nommées (séparées par des
// espaces) : entre guillemets, guillemets doublés, aucun caractère n'y est une syntaxe.
std::string phrase_fts(std::string_view colonnes, std::string_view aiguille);
// Nombre de caractères (points de code) d'un texte UTF-8.
std::size_t caracteres(std::string_view texte);
// Ce que l'index garde des numéros : chiffres du premier, puis, quand ils n'y sont pas déjà,
// une espace et les chiffres du second.
std::string chiffres_index(std::string_view msisdn, std::string_view national);
}  // namespace detail

}  // namespace orva
