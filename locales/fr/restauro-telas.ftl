# Textos das telas do Ormelle, em francês.
# Os textos do motor (passos, pasta, relatório) ficam em restauro.ftl, e as telas também usam alguns deles.
# Nas mensagens com contagem, $n escolhe o singular ou o plural e $qtd é o número já formatado.

## Barra de título

tb-selo = Les originaux sont seulement lus · tout reste sur votre ordinateur
tb-idioma = Langue
tb-tema = Thème clair/sombre
tb-tema-escuro = Thème sombre
tb-minimizar = Réduire
tb-maximizar = Agrandir
tb-fechar = Fermer

## Comum

passo-n = Étape { $n } sur { $total }
cancelar = Annuler
tentar-de-novo = Réessayer
x-de-y = { $x } sur { $y }
comecando = Démarrage…
contagem-fotos =
    { $n ->
        [one] { $qtd } photo
       *[other] { $qtd } photos
    }
dialogo-fotos = Photos

## Trilho (passos)

trilho-titulo = Restauration
passo-fotos = Vos photos
passo-ajustar = Avant et après
passo-salvar = Enregistrer
passo-pronto = Rapport
passo-ajustar-sub = Voyez avant d’enregistrer
passo-salvar-sub = Choisissez où
passo-salvar-andamento = En cours
passo-salvar-erro = Ça n’a pas marché
passo-feito = terminé
trilho-originais-dica = Les originaux sont ouverts en lecture seule
trilho-originais = Originaux
trilho-so-leitura = lecture seule, jamais modifiés
sobre-versao = Version { $versao }

## Recursos de IA

recurso-riscos = Rayures, poussière et taches
recurso-riscos-faz = Trouve les marques et les comble avec ce qui les entoure.
recurso-rostos = Visages
recurso-rostos-faz = Rend leur netteté aux visages flous ou granuleux.
recurso-colorir = Coloriser
recurso-colorir-faz = Propose des couleurs pour les photos en noir et blanc ou sépia.
recurso-ampliar = Agrandir 2x ou 4x
recurso-ampliar-faz = Agrandit la photo avec plus de détails qu’un simple zoom.
ia-titulo = Fonctions d’IA sur cet ordinateur
ia-sem-componente = Le composant d’IA n’est pas fourni avec cette installation. Réinstallez le programme pour utiliser ces fonctions.
ia-apagar-dica = Supprimer ({ $tamanho })
ia-apagar = Supprimer { $recurso }
ia-baixar-dica = Télécharger ({ $tamanho })
ia-baixar = Télécharger { $recurso }
ia-painel-aria = Télécharger des fonctions d’IA
ia-painel-titulo =
    { $n ->
        [one] Télécharger la fonction d’IA
       *[other] Télécharger les fonctions d’IA
    }
ia-painel-sub = Une seule fois. Ensuite, tout fonctionne sans internet.
ia-painel-nota = Ce sont des modèles d’IA open source ({ $licencas }) qui tournent sur cet ordinateur. Vos photos ne sont envoyées nulle part.
ia-painel-origem = Le téléchargement vient de { $servidor } et est vérifié par SHA-256.
ia-painel-sem-servidor = Cette copie d’Ormelle n’a pas de serveur de modèles configuré : les fonctions d’IA ne peuvent pas être téléchargées. La section « AI models » du README explique comment en configurer un.
ia-painel-progresso = { $recurso } : { $feitos } sur { $total }
ia-painel-progresso-aria = Progression du téléchargement
ia-painel-baixando = Téléchargement de { $recurso }
ia-painel-esperando = En attente de l’autre téléchargement de { $recurso }…
ia-painel-erro = Téléchargement impossible : { $erro }
ia-painel-total = { $tamanho } au total
ia-painel-baixar = Télécharger
lic-agora-nao = Pas maintenant

## Etapas da restauração

etapa-abrindo = Ouverture de la photo
etapa-borda = Rognage de la bordure
etapa-rostos = Recherche des visages
etapa-riscos = Comblement des rayures et de la poussière
etapa-cor = Correction du contraste et des couleurs
etapa-colorir = Colorisation
etapa-ampliar = Agrandissement
etapa-restaurando-rostos = Restauration des visages
etapa-gravando = Enregistrement

## 1. Fotos

fotos-titulo = Quelles photos allons-nous restaurer ?
fotos-lead = Des photos anciennes numérisées ou prises avec le téléphone : JPG, PNG, TIFF, WebP ou BMP. Vous voyez l’avant et l’après de chacune avant d’enregistrer. Les originaux sont seulement lus : le résultat est toujours un nouveau fichier.
fotos-escolher = Choisir des photos
fotos-escolher-sub = Une ou plusieurs, ou glissez-les sur cette fenêtre
fotos-dialogo-pasta = Choisir un dossier de photos
fotos-escolher-pasta = Choisir un dossier
fotos-escolher-pasta-sub = Toutes ses photos, sous-dossiers compris
fotos-dica-titulo = Conseil : numérisez à 600 ppp au moins
fotos-dica-texto = Plus la photo numérisée a de détails, meilleure est la restauration. Sans scanner, photographiez-la avec le téléphone près d’une fenêtre, sans flash et bien à plat, pour éviter les reflets.
fotos-dica-link = Comment numériser des photos anciennes
fotos-tirar = Retirer { $nome }
fotos-tirar-dica = Retirer de la liste
fotos-rodape = Tout reste sur votre ordinateur. Aucune photo ne part sur internet.
fotos-seguir = Voir avant et après

