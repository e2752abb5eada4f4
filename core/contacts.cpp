#include "core/contacts.h"
#include "core/contacts_details.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/base.h"
#include "core/bornes.h"
#include "core/csv.h"
#include "core/desabonnes.h"
#include "core/index_contacts.h"
#include "core/listes.h"
#include "core/pagination.h"
#include "core/socle/horloge.h"
#include "core/texte.h"

namespace orva {

// Position carries meaning: entry 0 must be the number, and entries 1 to 7 must follow
// CHAMPS_LIBRES, since the import reads field k from entry k + 1.
const std::array<Entete, 8> ENTETES = {{
    {"msisdn",
     {"numero", "telephone", "tel", "phone", "contact", "mobile", "msisdn", "gsm", "numéro",
      "téléphone", "portable", "num"}},
    {"prenom", {"prenom", "prénom", "firstname", "first_name", "first"}},
    {"nom", {"nom", "lastname", "last_name", "name", "last"}},
    {"entreprise", {"entreprise", "societe", "société", "company", "boutique", "structure"}},
    {"ville", {"ville", "city", "commune", "quartier", "localite", "localité"}},
    {"email", {"email", "mail", "courriel", "e-mail"}},
    {"tags", {"tags", "tag", "categorie", "catégorie", "segment", "groupe"}},
    {"notes", {"notes", "note", "commentaire", "remarque"}},
}};

namespace {

// Les sept champs qu'un import ou la saisie peut remplir, dans l'ordre des colonnes.
constexpr std::array<std::string_view, 7> CHAMPS_LIBRES = {"prenom", "nom",  "entreprise", "ville",
                                                           "email",  "tags", "notes"};

constexpr std::string_view SQL_CONTACT_PAR_NUMERO = "SELECT id FROM contacts WHERE msisdn = ?";
// Un champ vide garde la valeur enregistrée : compléter n'efface jamais.
constexpr std::string_view SQL_COMPLETER_CONTACT =
    "UPDATE contacts SET "
    "prenom = CASE WHEN ?2 <> '' THEN ?2 ELSE prenom END, "
    "nom = CASE WHEN ?3 <> '' THEN ?3 ELSE nom END, "
    "entreprise = CASE WHEN ?4 <> '' THEN ?4 ELSE entreprise END, "
    "ville = CASE WHEN ?5 <> '' THEN ?5 ELSE ville END, "
    "email = CASE WHEN ?6 <> '' THEN ?6 ELSE email END, "
    "tags = CASE WHEN ?7 <> '' THEN ?7 ELSE tags END, "
    "notes = CASE WHEN ?8 <> '' THEN ?8 ELSE notes END "
    "WHERE id = ?1";
// Une moisson ne fait que remplir les trous : ce que l'utilisateur a saisi ou importé de ses
// propres fichiers l'emporte toujours sur ce qu'une page ou un annuaire en dit.
constexpr std::string_view SQL_REMPLIR_CHAMPS_VIDES =
    "UPDATE contacts SET "
    "prenom = CASE WHEN TRIM(COALESCE(prenom, '')) = '' AND ?2 <> '' THEN ?2 ELSE prenom END, "
    "nom = CASE WHEN TRIM(COALESCE(nom, '')) = '' AND ?3 <> '' THEN ?3 ELSE nom END, "
    "entreprise = CASE WHEN TRIM(COALESCE(entreprise, '')) = '' AND ?4 <> '' THEN ?4 ELSE "
    "entreprise END, "
    "ville = CASE WHEN TRIM(COALESCE(ville, '')) = '' AND ?5 <> '' THEN ?5 ELSE ville END, "
    "email = CASE WHEN TRIM(COALESCE(email, '')) = '' AND ?6 <> '' THEN ?6 ELSE email END, "
    "tags = CASE WHEN TRIM(COALESCE(tags, '')) = '' AND ?7 <> '' THEN ?7 ELSE tags END, "
    "notes = CASE WHEN TRIM(COALESCE(notes, '')) = '' AND ?8 <> '' THEN ?8 ELSE notes END "
    "WHERE id = ?1";
constexpr std::string_view SQL_CREER_CONTACT =
    "INSERT INTO contacts (msisdn, national, operateur, prenom, nom, entreprise, ville, email, "
    "tags, notes, source, opt_in, cree_le, fixe) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)";
// An existing membership changes no row, so the count returned by the statement tells whether
// something was added.
constexpr std::string_view SQL_AJOUTER_MEMBRE =
    "INSERT INTO liste_contacts (liste_id, contact_id) VALUES (?, ?) "
    "ON CONFLICT (liste_id, contact_id) DO NOTHING";

// Les instructions d'un upsert, préparées une fois pour tout un import.
class Carnet {
 public:
  Carnet(Connexion& con, ModeImport mode)
      : chercher_(con.preparer(SQL_CONTACT_PAR_NUMERO)),
        completer_(con.preparer(mode == ModeImport::completer ? SQL_REMPLIR_CHAMPS_VIDES
                                                              : SQL_COMPLETER_CONTACT)),
        creer_(con.preparer(SQL_CREER_CONTACT)),
        con_(con) {}

  // valeurs : les sept champs libres dans l'ordre de CHAMPS_LIBRES.
  std::pair<std::int64_t, bool> upsert(const Numero& numero,
                                       const std::array<std::string, 7>& valeurs,
                                       std::string_view source, const std::string& maintenant) {
    if (auto l = chercher_.ligne({numero.e164})) {
      const std::int64_t id = l->entier("id");
      bool a_completer = false;
      for (const auto& v : valeurs) a_completer = a_completer || !v.empty();
      if (a_completer)
        completer_.executer({id, valeurs[0], valeurs[1], valeurs[2], valeurs[3], valeurs[4],
                             valeurs[5], valeurs[6]});
      return {id, false};
    }
    creer_.executer({numero.e164, numero.national, numero.operateur, valeurs[0], valeurs[1],
                     valeurs[2], valeurs[3], valeurs[4], valeurs[5], valeurs[6], source, maintenant,
                     numero.fixe() ? 1 : 0});
    return {con_.dernier_id(), true};
  }

