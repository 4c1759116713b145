### Mensagens do motor do Ormelle (passos, avisos, erros, nomes gravados e relatório) em francês (fr).
### Os textos das telas ficam em restauro-telas. Toda mensagem nova entra nos nove idiomas, com as mesmas variáveis.

## Recursos de IA

ferramenta-riscos = rayures et taches
ferramenta-rostos = visages
ferramenta-colorir = colorisation
ferramenta-ampliar = agrandissement

## Passos feitos em cada foto (tela e relatório)

passo-borda = Bord du scanner rogné ({ $largura } x { $altura } pixels conservés)
passo-riscos = Rayures, poussières et taches comblées ({ $porcento } % de la photo)
passo-sem-riscos = Aucune rayure ni tache trouvée
passo-contraste = Contraste rétabli
passo-cor = Contraste et couleurs délavées corrigés
passo-colorir = Colorisée (les couleurs sont une suggestion, pas celles d’origine)
passo-tom = Teinte sépia ou jaunie retirée
passo-ampliar = Agrandie { $fator }x ({ $largura } x { $altura } pixels)
passo-sem-rostos = Aucun visage trouvé
passo-rostos =
    { $n ->
        [one] { $qtd } visage restauré
       *[other] { $qtd } visages restaurés
    }
aviso-ja-tinha-cor = La photo avait déjà des couleurs : la colorisation a remplacé les couleurs d’origine par une suggestion.
aviso-nao-ampliada = La photo est déjà grande : elle n’a pas été agrandie.
aviso-ampliada-menos = La photo est grande : elle a été agrandie { $fator }x au lieu de { $pedido }x.

## Erros

erro-falta-modelo = la fonction « { $recurso } » doit d’abord être téléchargée
erro-ia = la fonction d’IA a échoué : { $erro }
erro-modelo-desconhecido = modèle inconnu : { $id }
erro-formato = format non pris en charge : { $erro }
erro-nao-abre = la photo ne s’ouvre pas : { $erro }
erro-memoria = pas assez de mémoire pour cette photo ; fermez d’autres programmes et réessayez
erro-onnx-ausente = ONNX Runtime est introuvable dans { $caminho }
erro-onnx-carregar = impossible de charger ONNX Runtime ({ $caminho }) : { $erro }
erro-baixar = impossible de télécharger { $arquivo } ({ $erro }). Vérifiez la connexion Internet et réessayez.
erro-baixar-http = le serveur n’a pas fourni { $arquivo } ({ $erro }) : { $endereco }
erro-download-parou = le téléchargement de { $arquivo } s’est arrêté en cours de route ({ $erro }). Réessayez.
erro-gravar-modelo = impossible d’écrire dans { $arquivo } ({ $erro }). Le disque est-il plein ?
erro-download-diferente = le fichier { $arquivo } ne correspond pas à ce qui était attendu et a été supprimé. Réessayez.
erro-criar-pasta = impossible de créer { $pasta } ({ $erro })
erro-gravar = impossible d’enregistrer { $arquivo } ({ $erro })
erro-original-nao-encontrado = fichier introuvable : { $caminho }
erro-original-nao-e-arquivo = ce n’est pas un fichier : { $caminho }
erro-original-leitura = erreur de lecture : { $erro }
erro-original-mudou = l’original a changé pendant le travail (SHA-256 { $antes } -> { $depois })
erro-foto-nao-encontrada = Photo introuvable.
erro-pastas-puladas = Certains dossiers n’ont pas pu être lus et leurs photos n’ont pas été ajoutées : { $pastas }
abrir-nao-existe = il n’existe plus
abrir-sem-programa = aucun programme ne permet de l’ouvrir
abrir-falhou = le système n’a pas pu l’ouvrir (xdg-open s’est terminé avec le code { $codigo })

## O que o app grava

# pasta-restauradas é o nome da pasta criada no destino.
# arquivo-restaurada e arquivo-relatorio são nomes de arquivo, sem a extensão.
pasta-restauradas = Photos restaurées
arquivo-restaurada = { $nome } - restaurée
arquivo-relatorio = Rapport
xmp-descricao = Photo restaurée par Ormelle ({ $passos }). Ce n’est pas l’image d’origine.
diario-restaurada = { $foto } restaurée dans { $arquivo }
diario-erro = { $foto } : restauration impossible ({ $erro })
lote-pasta-falhou = Le dossier { $pasta } n’est plus accessible en écriture ({ $erro }).
lote-relatorio-falhou = Impossible d’enregistrer { $arquivo } ({ $erro }).
lote-salvas =
    { $n ->
        [one] { $qtd } photo a été enregistrée dans { $pasta }.
       *[other] { $qtd } photos ont été enregistrées dans { $pasta }.
    }
lote-relatorio = Le rapport se trouve ici : { $arquivo }.

## Relatório

rel-titulo = Rapport
rel-h1 = Rapport de restauration
rel-restauradas =
    { $n ->
        [one] { $qtd } photo restaurée
       *[other] { $qtd } photos restaurées
    }
rel-com-erro = { $qtd } en erreur
rel-nota = Les photos originales n’ont pas été modifiées. Les parties marquées IA ont été générées par des modèles d’intelligence artificielle : ce sont des interprétations de la photo, pas l’image d’origine. Les visages et les couleurs peuvent ne pas être fidèles. Chaque photo restaurée porte cette information dans son propre fichier.
rel-nota-mudaram = Ces photos originales ont changé ou n’ont pas pu être vérifiées pendant le travail : { $nomes }. Les parties marquées IA ont été générées par des modèles d’intelligence artificielle : ce sont des interprétations de la photo, pas l’image d’origine. Les visages et les couleurs peuvent ne pas être fidèles. Chaque photo restaurée porte cette information dans son propre fichier.
rel-antes = Avant
rel-depois = Après
rel-pixels = { $largura } x { $altura }
rel-ia = IA
rel-original = Original : { $caminho }
rel-restaurada = Restaurée : { $caminho }

## Linha de comando

uso = Usage : { $programa } [OPTION]… [PHOTO OU DOSSIER]…
uso-descricao = Ouvre Ormelle avec les photos et dossiers indiqués dans sa liste de photos.
uso-ajuda = affiche cette aide et quitte
uso-versao = affiche la version et quitte
opcao-desconhecida = option inconnue : { $opcao }
opcao-dica = Essayez « { $programa } --help » pour voir les options.
