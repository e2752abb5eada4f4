// Les tests qui passent par les pages vivent à l'heure réelle. La fenêtre la plus large que le
// formulaire accepte, 00:00–23:59 GMT, est fermée après 23:59:00 : un test qui compte sur une
// fenêtre ouverte attend minuit passé s'il tombe dans les trois dernières minutes du jour UTC.
#pragma once

namespace orva::test {

void attendre_hors_fin_du_jour();

}  // namespace orva::test
