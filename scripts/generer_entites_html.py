#!/usr/bin/env python3
"""Écrit collecte/entites_html_table.cpp : la table complète des références nommées de HTML5.

La table vient du module html.entities de Python (copie de la liste officielle de HTML5) ;
le fichier produit est versionné, ce script ne sert qu'à le refaire.
"""
import html.entities
import pathlib

def litteral(texte: str) -> str:
    # Octets UTF-8 en \x.. : aucun souci d'encodage du source ni de trigraphe.
    return '"' + ''.join(f'\\x{b:02x}' for b in texte.encode('utf-8')) + '"'

entrees = sorted(html.entities.html5.items())
lignes = [
    '// Fichier produit par scripts/generer_entites_html.py : ne pas modifier à la main.',
    '// Références nommées de HTML5 (avec et sans point-virgule), triées par nom.',
    '#include "collecte/decodage.h"',
    '',
    'namespace orva::collecte::detail {',
    '',
    f'const std::array<EntiteHtml, {len(entrees)}> ENTITES_HTML{{{{',
]
for nom, valeur in entrees:
    lignes.append(f'    {{"{nom}", {litteral(valeur)}}},')
lignes += ['}};', '', '}  // namespace orva::collecte::detail', '']
sortie = pathlib.Path(__file__).resolve().parent.parent / 'collecte' / 'entites_html_table.cpp'
sortie.write_text('\n'.join(lignes), encoding='utf-8')
print(f'{len(entrees)} références écrites dans {sortie}')
