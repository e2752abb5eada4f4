// Téléphone passerelle simulé : joue le rôle de l'application Android face à une console qui
// tourne, par le vrai protocole (/api/gw/...). Il s'appaire avec un code (ou reprend un jeton),
// dit bonjour à son rythme, prend des lots, « envoie » en écrivant chaque SMS, rend compte
// `envoye` puis `livre` (ou `echec` pour une part choisie), et peut transmettre un SMS reçu.
// Comme un téléphone soigneux, il ne perd aucun compte rendu : ceux que la console n'a pas
// reçus (console arrêtée, réseau coupé) sont réessayés avec une attente croissante, et ceux qui
// restent à la sortie sont écrits dans un fichier que le lancement suivant envoie d'abord.
#include <curl/curl.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/socle/plateforme.h"

namespace {

using Json = nlohmann::json;
using Horloge = std::chrono::steady_clock;

struct Options {
  std::string url = "http://127.0.0.1:5025";
  std::string code;
  std::string jeton;
  std::string fichier_jeton;
  std::string nom = "Téléphone simulé";
  std::string sim = "SIM simulée";
  int batterie = 80;
  double intervalle = 5;
  double rythme_bonjour = 30;
  int max = 5;
  double echecs = 0;
  double delai_livraison = 0;
  std::optional<double> pause;
  bool une_fois = false;
  bool jusqu_a_vide = false;
  double duree = 0;
  std::vector<std::string> entrant;
  unsigned graine = 0;
  bool silencieux = false;
  std::string reliquat;        // vide : un fichier par jeton dans le dossier courant
  std::string journal_envois;  // un identifiant par ligne pour chaque SMS « envoyé »
  double patience = 120;       // secondes de console injoignable avant d'abandonner
  double attente_vide =
      60;  // --jusqu-a-vide : secondes sans rien recevoir alors que des messages attendent
};

volatile std::sig_atomic_t arret_demande = 0;
void demander_arret(int) { arret_demande = 1; }

struct ReponseGw {
  long statut = 0;
  Json corps;
  std::string erreur_reseau;
};

std::size_t recevoir(char* d, std::size_t t, std::size_t n, void* cible) {
  static_cast<std::string*>(cible)->append(d, t * n);
  return t * n;
}

// Un client HTTP qui garde sa connexion ouverte d'un appel à l'autre, comme le téléphone.
class ClientGw {
 public:
  explicit ClientGw(std::string base) : base_(std::move(base)), c_(curl_easy_init()) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
  }
  ~ClientGw() { curl_easy_cleanup(c_); }
  ClientGw(const ClientGw&) = delete;
  ClientGw& operator=(const ClientGw&) = delete;

  std::string jeton;

  ReponseGw appeler(const std::string& methode, const std::string& chemin,
                    const Json& corps = Json::object()) {
    ReponseGw rep;
    std::string recu;
    const std::string texte = corps.dump();
    curl_slist* entetes = curl_slist_append(nullptr, "Content-Type: application/json");
    std::string ligne_jeton;
    if (!jeton.empty()) {
      ligne_jeton = "X-ORVA-Jeton: " + jeton;
      entetes = curl_slist_append(entetes, ligne_jeton.c_str());
    }
    curl_easy_reset(c_);
    const std::string adresse = base_ + chemin;
    curl_easy_setopt(c_, CURLOPT_URL, adresse.c_str());
    curl_easy_setopt(c_, CURLOPT_HTTPHEADER, entetes);
    curl_easy_setopt(c_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c_, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c_, CURLOPT_WRITEFUNCTION, recevoir);
    curl_easy_setopt(c_, CURLOPT_WRITEDATA, &recu);
    if (methode == "POST") {
      curl_easy_setopt(c_, CURLOPT_POSTFIELDS, texte.c_str());
      curl_easy_setopt(c_, CURLOPT_POSTFIELDSIZE, static_cast<long>(texte.size()));
    }
    CURLcode code = curl_easy_perform(c_);
    curl_slist_free_all(entetes);
    if (code != CURLE_OK) {
      rep.erreur_reseau = curl_easy_strerror(code);
      return rep;
    }
    curl_easy_getinfo(c_, CURLINFO_RESPONSE_CODE, &rep.statut);
    rep.corps = Json::parse(recu, nullptr, false);
    if (rep.corps.is_discarded()) rep.corps = Json::object();
    return rep;
  }

