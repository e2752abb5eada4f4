#include "console/application.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/api/agregateur.h"
#include "console/api/envoi_api.h"
#include "console/entretien/entretien.h"
#include "console/garde/garde.h"
#include "console/pages/pages.h"
#include "console/pages/rendu.h"
#include "console/passerelle/protocole.h"
#include "core/base.h"
#include "core/jeton_api.h"
#include "core/passerelles.h"
#include "core/socle/dossiers.h"
#include "core/socle/fils.h"
#include "core/socle/plateforme.h"
#include "core/socle/secret.h"
#include "core/socle/stockage.h"
#include "core/socle/utf8.h"

namespace orva {

void fixer_hote_ecoute(const std::string& hote) {
  retenir_hote_ecoute(hote);
  fixer_hote_console(hote);
}

namespace {

std::filesystem::path chemin_cle_session() {
  return chemin_base().parent_path() / "cle_session.secret";
}

// Lit la clé de session, ou en écrit une nouvelle (64 caractères hexadécimaux, droits 600).
std::string lire_ou_creer_cle_session() {
  const auto chemin = chemin_cle_session();
  {
    std::ifstream f(chemin, std::ios::binary);
    if (f) {
      std::stringstream ss;
      ss << f.rdbuf();
      std::string cle = ss.str();
      bool ascii = true;
      for (unsigned char c : cle)
        if (c > 127) ascii = false;
      cle = std::string(sans_blancs_ascii(cle));
      if (f.good() || f.eof())
        if (ascii && cle.size() >= 32) return cle;
    }
  }
  const std::string cle = hex_aleatoire(32);
  std::filesystem::create_directories(chemin.parent_path());
  ecrire_fichier_prive(chemin, cle);
  return cle;
}

}  // namespace

Routes toutes_les_routes() {
  Routes routes;
  routes_statiques(routes);
  routes_connexion(routes, [](Requete& r, int statut) {
    return rendre(r, "connexion.html", {{"cible", r.cible}}, statut);
  });
  routes_accueil(routes);
  routes_contacts(routes);
  routes_listes(routes);
  routes_modeles(routes);
  routes_desabonnes(routes);
  routes_campagnes(routes);
  routes_page_passerelle(routes);
  routes_parametres(routes);
  routes_journal(routes);
  routes_radar(routes);
  routes_collecte(routes);
  routes_slogans(routes);
  routes_protocole_passerelle(routes);
  routes_api_envoi(routes);
  return routes;
}

std::unique_ptr<Serveur> creer_application(int port, bool avec_entretien) {
  init_db();
  retirer_envois_abandonnes();
  auto serveur = std::make_unique<Serveur>(toutes_les_routes(), garde_console);
  serveur->fixer_cle_session(lire_ou_creer_cle_session());
  serveur->fixer_page_erreur(page_erreur);
  serveur->fixer_authentification({passerelle_par_jeton, api_ouverte, jeton_api_valable});
  // Le navigateur de la console et les outils de la machine arrivent de 127.0.0.1 ou ::1 : une
  // foule d'autres adresses ne leur prend jamais toute la place. Les autres adresses de la boucle
  // locale n'ont pas cette réserve : aucun navigateur ne s'en sert, seul un programme qui s'y lie
  // exprès, et il compte alors comme n'importe quel pair.
  LimitesConnexions limites;
  limites.prioritaire = [](std::string_view ip) {
    if (ip.rfind("::ffff:", 0) == 0) ip.remove_prefix(7);
    return ip == "127.0.0.1" || ip == "::1";
  };
  serveur->fixer_limites(std::move(limites));
  fixer_port_console(port);
  if (avec_entretien) {
    demarrer_entretien();
    demarrer_agregateur();
  }
  return serveur;
}

}  // namespace orva
