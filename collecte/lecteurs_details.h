// Étapes internes des lecteurs, exposées pour les tests et les cibles de fuzzing.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "collecte/lecteurs.h"
#include "core/socle/motif.h"

typedef struct _GMimeMessage GMimeMessage;

namespace orva::collecte {

struct TexteMessage {
  std::string corps;    // parties texte et HTML, dans l'ordre du parcours, jointes par LF
  std::string nom;      // nom affiché du premier expéditeur qui en a un
  std::string entetes;  // From, To, Cc, Reply-To, Organization décodés, joints par « , »
  // Adresses de To et Cc (en minuscules) qui ne sont pas aussi celles de l'expéditeur (From,
  // Reply-To) : la boutique et ses collègues, jamais le contact d'un numéro du message.
  std::vector<std::string> destinataires;
};
TexteMessage texte_message(GMimeMessage* message);
// Analyse les octets d'un message (RFC 5322, MIME) puis texte_message.
TexteMessage texte_message(std::string_view octets);

namespace detail {
// Ligne d'un export de discussion : date, heure, auteur (groupe 1), puis « : ».
extern const Motif LIGNE_WHATSAPP;

// Dernier composant d'un chemin (séparateurs « / » et « \ »).
std::string nom_de_fichier(std::string_view chemin);
// Octets d'un fichier du disque ; LectureImpossible s'il ne se lit pas.
std::string lire_fichier(std::string_view chemin);

// Le temps et le texte d'une lecture en cours, comptés au fil de la lecture. Le premier
// dépassement pose l'avertissement, qui cite le fichier et la borne.
class SuiviLecture {
 public:
  SuiviLecture(std::string_view nom, const BornesLecture& bornes);
  // Faux dès que `texte` octets lus dépassent la borne de texte ou que le temps est écoulé ;
  // `ou` dit où la lecture s'arrête (« (12 pages sur 5 000) »), espace devant comprise.
  bool dans_les_bornes(std::size_t texte, std::string_view ou = "");
  const BornesLecture& bornes() const { return bornes_; }
  const std::string& nom() const { return nom_; }
  std::string avertissement;

 private:
  std::string nom_;
  BornesLecture bornes_;
  std::chrono::steady_clock::time_point debut_;
};

// « 30 000 » : espaces insécables entre les milliers.
std::string milliers(std::size_t n);
// « 1 page », « 2 000 pages » : le nombre et le nom accordé.
std::string compte(std::size_t n, std::string_view nom);
// « 64 Mo », « 512 Ko », « 100 octets ».
std::string taille(std::size_t octets);
// Plus de pages que la borne : seules les premières sont lues.
std::string avertissement_pages(std::string_view nom, std::size_t total, std::size_t lues);
// Les bornes d'un fichier en clair, pour les messages où la mémoire a manqué.
std::string rappel_bornes(const BornesLecture& bornes);
// La mémoire a manqué pour un fichier : il est écarté, les bornes sont rappelées.
std::string avertissement_memoire(std::string_view nom, const BornesLecture& bornes);
// Coupe `texte` à `n` octets au plus, sans couper un caractère UTF-8.
void couper_octets(std::string& texte, std::size_t n);
}  // namespace detail

// Vrai si une ligne des 4 000 premiers caractères a la forme d'une ligne de discussion.
bool ressemble_whatsapp(std::string_view texte);

namespace detail {
// Identité d'un site tirée du titre d'une page (« Contact | QUINCAILLERIE ABC » ->
// « QUINCAILLERIE ABC »).
std::string nom_entreprise(std::string_view titre);
}  // namespace detail

}  // namespace orva::collecte