 private:
  std::string base_;
  CURL* c_;
};

struct Bilan {
  long recus = 0, envoyes = 0, livres = 0, echecs = 0, entrants = 0;
};

std::string texte_erreur(const ReponseGw& r) {
  if (!r.erreur_reseau.empty()) return r.erreur_reseau;
  std::string e = r.corps.is_object() && r.corps.contains("erreur") && r.corps["erreur"].is_string()
                      ? r.corps["erreur"].get<std::string>()
                      : std::string("réponse inattendue");
  return "HTTP " + std::to_string(r.statut) + " : " + e;
}

// Attente par petites tranches : Ctrl+C ou SIGTERM l'interrompt.
void attendre(double secondes) {
  const auto fin = Horloge::now() + std::chrono::duration_cast<Horloge::duration>(
                                        std::chrono::duration<double>(secondes));
  while (!arret_demande && Horloge::now() < fin)
    std::this_thread::sleep_for(
        std::min<Horloge::duration>(fin - Horloge::now(), std::chrono::milliseconds(100)));
}

// Erreur passagère : la console est arrêtée, redémarre ou répond mal ; le téléphone réessaie.
bool passagere(const ReponseGw& r) {
  return !r.erreur_reseau.empty() || r.statut >= 500 || r.statut == 429;
}

// Pourquoi la console ne confie rien alors que des messages attendent, d'après le bonjour :
// le téléphone ne voit que son propre quota, le reste se lit sur la page Campagnes.
std::string raison_file_fermee(const Json& bonjour) {
  if (bonjour.value("quota_restant", -1L) == 0)
    return "le quota du jour de ce téléphone est atteint";
  return "raison non visible d'ici (fenêtre d'envoi fermée, quota horaire ou quota global du jour "
         "atteint, "
         "campagne planifiée plus tard ou envoyée par l'agrégateur) : voir la page Campagnes";
}

// Comptes rendus pas encore reçus par la console, dans l'ordre où ils sont nés.
class Reliquat {
 public:
  explicit Reliquat(std::string fichier) : fichier_(std::move(fichier)) {
    if (fichier_.empty()) return;
    std::ifstream f(fichier_);
    if (!f) return;
    auto j = Json::parse(f, nullptr, false);
    if (j.is_array())
      for (auto& e : j) elements_.push_back(std::move(e));
  }
  void ajouter(const Json& element) { elements_.push_back(element); }
  bool vide() const { return elements_.empty(); }
  std::size_t taille() const { return elements_.size(); }
  Json tous() const { return Json(std::vector<Json>(elements_.begin(), elements_.end())); }
  void vider() { elements_.clear(); }
  // À la sortie : le fichier garde ce qui reste, ou disparaît quand tout est parti.
  void ecrire() const {
    if (fichier_.empty()) return;
    if (elements_.empty()) {
      std::remove(fichier_.c_str());
      return;
    }
    std::ofstream f(fichier_, std::ios::trunc);
    f << tous().dump() << "\n";
  }

 private:
  std::string fichier_;
  std::deque<Json> elements_;
};

