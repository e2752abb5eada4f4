// Désabonnements : reconnaissance des demandes STOP et registre.
#include "core/desabonnes.h"

#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/socle/horloge.h"
#include "tests/support/dossier_temporaire.h"

namespace orva {
namespace {

using test::AvecBase;

// Checks est_demande_stop rule by rule: the first group has no sender and varies the text, the
// last group keeps "STOP" and varies the sender only, so a wrong answer points to one of the two
// halves.
TEST(Desabonnes, DemandeStop) {
  struct Cas {
    std::string texte;
    // Three states matter: nullopt means that no sender is given and only the text decides, an
    // empty string is a sender that can't be a mobile and gives false, and any other value is
    // judged as a number or a name.
    std::optional<std::string> expediteur;
    bool attendu;
  };
  const std::vector<Cas> cas = {
      {"STOP", std::nullopt, true},                           // premier mot
      {"Stop.", std::nullopt, true},                          // premier mot
      {"stop svp", std::nullopt, true},                       // premier mot
      {"ARRÊT", std::nullopt, true},                          // premier mot, sans accent
      {"désabonnement", std::nullopt, true},                  // premier mot
      {"Merci, ne m'envoyez plus rien", std::nullopt, true},  // tournure, toute longueur
      {"Retirez-moi de votre liste", std::nullopt, true},     // tournure « retirez moi »
      {"je veux me desinscrire", std::nullopt, true},         // racine, 8 mots au plus
      {"je veux vraiment me desinscrire de cette liste tout de suite", std::nullopt,
       false},                                                    // > 8 mots
      {"Je ne recevrai plus rien de vous", std::nullopt, false},  // aucune règle
      {"je n'ai plus de messages", std::nullopt, true},           // tournure « plus de messages »
      {"merci mais je ne veux plus, stop", std::nullopt,
       true},  // mot d'arrêt dans un message court
      {"bonjour je voudrais savoir comment faire pour vous dire stop", std::nullopt, false},
      {"Bonjour, pouvez-vous supprimez mon numéro de votre fichier clients svp merci", std::nullopt,
       true},
      {"UNSUBSCRIBE me", std::nullopt, true},
      {"je me suis desabonnee hier", std::nullopt, true},  // racine « desabonn »
      {"stopper", std::nullopt, false},                    // mot entier, pas un début
      {"12 34 56 !!", std::nullopt, false},                // ni lettre ni mot
      {"", std::nullopt, false},
      {"STOP", "MTN", false},            // nom d'opérateur
      {"STOP", "1234", false},           // code court
      {"STOP", "", false},               // expéditeur vide
      {"STOP", "+2250707070707", true},  // vrai numéro mobile
      {"STOP", "07 07 07 07 07", true},
  };
  for (const auto& c : cas) {
    // The view points into c.expediteur, which outlives the call because c is a reference into
    // cas. It stays empty when the case has no sender, so "no sender" and "empty sender" reach the
    // function as different values.
    std::optional<std::string_view> exp;
    if (c.expediteur) exp = *c.expediteur;
    EXPECT_EQ(est_demande_stop(c.texte, exp), c.attendu)
        << c.texte << " / " << c.expediteur.value_or("(aucun)");
  }
  // Pins the limit that the long cases above rely on: "je veux me desinscrire" has 4 words and is
  // accepted, the longer sentence with the same root has 11 and is refused. If the limit changes,
  // those cases must be chosen again.
  EXPECT_EQ(STOP_MOTS_MAX, 8u);
}

// Réponses telles qu'elles arrivent après une campagne, en Côte d'Ivoire : demandes nettes,
// demandes à moitié dites, commandes, questions, nouchi et écriture SMS.
enum class Attendu { desabonne, douteux, non };
// One answer and its expected class. The text is a view on a string literal, which lives as long
// as the program, so the table copies nothing.
struct Reponse {
  std::string_view texte;
  Attendu attendu;
};
// One-letter aliases keep each table row on a line: O for a clear request, D for a doubtful one, N
// for neither.
constexpr Attendu O = Attendu::desabonne, D = Attendu::douteux, N = Attendu::non;
// Two tests read this table: one measures the clear requests, the other checks the exact class of
// each answer. A new row therefore has to hold for both, and its letter must be the class that
// demande_stop should give. Near twins are deliberate pairs to keep: "Arrêtez vos SMS" is clear,
// "Arrêtez" alone is doubtful, "Arrêtez la commande de samedi" is neither.
const Reponse REPONSES[] = {
    // Demandes nettes.
    {"Arrêtez de m'envoyer vos messages", O},
    {"Arrêtez vos SMS", O},
    {"arrêter les sms", O},
    {"Je ne veux plus recevoir vos messages", O},
    {"je ne veux plus recevoir", O},
    {"Désabonnez-moi", O},
    {"Enlevez mon numéro de votre liste svp", O},
    {"Ne m'écrivez plus", O},
    {"arretez de m envoyer des sms", O},
    {"ne m envoyez plus", O},
    {"svp retirez moi", O},
    {"plus de sms", O},
    {"stp enlève mon num", O},
    {"Bonjour, merci d'arrêter de m'envoyer vos publicités. J'ai déjà dit que ça ne m'intéresse "
     "pas",
     O},
    {"Arrete tes messages la", O},
    {"aretez vo sms", O},
    {"Vous pouvez arrêter de m'écrire svp", O},
    {"Merci de ne plus m'envoyer de messages", O},
    {"Merci de me retirer de votre liste de diffusion", O},
    {"Supprimez-moi de vos contacts", O},
    {"SVP effacez mon numéro", O},
    {"je veux plus vos sms", O},
    {"On veut plus de pub ici", O},
    {"Laissez-moi tranquille avec vos messages", O},
    {"Cessez de m'envoyer vos promotions", O},
    {"Stoppez l'envoi des messages svp", O},
    {"Ne me contactez plus jamais", O},
    {"Ne m'appelez plus et ne m'écrivez plus", O},
    {"Je ne souhaite plus recevoir vos SMS promotionnels", O},
    {"Je ne veux pas de vos messages", O},
    {"Pas de pub svp", O},
    {"arrêtez de me déranger avec vos sms", O},
    {"Arrêtez de spammer mon téléphone", O},
    {"Vous allez arrêter de m'envoyer ces messages quand ?", O},
    {"Tu arrêtes de m'envoyer tes sms ou bien ?", O},
    {"désabonnement svp", O},
    {"STOP SMS", O},
    {"Je me désabonne", O},
    {"Retirez-moi de votre fichier, je ne suis pas intéressé par vos offres de crédit", O},
    {"Enlève-moi de ta liste stp", O},
    {"Bjr, veuillez supprimer mon numéro de votre base de données merci", O},
    {"ne menvoyez plu rien", O},
    {"N'envoyez plus de messages à ce numéro", O},
    {"Foutez-moi la paix avec vos promos", O},
    {"Je n'ai jamais demandé vos sms, arrêtez", O},
    {"arretez svp je ne veux plus de vos message", O},
    {"On a dit stop dêh", O},
    {"Arrêtez l'envoi de vos SMS publicitaires sur mon numéro", O},
    {"Pourriez-vous cesser de m'envoyer des textos ?", O},
    {"je ne veu plus recevoir vos sms", O},
    {"ARRETEZ DE M'ENVOYER DES MSG", O},
    {"m'envoyez plus rien svp", O},
    // Proches d'une demande, sans être nettes : au radar, parmi les désabonnements douteux.
    {"Arrêtez", D},
    {"arretez svp", D},
    {"Arrêtez ça", D},
    {"Arrête stp", D},
    {"trop de messages", D},
    {"Vous envoyez trop", D},
    {"vous m'envoyez trop de sms", D},
    {"Ça suffit !", D},
    {"C'est du spam ça", D},
    {"Vous me saoulez avec vos sms", D},
    {"j'en ai marre de vos messages", D},
    {"Assez de messages", D},
    {"bonjour je voudrais savoir comment faire pour vous dire stop", D},
    {"je veux vraiment me desinscrire de cette liste tout de suite", D},
    // Réponses ordinaires, commandes, questions.
    {"Ne vous arrêtez pas, vos promos sont top", N},
    {"Le car s'arrête à Cocody ?", N},
    {"Arrêtez-vous à la boutique demain", N},
    {"Je ne veux plus attendre, livrez vite", N},
    {"N'arrêtez pas de m'envoyer vos promos, j'adore", N},
    {"arretez pas de m envoyer les sms de promo", N},
    {"Merci pour le message", N},
    {"Ok merci", N},
    {"Oui je suis intéressé, combien le pagne ?", N},
    {"Vous êtes où exactement ? Le gbaka s'arrête devant ?", N},
    {"Envoyez-moi plus de photos des chaussures", N},
    {"Je veux commander 3 pagnes, livrez à Yopougon", N},
    {"Retirez le pagne bleu pour moi, je passe demain", N},
    {"Enlevez-moi 2000 sur le prix et je prends", N},
    {"Je ne recevrai plus rien de vous", N},
    {"Votre message est bien arrivé, merci", N},
    {"On arrête le prix à combien ?", N},
    {"J'ai arrêté de fumer grâce à vous lol", N},
    {"J'ai arrêté de lire vos messages depuis longtemps", N},
    {"Vous pouvez m'envoyer le catalogue par sms ?", N},
    {"Bonsoir, je n'ai pas reçu le message de confirmation", N},
    {"Ne m'appelez pas avant 10h svp", N},
    {"Envoyez le message à mon frère, il est intéressé", N},
    {"Je veux plus de détails sur l'offre", N},
    {"Quand est-ce que la promo s'arrête ?", N},
    {"Le bus ne s'arrête pas à Bingerville ?", N},
    {"Ma commande est arrivée merci beaucoup", N},
    {"Vous vendez les cartes de recharge ?", N},
    {"Pas maintenant, rappelez-moi la semaine prochaine", N},
    {"Dja, le prix est cher oh, faut diminuer", N},
    {"On est ensemble, je passe vendredi", N},
    {"Mon frère, ton pagne là c'est top, je prends deux", N},
    {"Je ne suis plus à Abidjan, envoyez à Bouaké", N},
    {"Continuez de m'envoyer vos offres svp", N},
    {"Vous envoyez aussi à l'intérieur du pays ?", N},
    {"Arrête ! C'est vrai ce prix ?", N},
    {"Je ne veux plus de ce modèle, changez-le", N},
    {"Ne vous inquiétez pas, je vous écris plus tard", N},
    {"Je vous écris plus tard pour la commande", N},
    {"Stoppez la livraison, j'ai déjà reçu", N},
    {"Arrêtez la commande de samedi, je ne serai pas là", N},
    {"Supprimez la commande d'hier svp", N},
    {"Vous m'avez envoyé trop tard le reçu, renvoyez", N},
    {"Ne me retirez pas de la liste, je veux les promos", N},
    {"Je ne veux pas recevoir le colis avant lundi", N},
    {"Arrête de blaguer, c'est combien vraiment ?", N},
};

// Précision et rappel des demandes nettes sur la table : une réponse ordinaire prise pour
// un STOP coupe un client ; une demande manquée fait écrire à qui ne veut plus.
TEST(Desabonnes, PrecisionEtRappelSurDesReponsesReelles) {
  // Ordinary answers that are rightly refused are not counted, since neither ratio uses them.
  int vrais = 0, faux_positifs = 0, manques = 0;
  for (const auto& r : REPONSES) {
    // Called without a sender, so only the text is judged.
    const bool vu = est_demande_stop(r.texte);
    // A doubtful answer is not a clear request here: if est_demande_stop accepts one, it counts as
    // a false positive, just like an ordinary answer.
    const bool demande = r.attendu == Attendu::desabonne;
    if (vu && demande) ++vrais;
    if (vu && !demande) {
      ++faux_positifs;
      // ADD_FAILURE marks the test as failed but doesn't stop it, so one run lists each wrong
      // answer and still reaches the ratios below.
      ADD_FAILURE() << "pris pour un STOP : " << r.texte;
    }
    if (!vu && demande) {
      ++manques;
      ADD_FAILURE() << "demande manquée : " << r.texte;
    }
  }
  // The cast to double comes before the division, otherwise 9 found out of 10 would give 0 instead
  // of 0.9. With an empty denominator the ratio is 0, which fails the checks below rather than
  // dividing by zero.
  const double precision = vrais + faux_positifs ? double(vrais) / (vrais + faux_positifs) : 0;
  const double rappel = vrais + manques ? double(vrais) / (vrais + manques) : 0;
  std::cout << std::size(REPONSES) << " réponses, " << vrais + manques
            << " demandes : precision=" << precision << " rappel=" << rappel << std::endl;
  // Without this floor, a table cut down to a few easy rows would still reach perfect ratios.
  EXPECT_GE(std::size(REPONSES), 80u);
  // Exact equality is sound on this double: with no false positive the division is n / n, which
  // gives exactly 1.0.
  EXPECT_EQ(precision, 1.0);
  EXPECT_GE(rappel, 0.95);
}

// Les demandes douteuses, qui ne sont jamais des demandes nettes, et aucune réponse ordinaire
// parmi elles : le numéro d'une demande douteuse est inscrit au registre à la réception.
TEST(Desabonnes, DemandesNettesDouteusesEtOrdinaires) {
  // Turns the class into a word so that a failure prints "nette" or "douteuse". The results are C
  // strings, hence EXPECT_STREQ below, which compares their content and not their addresses.
  auto nom = [](DemandeStop d) {
    return d == DemandeStop::claire ? "nette" : d == DemandeStop::douteuse ? "douteuse" : "aucune";
  };
  for (const auto& r : REPONSES) {
    // Translates the table's own enum into the one demande_stop returns; the test fails if a clear
    // request becomes doubtful or the other way round, which the ratio test can't tell apart from
    // an ordinary refusal.
    const DemandeStop attendu = r.attendu == Attendu::desabonne ? DemandeStop::claire
                                : r.attendu == Attendu::douteux ? DemandeStop::douteuse
                                                                : DemandeStop::aucune;
    EXPECT_STREQ(nom(demande_stop(r.texte)), nom(attendu)) << r.texte;
    // Un vrai mobile comme expéditeur ne change rien ; un nom d'opérateur n'est jamais lu.
    EXPECT_STREQ(nom(demande_stop(r.texte, "+2250707070707")), nom(attendu)) << r.texte;
    // The sender wins over the text: even a clear request gives "aucune" when it comes from an
    // operator's name.
    EXPECT_STREQ(nom(demande_stop(r.texte, "MTN")), "aucune") << r.texte;
  }
}

// Fixture for the register tests. Its helpers each take their own connection from db() and return
// the new row's id, so a test can build its rows in one line each and then look at them by id.
class DesabonnesBase : public AvecBase {
 protected:
  // Names only the columns the tests need; the others take the defaults of the schema. The id is
  // read on the connection that made the insert.
  std::int64_t campagne(const std::string& nom) {
    auto con = db();
    con->executer("INSERT INTO campagnes (nom, corps, cree_le) VALUES (?, 'x', ?)",
                  {nom, now_iso()});
    return con->dernier_id();
  }
  // The number is stored exactly as given, without normalisation, so tests must write it in the
  // +225 form that the register uses.
  std::int64_t message(std::int64_t cid, const std::string& msisdn, const std::string& statut) {
    auto con = db();
    con->executer(
        "INSERT INTO messages (campagne_id, msisdn, corps, statut, cree_le) VALUES (?, ?, 'x', ?, "
        "?)",
        {cid, msisdn, statut, now_iso()});
    return con->dernier_id();
  }
  // Returns an empty optional when nothing matches. The tests use -> on it directly, so their
  // queries must match a row.
  std::optional<Ligne> ligne(const std::string& sql, const Params& p = {}) {
    auto con = db();
    return con->ligne(sql, p);
  }
};

TEST_F(DesabonnesBase, DesabonnerBloqueLesMessagesEnAttente) {
  {
    // The inner block ends this connection's life before the helpers below ask for their own.
    auto con = db();
    con->executer("INSERT INTO contacts (msisdn, cree_le) VALUES ('+2250707070707', ?)",
                  {now_iso()});
  }
  // Two campaigns and two numbers: m1 and m2 show that blocking crosses campaigns, m3 and m4 that
  // a message already reserved or sent keeps its status, m5 that another number is left alone.
  const auto c1 = campagne("A"), c2 = campagne("B");
  const auto m1 = message(c1, "+2250707070707", "en_attente");
  const auto m2 = message(c2, "+2250707070707", "en_attente");
  const auto m3 = message(c2, "+2250707070707", "en_cours");
  const auto m4 = message(c1, "+2250707070707", "envoye");
  const auto m5 = message(c1, "+2250505050505", "en_attente");

  // Written with spaces and without the country code on purpose: the rows hold +2250707070707, so
  // they are found only if desabonner normalises the number first.
  desabonner("07 07 07 07 07");

  struct Cas {
    std::int64_t id;
    std::string statut, erreur;
  };
  for (const auto& c : std::vector<Cas>{{m1, "bloque", "Contact désabonné"},
                                        {m2, "bloque", "Contact désabonné"},
                                        {m3, "en_cours", ""},
                                        {m4, "envoye", ""},
                                        {m5, "en_attente", ""}}) {
    auto m = ligne("SELECT statut, erreur FROM messages WHERE id = ?", {c.id});
    EXPECT_EQ(m->texte("statut"), c.statut) << c.id;
    EXPECT_EQ(m->texte("erreur"), c.erreur) << c.id;
  }
  EXPECT_EQ(ligne("SELECT opt_in FROM contacts")->entier("opt_in"), 0);
  // Only the number was passed, so motif and origine show the default arguments of desabonner.
  auto r = ligne("SELECT * FROM desabonnes");
  EXPECT_EQ(r->texte("msisdn"), "+2250707070707");
  EXPECT_EQ(r->texte("motif"), "STOP reçu par SMS");
  EXPECT_EQ(r->texte("origine"), "sms");
  // Unlike desabonner, est_desabonne doesn't normalise: the caller must pass the +225 form, as the
  // next line shows with the same phone written locally.
  EXPECT_TRUE(est_desabonne("+2250707070707"));
  EXPECT_FALSE(est_desabonne("0707070707"));  // comparaison exacte
}

TEST_F(DesabonnesBase, DeuxiemeInscriptionGardeLaPremiere) {
  desabonner("0707070707", "Ajout manuel", "console");
  {
    auto con = db();
    // Moves the first entry back to 2020. Without this, both calls could fall in the same second
    // and a rewritten cree_le would go unnoticed.
    con->executer("UPDATE desabonnes SET cree_le = '2020-01-01T00:00:00+00:00'");
  }
  // The same phone in another writing: both forms lead to one register entry, whose reason and
  // date stay those of the first call.
  desabonner("+2250707070707", "Désabonné manuellement", "console");
  auto r = ligne("SELECT * FROM desabonnes");
  EXPECT_EQ(r->texte("motif"), "Ajout manuel");
  EXPECT_EQ(r->texte("cree_le"), "2020-01-01T00:00:00+00:00");
  auto con = db();
  // Sorted by id because two events written in the same second can't be told apart by date. The
  // journal gets a line for each call, even when the register doesn't change.
  auto evts = con->lignes("SELECT detail FROM evenements WHERE type = 'desabonnement' ORDER BY id");
  // ASSERT and not EXPECT: it leaves the test before evts[0] and evts[1] are read out of bounds.
  ASSERT_EQ(evts.size(), 2u);
  EXPECT_EQ(evts[0].texte("detail"), "+2250707070707 — Ajout manuel");
  EXPECT_EQ(evts[1].texte("detail"), "+2250707070707 — Désabonné manuellement");
}

// A sender that can't be read as a number is registered as it stands, and the lookup is
// case-sensitive.
TEST_F(DesabonnesBase, TexteNonValideGardeTelQuel) {
  desabonner("ORANGEINFO");
  EXPECT_TRUE(est_desabonne("ORANGEINFO"));
  EXPECT_FALSE(est_desabonne("orangeinfo"));
  auto con = db();
  EXPECT_EQ(registre_desabonnes(*con), (std::unordered_set<std::string>{"ORANGEINFO"}));
}

}  // namespace
}  // namespace orva
