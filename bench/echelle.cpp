// La console à l'échelle : carnets de 10^4, 10^5 et (ORVA_BANC_ECHELLE_MAX=1000000) 10^6
// contacts, autant de messages que de contacts répartis sur 30 campagnes et 60 jours (le million
// de messages au plus grand carnet), un journal d'autant d'événements, 1 % de désabonnés et
// autant de SMS reçus, trois téléphones, quelques listes et des pistes pour le radar. Chaque page
// et chaque route JSON en lecture de la table des routes est demandée à la vraie console du
// processus, comme le ferait le navigateur, et la taille de sa réponse relevée ; la route des
// fichiers statiques sert de plancher aux pages, et un
// INSERT … SELECT des mêmes lignes, dans une copie de la base, de plancher à la préparation.
// Pour finir, un fichier CSV d'autant de lignes que le carnet est téléversé à l'import des
// contacts (temps et pic de mémoire de la console).
// Les bases sont construites en SQL ensembliste une fois, puis gardées sous build/bases_echelle/.
// Objectifs au plus grand carnet : pages < 50 ms, recherche < 30 ms, exports (carnet entier,
// rapport de la plus grosse campagne) < 32 Mo de pointe, préparation < 1,5 fois le plancher,
// aucune mesure ne croît plus vite que les données.
// Dernière ligne : echelle pages_max_ms=… recherche_ms=… export_mo=… preparation_ratio=…
// exposant_max=…
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/pic_memoire.h"
#include "console/application.h"
#include "core/base.h"
#include "core/campagnes.h"
#include "core/socle/dossiers.h"
#include "core/socle/horloge.h"
#include "core/socle/stockage.h"
#include "tests/support/serveur_test.h"
#include "tests/support/sockets.h"
#include "tests/support/temporaire.h"

