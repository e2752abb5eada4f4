// Le jeton de l'API d'envoi : l'API n'a qu'un client, celui qui présente le jeton des réglages.
// Vide dans les réglages : l'API est fermée.
#pragma once

#include <string>

namespace orva {

bool api_ouverte();
// Le jeton présenté est celui des réglages (comparé en temps constant) et l'API est ouverte.
bool jeton_api_valable(const std::string& presente);

}  // namespace orva