 private:
  Instruction chercher_;
  Instruction completer_;
  Instruction creer_;
  Connexion& con_;
};

// An absent field becomes "". The effect depends on the caller: upsert keeps the stored value,
// whereas modifier_contact erases it. Keys outside CHAMPS_LIBRES are ignored.
std::array<std::string, 7> valeurs_de(const ChampsContact& champs) {
  std::array<std::string, 7> v;
  for (std::size_t i = 0; i < CHAMPS_LIBRES.size(); ++i)
    if (auto p = champs.find(CHAMPS_LIBRES[i]); p != champs.end()) v[i] = p->second;
  return v;
}

// Forme de comparaison d'un en-tête : sans accents, sans blancs autour, minuscules, _ pour les
// espaces.
std::string forme_entete(std::string_view texte) {
  // Synonyms and file cells pass through the same form, so "First Name" meets the synonym
  // "first_name".
  std::string s(sans_blancs_autour(forme_comparaison(texte)));
  for (char& c : s)
    if (c == ' ') c = '_';
  return s;
}

// A row without cells counts as empty too.
bool ligne_vide(const Cellules& ligne) {
  for (const auto& c : ligne)
    if (!sans_blancs_autour(c).empty()) return false;
  return true;
}

// Écritures groupées : un disque synchronisé par bloc et non par ligne.
constexpr std::size_t LIGNES_PAR_BLOC = 20000;

}  // namespace

std::string_view texte_motif(MotifRefus motif) {
  switch (motif) {
    case MotifRefus::illisible: return "illisible";
    case MotifRefus::doublon: return "en double";
    case MotifRefus::desabonne: return "désabonné";
    case MotifRefus::trop_long: return "champ trop long";
    case MotifRefus::fixe: return "numéro fixe (gardé, ne reçoit pas de SMS)";
  }
  return "illisible";
}

// Keys keep this insertion order. trop_longs has no key of its own, since those rows are already
// counted in invalides.
nlohmann::ordered_json RapportImport::json() const {
  nlohmann::ordered_json j;
  j["total"] = total;
  j["crees"] = crees;
  j["existants"] = existants;
  j["invalides"] = invalides;
  j["doublons"] = doublons;
  j["desabonnes"] = desabonnes;
  j["corriges"] = corriges;
  j["details"] = details;
  j["ids"] = ids;
  return j;
}

std::pair<std::int64_t, bool> upsert_contact(Connexion& con, const Numero& numero,
                                             const ChampsContact& champs, std::string_view source,
                                             ModeImport mode) {
  Carnet carnet(con, mode);
  return carnet.upsert(numero, valeurs_de(champs), source, now_iso());
}

std::pair<std::int64_t, bool> upsert_contact(const Numero& numero, const ChampsContact& champs,
                                             std::string_view source, ModeImport mode) {
  auto con = db();
  return upsert_contact(*con, numero, champs, source, mode);
}

std::optional<std::string_view> detail::cle_entete(std::string_view cellule) {
  // Les synonymes normalisés une fois pour toutes, dans l'ordre de la table.
  static const std::vector<std::pair<std::string, std::string_view>> formes = [] {
    std::vector<std::pair<std::string, std::string_view>> f;
    for (const auto& e : ENTETES)
      for (auto s : e.synonymes) f.emplace_back(forme_entete(s), e.champ);
    return f;
  }();
  const std::string cle = forme_entete(cellule);
  if (cle.empty()) return std::nullopt;
  for (const auto& [forme, champ] : formes)
    if (forme == cle) return champ;
  return std::nullopt;
}

namespace {

// Numéros déjà vus dans un import : un E.164 de 15 chiffres au plus tient dans un entier (les
// chiffres, puis leur nombre, pour que 0 de tête et longueur comptent), rangé dans une table à
// adressage ouvert. Un million de numéros y tiennent en 16 Mio, là où un ensemble de chaînes en
// prenait plus de 70.
class NumerosVus {
 public:
  // Vrai si le numéro n'avait pas encore été vu.
  bool inserer(std::string_view e164) {
    const std::optional<std::uint64_t> cle = cle_de(e164);
    if (!cle) return autres_.insert(std::string(e164)).second;
    if ((n_ + 1) * 10 > cases_.size() * 7) agrandir();
    if (!placer(cases_, *cle)) return false;
    ++n_;
    return true;
  }

 private:
  static std::optional<std::uint64_t> cle_de(std::string_view e164) {
    if (e164.size() < 2 || e164.size() > 16 || e164[0] != '+') return std::nullopt;
    std::uint64_t v = 0;
    for (char c : e164.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return (v << 4) | (e164.size() - 1);  // jamais 0 : au moins un chiffre
  }
  // Faux si la clé y était déjà.
  static bool placer(std::vector<std::uint64_t>& cases, std::uint64_t cle) {
    const std::size_t masque = cases.size() - 1;
    for (std::size_t i = (cle * 0x9E3779B97F4A7C15ull) >> 20 & masque;; i = (i + 1) & masque) {
      if (cases[i] == cle) return false;
      if (cases[i] == 0) {
        cases[i] = cle;
        return true;
      }
    }
  }
  void agrandir() {
    std::vector<std::uint64_t> plus(std::max<std::size_t>(cases_.size() * 2, 1024), 0);
    for (std::uint64_t c : cases_)
      if (c != 0) placer(plus, c);
    cases_.swap(plus);
  }
  std::vector<std::uint64_t> cases_;
  std::size_t n_ = 0;
  std::unordered_set<std::string> autres_;
};

}  // namespace

struct ImportEnFlux::Etat {
  Etat(std::string_view source_, std::optional<std::int64_t> liste, ModeImport mode_, bool ids)
      : source(source_),
        liste_id(liste),
        mode(mode_),
        garder_ids(ids),
        con(db()),
        index(*con),
        maintenant(now_iso()) {
    // Sans la liste des identifiants, l'import d'un fichier lu en flux tient sous 64 Mio à 10^6
    // lignes : un cache de 8 Mio suffit à des blocs de LIGNES_PAR_BLOC lignes.
    if (garder_ids)
      con->cache_ecritures_en_masse();
    else
      con->agrandir_cache(8192);
    // Chaque contact créé passe par les déclencheurs des comptes et de l'index : le journal de
    // chaque instruction, sur le disque, doublait la durée d'un import de contacts neufs.
    con->temporaires_en_memoire();
    registre = registre_desabonnes(*con);
  }

  std::string source;
  std::optional<std::int64_t> liste_id;
  ModeImport mode;
  bool garder_ids;
  Portee con;
  // Les contacts créés entrent dans l'index de recherche d'une instruction par bloc, juste avant
  // sa validation : un par un, l'import prenait cinq fois plus de temps.
  IndexationDifferee index;
  std::string maintenant;
  std::unordered_set<std::string> registre;
  NumerosVus vus;
  std::optional<Carnet> carnet;
  std::optional<Instruction> ajouter_membre;
  RapportImport rapport;
  bool premiere_vue = false;
  // Colonne de chaque champ de ENTETES (0 = msisdn), si le fichier en a une.
  std::array<std::optional<std::size_t>, ENTETES.size()> colonnes;
  std::size_t depuis_validation = 0;
  std::int64_t importees = 0;  // créées ou existantes, écrites ou non
  std::int64_t enregistrees = 0;