int jouer(Options o) {
  ClientGw gw(o.url);
  if (!o.jeton.empty()) {
    gw.jeton = o.jeton;
  } else {
    auto r = gw.appeler("POST", "/api/gw/appairage", {{"code", o.code}, {"appareil", o.nom}});
    if (r.statut != 200) {
      std::cerr << "Appairage refusé : " << texte_erreur(r) << "\n";
      return 2;
    }
    gw.jeton = r.corps.value("jeton", "");
    std::cout << "Appairé comme « " << r.corps.value("nom", "") << " »." << std::endl;
    if (!o.fichier_jeton.empty()) {
      orva::ecrire_fichier_prive(o.fichier_jeton, gw.jeton + "\n");
      std::cout << "Jeton enregistré dans " << o.fichier_jeton << " (relancez avec --jeton)."
                << std::endl;
    }
  }

  Bilan bilan;
  if (o.reliquat.empty()) {
    // Un fichier par téléphone : deux simulateurs lancés du même dossier ne se mélangent pas.
    char empreinte[17];
    std::snprintf(empreinte, sizeof empreinte, "%016zx", std::hash<std::string>{}(gw.jeton));
    o.reliquat = std::string("telephone_simule.reliquat.") + empreinte + ".json";
  }
  Reliquat reliquat(o.reliquat);
  std::ofstream journal_envois;
  if (!o.journal_envois.empty()) journal_envois.open(o.journal_envois, std::ios::app);
  std::mt19937 alea(o.graine ? o.graine : std::random_device{}());
  std::uniform_real_distribution<double> tirage(0, 1);
  const auto debut = Horloge::now();
  auto ecoule = [&] { return std::chrono::duration<double>(Horloge::now() - debut).count(); };
  auto fini = [&] { return arret_demande || (o.duree > 0 && ecoule() >= o.duree); };

  // Un appel réessayé tant que l'erreur est passagère, avec une attente qui double (0,2 s à 10 s),
  // dans la limite de la patience ; nullopt quand il faut s'arrêter.
  auto appeler_obstine = [&](const std::string& chemin, const Json& corps,
                             const char* quoi) -> std::optional<Json> {
    double attente = 0.2;
    auto premier_echec = Horloge::now();
    bool en_echec = false;
    for (;;) {
      auto r = gw.appeler("POST", chemin, corps);
      if (r.statut == 200) return r.corps;
      if (!passagere(r)) {
        std::cerr << quoi << " refusé : " << texte_erreur(r) << "\n";
        return std::nullopt;
      }
      if (!en_echec) {
        en_echec = true;
        premier_echec = Horloge::now();
        if (!o.silencieux)
          std::cerr << quoi << " : " << texte_erreur(r) << " ; nouvel essai." << std::endl;
      }
      if (arret_demande ||
          std::chrono::duration<double>(Horloge::now() - premier_echec).count() > o.patience) {
        std::cerr << quoi << " impossible : " << texte_erreur(r) << "\n";
        return std::nullopt;
      }
      attendre(attente);
      attente = std::min(attente * 2, 10.0);
    }
  };
  auto envoyer_reliquat = [&]() -> bool {
    if (reliquat.vide()) return true;
    auto r = appeler_obstine("/api/gw/rapport", {{"resultats", reliquat.tous()}}, "Compte rendu");
    if (!r) return false;
    for (const auto& e : reliquat.tous())
      if (e.value("statut", "") == "livre") ++bilan.livres;
    reliquat.vider();
    return true;
  };
  auto terminer = [&](int code) {
    reliquat.ecrire();
    if (!reliquat.vide())
      std::cerr << reliquat.taille() << " compte(s) rendu(s) gardé(s) dans " << o.reliquat
                << " pour le prochain lancement.\n";
    return code;
  };

  auto bonjour = [&]() -> std::optional<Json> {
    return appeler_obstine("/api/gw/bonjour",
                           {{"appareil", o.nom}, {"sim", o.sim}, {"batterie", o.batterie}},
                           "Bonjour");
  };

  if (o.entrant.size() == 2) {
    auto r =
        gw.appeler("POST", "/api/gw/entrant", {{"numero", o.entrant[0]}, {"texte", o.entrant[1]}});
    if (r.statut != 200) {
      std::cerr << "SMS reçu non transmis : " << texte_erreur(r) << "\n";
      return 2;
    }
    ++bilan.entrants;
    std::cout << "SMS reçu transmis. Action : \"" << r.corps.value("action", "") << "\"";
    const std::string reponse = r.corps.value("reponse", "");
    if (!reponse.empty()) std::cout << " ; réponse envoyée : " << reponse;
    std::cout << std::endl;
    if (!o.une_fois && !o.jusqu_a_vide && o.duree <= 0) return 0;  // seulement l'entrant
  }

  // Ce que la dernière séance n'a pas pu dire part avant tout le reste.
  if (!reliquat.vide()) {
    if (!o.silencieux)
      std::cout << "Reprise de " << reliquat.taille()
                << " compte(s) rendu(s) de la séance précédente." << std::endl;
    if (!envoyer_reliquat()) return terminer(2);
  }

  auto premier = bonjour();
  if (!premier) return terminer(2);
  if (!o.silencieux)
    std::cout << "Bonjour : " << premier->value("en_attente", 0)
              << " message(s) en attente, délai conseillé " << premier->value("delai", 0) << " s."
              << std::endl;
  auto prochain_bonjour = Horloge::now() + std::chrono::duration_cast<Horloge::duration>(
                                               std::chrono::duration<double>(o.rythme_bonjour));
  // Dernier moment où la console a confié un message : des messages qui attendent sans jamais
  // venir (fenêtre fermée, quota atteint, canal agrégateur) ne retiennent pas --jusqu-a-vide.
  auto dernier_lot = Horloge::now();

  while (!arret_demande) {
    if (Horloge::now() >= prochain_bonjour) {
      if (!bonjour()) return terminer(2);
      prochain_bonjour = Horloge::now() + std::chrono::duration_cast<Horloge::duration>(
                                              std::chrono::duration<double>(o.rythme_bonjour));
    }
    auto r = appeler_obstine("/api/gw/file", {{"max", o.max}}, "File");
    if (!r) return terminer(2);
    const Json messages = r->value("messages", Json::array());
    const double delai = o.pause ? *o.pause : r->value("delai", 0.0);
    if (messages.empty()) {
      if (o.une_fois) break;
      if (o.jusqu_a_vide) {
        auto b = bonjour();
        if (!b) return terminer(2);
        const long attente = b->value("en_attente", 0L);
        if (attente == 0) break;
        const double sans_lot = std::chrono::duration<double>(Horloge::now() - dernier_lot).count();
        if (sans_lot >= o.attente_vide) {
          std::cout << "Fin : " << attente
                    << " message(s) attendent, mais la console n'en confie aucun à ce "
                    << "téléphone depuis " << static_cast<long>(sans_lot) << " s ; "
                    << raison_file_fermee(*b) << "." << std::endl;
          break;
        }
      }
      if (fini()) break;
      attendre(o.duree > 0 ? std::min(o.intervalle, o.duree - ecoule()) : o.intervalle);
      if (fini()) break;
      continue;
    }
    dernier_lot = Horloge::now();
    std::vector<Json> livraisons;
    for (const auto& m : messages) {
      ++bilan.recus;
      const auto id = m.value("id", 0LL);
      if (!o.silencieux)
        std::cout << "SMS " << id << " → " << m.value("numero", "") << " (" << m.value("parts", 1)
                  << " partie(s)) : " << m.value("texte", "") << std::endl;
      if (o.echecs > 0 && tirage(alea) < o.echecs) {
        reliquat.ajouter({{"id", id}, {"statut", "echec"}, {"erreur", "Échec simulé"}});
        ++bilan.echecs;
      } else {
        // Le SMS est parti : son compte rendu est dû quoi qu'il arrive à la console.
        if (journal_envois.is_open()) journal_envois << id << "\n" << std::flush;
        reliquat.ajouter({{"id", id}, {"statut", "envoye"}});
        livraisons.push_back({{"id", id}, {"statut", "livre"}});
        ++bilan.envoyes;
      }
      attendre(delai);
    }
    if (!envoyer_reliquat()) {
      for (const auto& l : livraisons) reliquat.ajouter(l);
      return terminer(2);
    }
    if (!livraisons.empty()) {
      attendre(o.delai_livraison);
      for (const auto& l : livraisons) reliquat.ajouter(l);
      if (!envoyer_reliquat()) return terminer(2);
    }
    if (o.une_fois || fini()) break;
  }
  // Arrêt demandé ou fin normale : ce qui n'est pas parti attend le prochain lancement.
  envoyer_reliquat();
  std::cout << "Bilan : " << bilan.recus << " reçus, " << bilan.envoyes << " envoyés, "
            << bilan.livres << " livrés, " << bilan.echecs << " échecs, " << bilan.entrants
            << " SMS reçus transmis." << std::endl;
  return terminer(0);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Téléphone passerelle simulé pour ORVA SMS"};
  app.add_option("--url", o.url, "Adresse de la console")->capture_default_str();
  auto* code = app.add_option("--code", o.code, "Code d'appairage (6 caractères)");
  auto* jeton = app.add_option("--jeton", o.jeton, "Jeton d'une passerelle déjà appairée");
  code->excludes(jeton);
  app.add_option("--fichier-jeton", o.fichier_jeton,
                 "Après l'appairage, y garder le jeton (fichier privé)");
  app.add_option("--nom", o.nom, "Description de l'appareil")->capture_default_str();
  app.add_option("--sim", o.sim, "Description de la SIM")->capture_default_str();
  app.add_option("--batterie", o.batterie, "Niveau de batterie annoncé")->capture_default_str();
  app.add_option("--intervalle", o.intervalle, "Secondes entre deux interrogations d'une file vide")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--bonjour", o.rythme_bonjour, "Secondes entre deux bonjours")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--max", o.max, "Messages demandés par lot")->capture_default_str();
  app.add_option("--echecs", o.echecs, "Part des envois qui échouent (0 à 1)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--delai-livraison", o.delai_livraison, "Secondes entre « envoyé » et « livré »")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--pause", o.pause,
                 "Secondes entre deux SMS (défaut : le délai conseillé par la console)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--une-fois", o.une_fois, "Un seul tour : une file, ses comptes rendus, puis fin");
  app.add_flag("--jusqu-a-vide", o.jusqu_a_vide,
               "S'arrêter quand plus rien n'attend, ou quand la console ne confie plus rien "
               "pendant --attente-vide");
  app.add_option(
         "--attente-vide", o.attente_vide,
         "Avec --jusqu-a-vide : secondes sans aucun message confié avant de s'arrêter quand même")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--duree", o.duree, "Durée de jeu en secondes (0 : sans fin)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--entrant", o.entrant, "Transmettre un SMS reçu : NUMERO TEXTE")->expected(2);
  app.add_option("--graine", o.graine, "Graine du tirage des échecs (reproductible)");
  app.add_flag("--silencieux", o.silencieux, "N'écrire que le bilan");
  app.add_option("--reliquat", o.reliquat,
                 "Fichier des comptes rendus pas encore reçus, repris au lancement (défaut : un "
                 "par jeton, ici)");
  app.add_option("--journal-envois", o.journal_envois,
                 "Ajouter à ce fichier l'identifiant de chaque SMS envoyé");
  app.add_option("--patience", o.patience, "Secondes de console injoignable avant d'abandonner")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);
  if (o.code.empty() && o.jeton.empty()) {
    std::cerr << "Donnez --code (appairage) ou --jeton.\n";
    return 1;
  }
  std::signal(SIGINT, demander_arret);
  std::signal(SIGTERM, demander_arret);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int statut = 1;
  try {
    statut = jouer(o);
  } catch (const std::exception& e) {
    std::cerr << "Erreur : " << e.what() << "\n";
  }
  curl_global_cleanup();
  return statut;
}