namespace {

namespace fs = std::filesystem;
using namespace orva;
using horloge = std::chrono::steady_clock;

// Changer la recette des bases change ce numéro : les bases gardées sont alors reconstruites.
constexpr const char* RECETTE = "echelle-3";
constexpr int CAMPAGNES = 30;
constexpr int JOURS = 60;
constexpr int REPRISES = 5;

double ms_depuis(horloge::time_point debut) {
  return std::chrono::duration<double, std::milli>(horloge::now() - debut).count();
}

double mediane(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Une suite d'entiers 1..n en SQL, sans table ni extension.
std::string suite(std::int64_t n) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(n) + ") ";
}

void construire(std::int64_t contacts) {
  const std::int64_t messages = contacts;
  const std::int64_t petits = std::max<std::int64_t>(contacts / 100, 1);
  auto con = db();
  con->cache_ecritures_en_masse();
  con->commencer_immediate();
  con->executer(
      "INSERT INTO contacts (msisdn, national, prenom, nom, entreprise, ville, opt_in, cree_le, "
      "fixe) " +
      suite(contacts) +
      "SELECT '+22507' || (10000000 + i), '07' || (10000000 + i), 'Awa' || i, "
      "CASE i % 5 WHEN 0 THEN 'Koné' WHEN 1 THEN 'Traoré' WHEN 2 THEN 'Bamba' WHEN 3 THEN "
      "'Ouattara' ELSE 'Coulibaly' END, 'Boutique ' || (i % 500), "
      "CASE i % 4 WHEN 0 THEN 'Abidjan' WHEN 1 THEN 'Bouaké' WHEN 2 THEN 'Yopougon' ELSE "
      "'Daloa' END, 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (i % 90) || ' days'), 0 "
      "FROM n");
  con->executer("INSERT INTO listes (nom, cree_le) VALUES ('Clients', ?)", {now_iso()});
  const std::int64_t liste = con->dernier_id();
  con->executer(
      "INSERT INTO liste_contacts (liste_id, contact_id) SELECT ?, id FROM contacts WHERE id % 2 "
      "= 0",
      {liste});
  // 30 campagnes, une tous les deux jours ; la dernière encore en cours.
  con->executer("INSERT INTO campagnes (nom, corps, statut, cree_le, demarre_le, termine_le) " +
                suite(CAMPAGNES) +
                "SELECT 'Campagne ' || i, 'Bonjour {prenom}, -20% chez {societe} ce week-end !', "
                "CASE WHEN i = " +
                std::to_string(CAMPAGNES) +
                " THEN 'active' ELSE 'terminee' END, "
                "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (" +
                std::to_string(JOURS) +
                " - 2 * (i - 1)) || ' days'), "
                "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (" +
                std::to_string(JOURS) + " - 2 * (i - 1)) || ' days'), NULL FROM n");
  const std::int64_t premiere = con->entier("SELECT min(id) FROM campagnes");
  // Trois téléphones vus à l'instant, qui se partagent les envois.
  con->executer(
      "INSERT INTO passerelles (nom, jeton, appareil, sim, batterie, derniere_vue, cree_le) " +
      suite(3) +
      "SELECT 'Téléphone ' || i, 'jeton-banc-' || i, 'Tecno Spark', 'Orange CI', 40 + 20 * i, "
      "strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-90 days') "
      "FROM n");
  const std::int64_t telephone = con->entier("SELECT min(id) FROM passerelles");
  // Messages : campagne k % 30, contact dispersé dans le carnet, envoyés le jour de leur
  // campagne ou le lendemain ; 70 % livrés, 15 % envoyés, 5 % en échec, 10 % en file. Ceux
  // qui sont partis l'ont été par l'un des trois téléphones, réservés à l'instant de l'envoi.
  con->executer(
      "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, statut, envoye_le, "
      "livre_le, cree_le, passerelle_id, reserve_le) " +
          suite(messages) +
          ", m AS (SELECT i, ? + i % 30 AS c, 1 + (i * 7919) % ? AS contact, "
          "CASE WHEN i % 20 < 14 THEN 'livre' WHEN i % 20 < 17 THEN 'envoye' WHEN i % 20 = 17 THEN "
          "'echec' ELSE 'en_attente' END AS statut, "
          "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (60 - 2 * (i % 30)) || ' days', '-' || "
          "(i % 1440) || ' minutes') AS quand FROM n) "
          "SELECT m.c, m.contact, '+22507' || (10000000 + m.contact), 'Bonjour Awa' || m.contact "
          "|| "
          "', -20% chez nous ce week-end ! STOP au 36015', 1, m.statut, "
          "CASE WHEN m.statut = 'en_attente' THEN NULL ELSE m.quand END, "
          "CASE WHEN m.statut = 'livre' THEN m.quand END, m.quand, "
          "CASE WHEN m.statut <> 'en_attente' THEN ? + m.i % 3 END, "
          "CASE WHEN m.statut <> 'en_attente' THEN m.quand END FROM m",
      {premiere, contacts, telephone});
  con->executer("INSERT INTO evenements (message_id, campagne_id, type, detail, cree_le) " +
                    suite(messages) +
                    "SELECT i, ? + i % 30, CASE i % 3 WHEN 0 THEN 'envoye' ELSE 'livre' END, '', "
                    "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || "
                    "(i * 60 / ?) || ' days') FROM n",
                {premiere, messages});
  con->executer("INSERT INTO desabonnes (msisdn, motif, origine, cree_le) " + suite(petits) +
                    "SELECT '+22507' || (10000000 + i * 97 % ?), 'STOP', 'sms', "
                    "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (i % 60) || ' days') FROM n "
                    "WHERE true ON CONFLICT DO NOTHING",
                {contacts});
  con->executer("INSERT INTO entrants (msisdn, corps, traite, action, recu_le) " + suite(petits) +
                    "SELECT '+22507' || (10000000 + i), 'Combien ça coûte ?', 1, '', "
                    "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (i % 60) || ' days') FROM n",
                {});
  // Quelques listes de tailles diverses, dont une vide, à côté de celle de la moitié du carnet.
  con->executer(
      "INSERT INTO listes (nom, description, cree_le) VALUES ('VIP', 'Un contact sur cent', ?), "
      "('Abidjan', 'Un quart du carnet', ?), ('Prospects', 'Un sur dix', ?), ('Vide', '', ?)",
      {now_iso(), now_iso(), now_iso(), now_iso()});
  con->executer(
      "INSERT INTO liste_contacts (liste_id, contact_id) SELECT l.id, c.id FROM listes l "
      "JOIN contacts c ON (l.nom = 'VIP' AND c.id % 100 = 0) OR (l.nom = 'Abidjan' AND c.id % 4 "
      "= 0) OR (l.nom = 'Prospects' AND c.id % 10 = 3)");
  // Des pistes pour le radar : 300 réponses non traitées de 100 destinataires, et des
  // désabonnements par SMS dont le texte n'est pas une demande d'arrêt nette.
  con->executer("INSERT INTO entrants (msisdn, corps, traite, action, recu_le) " + suite(300) +
                    "SELECT '+22507' || (10000000 + 1 + (i % 100) * 7919 % ?), "
                    "CASE i % 3 WHEN 0 THEN 'Bonjour, c''est combien le lot de 3 ?' "
                    "WHEN 1 THEN 'Je suis intéressé, vous livrez à Bouaké ?' "
                    "ELSE 'Oui svp envoyez moi le catalogue' END, 0, '', "
                    "strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (i * 7) || ' minutes') FROM n",
                {contacts});
  con->executer("INSERT INTO entrants (msisdn, corps, traite, action, recu_le) " +
                    suite(std::min<std::int64_t>(petits, 50)) +
                    "SELECT '+22507' || (10000000 + i * 97 % ?), 'Arrêtez de m''écrire svp', 1, "
                    "'desabonnement', strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (i % 60) || "
                    "' days') FROM n",
                {contacts});
}

// La base de ce carnet, construite au premier passage puis reprise telle quelle.
fs::path base_gardee(std::int64_t contacts) {
  const fs::path dossier =
      fs::path(ORVA_DOSSIER_BUILD) / "bases_echelle" / std::to_string(contacts);
  const fs::path fait = dossier / "recette";
  {
    std::ifstream f(fait);
    std::string r;
    if (f && std::getline(f, r) && r == RECETTE) {
      // Une base gardée par une version précédente est mise à jour une fois, ici, comme la
      // console le ferait au démarrage : les copies de travail n'ont plus rien à migrer, et la
      // durée de la migration est relevée à part.
      const auto debut = horloge::now();
      fixer_dossiers(dossier);
      init_db();
      std::printf("taille=%lld mesure=ouverture_base ms=%.2f\n", static_cast<long long>(contacts),
                  ms_depuis(debut));
      return dossier;
    }
  }
  fs::remove_all(dossier);
  fs::create_directories(dossier);
  const auto debut = horloge::now();
  fixer_dossiers(dossier);
  init_db();
  construire(contacts);
  std::printf("taille=%lld mesure=construction_base ms=%.2f\n", static_cast<long long>(contacts),
              ms_depuis(debut));
  std::ofstream(fait) << RECETTE << "\n";
  return dossier;
}

// Une copie de travail : les mesures écrivent (préparation), la base gardée reste intacte.
void copier(const fs::path& de, const fs::path& vers) {
  fs::copy(de, vers, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Demande la cible par une connexion brute et jette la réponse au fil de la lecture : la mémoire
// mesurée est celle de la console, pas celle d'un client qui garderait tout le fichier.
std::size_t telecharger_sans_garder(int port, const std::string& cible,
                                    const std::string& entetes = "") {
  const int s = test::connexion_brute(port);
  if (s < 0) return 0;
  const std::string req = "GET " + cible + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n" + entetes + "\r\n";
  (void)::send(s, req.data(), req.size(), MSG_NOSIGNAL);
  char tampon[65536];
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::recv(s, tampon, sizeof tampon, 0);
    if (n <= 0) break;
    if (total == 0 &&
        std::string(tampon, static_cast<std::size_t>(std::min<ssize_t>(n, 12))) != "HTTP/1.1 200")
      std::fprintf(stderr, "%s : %.*s\n", cible.c_str(),
                   static_cast<int>(std::min<ssize_t>(n, 300)), tampon);
    total += static_cast<std::size_t>(n);
  }
  ::close(s);
  return total;
}

// Des identifiants réels de la base pour remplir les segments des routes.
struct IdsBase {
  std::string campagne;
  std::string contact;
  std::string message;
  std::string dernier_evenement;
  std::string dernier_entrant;
};

// Les mesures déjà nommées plus haut, et ce qui n'est pas une page : la feuille de style, la
// connexion, les téléchargements (exports mesurés à part).
bool route_a_part(const std::string& motif) {
  static const std::vector<std::string> a_part = {
      "/", "/campagnes/{cid}", "/api/campagnes/{cid}/direct", "/journal", "/connexion"};
  if (std::find(a_part.begin(), a_part.end(), motif) != a_part.end()) return true;
  const bool telechargement = motif.size() >= 4 && motif.compare(motif.size() - 4, 4, ".csv") == 0;
  return telechargement || motif.rfind("/static/", 0) == 0;
}

// Chaque route que la console sert en GET sans agir, pour le navigateur (session) ou pour un
// autre programme (jeton d'API), ses segments remplis d'identifiants réels. Les routes des
// téléphones réservent des messages : elles agissent, et leur charge a son propre banc.
std::vector<std::pair<std::string, std::string>> cibles_des_routes(const IdsBase& ids) {
  std::vector<std::pair<std::string, std::string>> cibles;
  const Routes routes = toutes_les_routes();
  for (const Route& r : routes.toutes()) {
    if (std::find(r.methodes.begin(), r.methodes.end(), "GET") == r.methodes.end()) continue;
    if (r.lecture != Lecture::sans_effet) continue;
    if (r.acces != Acces::session && r.acces != Acces::jeton_api) continue;
    if (route_a_part(r.motif)) continue;
    std::string cible = r.motif;
    for (std::size_t a = cible.find('{'); a != std::string::npos; a = cible.find('{')) {
      const std::size_t b = cible.find('}', a);
      const std::string segment = cible.substr(a, b - a + 1);
      std::string id;
      if (segment == "{mid}")
        id = ids.message;
      else if (segment == "{cid}" && cible.rfind("/contacts/", 0) == 0)
        id = ids.contact;
      else if (segment == "{cid}")
        id = ids.campagne;
      if (id.empty()) {
        // Une route nouvelle au segment inconnu ne doit pas sortir du banc sans qu'on le voie.
        std::fprintf(stderr, "banc_echelle : segment %s de %s sans identifiant\n", segment.c_str(),
                     r.motif.c_str());
        std::exit(1);
      }
      cible.replace(a, segment.size(), id);
    }
    const std::string mesure = "route_" + (r.nom.empty() ? r.motif : r.nom);
    if (r.motif == "/api/radar/direct") {
      // Comme la page l'appelle : avec les derniers identifiants qu'elle a vus.
      cibles.emplace_back(
          mesure, cible + "?evt=" + ids.dernier_evenement + "&entrant=" + ids.dernier_entrant);
    } else if (r.motif == "/api/radar/rejeu") {
      // Le choix par défaut de la page, tout l'historique, puis une seule campagne.
      cibles.emplace_back(mesure, cible);
      cibles.emplace_back(mesure + "_campagne", cible + "?campagne=" + ids.campagne);
    } else {
      cibles.emplace_back(mesure, cible);
    }
  }
  return cibles;
}

// Import d'un fichier CSV de `lignes` contacts neufs, téléversé à la console comme le ferait le
// navigateur. Le fichier est écrit sur le disque et envoyé par morceaux sur une connexion brute :
// la mémoire mesurée est celle de la console, pas celle d'un client qui garderait l'envoi.
struct MesureImport {
  double ms = 0;
  double mo = 0;
  const char* comment = "";
  int statut = 0;
  std::int64_t importes = 0;
  std::uintmax_t octets = 0;
};

MesureImport mesurer_import(int port, std::int64_t lignes, const fs::path& dossier) {
  MesureImport m;
  const fs::path csv = dossier / "import_echelle.csv";
  {
    // Le fichier tel qu'un tableur français l'exporte : point-virgule, CR LF, en-tête ; des
    // numéros en 05, absents du carnet gardé.
    std::ofstream f(csv, std::ios::binary);
    f << "Téléphone;Prénom;Nom;Ville\r\n";
    for (std::int64_t i = 0; i < lignes; ++i)
      f << "05" << (10'000'000 + i) << ";Awa" << i << ";Koné;Abidjan\r\n";
  }
  const std::string frontiere = "----orvaBancEchelle";
  const std::string tete = "--" + frontiere +
                           "\r\nContent-Disposition: form-data; name=\"nouvelle_liste\"\r\n\r\n"
                           "Import du banc\r\n--" +
                           frontiere +
                           "\r\nContent-Disposition: form-data; name=\"fichier\"; "
                           "filename=\"clients.csv\"\r\nContent-Type: text/csv\r\n\r\n";
  const std::string queue = "\r\n--" + frontiere + "--\r\n";
  m.octets = fs::file_size(csv);
  const std::uintmax_t longueur = tete.size() + m.octets + queue.size();
  const std::string origine = "http://127.0.0.1:" + std::to_string(port);
  const std::string requete =
      "POST /contacts/importer HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nOrigin: " + origine + "\r\nContent-Type: multipart/form-data; boundary=" + frontiere +
      "\r\nContent-Length: " + std::to_string(longueur) + "\r\nConnection: close\r\n\r\n" + tete;

  // Après les autres mesures (l'export) : l'import ne doit pas paraître léger en reprenant des
  // pages qu'elles ont libérées.
  const banc::PicMemoire pic;
  m.comment = pic.comment();
  const auto debut = horloge::now();
  const int s = test::connexion_brute(port);
  if (s < 0) return m;
  auto envoyer = [s](const char* d, std::size_t n) {
    while (n > 0) {
      const ssize_t k = ::send(s, d, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      d += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  };
  bool envoye = envoyer(requete.data(), requete.size());
  {
    std::ifstream f(csv, std::ios::binary);
    char tampon[65536];
    while (envoye && f.read(tampon, sizeof tampon).gcount() > 0)
      envoye = envoyer(tampon, static_cast<std::size_t>(f.gcount()));
  }
  if (envoye) envoyer(queue.data(), queue.size());
  std::string reponse;
  char tampon[4096];
  for (ssize_t n; (n = ::recv(s, tampon, sizeof tampon, 0)) > 0;)
    reponse.append(tampon, static_cast<std::size_t>(n));
  ::close(s);
  m.ms = ms_depuis(debut);
  m.mo = pic.mo();
  if (reponse.size() > 12) m.statut = std::atoi(reponse.c_str() + 9);
  auto con = db();
  m.importes = con->entier(
      "SELECT COUNT(*) FROM liste_contacts WHERE liste_id = (SELECT id FROM listes WHERE nom = "
      "'Import du banc')");
  fs::remove(csv);
  return m;
}

// Le rejeu rend chaque envoi de l'historique choisi (tout l'historique par défaut, ou une
// campagne) comme un événement de sa réponse, tous triés par heure : sa taille suit l'historique
// rejoué, et sa durée celle d'un tri (n log n), par définition. Il est mesuré et sa croissance
// imprimée, mais il n'entre ni dans pages_max, qui borne les pages dont la réponse ne grandit pas
// avec la base, ni dans exposant_max.
bool rejeu(const std::string& mesure) { return mesure.rfind("route_api_radar_rejeu", 0) == 0; }

struct Resultats {
  std::map<std::string, double> ms;  // mesure → ms
  double export_mo = 0;
  double preparation_ratio = 0;
};

Resultats mesurer(std::int64_t contacts) {
  Resultats r;
  const fs::path gardee = base_gardee(contacts);
  test::DossierTemporaire travail("orva-banc-echelle-");
  test::DossierTemporaire plancher("orva-banc-echelle-plancher-");
  copier(gardee, travail.chemin());
  copier(gardee, plancher.chemin());
  const auto ligne = [&](const std::string& mesure, double ms) {
    r.ms[mesure] = ms;
    std::printf("taille=%lld mesure=%s ms=%.2f\n", static_cast<long long>(contacts), mesure.c_str(),
                ms);
    std::fflush(stdout);
  };

  // Plancher de la préparation : les mêmes lignes en une instruction, dans la copie.
  fixer_dossiers(plancher.chemin());
  init_db();
  double plancher_ms = 0;
  {
    NouvelleCampagne c;
    c.nom = "Plancher";
    c.corps = "Bonjour {prenom}, -20% ce week-end !";
    const auto cid = inserer_campagne(c);
    const auto debut = horloge::now();
    auto con = db();
    con->cache_ecritures_en_masse();
    con->commencer_immediate();
    con->executer(
        "INSERT INTO messages (campagne_id, contact_id, msisdn, corps, parts, cree_le) "
        "SELECT ?, id, msisdn, 'Bonjour ' || prenom || ', -20% ce week-end ! STOP au 36015', 1, "
        "? FROM contacts WHERE opt_in = 1 AND coalesce(fixe, 0) <> 1 "
        "AND msisdn NOT IN (SELECT msisdn FROM desabonnes) ORDER BY id",
        {cid, now_iso()});
    con->valider();
    plancher_ms = ms_depuis(debut);
  }
  ligne("preparation_plancher_sql", plancher_ms);

  test::ConsoleEnProcessus console(travail.chemin());
  auto client = console.client();
  std::int64_t grande = 0;
  IdsBase ids;
  {
    auto con = db();
    grande = con->entier("SELECT max(id) FROM campagnes");
    ids.campagne = std::to_string(grande);
    ids.contact = std::to_string(con->entier("SELECT max(id) FROM contacts"));
    ids.message =
        std::to_string(con->entier("SELECT max(id) FROM messages WHERE campagne_id = ?", {grande}));
    // Une page restée ouverte qui a 200 événements et 50 réponses à rattraper.
    ids.dernier_evenement = std::to_string(
        std::max<std::int64_t>(0, con->entier("SELECT max(id) FROM evenements") - 200));
    ids.dernier_entrant =
        std::to_string(std::max<std::int64_t>(0, con->entier("SELECT max(id) FROM entrants") - 50));
  }
  // Les routes de l'API d'envoi demandent son jeton : le banc ouvre l'API de sa copie.
  set_param("api_jeton", "jeton-banc-echelle");
  const std::map<std::string, std::string> jeton{{"X-ORVA-Token", "jeton-banc-echelle"}};
  const auto page = [&](const std::string& mesure, const std::string& cible,
                        const std::map<std::string, std::string>& entetes = {}) {
    auto premiere = client.get(cible, entetes);  // à froid, écartée
    if (premiere.statut != 200)
      std::fprintf(stderr, "%s : statut %d\n", cible.c_str(), premiere.statut);
    std::vector<double> t;
    for (int i = 0; i < REPRISES; ++i) {
      const auto debut = horloge::now();
      auto rep = client.get(cible, entetes);
      t.push_back(ms_depuis(debut));
    }
    ligne(mesure, mediane(t));
    // La taille de la page dit si une liste reste petite quand le carnet grandit.
    std::printf("taille=%lld mesure=%s octets=%zu\n", static_cast<long long>(contacts),
                mesure.c_str(), premiere.corps.size());
  };
  const std::string cid = std::to_string(grande);
  page("statique", "/static/orva.css");
  page("accueil", "/");
  page("campagne", "/campagnes/" + cid);
  page("campagne_direct", "/api/campagnes/" + cid + "/direct");
  std::int64_t liste = 0;
  {
    auto con = db();
    liste = con->entier("SELECT min(id) FROM listes");
  }
  page("carnet", "/contacts");
  page("carnet_liste", "/contacts?liste=" + std::to_string(liste));
  page("recherche_nom", "/contacts?q=awa99");
  page("recherche_numero", "/contacts?q=07%2010%2000%2012%2034");
  page("journal", "/journal");
  // L'estimation que le formulaire demande à chaque frappe : un texte fixe, puis un texte qui
  // porte le prénom de chaque contact (tout le carnet).
  const auto estimation = [&](const std::string& mesure, const std::string& corps,
                              std::int64_t liste_id = 0) {
    nlohmann::json demande{{"corps", corps}, {"ajouter_stop", true}};
    if (liste_id) demande["liste_id"] = liste_id;
    const std::string json = demande.dump();
    auto premiere = client.post("/api/estimation", json, "application/json");
    if (premiere.statut != 200)
      std::fprintf(stderr, "%s : statut %d\n", mesure.c_str(), premiere.statut);
    std::vector<double> t;
    for (int i = 0; i < REPRISES; ++i) {
      const auto debut = horloge::now();
      client.post("/api/estimation", json, "application/json");
      t.push_back(ms_depuis(debut));
    }
    ligne(mesure, mediane(t));
  };
  estimation("estimation_fixe", "Soldes -20% ce week-end chez Orva !");
  estimation("estimation_prenom", "Bonjour {prenom}, -20% ce week-end !");
  // La plus grande liste (la moitié du carnet), texte fixe.
  estimation("estimation_liste_fixe", "Soldes -20% ce week-end chez Orva !", liste);
  // La page d'une campagne vers cette liste, pas encore préparée : ses destinataires, ses lignes
  // fixes et son estimation viennent des comptes de la liste.
  {
    NouvelleCampagne c;
    c.nom = "Liste au texte fixe";
    c.corps = "Soldes -20% ce week-end chez Orva !";
    c.liste_id = liste;
    page("campagne_liste", "/campagnes/" + std::to_string(inserer_campagne(c)));
  }
  // Toutes les autres pages et routes JSON en lecture de la table des routes.
  for (const auto& [mesure, cible] : cibles_des_routes(ids)) page(mesure, cible, jeton);

  // Exports : chacun une fois, le pic remis au niveau présent juste avant. export_mo est le
  // plus haut d'entre eux : la borne vaut quelle que soit la taille du fichier.
  const auto exporter = [&](const std::string& mesure, const std::string& cible,
                            const std::string& entetes = "") {
    const banc::PicMemoire pic;
    const auto debut_export = horloge::now();
    const std::size_t octets = telecharger_sans_garder(console.port(), cible, entetes);
    ligne(mesure, ms_depuis(debut_export));
    const double mo = pic.mo();
    r.export_mo = std::max(r.export_mo, mo);
    std::printf("taille=%lld mesure=%s_memoire mo=%.2f octets=%zu (%s)\n",
                static_cast<long long>(contacts), mesure.c_str(), mo, octets, pic.comment());
  };
  // Le rapport de la plus grosse campagne de la base, puis le carnet entier, tel quel puis
  // compressé.
  std::int64_t plus_grosse = 0;
  {
    auto con = db();
    plus_grosse = con->entier(
        "SELECT campagne_id FROM messages GROUP BY campagne_id ORDER BY count(*) DESC, "
        "campagne_id LIMIT 1");
  }
  exporter("export_rapport", "/campagnes/" + std::to_string(plus_grosse) + "/rapport.csv");
  exporter("export_csv", "/contacts/export.csv");
  // Comme le demande un navigateur : la compression qu'il accepte est appliquée au fil de l'eau.
  exporter("export_csv_navigateur", "/contacts/export.csv",
           "Accept-Encoding: gzip, deflate, br\r\n");

  // Préparation par le cœur d'une campagne vers tout le carnet, le pic de mémoire remis au
  // niveau présent juste avant, comme pour l'export.
  {
    NouvelleCampagne c;
    c.nom = "Préparation";
    c.corps = "Bonjour {prenom}, -20% ce week-end !";
    const auto nouvelle = inserer_campagne(c);
    const banc::PicMemoire pic;
    const auto debut = horloge::now();
    preparer_campagne(nouvelle);
    ligne("preparation", ms_depuis(debut));
    std::printf("taille=%lld mesure=preparation_memoire mo=%.2f (%s)\n",
                static_cast<long long>(contacts), pic.mo(), pic.comment());
  }
  // La page d'une campagne dont la file tient tout le carnet : celle qui vient d'être préparée
  // (un prénom par message), puis une au texte fixe.
  {
    std::int64_t id = 0;
    {
      auto con = db();
      id = con->entier("SELECT max(id) FROM campagnes");
    }
    page("campagne_file_prenom", "/campagnes/" + std::to_string(id));
    NouvelleCampagne c;
    c.nom = "File au texte fixe";
    c.corps = "Soldes -20% ce week-end chez Orva !";
    const auto fixe = inserer_campagne(c);
    preparer_campagne(fixe);
    page("campagne_file_fixe", "/campagnes/" + std::to_string(fixe));
  }
  r.preparation_ratio = r.ms["preparation"] / std::max(plancher_ms, 0.01);
  std::printf("taille=%lld mesure=preparation_ratio ratio=%.2f\n", static_cast<long long>(contacts),
              r.preparation_ratio);

  // Import d'un fichier d'autant de lignes que le carnet, après les autres mesures : le carnet
  // qu'elles lisent reste celui de la base gardée.
  const MesureImport import = mesurer_import(console.port(), contacts, travail.chemin());
  ligne("import_csv", import.ms);
  std::printf(
      "taille=%lld mesure=import_csv_memoire mo=%.2f octets=%ju statut=%d importes=%lld (%s)\n",
      static_cast<long long>(contacts), import.mo, import.octets, import.statut,
      static_cast<long long>(import.importes), import.comment);
  return r;
}

}  // namespace

int main() {
  std::int64_t max = 100'000;
  if (const char* v = std::getenv("ORVA_BANC_ECHELLE_MAX")) max = std::atoll(v);
  std::vector<std::int64_t> tailles;
  for (std::int64_t t = 10'000; t <= std::max<std::int64_t>(max, 10'000); t *= 10)
    tailles.push_back(t);
  if (tailles.size() < 2) tailles.push_back(100'000);
  std::vector<Resultats> res;
  for (auto t : tailles) res.push_back(mesurer(t));

  const Resultats& haut = res.back();
  const Resultats& avant = res[res.size() - 2];
  const double rapport_tailles =
      static_cast<double>(tailles.back()) / static_cast<double>(tailles[tailles.size() - 2]);
  double pages_max = 0;
  for (const auto& [mesure, ms] : haut.ms)
    if (mesure.rfind("route_", 0) == 0 && !rejeu(mesure)) pages_max = std::max(pages_max, ms);
  for (const char* p : {"accueil", "campagne", "campagne_direct", "carnet", "carnet_liste",
                        "recherche_nom", "recherche_numero", "journal"})
    pages_max = std::max(pages_max, haut.ms.at(p));
  double exposant_max = -1e9;
  for (const auto& [mesure, ms] : haut.ms) {
    const double e =
        std::log(ms / std::max(avant.ms.at(mesure), 0.001)) / std::log(rapport_tailles);
    std::printf("taille=%lld mesure=%s exposant=%.2f%s\n", static_cast<long long>(tailles.back()),
                mesure.c_str(), e,
                rejeu(mesure) ? " (hors exposant_max : réponse de tout l'historique rejoué)" : "");
    if (!rejeu(mesure)) exposant_max = std::max(exposant_max, e);
  }
  std::printf(
      "echelle pages_max_ms=%.2f recherche_ms=%.2f export_mo=%.2f preparation_ratio=%.2f "
      "exposant_max=%.2f\n",
      pages_max, haut.ms.at("recherche_nom"), haut.export_mo, haut.preparation_ratio, exposant_max);
  return 0;
}