  // La première ligne décide des colonnes ; vrai si c'est un en-tête, à ne pas importer.
  bool lire_entete(const Cellules& premiere) {
    bool entete_reconnue = false;
    std::array<std::optional<std::size_t>, ENTETES.size()> colonnes_entete;
    for (std::size_t i = 0; i < premiere.size(); ++i) {
      if (auto champ = detail::cle_entete(premiere[i])) {
        entete_reconnue = true;
        for (std::size_t k = 0; k < ENTETES.size(); ++k)
          if (ENTETES[k].champ == *champ) colonnes_entete[k] = i;  // la plus à droite l'emporte
      }
    }
    if (entete_reconnue && !(premiere.size() > 0 && normaliser_cellule(premiere[0]).valide())) {
      colonnes = colonnes_entete;
      return true;
    }
    colonnes[0] = 0;
    if (premiere.size() >= 2) colonnes[1] = 1;
    if (premiere.size() >= 3) colonnes[2] = 2;
    return false;
  }

  std::string cellule(const Cellules& ligne, std::size_t champ) const {
    if (!colonnes[champ] || *colonnes[champ] >= ligne.size()) return {};
    return sans_neutralisation(sans_blancs_autour(ligne[*colonnes[champ]]));
  }

  void refuser(std::int64_t numero, std::string_view brut, MotifRefus motif) {
    if (rapport.refusees.size() < REFUSEES_MAX)
      rapport.refusees.push_back({numero, citation(brut), motif});
    else
      ++rapport.refusees_en_plus;
  }

  void valider() {
    index.vider();
    con->valider();
    depuis_validation = 0;
    enregistrees = importees;
  }

