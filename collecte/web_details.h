// Étapes internes de la moisson web, exposées aux tests.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "collecte/robots.h"
#include "collecte/web.h"

namespace orva::collecte {

namespace detail {

// Échec d'un téléchargement : statut HTTP (0 sans réponse) et description.
class EchecTelechargement : public std::runtime_error {
 public:
  EchecTelechargement(long statut, const std::string& description, bool adresse_refusee = false)
      : std::runtime_error(description), statut_(statut), adresse_refusee_(adresse_refusee) {}
  long statut() const { return statut_; }
  // La politique d'adresses a refusé la page : la description est l'avertissement entier.
  bool adresse_refusee() const { return adresse_refusee_; }

 private:
  long statut_;
  bool adresse_refusee_;
};

// Politique d'adresses d'une moisson partie de `depart` : l'hôte et le port saisis (avec ou sans
// « www. », comme le même site) sont permis même sur le réseau local ; la console jamais.
PolitiqueAdresses politique_moisson(std::string_view depart, const ConsoleLocale& console);
// Avertissement d'une page refusée : le refus, puis pourquoi la moisson ne va pas plus loin.
std::string avertissement_refus(const AdresseRefusee& refus, std::string_view page);

// Adresse nettoyée : blancs retirés, « https:// » devant s'il manque le schéma, fragment retiré.
std::string url_propre(std::string_view url);
// Même site : même hôte (port et utilisateur compris), sans casse, un « www. » de tête ignoré.
bool meme_domaine(std::string_view a, std::string_view b);
// 0 pour une adresse qui ressemble à une page de contact, 1 sinon.
int priorite(std::string_view url);
// Hôte, port et utilisateur tels qu'écrits (« netloc »).
std::string reseau(std::string_view url);
// Adresse d'un lien résolue par rapport à celle de la page ; vide si illisible.
std::string resoudre(std::string_view page, std::string_view lien);

// Texte de la page (vide si le type n'est pas accepté) et type de contenu (minuscules, sans
// paramètres). Lève EchecTelechargement. Sans politique, toute adresse est permise.
std::pair<std::string, std::string> telecharger(const std::string& url, double timeout,
                                                const PolitiqueAdresses* adresses = nullptr);
// Texte d'un corps : jeu de caractères déclaré dans ses 2048 premiers octets s'il est connu,
// sinon decoder_octets.
std::string decoder_page(std::string_view corps);
// Lecteur du robots.txt du site, ou rien s'il ne peut être obtenu (tout est alors permis).
std::optional<LecteurRobots> robots(const std::string& depart, double timeout,
                                    const PolitiqueAdresses* adresses = nullptr);

}  // namespace detail

}  // namespace orva::collecte
