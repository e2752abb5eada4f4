// Annonces vocales : quand un prospect ou un client répond chaud ou urgent, l'ordinateur
// le dit à voix haute.
//
// Commande de parole selon le système :
//   - macOS : `say` (liste des voix : `say -v ?` ; parole : `say [-v Voix] "phrase"`) ;
//   - Linux et autres Unix : `espeak-ng` s'il est installé (liste des voix françaises :
//     `espeak-ng --voices=fr` ; parole : `espeak-ng [-v fr-fr] "phrase"`) ;
//   - Windows : aucune, le serveur se tait et le dit (voix_serveur_possible() faux).
// La phrase est toujours un seul argument du programme, lancé sans interpréteur de commandes.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/socle/fils.h"
#include "core/socle/horloge.h"
#include "radar/classement.h"

namespace orva::radar {

// Voix françaises de `say` préférées, dans l'ordre.
namespace detail {
extern const std::array<std::string_view, 2> VOIX_PREFEREES;
}  // namespace detail

// Le programme de parole de ce système ("say", "espeak-ng"), ou "" s'il n'y en a pas.
std::string_view commande_parole();

// Le serveur peut parler : la commande de ce système est dans le PATH.
bool voix_serveur_possible();

// Phrase à dire : liens remplacés par « un lien », symboles retirés, 220 caractères du texte.
std::string phrase_annonce(std::string_view nom, std::string_view corps, std::string_view niveau);
// Lance la parole en arrière-plan sans l'attendre ; faux si impossible ou phrase vide.
bool dire(std::string_view phrase);

// Dit la phrase et attend qu'elle soit dite (une minute au plus) ; faux si impossible.
bool dire_et_attendre(std::string_view phrase);

// Annonces en attente au plus, derrière celle qui est en train d'être dite.
inline constexpr std::size_t FILE_ANNONCES_MAX = 5;

// Phrase qui résume les annonces de trop : « 1 nouvelle réponse chaude »,
// « 12 nouvelles réponses chaudes ».
std::string phrase_resume(std::size_t nombre);

// Les annonces, dites une à une par un seul fil : une rafale de réponses ne lance jamais
// plusieurs paroles à la fois. Derrière celle qui parle, `capacite` phrases attendent ; les
// suivantes sont comptées, puis dites en une seule phrase de résumé après celles de la file.
// Tant que ce résumé n'est pas dit, les nouvelles s'y ajoutent : aucune n'est perdue sans bruit
// et l'ordre d'arrivée est gardé.
class FileAnnonces {
 public:
  // Dit une phrase et rend la main quand elle est dite.
  using Parleur = std::function<void(const std::string&)>;

  explicit FileAnnonces(Parleur parleur, std::size_t capacite = FILE_ANNONCES_MAX);
  // Finit la phrase en cours ; celles qui attendent ne sont pas dites.
  ~FileAnnonces();
  FileAnnonces(const FileAnnonces&) = delete;
  FileAnnonces& operator=(const FileAnnonces&) = delete;

  // Confie une phrase sans attendre qu'elle soit dite.
  void ajouter(std::string phrase);
  // Attend que tout ce qui a été confié soit dit.
  void attendre_silence();

 private:
  void parler_tant_qu_il_faut();

  const Parleur parleur_;
  const std::size_t capacite_;
  Verrou verrou_;
  std::condition_variable changement_;
  std::deque<std::string> en_attente_ GUARDED_BY(verrou_);
  std::size_t en_trop_ GUARDED_BY(verrou_) = 0;  // annonces du résumé à dire
  bool parle_ GUARDED_BY(verrou_) = false;
  bool arret_ GUARDED_BY(verrou_) = false;
  std::thread fil_;
};

namespace detail {
// La file des annonces du serveur, qui parle par dire_et_attendre.
FileAnnonces& file_annonces();
}  // namespace detail

// Classe le message reçu et, si les annonces sont activées et que c'est une réponse humaine
// chaude ou urgente, confie la phrase à la file des annonces (la requête du téléphone n'attend
// pas).
Classement annoncer_entrant(std::string_view msisdn, std::string_view corps,
                            Instant maintenant = now());

}  // namespace orva::radar
