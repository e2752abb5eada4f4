/*
 * Assembles a PDF in memory whose pages all refer to one content stream, so the extracted text
 * grows with pages times lines but the file only with their sum. Object numbers are places in the
 * vector plus one, and the offsets noted while writing fill the xref table.
 */
#include "tests/support/pdf_piege.h"

#include <cstdio>
#include <vector>

namespace orva::test {

std::string pdf_piege(std::size_t pages, std::size_t lignes) {
  std::string flux = "BT /F1 8 Tf 10 800 Td ";
  for (std::size_t i = 0; i < lignes; ++i)
    flux += "(Tel 07 07 07 07 07 contact@exemple.ci une ligne de texte) Tj 0 -1 Td ";
  flux += "ET";
  // The second entry, the page tree, waits for the list of pages built below.
  std::vector<std::string> objets{
      "<< /Type /Catalog /Pages 2 0 R >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(flux.size()) + " >>\nstream\n" + flux + "\nendstream"};
  std::string enfants;
  for (std::size_t i = 0; i < pages; ++i) {
    // Four objects come first, so page 0 is object 5.
    enfants += std::to_string(5 + i) + " 0 R ";
    objets.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R "
        ">> >> /Contents 4 0 R >>");
  }
  objets[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + enfants + "] >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < objets.size(); ++i) {
    positions.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objets[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t p : positions) {
    char entree[32];
    // A PDF xref entry is exactly 20 bytes, trailing space and newline included, because readers
    // find entries by multiplication.
    std::snprintf(entree, sizeof entree, "%010zu 00000 n \n", p);
    pdf += entree;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace orva::test
