#include "radar/annonces.h"
#include "radar/annonces_details.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "core/base.h"
#include "core/socle/motif.h"
#include "core/socle/processus.h"
#include "core/socle/stockage.h"
#include "core/texte.h"

namespace orva::radar {

const std::array<std::string_view, 2> detail::VOIX_PREFEREES{"Thomas", "Jacques"};

namespace {

constexpr std::chrono::seconds DELAI_LISTE_VOIX{5};
// Une phrase de 220 caractères se dit en une quinzaine de secondes : au-delà, la commande est
// bloquée et l'annonce suivante passe.
constexpr std::chrono::seconds DELAI_PAROLE{60};
constexpr std::size_t LONGUEUR_MAX_TEXTE = 220;

std::vector<std::string_view> colonnes(std::string_view ligne) {
  std::vector<std::string_view> v;
  std::size_t i = 0;
  while (i < ligne.size()) {
    while (i < ligne.size() && blanc_ascii(ligne[i])) ++i;
    std::size_t debut = i;
    while (i < ligne.size() && !blanc_ascii(ligne[i])) ++i;
    if (i > debut) v.push_back(ligne.substr(debut, i - debut));
  }
  return v;
}

template <class F>
void pour_chaque_ligne(std::string_view texte, F&& f) {
  while (!texte.empty()) {
    auto fin = texte.find('\n');
    f(texte.substr(0, fin));
    if (fin == std::string_view::npos) break;
    texte.remove_prefix(fin + 1);
  }
}

}  // namespace

std::string_view commande_parole() {
#if defined(__APPLE__)
  return "say";
#elif defined(_WIN32)
  return "";
#else
  return "espeak-ng";
#endif
}

std::vector<std::string> detail::arguments_liste_voix() {
#if defined(__APPLE__)
  return {"say", "-v", "?"};
#else
  return {"espeak-ng", "--voices=fr"};
#endif
}

bool voix_serveur_possible() {
  const auto cmd = commande_parole();
  return !cmd.empty() && !chercher_programme(cmd).empty();
}

std::vector<detail::VoixListee> detail::voix_listees_say(std::string_view sortie) {
  // Nom le plus court possible, blancs, fr_ et deux capitales, blancs, puis « # ».
  static const Motif ligne_voix(R"(^\s*(.+?)\s+(fr_[A-Z]{2})\s+#)");
  std::vector<detail::VoixListee> voix;
  pour_chaque_ligne(sortie, [&](std::string_view ligne) {
    if (auto g = ligne_voix.captures(ligne)) voix.push_back({(*g)[1], (*g)[2]});
  });
  return voix;
}

std::vector<detail::VoixListee> detail::voix_listees_espeak(std::string_view sortie) {
  // Colonnes : Pty, Language, Age/Gender, VoiceName, File, Other Languages.
  std::vector<detail::VoixListee> voix;
  pour_chaque_ligne(sortie, [&](std::string_view ligne) {
    auto c = colonnes(ligne);
    if (c.size() < 5) return;
    std::string_view langue = c[1], fichier = c[4];
    if (!(langue == "fr" || langue.starts_with("fr-"))) return;
    // Les voix mbrola demandent un programme en plus, rarement installé : muettes sinon.
    if (fichier.starts_with("mb/")) return;
    std::string locale = "fr";
    if (langue.size() > 3) {
      locale = "fr_";
      for (char ch : langue.substr(3))
        locale += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    voix.push_back({std::string(langue), locale});
  });
  return voix;
}

std::optional<std::string> detail::choisir_voix(const std::vector<detail::VoixListee>& voix) {
  for (auto preferee : detail::VOIX_PREFEREES)
    for (const auto& v : voix)
      if (v.nom == preferee) return v.nom;
  for (const auto& v : voix)
    if (v.locale == "fr_FR") return v.nom;
  if (!voix.empty()) return voix.front().nom;
  return std::nullopt;
}

std::optional<std::string> detail::voix_francaise() {
  if (commande_parole().empty()) return std::nullopt;
  auto r = executer_capture(detail::arguments_liste_voix(), DELAI_LISTE_VOIX);
  if (!r.reussi()) return std::nullopt;
#if defined(__APPLE__)
  return detail::choisir_voix(detail::voix_listees_say(r.sortie));
#else
  return detail::choisir_voix(detail::voix_listees_espeak(r.sortie));
#endif
}

std::string phrase_annonce(std::string_view nom, std::string_view corps, std::string_view niveau) {
  static const Motif lien(R"(https?://\S+)");
  // Lettres de tout alphabet, chiffres, soulignés, blancs et ponctuation de phrase : le reste
  // (émojis, symboles) ne se prononce pas.
  static const Motif symbole(R"([^\w\s'’,.?!:;\-])");
  static const Motif blancs(R"(\s+)");

  std::string t = utf8_propre(corps);
  t = lien.remplacer(t, "un lien");
  t = symbole.remplacer(t, " ");
  t = blancs.remplacer(t, " ");
  auto debut = t.find_first_not_of(' ');
  auto fin = t.find_last_not_of(' ');
  t = debut == std::string::npos ? std::string() : t.substr(debut, fin - debut + 1);
  t = couper_caracteres(t, LONGUEUR_MAX_TEXTE);

  const std::string qui = utf8_propre(nom);
  if (niveau == "urgent") return "Message urgent de " + qui + ". " + t;
  return "Piste chaude. " + qui + " vient de répondre. " + t;
}

namespace {

std::vector<std::string> commande_pour(std::string_view phrase) {
  std::vector<std::string> argv{std::string(commande_parole())};
  if (auto voix = detail::voix_francaise()) {
    argv.push_back("-v");
    argv.push_back(*voix);
  }
  // Pas d'interpréteur : la phrase est un seul argument. Un tiret en tête la ferait lire
  // comme une option ; une espace devant ne change rien à ce qui est dit.
  std::string texte(phrase);
  if (texte.front() == '-') texte.insert(texte.begin(), ' ');
  argv.push_back(std::move(texte));
  return argv;
}

}  // namespace

bool dire(std::string_view phrase) {
  if (phrase.empty() || !voix_serveur_possible()) return false;
  return lancer_detache(commande_pour(phrase));
}

bool dire_et_attendre(std::string_view phrase) {
  if (phrase.empty() || !voix_serveur_possible()) return false;
  return executer_capture(commande_pour(phrase), DELAI_PAROLE, 0).lance;
}

std::string phrase_resume(std::size_t nombre) {
  if (nombre == 1) return "1 nouvelle réponse chaude";
  return std::to_string(nombre) + " nouvelles réponses chaudes";
}

FileAnnonces::FileAnnonces(Parleur parleur, std::size_t capacite)
    : parleur_(std::move(parleur)), capacite_(capacite) {
  fil_ = std::thread([this] { parler_tant_qu_il_faut(); });
}

FileAnnonces::~FileAnnonces() {
  {
    VerrouPris garde(verrou_);
    arret_ = true;
  }
  changement_.notify_all();
  fil_.join();
}

void FileAnnonces::ajouter(std::string phrase) {
  {
    VerrouPris garde(verrou_);
    if (en_trop_ > 0 || en_attente_.size() >= capacite_)
      ++en_trop_;
    else
      en_attente_.push_back(std::move(phrase));
  }
  changement_.notify_all();
}

void FileAnnonces::attendre_silence() {
  VerrouPris garde(verrou_);
  garde.attendre(changement_, [this]() REQUIRES(verrou_) {
    return en_attente_.empty() && en_trop_ == 0 && !parle_;
  });
}

void FileAnnonces::parler_tant_qu_il_faut() {
  VerrouPris garde(verrou_);
  for (;;) {
    garde.attendre(changement_, [this]() REQUIRES(verrou_) {
      return arret_ || !en_attente_.empty() || en_trop_ > 0;
    });
    if (arret_) return;
    std::string phrase;
    if (!en_attente_.empty()) {
      phrase = std::move(en_attente_.front());
      en_attente_.pop_front();
    } else {
      phrase = phrase_resume(en_trop_);
      en_trop_ = 0;
    }
    parle_ = true;
    garde.relacher();
    try {
      parleur_(phrase);
    } catch (...) {
      // Une annonce manquée ne doit jamais arrêter celles qui suivent.
    }
    garde.reprendre();
    parle_ = false;
    changement_.notify_all();
  }
}

FileAnnonces& detail::file_annonces() {
  // Jamais détruite : son fil peut encore parler quand le programme se termine.
  static auto* file = new FileAnnonces([](const std::string& phrase) { dire_et_attendre(phrase); });
  return *file;
}

Classement annoncer_entrant(std::string_view msisdn, std::string_view corps, Instant maintenant) {
  const std::string numero(msisdn);
  Contexte fiche;
  {
    auto con = db();
    auto fiches = contextes_des_numeros(*con, {numero});
    fiche = fiches[numero];
  }
  Classement c = classer(msisdn, corps, contexte_au_moment(fiche, iso(maintenant)));

  const bool a_annoncer = est_humain(c.categorie) &&
                          (c.chaleur == "urgent" || c.chaleur == "chaud") &&
                          param("annonce_vocale", "0") == "1";
  if (!a_annoncer) return c;

  const std::string nom =
      fiche.vide() ? std::string("un correspondant") : nom_affiche(msisdn, fiche);
  // La recherche de voix (5 secondes au plus) et la parole se font dans le fil de la file :
  // le téléphone n'attend pas, et une rafale de réponses ne fait parler qu'une voix à la fois.
  detail::file_annonces().ajouter(phrase_annonce(nom, corps, c.chaleur));
  c.annonce = true;
  return c;
}

}  // namespace orva::radar
