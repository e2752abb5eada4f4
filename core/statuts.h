// Vocabulaires du domaine : statuts des messages et des campagnes, canaux d'envoi, statut d'un
// numéro normalisé. Dans le programme, des énumérations ; chacune a une seule table qui la relie
// à son texte, celui qu'écrivent la base (colonnes statut et canal), le JSON et les pages. Ces
// textes ne changent jamais : les bases déjà remplies et les téléphones les emploient.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orva {

// Colonne messages.statut. La machine d'états est celle de core/envoi.h.
enum class StatutMessage { en_attente, en_cours, envoye, livre, echec, bloque };
// Colonne campagnes.statut ; seule une campagne active voit ses messages réservés.
enum class StatutCampagne { brouillon, active, pause, terminee, annulee };
// Colonne campagnes.canal : les téléphones passerelles ou l'agrégateur HTTP.
enum class Canal { passerelle, api };
// Numero::statut (core/numeros.h) ; seul « invalide » est un refus.
enum class StatutNumero { ok, corrige, international, invalide };

template <class E>
struct TexteStatut {
  E valeur;
  std::string_view texte;    // en base, en JSON et dans les pages
  std::string_view libelle;  // affiché à l'utilisateur ; vide quand personne ne l'affiche
};

inline constexpr std::array<TexteStatut<StatutMessage>, 6> STATUTS_MESSAGE = {{
    {StatutMessage::en_attente, "en_attente", "En file"},
    {StatutMessage::en_cours, "en_cours", "En cours"},
    {StatutMessage::envoye, "envoye", "Envoyé"},
    {StatutMessage::livre, "livre", "Livré (AR)"},
    {StatutMessage::echec, "echec", "Échec"},
    {StatutMessage::bloque, "bloque", "Bloqué"},
}};

inline constexpr std::array<TexteStatut<StatutCampagne>, 5> STATUTS_CAMPAGNE = {{
    {StatutCampagne::brouillon, "brouillon", "Brouillon"},
    {StatutCampagne::active, "active", "Active"},
    {StatutCampagne::pause, "pause", "En pause"},
    {StatutCampagne::terminee, "terminee", "Terminée"},
    {StatutCampagne::annulee, "annulee", "Annulée"},
}};

inline constexpr std::array<TexteStatut<Canal>, 2> CANAUX = {{
    {Canal::passerelle, "passerelle", ""},
    {Canal::api, "api", ""},
}};

inline constexpr std::array<TexteStatut<StatutNumero>, 4> STATUTS_NUMERO = {{
    {StatutNumero::ok, "ok", ""},
    {StatutNumero::corrige, "corrige", ""},
    {StatutNumero::international, "international", ""},
    {StatutNumero::invalide, "invalide", ""},
}};

namespace detail {

// Chaque table est indexée par sa valeur : texte() n'a rien à chercher.
template <class E, std::size_t N>
constexpr bool dans_l_ordre(const std::array<TexteStatut<E>, N>& table) {
  for (std::size_t i = 0; i < N; ++i)
    if (static_cast<std::size_t>(table[i].valeur) != i) return false;
  return true;
}

template <class E, std::size_t N>
constexpr std::optional<E> chercher(const std::array<TexteStatut<E>, N>& table,
                                    std::string_view texte) {
  for (const auto& t : table)
    if (t.texte == texte) return t.valeur;
  return std::nullopt;
}

}  // namespace detail

static_assert(detail::dans_l_ordre(STATUTS_MESSAGE));
static_assert(detail::dans_l_ordre(STATUTS_CAMPAGNE));
static_assert(detail::dans_l_ordre(CANAUX));
static_assert(detail::dans_l_ordre(STATUTS_NUMERO));

constexpr std::string_view texte(StatutMessage s) {
  return STATUTS_MESSAGE[static_cast<std::size_t>(s)].texte;
}
constexpr std::string_view texte(StatutCampagne s) {
  return STATUTS_CAMPAGNE[static_cast<std::size_t>(s)].texte;
}
constexpr std::string_view texte(Canal c) { return CANAUX[static_cast<std::size_t>(c)].texte; }
constexpr std::string_view texte(StatutNumero s) {
  return STATUTS_NUMERO[static_cast<std::size_t>(s)].texte;
}

constexpr std::string_view libelle(StatutMessage s) {
  return STATUTS_MESSAGE[static_cast<std::size_t>(s)].libelle;
}
constexpr std::string_view libelle(StatutCampagne s) {
  return STATUTS_CAMPAGNE[static_cast<std::size_t>(s)].libelle;
}

// Lecture d'un texte reçu (base, téléphone, formulaire) : exactement le texte de la table, sans
// blancs ni capitales ; rien sinon, et l'appelant décide.
constexpr std::optional<StatutMessage> lire_statut_message(std::string_view t) {
  return detail::chercher(STATUTS_MESSAGE, t);
}
constexpr std::optional<StatutCampagne> lire_statut_campagne(std::string_view t) {
  return detail::chercher(STATUTS_CAMPAGNE, t);
}
constexpr std::optional<Canal> lire_canal(std::string_view t) {
  return detail::chercher(CANAUX, t);
}
constexpr std::optional<StatutNumero> lire_statut_numero(std::string_view t) {
  return detail::chercher(STATUTS_NUMERO, t);
}

// Le canal d'une campagne enregistrée ou d'un projet saisi : « api » est l'agrégateur, tout autre
// texte les téléphones, comme la réservation le lit (canal <> 'api'). Le formulaire ne bornait que
// la longueur du texte : une base plus ancienne peut en garder d'autres.
constexpr Canal canal_lu(std::string_view t) {
  return t == texte(Canal::api) ? Canal::api : Canal::passerelle;
}

// Un statut relu en base : seul le programme l'y a écrit. Un texte hors du vocabulaire est une
// base abîmée : std::runtime_error avec le texte trouvé, comme toute erreur de la base.
StatutMessage statut_message_en_base(std::string_view t);
StatutCampagne statut_campagne_en_base(std::string_view t);

// Le libellé d'un statut de message ou de campagne donné par son texte (gabarits, état d'un
// message de l'API) ; le texte lui-même s'il n'est d'aucun des deux vocabulaires.
std::string libelle_statut(std::string_view texte);

}  // namespace orva