## 2. Antes e depois

ajustar-tira = Photos
ajustar-passos-aria = Ce que l’aperçu a fait
ajustar-proprios-marca = réglages propres
ajustar-titulo-foto = Réglages de cette photo
ajustar-titulo-todas = Réglages de toutes les photos
ajustar-grupo-sem-ia = Sans IA
ajustar-borda = Rogner la bordure du scanner
ajustar-borda-sub = Enlève la bande blanche ou noire autour.
ajustar-desbotado = Contraste et couleurs passées
ajustar-desbotado-regua = Force de la correction des couleurs passées
ajustar-nada = Aucune
ajustar-forte = Forte
ajustar-tom = Enlever le ton sépia ou jauni
ajustar-tom-sub = Devient un noir et blanc neutre.
ajustar-grupo-ia = Avec IA, sur votre ordinateur
ajustar-rostos-regua = Force de la restauration des visages
ajustar-mais-fiel = Plus fidèle
ajustar-mais-nitido = Plus net
ajustar-ja-colorida = Cette photo est déjà en couleur.
ajustar-cores-sugestao = Les couleurs sont une suggestion, pas les vraies couleurs de l’époque.
ajustar-cor-regua = Intensité des couleurs
ajustar-suave = Douce
ajustar-viva = Vive
ajustar-regua-valor = { $lado ->
    [inicio] { $valor }, proche de « { $inicio } »
    [fim] { $valor }, proche de « { $fim } »
   *[meio] { $valor }, entre « { $inicio } » et « { $fim } »
}
ajustar-ampliar = Agrandir
ajustar-ampliar-nao = Non
ajustar-ampliar-nota = L’agrandissement n’est appliqué qu’à l’enregistrement (l’aperçu montre le reste).
ajustar-usar-todas = Appliquer à toutes
ajustar-ver = Voir le résultat
ajustar-desatualizada = Les réglages ont changé : cliquez sur « Voir le résultat » pour mettre l’aperçu à jour.
ajustar-parar = Arrêter l’aperçu
ajustar-seguir = Enregistrer les photos restaurées
previa-preparando = Préparation de l’aperçu
previa-pronta = Aperçu prêt
previa-demora = Avec l’IA sur le processeur, chaque aperçu prend de quelques secondes à une minute.
previa-falta-recurso = Une fonction d’IA reste à télécharger
previa-erro = Impossible de faire l’aperçu
previa-baixar = Télécharger « { $recurso } »
previa-comparar = Comparer avant et après
previa-comparar-valor = Avant : { $antes } de la largeur, à gauche. Après : { $depois }, à droite.

## 3. Salvar

salvar-titulo = Où enregistrer les photos restaurées ?
salvar-restaurando = Restauration en cours
salvar-lead = L’application crée le dossier « { $pasta } » avec une nouvelle copie de chaque photo et un rapport avec l’avant et l’après. Les originaux restent où ils sont, sans aucun changement.
salvar-criar-em = Créer le dossier « { $pasta } » dans
salvar-dialogo = Choisir où enregistrer
salvar-trocar = Changer
salvar-formato = Format
salvar-jpeg = JPEG (plus léger)
salvar-png = PNG (sans perte)
salvar-progresso-aria = Progression de la restauration
salvar-data-nota = La date de prise de vue est copiée dans le nouveau fichier quand l’original en a une.
salvar-seguir =
    { $n ->
        [one] Restaurer { $qtd } photo
       *[other] Restaurer { $qtd } photos
    }

## 4. Pronto

pronto-lead = Les originaux n’ont été ni modifiés, ni déplacés, ni supprimés.
pronto-lead-mudaram = Ces originaux ont changé ou n’ont pas pu être vérifiés pendant le travail : { $nomes }.
pronto-pasta = Dossier
pronto-abrir = Ouvrir le dossier
pronto-relatorio = Voir le rapport
pronto-nao-abriu = Impossible d’ouvrir { $caminho } : { $erro }
pronto-erros = Ce qui n’a pas marché
pronto-nota-ia = Les photos restaurées avec l’IA portent cette information dans le fichier, pour que personne ne les confonde avec l’original. Gardez aussi les originaux : une restauration est une interprétation, et l’original est le document.
pronto-guia = Comment conserver des photos anciennes pour qu’elles ne s’abîment pas
pronto-recomecar = Restaurer d’autres photos
janela-recarregada = La fenêtre a dû être rechargée. Vos photos et vos réglages sont comme avant.
janela-parou = La fenêtre a de nouveau cessé de fonctionner. Vos originaux et les fichiers déjà enregistrés ne risquent rien.
janela-tentar = Recharger
