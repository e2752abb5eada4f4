// Une base écrite par la version du 5 janvier 2027 (tests/fixtures/bases/version_2027_01.sql, un
// « sqlite3 .dump » avec des lignes dans chaque table), pour éprouver la mise à jour au démarrage.
#pragma once

#include <string>
#include <string_view>

namespace orva::test {

// Écrit cette base dans le fichier de la base du dossier courant (fixer_dossiers), sans passer
// par init_db, puis joue `en_plus` (du SQL, une forme intermédiaire d'une table par exemple).
// Rend le message de SQLite si le texte n'a pas pu être joué, vide sinon.
std::string ecrire_base_precedente(std::string_view en_plus = {});

}  // namespace orva::test
