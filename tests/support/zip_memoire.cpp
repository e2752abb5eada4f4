/*
 * Builds a ZIP archive in a growable libzip memory source, then reads the finished bytes back into
 * a string. The archive must be closed before reading, since that is when libzip compresses and
 * writes the members.
 */
#include "tests/support/zip_memoire.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace orva::test {

std::string zip_en_memoire(const std::vector<std::pair<std::string, std::string>>& membres,
                           int niveau) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!src) throw std::runtime_error("zip_source_buffer_create");
  // zip_close drops the archive's reference to the source; this extra one keeps the buffer alive
  // for reading, until zip_source_free below.
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open_from_source");
  for (const auto& [nom, texte] : membres) {
    // libzip libère la copie (dernier argument à 1) une fois l'archive écrite.
    auto* copie = static_cast<char*>(std::malloc(texte.size() + 1));
    std::memcpy(copie, texte.data(), texte.size());
    zip_source_t* s = zip_source_buffer(z, copie, texte.size(), 1);
    // With ZIP_FL_OVERWRITE, a repeated name replaces the earlier member.
    const zip_int64_t i = zip_file_add(z, nom.c_str(), s, ZIP_FL_OVERWRITE);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE,
                             static_cast<zip_uint32_t>(niveau));
  }
  zip_close(z);
  zip_source_open(src);
  zip_source_seek(src, 0, SEEK_END);
  // The position after seeking to the end gives the archive size; the next seek rewinds for the
  // read.
  auto taille = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  std::string octets(static_cast<std::size_t>(taille), '\0');
  zip_source_read(src, octets.data(), static_cast<zip_uint64_t>(taille));
  zip_source_close(src);
  zip_source_free(src);
  return octets;
}

}  // namespace orva::test
