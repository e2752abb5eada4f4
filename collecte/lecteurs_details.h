// Étapes internes des lecteurs, exposées pour les tests et les cibles de fuzzing.
#pragma once

#include <string>
#include <string_view>

#include "core/motif.h"

typedef struct _GMimeMessage GMimeMessage;

namespace orva::collecte {

struct TexteMessage {
  std::string corps;    // parties texte et HTML, dans l'ordre du parcours, jointes par LF
  std::string nom;      // nom affiché du premier expéditeur qui en a un
  std::string entetes;  // From, To, Cc, Reply-To, Organization décodés, joints par « , »
};
TexteMessage _texte_message(GMimeMessage* message);
// Analyse les octets d'un message (RFC 5322, MIME) puis _texte_message.
TexteMessage _texte_message(std::string_view octets);

namespace detail {
// Ligne d'un export de discussion : date, heure, auteur (groupe 1), puis « : ».
extern const Motif LIGNE_WHATSAPP;
}  // namespace detail

// Vrai si une ligne des 4 000 premiers caractères a la forme d'une ligne de discussion.
bool _ressemble_whatsapp(std::string_view texte);

}  // namespace orva::collecte
