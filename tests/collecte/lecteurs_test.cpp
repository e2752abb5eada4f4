#include "collecte/lecteurs.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <system_error>

#include "collecte/decodage.h"
#include "collecte/lecteurs_details.h"
#include "tests/support/dossier_temporaire.h"
#include "tests/support/pdf_piege.h"

namespace orva::collecte {
namespace {

namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(ORVA_DOSSIER_TESTS) / "fixtures" / "collecte";

// Binary mode keeps carriage returns and non-UTF-8 bytes as stored, which the mail and encoding
// tests depend on. A missing file gives an empty string, not an error, so a wrong fixture name
// shows up later as a failed comparison.
std::string octets_de(const std::string& nom) {
  std::ifstream f(FIXTURES / nom, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using Lecteurs = test::AvecBase;

// Allocations de plus de ce nombre d'octets refusées (std::bad_alloc) tant qu'il n'est pas nul :
// la mémoire qui manque au milieu d'une lecture, sans épuiser celle de la machine.
std::atomic<std::size_t> refus_au_dela{0};
struct MemoireRefusee {
  explicit MemoireRefusee(std::size_t seuil) { refus_au_dela = seuil; }
  ~MemoireRefusee() { refus_au_dela = 0; }
};

// AddressSanitizer garde la mémoire rendue en quarantaine et entoure chaque bloc de zones
// rouges : sous lui, les pics ne disent rien de la lecture et seuls les comportements comptent.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PICS_MESURABLES = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool PICS_MESURABLES = false;
#else
constexpr bool PICS_MESURABLES = true;
#endif
#else
constexpr bool PICS_MESURABLES = true;
#endif

// Mémoire (Kio) de /proc/self/status : « VmHWM » (pic) ou « VmRSS ».
std::size_t memoire(std::string_view cle) {
  std::ifstream f("/proc/self/status");
  for (std::string ligne; std::getline(f, ligne);)
    if (ligne.starts_with(cle)) return std::stoul(ligne.substr(cle.size() + 1));
  return 0;
}
// Croissance du pic de mémoire (Mio) du processus pendant `f`. Le pic est remis au niveau
// présent avant (écrire 5 dans clear_refs) : les tests précédents du même programme ne
// comptent pas, et un autre programme lancé en parallèle non plus. La mémoire libre que malloc
// garde est rendue d'abord, sans quoi la lecture la réutiliserait sans faire monter le pic.
template <class F>
double pic_pendant(F&& f) {
  malloc_trim(0);
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const std::size_t avant = memoire("VmRSS:");
  f();
  return static_cast<double>(memoire("VmHWM:") - std::min(avant, memoire("VmHWM:"))) / 1024.0;
}

// Cells of a row join with a space and rows with a newline; a run of five line breaks shrinks to
// two. A closed script goes with its content, whatever the case of its tags, but an unclosed one
// loses just the tag, so the rest of the page is not swallowed. Entities are decoded a single
// time.
TEST(Html, TexteLisibleSiteEtLiens) {
  struct Cas {
    std::string_view html, texte;
  } cas[] = {
      {"<p>a</p><p>b</p>", "a\nb"},
      {"<table><tr><td>Tél</td><td>07</td></tr><tr><td>x</td></tr></table>", "Tél 07\nx"},
      {"<SCRIPT type=x>07 07 07 07 07</script >après", "après"},
      {"<svg><text>caché</text></svg><style>a{}</STYLE>vu", "vu"},
      {"<script>jamais fermé <b>gras</b>", "jamais fermé gras"},
      {"a<br/>b<BR>c<h2>T</h2>d<hr>e", "a\nb\nc T\nd e"},
      {"<!-- commentaire --> x <!-- ouvert", "x <!-- ouvert"},
      {"<a\nhref='x'\n>lien</a>", "lien"},
      {"&lt;b&gt; &amp;amp; caf&eacute;", "<b> &amp; café"},
      {"  a  \t b \n\n\n\n\n c ", "a b\n\nc"},
      {"<pre>a</pre><p>b", "a b"},
      {"x <> y", "x <> y"},
  };
  for (const auto& c : cas) EXPECT_EQ(html_vers_texte(c.html).texte, c.texte) << c.html;

  // When a tag repeats href the last one wins, so the tel link of the first tag is absent from the
  // list below. An href on abbr is not a link.
  const auto p = html_vers_texte(
      "<title>Accueil</title><a class=x href=\"tel:+225%2007\" href = 'mailto:A@B.ci?subject=x'>"
      "<A HREF=callto:0707070707>c</A><a href='mailto:A@B.ci'>d</a><a href=\"/p?a=1&amp;b=2\">e</a>"
      "<abbr href='non'>");
  EXPECT_EQ(p.liens, (std::vector<std::string>{"mailto:A@B.ci?subject=x", "callto:0707070707",
                                               "mailto:A@B.ci", "/p?a=1&b=2"}));
  EXPECT_EQ(p.texte, "Accueil c d e\n\nContact déclaré sur la page : A@B.ci , 0707070707");
  EXPECT_EQ(p.site, "Accueil");
}

TEST(Html, IdentiteDuSite) {
  struct Cas {
    std::string_view titre, nom;
  } cas[] = {
      {"Contact | QUINCAILLERIE ABC", "QUINCAILLERIE ABC"},
      {"  Boutique   Awa  -  Accueil ", "Boutique Awa"},
      {"Accueil – À propos", "Accueil"},
      {"Mentions légales :: Garage Koffi", "Garage Koffi"},
      {"Awa-Couture · Cocody", "Awa-Couture"},
      {" | ", "|"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(detail::nom_entreprise(c.titre), c.nom) << c.titre;
  EXPECT_EQ(html_vers_texte("<title>Contact | Garage</title><meta name=x property='og:site_name' "
                            "content=\"Garage Koffi &amp; Fils\">")
                .site,
            "Garage Koffi & Fils");
  EXPECT_EQ(html_vers_texte("<title>" + std::string(100, 'A') + "</title>").site,
            std::string(80, 'A'));
}

TEST_F(Lecteurs, PageHtmlAvecLienTelEtNomDuSite) {
  const Resultat r = collecter_fichier((FIXTURES / "page.html").string());
  // Read from disk, the result is labelled with the bare file name.
  EXPECT_EQ(r.source, "page.html");
  ASSERT_EQ(r.trouvailles.size(), 1u);
  const Trouvaille& t = r.trouvailles[0];
  // Huit chiffres donnés seulement par le lien tel: : « Contact » sert d'indice.
  EXPECT_EQ(t.numero, "+2250708445566");
  EXPECT_EQ(t.email, "ventes@quincaillerie-abc.ci");
  EXPECT_EQ(t.entreprise, "QUINCAILLERIE ABC");
  const PageHtml page = html_vers_texte(octets_de("page.html"));
  EXPECT_EQ(page.texte.find("07 11 11 11 11"), std::string::npos);
  EXPECT_EQ(page.texte.find("pirate"), std::string::npos);
  EXPECT_EQ(page.texte.find("05 33"), std::string::npos);
  // The newlines on both sides prove that the sentence forms a whole line of its own.
  EXPECT_NE(page.texte.find("\nMagasin Ouvert du lundi au samedi\n"), std::string::npos);
}

TEST_F(Lecteurs, CourrielAvecSignatureHtmlEtNomEncode) {
  const TexteMessage m = texte_message(octets_de("signature.eml"));
  EXPECT_EQ(m.nom, "Awa Koné");
  EXPECT_EQ(m.entetes,
            "Awa Koné <awa.kone@exemple-boutique.ci> , Service achats <achats@client.ci> , "
            "compta@client.ci , Boutique Awa");
  EXPECT_EQ(
      m.corps,
      "Bonjour,\r\nla commande est prête.\r\n\nBonjour,\nla commande est prête.\nBOUTIQUE AWA\n"
      "Mobile : 05 06 07 08 09");

  const Resultat r = collecter_fichier("/dossier/absent/signature.eml", octets_de("signature.eml"));
  EXPECT_EQ(r.source, "/dossier/absent/signature.eml");
  ASSERT_EQ(r.avec_numero().size(), 1u);
  EXPECT_EQ(r.avec_numero()[0].numero, "+2250506070809");
  EXPECT_EQ(r.avec_numero()[0].nom, "Awa Koné");
  EXPECT_EQ(r.avec_numero()[0].entreprise, "BOUTIQUE AWA");
  EXPECT_EQ(r.avec_numero()[0].source, "signature.eml");
  // Le numéro va à l'expéditrice ; les destinataires (To, Cc) ne sont pas récoltés.
  EXPECT_EQ(r.avec_numero()[0].email, "awa.kone@exemple-boutique.ci");
  EXPECT_EQ(r.emails(), std::vector<std::string>{"awa.kone@exemple-boutique.ci"});
}

// Deux clients écrivent à la boutique : chaque numéro va à son expéditeur (la réponse voulue,
// Reply-To, plutôt que From), jamais à la boutique, ni en To, ni en Cc, ni citée dans la
// réponse juste sous le numéro.
TEST_F(Lecteurs, ArchiveMboxDeDeuxExpediteursALaBoutique) {
  const Resultat r = collecter_fichier((FIXTURES / "deux_expediteurs.mbox").string());
  const auto numeros = r.avec_numero();
  ASSERT_EQ(numeros.size(), 2u);
  struct Attendu {
    std::string_view numero, email, nom;
  } attendus[] = {
      {"+2250748123390", "aya.kouassi@gmail.com", "Aya Kouassi"},
      {"+2250544332211", "moussa.traore@traore-btp.ci", "Moussa Traoré"},
  };
  for (std::size_t i = 0; i < numeros.size(); ++i) {
    EXPECT_EQ(numeros[i].numero, attendus[i].numero) << i;
    EXPECT_EQ(numeros[i].email, attendus[i].email) << numeros[i].numero;
    EXPECT_EQ(numeros[i].nom, attendus[i].nom) << numeros[i].numero;
  }
  // L'adresse From du second, qui n'a pas eu le numéro, reste une adresse seule.
  EXPECT_EQ(r.emails(),
            (std::vector<std::string>{"aya.kouassi@gmail.com", "moussa.traore@traore-btp.ci",
                                      "m.traore@yahoo.fr"}));
}

// Les en-têtes d'un message et l'adresse que prend son numéro : celle de l'expéditeur, jamais
// celle d'un destinataire, où qu'elle paraisse dans le message.
TEST_F(Lecteurs, NumeroDUnCourrielALExpediteurSeulement) {
  struct Cas {
    std::string_view entetes, corps, email;
    std::vector<std::string> emails;
  } cas[] = {
      {"From: a@client.ci\nTo: shop@b.ci\n", "Tél 07 07 07 07 07", "a@client.ci", {"a@client.ci"}},
      {"From: a@client.ci\nReply-To: r@client.ci\nTo: shop@b.ci\nCc: x@b.ci\n",
       "Tél 07 07 07 07 07",
       "r@client.ci",
       {"r@client.ci", "a@client.ci"}},
      {"To: shop@b.ci\nCc: Ventes <x@b.ci>\n", "Tél 07 07 07 07 07", "", {}},
      {"From: shop@b.ci\nTo: shop@b.ci\n", "Tél 07 07 07 07 07", "shop@b.ci", {"shop@b.ci"}},
      {"From: a@client.ci\nTo: Equipe: shop@b.ci, x@b.ci;\n",
       "Tél 07 07 07 07 07",
       "a@client.ci",
       {"a@client.ci"}},
      {"From: a@client.ci\nTo: =?utf-8?q?Boutique_Awa?= <SHOP@b.ci>\n",
       "Tél 07 07 07 07 07 ; écrire à shop@b.ci",
       "a@client.ci",
       {"a@client.ci"}},
      // Une adresse écrite dans le corps qui n'est pas un destinataire reste la plus proche.
      {"From: a@client.ci\nTo: shop@b.ci\n",
       "Tél 07 07 07 07 07 , tiers@autre.ci",
       "tiers@autre.ci",
       {"tiers@autre.ci", "a@client.ci"}},
  };
  for (const auto& c : cas) {
    const std::string message = std::string(c.entetes) + "Subject: x\n\n" + std::string(c.corps);
    for (const Resultat& r :
         {collecter_eml("m.eml", message), collecter_mbox("m.mbox", "From x\n" + message + "\n")}) {
      ASSERT_EQ(r.avec_numero().size(), 1u) << r.source << "\n" << message;
      EXPECT_EQ(r.avec_numero()[0].email, c.email) << r.source << "\n" << message;
      EXPECT_EQ(r.emails(), c.emails) << r.source << "\n" << message;
    }
  }
}

TEST_F(Lecteurs, ArchiveMboxDeTroisMessages) {
  const std::string octets = octets_de("trois.mbox");
  const fs::path vide = fs::temp_directory_path() / "orva_mbox_absente" / "boite.mbox";
  const Resultat r = collecter_fichier(vide.string(), octets);
  EXPECT_FALSE(fs::exists(vide.parent_path()));  // rien n'est écrit
  EXPECT_EQ(r.source, vide.string());
  ASSERT_EQ(r.avec_numero().size(), 2u);
  EXPECT_EQ(r.avec_numero()[0].numero, "+2250102030405");
  EXPECT_EQ(r.avec_numero()[0].nom, "Kouassi Yao");
  EXPECT_EQ(r.avec_numero()[1].numero, "+2250777665544");
  EXPECT_EQ(r.avec_numero()[1].nom, "Fanta");
  EXPECT_EQ(r.avec_numero()[1].source, "boite.mbox (mbox)");
  const auto adresses = r.emails();
  EXPECT_NE(std::find(adresses.begin(), adresses.end(), "service@entreprise.ci"), adresses.end());
  // Lue sur le disque, la même archive donne les mêmes trouvailles.
  EXPECT_EQ(collecter_mbox((FIXTURES / "trois.mbox").string()).trouvailles.size(),
            r.trouvailles.size());
  // Le texte avant la première enveloppe n'appartient à aucun message.
  EXPECT_TRUE(
      collecter_mbox("x.mbox", std::string_view("Tél 07 07 07 07 07\n")).trouvailles.empty());
}

TEST_F(Lecteurs, ExportDeDiscussion) {
  const Resultat r = collecter_fichier((FIXTURES / "discussion.txt").string());
  EXPECT_EQ(r.source, "discussion.txt");
  ASSERT_EQ(r.trouvailles.size(), 2u);
  EXPECT_EQ(r.trouvailles[0].numero, "+2250707070707");
  EXPECT_EQ(r.trouvailles[0].contexte, "Auteur de messages dans la discussion");
  EXPECT_EQ(r.trouvailles[1].numero, "+2250505050505");
  EXPECT_EQ(r.trouvailles[1].entreprise, "QUINCAILLERIE ABC");

  // Des espaces devant une ligne ne changent pas le texte du message.
  const std::string ligne = "12/05/2024 10:00 - Awa: Tél 05 05 05 05 05";
  EXPECT_EQ(collecter_whatsapp(ligne).trouvailles, collecter_whatsapp("   " + ligne).trouvailles);
  EXPECT_EQ(collecter_whatsapp(ligne).source, "export WhatsApp");
  struct Cas {
    std::string_view ligne;
    bool discussion;
  } cas[] = {
      {"[12/05/2024, 10:01:30] Awa: bonjour", true},
      {"12.05.24 10h01 – Awa : bonjour", true},
      {"  1/5/2024 9:01 - +225 07 07 07 07 07: salut", true},
      {"12/05/2024 10:01 - Les messages sont chiffrés de bout en bout.", false},
      {"Rendez-vous le 12/05/2024 à 10:00 : merci", false},
  };
  for (const auto& c : cas) EXPECT_EQ(ressemble_whatsapp(c.ligne), c.discussion) << c.ligne;
  // Seuls les 4 000 premiers caractères sont examinés.
  EXPECT_FALSE(ressemble_whatsapp(std::string(4000, 'x') + "\n12/05/2024 10:01 - Awa: x"));
}

TEST_F(Lecteurs, TextesWindows1252EtIso88591) {
  EXPECT_EQ(decoder_octets(octets_de("windows1252.txt")), "“Boutique” – Tél : 07 07 07 07 07 €\n");
  EXPECT_EQ(decoder_octets(octets_de("latin1_81.txt")), "\u0081 Café : 05 05 05 05 05\n");
  EXPECT_EQ(collecter_fichier((FIXTURES / "windows1252.txt").string()).avec_numero().size(), 1u);
}

TEST_F(Lecteurs, PdfDeDeuxPages) {
  const std::string texte = texte_pdf(octets_de("deux_pages.pdf"));
  EXPECT_EQ(texte.substr(0, texte.find('\n')), "Page un : Tél 07 07 07 07 07");
  EXPECT_NE(texte.find("\nPage deux : contact@imprimerie.ci"), std::string::npos);
  // The upper-case extension still selects the PDF reader.
  const Resultat r = collecter_fichier("deux_pages.PDF", octets_de("deux_pages.pdf"));
  // The number is on page one and the address on page two, yet they do not come out as two
  // separate finds.
  ASSERT_EQ(r.trouvailles.size(), 1u);
  EXPECT_EQ(r.trouvailles[0].email, "contact@imprimerie.ci");
}

TEST_F(Lecteurs, DocumentWordAvecEnTete) {
  const std::string texte = texte_docx(octets_de("lettre.docx"));
  // Un paragraphe coupé en plusieurs passages reste sur une ligne ; la tabulation reste.
  EXPECT_NE(texte.find("Pour toute question : Tél 07 08 09 10 11\tAwa & fils\n"),
            std::string::npos);
  // L'en-tête vient après le corps (ordre des noms des membres).
  EXPECT_GT(texte.find("IMPRIMERIE KONAN\nStandard : 27 22 40 50 60"), texte.find("Devis"));
  const Resultat r = collecter_fichier("/dossier/absent/lettre.docx", octets_de("lettre.docx"));
  ASSERT_EQ(r.trouvailles.size(), 2u);
  EXPECT_EQ(r.trouvailles[0].numero, "+2250708091011");
  EXPECT_EQ(r.trouvailles[1].numero, "+2252722405060");
  EXPECT_EQ(r.trouvailles[1].entreprise, "IMPRIMERIE KONAN");
  EXPECT_EQ(r.trouvailles[1].source, "lettre.docx");
}

TEST_F(Lecteurs, EchecsDesLecteurs) {
  // Both literals start with the right signature, so the failure comes from reading the content
  // and not from recognising the format.
  EXPECT_THROW(texte_pdf("%PDF-1.4 tronqué"), LectureImpossible);
  EXPECT_THROW(texte_docx("PK\x03\x04 tronqué"), LectureImpossible);
  EXPECT_THROW(texte_docx(octets_de("bombe.docx")), LectureImpossible);
  // No bytes are given this time, so the missing file has to be opened and the call throws.
  EXPECT_THROW(collecter_fichier("/dossier/absent/x.txt"), LectureImpossible);
  EXPECT_THROW(collecter_fichier("/dossier/absent/x.mbox"), LectureImpossible);
  // Ce qui n'est pas un courriel reste un texte à lire, jamais une erreur.
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length; as a C string the literal would end at its first byte,
  // which is zero.
  EXPECT_EQ(collecter_eml("x.eml", "\x00\xff Tél 07 07 07 07 07"sv).avec_numero().size(), 1u);
  // Empty content is still content: treating it as absent would send the reader to the disk for a
  // file that is not there.
  EXPECT_TRUE(collecter_fichier("vide.txt", std::string_view()).trouvailles.empty());
}

TEST_F(Lecteurs, EntreesHostilesEnTempsLineaire) {
  // Balises jamais fermées, répétées : chaque étape de la lecture HTML reste un parcours.
  for (std::string_view motif : {"<script>", "<a href=", "<meta property='og:site_name' content=",
                                 "<title>", "<!--", "<br", "<", "&amp", "<svg x=1>"}) {
    // Each pattern is repeated up to 4 MiB. A step that searched to the end of the input from each
    // opening would take quadratic time.
    std::string html;
    while (html.size() < (4u << 20)) html += motif;
    const PageHtml page = html_vers_texte(html);
    // The name is limited to 80 characters, and a UTF-8 character takes at most four bytes, hence
    // 320 bytes.
    EXPECT_LE(page.site.size(), 80u * 4) << motif;
  }
  // MIME imbriqué sur des milliers de niveaux : les parties trop profondes sont ignorées.
  std::string courriel = "From: a@b.ci\nContent-Type: multipart/mixed; boundary=b0\n\n";
  // Each turn opens the boundary declared just before and declares the next one, starting from b0.
  // The last turn declares b2999, which the line after the loop opens, and none is ever closed.
  for (int i = 1; i < 3000; ++i)
    courriel += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" +
                std::to_string(i) + "\n\n";
  courriel += "--b2999\nContent-Type: text/plain\n\nTél 07 07 07 07 07\n";
  EXPECT_NO_THROW(collecter_eml("profond.eml", courriel));
  // Une archive mbox faite de milliers d'enveloppes vides.
  std::string mbox;
  for (int i = 0; i < 20000; ++i) mbox += "From x\n";
  EXPECT_TRUE(collecter_mbox("vide.mbox", mbox).trouvailles.empty());
}

TEST_F(Lecteurs, PdfPiegeBorneEnPagesEnTexteEtEnTemps) {
  using namespace std::chrono_literals;
  // Sans borne, chacune de ces lectures rendrait tout le texte de chaque page : 30 000 pages de
  // 40 lignes font plus de 70 Mo de texte (et bien plus en mémoire), 3 000 pages de 400 lignes
  // plus de 70 Mo aussi.
  struct Cas {
    std::size_t pages, lignes;
    BornesLecture bornes;
    std::string avertissement;
    std::size_t texte_max;
  } cas[] = {
      {30000,
       40,
       {},
       "piege.pdf : 30\u00A0000 pages ; seules les 2\u00A0000 premières ont été lues.",
       2000 * 40 * 100},
      {3000,
       400,
       {.texte = 64 * 1024},
       "piege.pdf : plus de 64\u00A0Ko de texte ; seul le début a été lu (2\u00A0pages sur "
       "3\u00A0000).",
       64 * 1024},
      {3000,
       400,
       {.duree = 0ms},
       "piege.pdf : lecture arrêtée au bout de 0\u00A0ms ; seul le début a été lu (1\u00A0page "
       "sur 3\u00A0000).",
       400 * 100},
  };
  for (const auto& c : cas) {
    const std::string pdf = test::pdf_piege(c.pages, c.lignes);
    ASSERT_LT(pdf.size(), 8u << 20) << c.pages;
    Resultat r;
    const double pic = pic_pendant([&] { r = collecter_fichier("piege.pdf", pdf, c.bornes); });
    // 2 000 pages de 40 lignes : 5 Mo de texte, quelques dizaines de Mio au plus avec poppler.
    if (PICS_MESURABLES) {
      EXPECT_LT(pic, 100.0) << c.pages << " pages de " << c.lignes << " lignes";
    }
    EXPECT_EQ(r.erreurs, std::vector<std::string>{c.avertissement}) << c.pages;
    if (r.erreurs.empty()) continue;
    // Ce qui a été lu avant la borne est gardé.
    ASSERT_FALSE(r.avec_numero().empty()) << c.pages;
    for (const auto& t : r.avec_numero()) EXPECT_EQ(t.numero, "+2250707070707") << c.pages;
    const TexteLu lu = lire_pdf(pdf, "piege.pdf", c.bornes);
    EXPECT_LE(lu.texte.size(), c.texte_max) << c.pages;
    EXPECT_EQ(lu.avertissement, r.erreurs[0]);
  }
  // Dans les bornes : rien à signaler.
  EXPECT_TRUE(lire_pdf(test::pdf_piege(3, 2), "court.pdf").avertissement.empty());
}

TEST_F(Lecteurs, TexteCourrielsEtWordBornes) {
  using namespace std::chrono_literals;
  const std::string debut = "Tél 07 07 07 07 07\n";
  const std::string fin = "Tél 05 05 05 05 05\n";
  const std::string texte = debut + std::string(2000, 'x') + "\n" + fin;
  std::string mbox;
  for (int i = 0; i < 3; ++i)
    mbox += "From x\nFrom: a" + std::to_string(i) + "@b.ci\n\n" + std::string(600, 'y') + "\n" +
            (i ? fin : debut);
  struct Cas {
    std::string nom, octets;
    BornesLecture bornes;
    std::string avertissement;
  } cas[] = {
      {"note.txt",
       texte,
       {.texte = 1024},
       "note.txt : plus de 1\u00A0Ko de texte ; seul le début a été lu."},
      {"page.html",
       "<p>" + texte + "</p>",
       {.texte = 1024},
       "page.html : plus de 1\u00A0Ko de texte ; seul le début a été lu."},
      {"boite.mbox",
       mbox,
       {.texte = 1024},
       "boite.mbox : plus de 1\u00A0Ko de texte ; seul le début a été lu (2\u00A0messages lus)."},
      {"boite.mbox",
       mbox,
       {.duree = 0ms},
       "boite.mbox : lecture arrêtée au bout de 0\u00A0ms ; seul le début a été lu (1\u00A0message "
       "lu)."},
      {"long.eml",
       "From: a@b.ci\n\n" + texte,
       {.texte = 1024},
       "long.eml : plus de 1\u00A0Ko de texte ; seul le début a été lu."},
  };
  for (const auto& c : cas) {
    const Resultat r = collecter_fichier(c.nom, c.octets, c.bornes);
    EXPECT_EQ(r.erreurs, std::vector<std::string>{c.avertissement}) << c.nom;
    const auto numeros = r.avec_numero();
    ASSERT_EQ(numeros.size(), 1u) << c.nom;
    EXPECT_EQ(numeros[0].numero, "+2250707070707") << c.nom;
    // Sans borne franchie, tout est lu.
    EXPECT_EQ(collecter_fichier(c.nom, c.octets).avec_numero().size(), 2u) << c.nom;
  }
  // Un texte coupé l'est après une fin de ligne : le début reste de l'UTF-8.
  const Resultat r = collecter_fichier(
      "accents.txt", "Café 07 07 07 07 07\n" + std::string(1020, 'e') + "é\n", {.texte = 1024});
  ASSERT_EQ(r.trouvailles.size(), 1u);
  EXPECT_NE(r.trouvailles[0].contexte.find("Café"), std::string::npos) << r.trouvailles[0].contexte;
  // Word : membre après membre.
  const TexteLu lu = lire_docx(octets_de("lettre.docx"), "lettre.docx", {.texte = 64});
  EXPECT_LE(lu.texte.size(), 64u);
  EXPECT_TRUE(lu.avertissement.starts_with("lettre.docx : plus de 64\u00A0octets de texte"))
      << lu.avertissement;
}

TEST_F(Lecteurs, TexteRepeteEnMemoireBornee) {
  // 8 Mo du même numéro et de la même adresse : chaque occurrence construisait sa trouvaille
  // (contexte, ville, entreprise) et son Numero avant le retrait des doublons, soit des
  // centaines de Mio.
  const std::string ligne = "Tél : 07 07 07 07 07 — awa@boutique.ci\n";
  std::string texte;
  texte.reserve(8u << 20);
  while (texte.size() < (8u << 20)) texte += ligne;
  Resultat r;
  const double pic = pic_pendant([&] { r = collecter_fichier("repete.txt", texte); });
  EXPECT_EQ(r.trouvailles.size(), 1u);
  if (PICS_MESURABLES) {
    EXPECT_LT(pic, 8.0 * 6) << "pic de " << pic << " Mio pour 8 Mio de texte";
  }
}

TEST_F(Lecteurs, MemoireQuiManqueDevientUnAvertissement) {
  const std::string gros = "Tél 07 07 07 07 07\n" + std::string(4u << 20, 'x');
  for (const std::string nom : {"gros.txt", "gros.mbox", "gros.eml"}) {
    const std::string octets = nom == "gros.mbox" ? "From x\n" + gros : gros;
    Resultat r;
    {
      const MemoireRefusee refus(1u << 20);
      EXPECT_NO_THROW(r = collecter_fichier(nom, octets)) << nom;
    }
    EXPECT_EQ(r.erreurs,
              std::vector<std::string>{
                  nom + " : la mémoire a manqué pour lire ce fichier, il a été laissé de "
                        "côté (un fichier est lu jusqu'à 64\u00A0Mo de texte et "
                        "2\u00A0000 pages)."})
        << nom;
    EXPECT_TRUE(r.trouvailles.empty()) << nom;
    EXPECT_EQ(r.source, nom);
    // La mémoire revenue, le même fichier se lit.
    EXPECT_EQ(collecter_fichier(nom, octets).trouvailles.size(), 1u) << nom;
  }
}

TEST(TexteErreur, JamaisLeTexteDeLaBibliothequeStandard) {
  const auto texte = [](auto e) { return texte_erreur(e); };
  const std::vector<std::string> textes = {
      texte(std::bad_alloc()),
      texte(std::length_error("basic_string::_M_create")),
      texte(std::out_of_range("basic_string::substr: __pos (which is 9) > this->size()")),
      texte(std::invalid_argument("stoi")),
      texte(std::system_error(std::make_error_code(std::errc::no_space_on_device), "écriture")),
      texte(std::bad_optional_access()),
      texte(std::exception()),
  };
  for (const auto& t : textes) {
    EXPECT_EQ(t.find("std::"), std::string::npos) << t;
    EXPECT_EQ(t.find("basic_string"), std::string::npos) << t;
    EXPECT_EQ(t.find("stoi"), std::string::npos) << t;
  }
  EXPECT_EQ(textes[0],
            "la mémoire a manqué. Un fichier est lu jusqu'à 64\u00A0Mo de texte et 2\u00A0000 "
            "pages ; déposez moins de fichiers à la fois.");
  // Nos refus gardent leur texte.
  EXPECT_EQ(texte_erreur(LectureImpossible("PDF illisible : x")), "PDF illisible : x");
}

}  // namespace
}  // namespace orva::collecte

// Remplace l'allocation du programme de test pour MemoireRefusee ; new et delete y vont
// ensemble sur malloc et free, ce que le compilateur ne voit pas.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Toutes les formes sans alignement passent par là : une forme laissée à l'allocateur d'origine
// (new nothrow des tampons temporaires de la bibliothèque) serait rendue par un autre.
namespace {
void* allouer(std::size_t n) noexcept {
  const std::size_t seuil = orva::collecte::refus_au_dela.load(std::memory_order_relaxed);
  if (seuil && n > seuil) return nullptr;
  return std::malloc(n ? n : 1);
}
}  // namespace
void* operator new(std::size_t n) {
  if (void* p = allouer(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allouer(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allouer(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allouer(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
