# Les gabarits et la feuille de style sont embarqués dans le programme :
# la console se lance d'où l'on veut sans chercher ses fichiers.
function(orva_embarquer cible)
  cmake_parse_arguments(E "" "NOM" "FICHIERS" ${ARGN})
  set(sortie ${CMAKE_CURRENT_BINARY_DIR}/${E_NOM}.cpp)
  string(REPLACE ";" "|" liste "${E_FICHIERS}")
  add_custom_command(
    OUTPUT ${sortie}
    COMMAND ${CMAKE_COMMAND} -DSORTIE=${sortie} -DRACINE=${CMAKE_SOURCE_DIR}
            "-DFICHIERS=${liste}" -P ${CMAKE_SOURCE_DIR}/cmake/generer_ressources.cmake
    DEPENDS ${E_FICHIERS} ${CMAKE_SOURCE_DIR}/cmake/generer_ressources.cmake
    COMMENT "Ressources embarquées"
    VERBATIM)
  target_sources(${cible} PRIVATE ${sortie})
endfunction()