  void ajouter(const Cellules& ligne, std::int64_t numero_ligne) {
    if (!premiere_vue) {
      premiere_vue = true;
      carnet.emplace(*con, mode);
      ajouter_membre.emplace(con->preparer(SQL_AJOUTER_MEMBRE));
      if (lire_entete(ligne)) return;
    }
    if (ligne_vide(ligne)) return;
    ++rapport.total;

    const std::string brut = cellule(ligne, 0);
    // Une cellule de tableur a pu perdre le 0 de tête ou passer en écriture scientifique.
    const Numero numero = normaliser_cellule(brut);
    if (!numero.valide()) {
      ++rapport.invalides;
      if (rapport.details.size() < DETAILS_MAX)
        rapport.details.push_back("Numéro illisible : « " + brut + " »");
      refuser(numero_ligne, brut, MotifRefus::illisible);
      return;
    }
    if (numero.statut == StatutNumero::corrige) ++rapport.corriges;
    if (!vus.inserer(numero.e164)) {
      ++rapport.doublons;
      refuser(numero_ligne, brut, MotifRefus::doublon);
      return;
    }
    if (registre.count(numero.e164)) {
      ++rapport.desabonnes;
      refuser(numero_ligne, brut, MotifRefus::desabonne);
      return;
    }

    std::array<std::string, 7> valeurs;
    std::optional<std::string> trop_long;
    for (std::size_t k = 0; k < valeurs.size(); ++k) {
      valeurs[k] = cellule(ligne, k + 1);
      if (!trop_long)
        if (const LongueurMax* borne = borne_de(CHAMPS_CONTACT, ENTETES[k + 1].champ))
          trop_long = texte_trop_long(valeurs[k], *borne);
    }
    // Une ligne au champ démesuré est refusée entière, jamais coupée en douce.
    if (trop_long) {
      ++rapport.invalides;
      ++rapport.trop_longs;
      if (rapport.details.size() < DETAILS_MAX)
        rapport.details.push_back("Ligne " + std::to_string(numero_ligne) +
                                  " ignorée : " + *trop_long);
      refuser(numero_ligne, brut, MotifRefus::trop_long);
      return;
    }
    auto [id, cree] = carnet->upsert(numero, valeurs, source, maintenant);
    if (garder_ids) rapport.ids.push_back(id);
    ++importees;
    ++(cree ? rapport.crees : rapport.existants);
    // Gardé au carnet, il ne recevra pas de SMS : l'utilisateur le voit parmi les refus.
    if (numero.fixe()) refuser(numero_ligne, brut, MotifRefus::fixe);
    if (liste_id) ajouter_membre->executer({*liste_id, id});

    if (++depuis_validation >= LIGNES_PAR_BLOC) valider();
  }
};

ImportEnFlux::ImportEnFlux(std::string_view source, std::optional<std::int64_t> liste_id,
                           ModeImport mode, bool garder_ids)
    : etat_(std::make_unique<Etat>(source, liste_id, mode, garder_ids)) {}

ImportEnFlux::~ImportEnFlux() = default;

void ImportEnFlux::ajouter(const Cellules& ligne, std::int64_t numero) {
  try {
    etat_->ajouter(ligne, numero);
  } catch (...) {
    // Ce qui a été traité reste importé : on valide avant de laisser passer l'erreur.
    interrompre();
    throw;
  }
}

void ImportEnFlux::interrompre() noexcept {
  try {
    etat_->valider();
  } catch (...) {
  }
}

RapportImport ImportEnFlux::finir() {
  etat_->valider();
  return std::move(etat_->rapport);
}

std::int64_t ImportEnFlux::enregistrees() const { return etat_->enregistrees; }
const RapportImport& ImportEnFlux::rapport() const { return etat_->rapport; }

RapportImport importer_lignes(const Lignes& lignes, std::string_view source,
                              std::optional<std::int64_t> liste_id, ModeImport mode,
                              const std::vector<std::int64_t>& numeros_lignes) {
  if (lignes.empty()) return {};
  ImportEnFlux import(source, liste_id, mode);
  for (std::size_t r = 0; r < lignes.size(); ++r)
    import.ajouter(lignes[r], r < numeros_lignes.size() ? numeros_lignes[r]
                   : static_cast<std::int64_t>(r + 1));
  return import.finir();
}

constexpr std::string_view SQL_LISTE_PAR_NOM = "SELECT id FROM listes WHERE nom = ?";
constexpr std::string_view SQL_CREER_LISTE =
    "INSERT INTO listes (nom, description, cree_le) VALUES (?, ?, ?) ON CONFLICT (nom) DO NOTHING";

std::int64_t creer_liste(std::string_view nom, std::string_view description) {
  return creer_ou_reprendre_liste(nom, description).id;
}

ListeCreee creer_ou_reprendre_liste(std::string_view nom, std::string_view description) {
  auto con = db();
  // Inserting first and reading afterwards works in both cases: a new name changes one row, while
  // a known name changes none and keeps its old description. The id is then read by name.
  const bool nouvelle = con->executer(SQL_CREER_LISTE, {nom, description, now_iso()}) > 0;
  return {con->entier(SQL_LISTE_PAR_NOM, {nom}), nouvelle};
}

bool ajouter_a_liste(Connexion& con, std::int64_t liste_id, std::int64_t contact_id) {
  // False when the contact was already a member.
  return con.executer(SQL_AJOUTER_MEMBRE, {liste_id, contact_id}) > 0;
}

std::int64_t ajouter_a_liste(std::int64_t liste_id, const std::vector<std::int64_t>& contact_ids) {
  auto con = db();
  auto ajouter = con->preparer(SQL_AJOUTER_MEMBRE);
  std::int64_t n = 0;
  // Adds up changed rows, so existing members and ids repeated in the vector do not inflate the
  // result.
  for (auto id : contact_ids) n += ajouter.executer({liste_id, id});
  return n;
}

constexpr std::string_view SQL_RETIRER_MEMBRE =
    "DELETE FROM liste_contacts WHERE liste_id = ? AND contact_id = ?";

bool retirer_de_liste(std::int64_t liste_id, std::int64_t contact_id) {
  auto con = db();
  // False when there was no such membership to remove.
  return con->executer(SQL_RETIRER_MEMBRE, {liste_id, contact_id}) > 0;
}

constexpr std::string_view SQL_MEMBRES_LISTE =
    "SELECT contact_id FROM liste_contacts WHERE liste_id = ? ORDER BY contact_id";

std::vector<std::int64_t> membres_liste(std::int64_t liste_id) {
  auto con = db();
  std::vector<std::int64_t> ids;
  for (const auto& l : con->lignes(SQL_MEMBRES_LISTE, {liste_id}))
    ids.push_back(l.entier("contact_id"));
  return ids;
}

// ---------------------------------------------------------------- pages du carnet

Contact Contact::de(const Ligne& l) {
  Contact c;
  c.id = l.entier("id");
  c.msisdn = l.texte("msisdn");
  c.national = l.texte("national");
  c.prenom = l.texte("prenom");
  c.nom = l.texte("nom");
  c.entreprise = l.texte("entreprise");
  c.ville = l.texte("ville");
  c.email = l.texte("email");
  c.operateur = l.texte("operateur");
  c.tags = l.texte("tags");
  c.source = l.texte("source");
  c.notes = l.texte("notes");
  c.opt_in = l.entier("opt_in", 1);
  c.cree_le = l.texte("cree_le");
  c.fixe = l.entier("fixe") == 1;
  return c;
}

nlohmann::ordered_json Contact::json() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["msisdn"] = msisdn;
  j["national"] = national;
  j["prenom"] = prenom;
  j["nom"] = nom;
  j["entreprise"] = entreprise;
  j["ville"] = ville;
  j["email"] = email;
  j["operateur"] = operateur;
  j["tags"] = tags;
  j["source"] = source;
  j["notes"] = notes;
  j["opt_in"] = opt_in;
  j["cree_le"] = cree_le;
  j["fixe"] = fixe;
  return j;
}

namespace {

// Les contacts que le démarrage doit examiner : seuls eux sont dans cet index partiel.
constexpr std::string_view SQL_A_EXAMINER =
    "SELECT id, msisdn FROM contacts INDEXED BY idx_contacts_a_examiner WHERE fixe IS NULL";
constexpr std::string_view SQL_MARQUER_FIXE = "UPDATE contacts SET fixe = 1 WHERE id = ?";
constexpr std::string_view SQL_MARQUER_MOBILES = "UPDATE contacts SET fixe = 0 WHERE fixe IS NULL";

}  // namespace

std::int64_t marquer_lignes_fixes(Connexion& con) {
  std::vector<std::pair<std::int64_t, std::string>> a_examiner;
  for (const auto& l : con.lignes(SQL_A_EXAMINER))
    a_examiner.emplace_back(l.entier("id"), l.texte("msisdn"));
  if (a_examiner.empty()) return 0;
  auto marquer = con.preparer(SQL_MARQUER_FIXE);
  std::int64_t fixes = 0;
  for (const auto& [id, msisdn] : a_examiner) {
    // Le numéro est enregistré en E.164 : son indicatif désigne le plan, quel que soit le pays
    // actif, qu'on ne lit pas ici (la base est peut-être encore en création).
    if (!normaliser_numero(msisdn, PAYS_DEFAUT).fixe()) continue;
    marquer.executer({id});
    // Une file préparée avant que le carnet ne connaisse les lignes fixes n'y enverra rien.
    bloquer_file_du_numero(con, msisdn, FIXE_SANS_SMS);
    ++fixes;
  }
  con.executer(SQL_MARQUER_MOBILES);
  return fixes;
}

namespace detail {

bool texte_de_chiffres(std::string_view q) {
  int chiffres = 0;
  for (char c : q) {
    if (c >= '0' && c <= '9')
      ++chiffres;
    else if (std::string_view(" +.-()/").find(c) == std::string_view::npos)
      return false;
  }
  return chiffres >= 2;
}

std::string motif_chiffres(std::string_view q) {
  std::string motif = "%";
  for (char c : q)
    if (c >= '0' && c <= '9') motif += c;
  return motif + "%";
}

// A byte from 0x80 up counts as a letter, which catches accented UTF-8 characters without decoding
// them.
bool a_des_lettres(std::string_view q) {
  for (unsigned char c : q)
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return false;
}

// Appends to sortie without clearing it, so the caller empties it first. At the first non-ASCII
// byte, the whole remainder goes to forme_comparaison in one call: for "Aïcha", "a" is added
// directly and "ïcha" is converted together.
void plier(std::string_view texte, std::string& sortie) {
  // Presque tous les noms sont en ASCII : minuscules sur place, sans passer par la
  // décomposition Unicode.
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      sortie += forme_comparaison(texte.substr(i));
      return;
    }
    sortie += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

// Only the fields are folded here; aiguille must already be in comparison form. An empty aiguille
// matches the first field.
bool champs_contiennent(std::string_view aiguille, std::initializer_list<std::string_view> champs) {
  // The buffer keeps its capacity between rows, avoiding an allocation per field; being per
  // thread, it needs no lock.
  thread_local std::string plie;
  for (std::string_view champ : champs) {
    plie.clear();
    plier(champ, plie);
    if (plie.find(aiguille) != std::string::npos) return true;
  }
  return false;
}

}  // namespace detail

namespace {

// orva_trouve(aiguille, prenom, nom, entreprise, ville, tags) : 1 quand l'aiguille (déjà en forme
// de comparaison) est dans un des champs mis en forme de comparaison (minuscules sans accents),
// le prénom suivi du nom comptant pour un champ (« aicha kone » trouve Aïcha Koné). NULL = vide.
void sql_trouve(sqlite3_context* ctx, int n, sqlite3_value** args) {
  std::string_view t[6];
  for (int i = 0; i < n && i < 6; ++i) {
    const unsigned char* v = sqlite3_value_text(args[i]);
    t[i] =
        v ? std::string_view(reinterpret_cast<const char*>(v), sqlite3_value_bytes(args[i])) : "";
  }
  thread_local std::string nom_complet;
  nom_complet.assign(t[1]);
  nom_complet += ' ';
  nom_complet += t[2];
  sqlite3_result_int(ctx,
                     detail::champs_contiennent(t[0], {nom_complet, t[3], t[4], t[5]}) ? 1 : 0);
}

// La fonction vit sur la connexion : on ne l'enregistre que si elle n'y est pas encore, pour ne
// pas invalider les instructions déjà préparées qui s'en servent.
void enregistrer_trouve(Connexion& con) {
  sqlite3_stmt* essai = nullptr;
  const bool presente = sqlite3_prepare_v2(con.brut(), "SELECT orva_trouve('', '', '', '', '', '')",
                                           -1, &essai, nullptr) == SQLITE_OK;
  sqlite3_finalize(essai);
  if (presente) return;
  const int rc = sqlite3_create_function_v2(con.brut(), "orva_trouve", 6,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                            nullptr, sql_trouve, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw ErreurBase(rc, sqlite3_errmsg(con.brut()));
}

}  // namespace

// ?1 : texte cherché entre deux %, ?2 : forme E.164 quand le texte est un numéro valide,
// ?3 : liste (NULL : toutes). Le LIKE de SQLite ignore la casse des lettres ASCII.
// ?6 : le texte en forme de comparaison (casse et accents ignorés partout), quand il a des
// lettres (sans lettre, les conditions d'origine et les chiffres suffisent) ;
// ?7 : ses chiffres entre deux % quand il n'est fait que de chiffres et de séparateurs
// (« 07 07 07 »), comparés aux chiffres du numéro quel que soit leur groupement.
// Les conditions d'origine restent en tête : tout ce qu'elles trouvaient se trouve encore.
// C'est la règle elle-même : l'index n'en est qu'un raccourci, et elle tranche quand il ne peut
// pas répondre seul.
constexpr std::string_view SQL_REGLE_CONTACTS =
    "(?1 IS NULL OR c.prenom LIKE ?1 OR c.nom LIKE ?1 OR c.entreprise LIKE ?1"
    " OR c.tags LIKE ?1 OR c.ville LIKE ?1"
    " OR (CASE WHEN ?2 IS NOT NULL THEN c.msisdn = ?2 ELSE c.msisdn LIKE ?1 END)"
    " OR (?7 IS NOT NULL AND (c.msisdn LIKE ?7 OR c.national LIKE ?7))"
    " OR (?6 IS NOT NULL AND orva_trouve(?6, c.prenom, c.nom, c.entreprise, c.ville, c.tags)))";
constexpr std::string_view SQL_FILTRE_LISTE =
    " AND (?3 IS NULL OR c.id IN (SELECT contact_id FROM liste_contacts WHERE liste_id = ?3))";
const std::string SQL_FILTRE_CONTACTS =
    " FROM contacts c WHERE " + std::string(SQL_REGLE_CONTACTS) + std::string(SQL_FILTRE_LISTE);
const std::string SQL_COMPTER_CONTACTS = "SELECT COUNT(*)" + SQL_FILTRE_CONTACTS;
const std::string SQL_PAGE_CONTACTS =
    "SELECT c.*" + SQL_FILTRE_CONTACTS + " ORDER BY c.id DESC LIMIT ?4 OFFSET ?5";

// Sans recherche : le compte tenu par les déclencheurs, la page par la clé.
constexpr std::string_view SQL_PAGE_CARNET =
    "SELECT * FROM contacts ORDER BY id DESC LIMIT ?4 OFFSET ?5";
// Une liste sans recherche : ses membres par sa clé (liste_id, contact_id), du plus récent au
// plus ancien, sans passer par toute la table des contacts.
constexpr std::string_view SQL_COMPTER_LISTE =
    "SELECT COUNT(*) FROM liste_contacts WHERE liste_id = ?3";
constexpr std::string_view SQL_PAGE_LISTE =
    "SELECT c.* FROM liste_contacts l CROSS JOIN contacts c ON c.id = l.contact_id "
    "WHERE l.liste_id = ?3 ORDER BY l.contact_id DESC LIMIT ?4 OFFSET ?5";

// Par l'index : ?8 est l'expression FTS5 des trigrammes, le numéro exact vient de la clé unique
// de msisdn. Les candidats sont repris en identifiants seuls ; la page ne lit que ses 100 lignes.
constexpr std::string_view SQL_CANDIDATS =
    "WITH candidats(id) AS (SELECT rowid FROM contacts_recherche WHERE contacts_recherche MATCH ?8"
    " UNION SELECT id FROM contacts WHERE msisdn = ?2) ";
constexpr std::string_view SQL_MEMBRE =
    "(?3 IS NULL OR EXISTS (SELECT 1 FROM liste_contacts WHERE liste_id = ?3 AND contact_id = "
    "t.id))";
// L'index suffit : ce qu'il trouve est exactement ce que la règle trouve.
const std::string SQL_COMPTER_INDEX = std::string(SQL_CANDIDATS) +
                                      "SELECT COUNT(*) FROM candidats t WHERE " +
                                      std::string(SQL_MEMBRE);
const std::string SQL_PAGE_INDEX =
    std::string(SQL_CANDIDATS) + ", p AS (SELECT t.id FROM candidats t WHERE " +
    std::string(SQL_MEMBRE) +
    " ORDER BY t.id DESC LIMIT ?4 OFFSET ?5) "
    "SELECT c.* FROM p CROSS JOIN contacts c ON c.id = p.id ORDER BY c.id DESC";
// L'index ne donne qu'un sur-ensemble : la règle trie les candidats.
const std::string SQL_COMPTER_VERIFIE =
    std::string(SQL_CANDIDATS) +
    "SELECT COUNT(*) FROM candidats t CROSS JOIN contacts c ON c.id = t.id WHERE " +
    std::string(SQL_REGLE_CONTACTS) + " AND " + std::string(SQL_MEMBRE);
const std::string SQL_PAGE_VERIFIE =
    std::string(SQL_CANDIDATS) +
    ", p AS (SELECT t.id FROM candidats t CROSS JOIN contacts c ON c.id = t.id WHERE " +
    std::string(SQL_REGLE_CONTACTS) + " AND " + std::string(SQL_MEMBRE) +
    " ORDER BY t.id DESC LIMIT ?4 OFFSET ?5) "
    "SELECT c.* FROM p CROSS JOIN contacts c ON c.id = p.id ORDER BY c.id DESC";

namespace {

constexpr std::string_view COLONNES_TEXTE = "nom_complet entreprise ville tags";

// Les paramètres de la règle pour ce texte, et le chemin qui y répond.
struct PlanRecherche {
  detail::Voie voie = detail::Voie::carnet;
  std::optional<std::string> motif, e164, motif_plie, motif_chiffres, fts;
};

PlanRecherche planifier(const RechercheContacts& recherche) {
  using detail::Voie;
  PlanRecherche p;
  if (recherche.q.empty()) {
    p.voie = recherche.liste_id ? Voie::liste : Voie::carnet;
    return p;
  }
  const std::string& q = recherche.q;
  p.motif = "%" + q + "%";
  const Numero n = normaliser_numero(q);
  if (n.valide()) p.e164 = n.e164;
  const bool lettres = detail::a_des_lettres(q);
  if (lettres) p.motif_plie = forme_comparaison(q);
  // Un numéro complet se trouve déjà par égalité ; des chiffres partiels, par leur suite.
  if (!p.e164 && detail::texte_de_chiffres(q)) p.motif_chiffres = detail::motif_chiffres(q);

  // Les jokers du LIKE (« % », « _ ») n'ont pas d'équivalent en trigrammes, et moins de trois
  // caractères n'en font aucun : ces recherches-là parcourent le carnet, règle seule.
  p.voie = Voie::parcours;
  if (q.find_first_of("%_") != std::string::npos) return p;
  const std::string aiguille = lettres ? *p.motif_plie : forme_comparaison(q);
  if (detail::caracteres(aiguille) < AIGUILLE_MIN) return p;
  std::string fts = detail::phrase_fts(COLONNES_TEXTE, aiguille);
  if (p.motif_chiffres) {
    const std::string chiffres = p.motif_chiffres->substr(1, p.motif_chiffres->size() - 2);
    if (chiffres.size() < AIGUILLE_MIN) return p;
    fts += " OR " + detail::phrase_fts("chiffres", chiffres);
  }
  p.fts = std::move(fts);
  // Avec une lettre, la forme de comparaison contient tout ce que le LIKE trouvait (le LIKE d'un
  // champ implique l'inclusion de sa forme pliée, et du prénom dans « prénom nom ») et un numéro
  // E.164 n'a pas de lettre : l'index répond seul. Sans lettre, le LIKE porte sur chaque champ
  // brut et les chiffres sur msisdn et national tels qu'écrits : la règle trie.
  p.voie = lettres ? Voie::index : Voie::index_verifie;
  return p;
}

}  // namespace

namespace detail {

Voie voie_recherche(const RechercheContacts& recherche) { return planifier(recherche).voie; }

PageContacts chercher_contacts_par(const RechercheContacts& recherche, Voie voie) {
  PlanRecherche p = planifier(recherche);
  PageContacts r;
  r.page = page_bornee(recherche.page, CONTACTS_PAR_PAGE);
  auto con = db();
  enregistrer_trouve(*con);
  const Params params = {p.motif,
                         p.e164,
                         recherche.liste_id,
                         CONTACTS_PAR_PAGE,
                         (r.page - 1) * CONTACTS_PAR_PAGE,
                         p.motif_plie,
                         p.motif_chiffres,
                         p.fts};
  // Chaque instruction reçoit ses paramètres jusqu'au plus haut numéro qu'elle emploie.
  struct Etape {
    std::string_view sql;
    std::size_t params = 0;
  } compter, page;
  switch (voie) {
    case Voie::carnet: page = {SQL_PAGE_CARNET, 5}; break;
    case Voie::liste:
      compter = {SQL_COMPTER_LISTE, 3};
      page = {SQL_PAGE_LISTE, 5};
      break;
    case Voie::index:
      compter = {SQL_COMPTER_INDEX, 8};
      page = {SQL_PAGE_INDEX, 8};
      break;
    case Voie::index_verifie:
      compter = {SQL_COMPTER_VERIFIE, 8};
      page = {SQL_PAGE_VERIFIE, 8};
      break;
    case Voie::parcours:
      compter = {SQL_COMPTER_CONTACTS, 7};
      page = {SQL_PAGE_CONTACTS, 7};
      break;
  }
  const auto premiers = [&](std::size_t n) {
    return Params(params.begin(), params.begin() + static_cast<std::ptrdiff_t>(n));
  };
  r.total = compter.sql.empty() ? compter_carnet(*con)
                                : con->entier(compter.sql, premiers(compter.params));
  r.pages = nombre_de_pages(r.total, CONTACTS_PAR_PAGE);
  for (const auto& l : con->lignes(page.sql, premiers(page.params)))
    r.contacts.push_back(Contact::de(l));
  return r;
}

}  // namespace detail

PageContacts chercher_contacts(const RechercheContacts& recherche) {
  return detail::chercher_contacts_par(recherche, detail::voie_recherche(recherche));
}

constexpr std::string_view SQL_LIRE_CONTACT = "SELECT * FROM contacts WHERE id = ?";
constexpr std::string_view SQL_AUTRE_PORTEUR =
    "SELECT id, prenom, nom, entreprise FROM contacts WHERE msisdn = ? AND id <> ?";
// Le registre parle pour le numéro : s'il y est, le contact reste (ou devient) désabonné, comme
// à l'inscription au registre ; sinon son consentement ne bouge pas.
constexpr std::string_view SQL_MODIFIER_CONTACT =
    "UPDATE contacts SET msisdn = ?2, national = ?3, operateur = ?4, prenom = ?5, nom = ?6, "
    "entreprise = ?7, "
    "ville = ?8, email = ?9, tags = ?10, notes = ?11, fixe = ?12, "
    "opt_in = CASE WHEN EXISTS (SELECT 1 FROM desabonnes WHERE msisdn = ?2) THEN 0 ELSE opt_in END "
    "WHERE id = ?1";

std::optional<Contact> lire_contact(std::int64_t contact_id) {
  auto con = db();
  auto l = con->ligne(SQL_LIRE_CONTACT, {contact_id});
  if (!l) return std::nullopt;
  return Contact::de(*l);
}

namespace {

// Comment nommer le contact qui porte déjà un numéro : prénom et nom, sinon l'entreprise.
std::string designation(const Ligne& l) {
  // The space is added only between two non-empty parts. The result is "" when the name and the
  // company are blank, and the caller then drops the parentheses.
  std::string nom = l.texte("prenom");
  if (!nom.empty() && !l.texte("nom").empty()) nom += ' ';
  nom += l.texte("nom");
  nom = std::string(sans_blancs_autour(nom));
  return nom.empty() ? std::string(sans_blancs_autour(l.texte("entreprise"))) : nom;
}

}  // namespace

ModificationContact modifier_contact(std::int64_t contact_id, std::string_view msisdn,
                                     const ChampsContact& champs) {
  using enum IssueModificationContact;
  ModificationContact m;
  auto refus = [&](IssueModificationContact issue, std::string_view champ, std::string message) {
    m.issue = issue;
    m.champ = champ;
    m.message = std::move(message);
    return m;
  };
  // Le verrou d'écriture d'abord : le numéro vérifié libre l'est encore à l'écriture.
  auto con = db();
  con->commencer_immediate();
  if (!con->ligne(SQL_LIRE_CONTACT, {contact_id}))
    return refus(introuvable, "", "Ce contact n'existe plus : rien n'a été enregistré.");
  const std::array<std::string, 7> valeurs = valeurs_de(champs);
  for (std::size_t k = 0; k < valeurs.size(); ++k)
    if (const LongueurMax* borne = borne_de(CHAMPS_CONTACT, CHAMPS_LIBRES[k]))
      if (auto depasse = texte_trop_long(valeurs[k], *borne))
        return refus(trop_long, CHAMPS_LIBRES[k], *depasse + " Rien n'a été modifié.");
  m.numero = normaliser_numero(msisdn);
  if (!m.numero.valide()) return refus(numero_invalide, "msisdn", std::string(NUMERO_INVALIDE));
  if (auto autre = con->ligne(SQL_AUTRE_PORTEUR, {m.numero.e164, contact_id})) {
    m.autre_id = autre->entier("id");
    const std::string nom = designation(*autre);
    return refus(numero_pris, "msisdn",
                 "Le numéro " + afficher_numero(m.numero.e164) +
                     " est déjà celui d'un autre contact" + (nom.empty() ? "" : " (" + nom + ")") +
                     " : rien n'a été modifié.");
  }
  con->executer(
      SQL_MODIFIER_CONTACT,
      {contact_id, m.numero.e164, m.numero.national, m.numero.operateur, valeurs[0], valeurs[1],
       valeurs[2], valeurs[3], valeurs[4], valeurs[5], valeurs[6], m.numero.fixe() ? 1 : 0});
  m.issue = modifie;
  return m;
}

constexpr std::string_view SQL_SUPPRIMER_CONTACT = "DELETE FROM contacts WHERE id = ?";
void supprimer_contact(std::int64_t contact_id) {
  auto con = db();
  // An unknown id deletes nothing and raises no error.
  con->executer(SQL_SUPPRIMER_CONTACT, {contact_id});
}

constexpr std::string_view SQL_NUMERO_CONTACT = "SELECT msisdn FROM contacts WHERE id = ?";
std::optional<std::string> numero_contact(std::int64_t contact_id) {
  auto con = db();
  auto l = con->ligne(SQL_NUMERO_CONTACT, {contact_id});
  // Absence is distinct from an empty number: no row gives nullopt.
  if (!l) return std::nullopt;
  return l->texte("msisdn");
}

const std::vector<std::string> COLONNES_EXPORT_CONTACTS = {
    "msisdn", "prenom",    "nom",  "entreprise", "ville",
    "email",  "operateur", "tags", "opt_in",     "cree_le"};

// Les seules colonnes de l'export : chaque ligne lue ne porte rien d'autre. Les membres d'une
// liste sont rangés par lc.contact_id, qui vaut c.id : la clé de liste_contacts les donne dans
// cet ordre, sans tri de toute la liste avant la première ligne.
constexpr std::string_view SQL_EXPORT_TOUS =
    "SELECT msisdn, prenom, nom, entreprise, ville, email, operateur, tags, opt_in, cree_le "
    "FROM contacts ORDER BY id";
constexpr std::string_view SQL_EXPORT_LISTE =
    "SELECT c.msisdn, c.prenom, c.nom, c.entreprise, c.ville, c.email, c.operateur, c.tags, "
    "c.opt_in, c.cree_le FROM contacts c JOIN liste_contacts lc ON lc.contact_id = c.id "
    "WHERE lc.liste_id = ? ORDER BY lc.contact_id";

bool exporter_contacts(std::optional<std::int64_t> liste_id, const EcrireMorceau& sortie) {
  FluxCsv csv(COLONNES_EXPORT_CONTACTS, sortie);
  {
    // Une seule instruction lue pas à pas : une seule image de la base d'un bout à l'autre,
    // et rien de lu au-delà de la ligne que la sortie refuse.
    auto con = db();
    auto lecture = con->preparer(liste_id ? SQL_EXPORT_LISTE : SQL_EXPORT_TOUS);
    lecture.parcourir(liste_id ? Params{*liste_id} : Params{},
                      [&csv](Ligne& l) { return csv.ligne(l); });
  }
  return csv.finir();
}

std::string exporter_contacts(std::optional<std::int64_t> liste_id) {
  std::string texte;
  exporter_contacts(liste_id, dans_texte(texte));
  return texte;
}

// ---------------------------------------------------------------- saisie et import du formulaire

IssueSaisie saisir_contact(std::string_view msisdn,
                           const std::vector<std::pair<std::string, std::string>>& champs,
                           std::optional<std::int64_t> liste_id) {
  IssueSaisie issue;
  for (const auto& [cle, valeur] : champs)
    if (const LongueurMax* borne = borne_de(CHAMPS_CONTACT, cle))
      if ((issue.refus = texte_trop_long(valeur, *borne))) {
        issue.champ_refuse = cle;
        return issue;
      }
  const Numero numero = normaliser_numero(msisdn);
  if (!numero.valide()) return issue;
  issue.valide = true;
  issue.e164 = numero.e164;
  issue.operateur = numero.operateur;
  issue.fixe = numero.fixe();
  ChampsContact valeurs;
  for (const auto& [cle, valeur] : champs) valeurs[cle] = valeur;
  std::tie(issue.contact_id, issue.cree) = upsert_contact(numero, valeurs, "saisie");
  if (liste_id) {
    // Le contact reste enregistré même si la liste a disparu entre-temps.
    try {
      ajouter_a_liste(*liste_id, {issue.contact_id});
    } catch (const ErreurBase& e) {
      if (!e.contrainte()) throw;
      issue.liste_refusee = true;
    }
  }
  return issue;
}

IssueImport importer_fichier_ou_collage(const DemandeImport& demande) {
  IssueImport issue;
  issue.liste_id = demande.liste_id;
  const std::string_view nouvelle = sans_blancs_autour(demande.nouvelle_liste);
  if (auto e = texte_trop_long(nouvelle, NOM_LISTE)) {
    issue.erreur = *e + " Rien n'a été importé.";
    issue.liste_id.reset();
    return issue;
  }
  if (nouvelle.empty() && issue.liste_id && !liste_existe(*issue.liste_id)) {
    issue.erreur =
        "La liste choisie n'existe plus : rien n'a été importé. Choisissez une autre liste.";
    issue.liste_id.reset();
    return issue;
  }

  const bool a_fichier = demande.nom_fichier && !demande.nom_fichier->empty();
  Lignes rangees;
  std::vector<std::int64_t> numeros;  // ligne de chaque rangée telle que l'utilisateur la voit
  // Un fichier reçu sur le disque est lu deux fois : en entier pour le refuser avant d'écrire
  // quoi que ce soit, puis ligne à ligne pour l'import. Jamais entier en mémoire.
  std::optional<FichierEnFlux> flux;
  std::size_t lignes_du_fichier = 0;
  if (a_fichier) {
    try {
      if (demande.chemin_fichier) {
        flux.emplace(*demande.chemin_fichier, *demande.nom_fichier);
        lignes_du_fichier = flux->verifier();
      } else {
        FichierNumerote lu = lire_fichier_numerote(*demande.nom_fichier, demande.contenu_fichier);
        rangees = std::move(lu.lignes);
        numeros = std::move(lu.numeros);
        lignes_du_fichier = rangees.size();
      }
    } catch (const std::exception& e) {
      issue.erreur = std::string("Lecture impossible : ") + e.what();
      return issue;
    }
  }
  numeros.resize(rangees.size());
  const std::string_view colle = sans_blancs_autour(demande.colle);
  if (!colle.empty()) {
    // Les lignes du collage se comptent dans la zone de texte, lignes vides de tête comprises.
    const std::string_view avant =
        demande.colle.substr(0, static_cast<std::size_t>(colle.data() - demande.colle.data()));
    std::int64_t decalage = 0;
    for (std::size_t i = 0; i < avant.size(); ++i)
      if (avant[i] == '\n' || (avant[i] == '\r' && (i + 1 >= avant.size() || avant[i + 1] != '\n')))
        ++decalage;
    Lignes collees = decouper_collage(colle);
    for (std::size_t i = 0; i < collees.size(); ++i)
      numeros.push_back(decalage + static_cast<std::int64_t>(i) + 1);
    rangees.insert(rangees.end(), std::make_move_iterator(collees.begin()),
                   std::make_move_iterator(collees.end()));
  }
  if (rangees.empty() && (!flux || lignes_du_fichier == 0)) {
    issue.erreur = "Rien à importer : choisissez un fichier ou collez des numéros.";
    if (!nouvelle.empty()) issue.liste_id.reset();
    return issue;
  }

  // La nouvelle liste n'existe qu'une fois les lignes lues : un fichier refusé n'en laisse pas.
  std::optional<ListeCreee> creee;
  if (!nouvelle.empty()) {
    creee = creer_ou_reprendre_liste(nouvelle, "Créée à l'import");
    issue.liste_id = creee->id;
  }

  const std::string source = a_fichier ? std::string(*demande.nom_fichier) : std::string("collage");
  RapportImport rapport;
  std::int64_t enregistrees = 0;
  {
    // Les identifiants ne servent à personne ici : 8 Mio de moins à 10^6 lignes.
    ImportEnFlux import(source, issue.liste_id, ModeImport::mettre_a_jour, false);
    std::int64_t ligne = 0;  // la dernière ligne confiée à l'import, pour dire où il s'arrête
    try {
      if (flux)
        flux->lire([&](Cellules&& cellules, std::int64_t numero) {
          ligne = numero;
          import.ajouter(cellules, numero);
        });
      for (std::size_t r = 0; r < rangees.size(); ++r) {
        ligne = numeros[r];
        import.ajouter(rangees[r], numeros[r]);
      }
      rapport = import.finir();
      enregistrees = rapport.crees + rapport.existants;
    } catch (const std::exception& e) {
      // Les blocs déjà validés restent (un import de 10^6 lignes ne se rejoue pas en une
      // transaction) ; l'utilisateur lit où l'import s'est arrêté et ce qui est enregistré,
      // jamais un « Import terminé ». Le même fichier réimporté reconnaît ce qui est là.
      import.interrompre();
      rapport = import.rapport();
      enregistrees = import.enregistrees();
      issue.interrompu = true;
      issue.erreur = "Import interrompu à la ligne " + std::to_string(ligne) + " (" + e.what() +
                     ") : " + std::to_string(enregistrees) +
                     " contact(s) enregistré(s) avant l'arrêt, aucune ligne après. Refaites "
                     "l'import une fois la cause réglée : les contacts déjà enregistrés seront "
                     "reconnus, sans doublon.";
    }
  }
  // Aucune ligne n'est entrée dans la liste que cet import venait de créer : elle ne sert à rien.
  if (creee && creee->nouvelle && enregistrees == 0) {
    supprimer_liste(creee->id);
    issue.liste_id.reset();
    issue.liste_retiree = std::string(nouvelle);
  }
  journaliser_import(rapport, issue.interrompu ? *issue.erreur : "");
  issue.rapport = std::move(rapport);
  return issue;
}

void journaliser_import(const RapportImport& rapport, std::string_view interruption) {
  nlohmann::ordered_json detail = rapport.json();
  detail.erase("details");
  detail.erase("ids");
  if (!interruption.empty()) detail["interrompu"] = interruption;
  journal("import", detail.dump());
}

}  // namespace orva
