# Textos das telas do Ormelle, em inglês.
# Os textos do motor (passos, pasta, relatório) ficam em restauro.ftl, e as telas também usam alguns deles.
# Nas mensagens com contagem, $n escolhe o singular ou o plural e $qtd é o número já formatado.

## Barra de título

tb-selo = Originals are only read · everything stays on your computer
tb-idioma = Language
tb-tema = Light/dark theme
tb-tema-escuro = Dark theme
tb-minimizar = Minimize
tb-maximizar = Maximize
tb-fechar = Close

## Comum

passo-n = Step { $n } of { $total }
cancelar = Cancel
tentar-de-novo = Try again
x-de-y = { $x } of { $y }
comecando = Starting…
contagem-fotos =
    { $n ->
        [one] { $qtd } photo
       *[other] { $qtd } photos
    }
dialogo-fotos = Photos

## Trilho (passos)

trilho-titulo = Restoration
passo-fotos = Your photos
passo-ajustar = Before and after
passo-salvar = Save
passo-pronto = Report
passo-ajustar-sub = See it before saving
passo-salvar-sub = Choose where
passo-salvar-andamento = In progress
passo-salvar-erro = Something went wrong
passo-feito = done
trilho-originais-dica = Originals are opened read-only
trilho-originais = Originals
trilho-so-leitura = read-only, never changed
sobre-versao = Version { $versao }

## Recursos de IA

recurso-riscos = Scratches, dust and stains
recurso-riscos-faz = Finds the marks and fills them in from their surroundings.
recurso-rostos = Faces
recurso-rostos-faz = Brings back sharpness to blurry or grainy faces.
recurso-colorir = Colorize
recurso-colorir-faz = Suggests colors for black-and-white or sepia photos.
recurso-ampliar = Upscale 2x or 4x
recurso-ampliar-faz = Enlarges the photo with more detail than a plain zoom.
ia-titulo = AI features on this computer
ia-sem-componente = The AI component did not come with this installation. Reinstall the program to use these features.
ia-apagar-dica = Delete ({ $tamanho })
ia-apagar = Delete { $recurso }
ia-baixar-dica = Download ({ $tamanho })
ia-baixar = Download { $recurso }
ia-painel-aria = Download AI features
ia-painel-titulo =
    { $n ->
        [one] Download the AI feature
       *[other] Download the AI features
    }
ia-painel-sub = Just once. After that it works offline.
ia-painel-nota = These are open-source AI models ({ $licencas }) that run on this computer. Your photos are not sent anywhere.
ia-painel-origem = The download comes from { $servidor } and is checked with SHA-256.
ia-painel-sem-servidor = This copy of Ormelle has no model server set up, so the AI features cannot be downloaded. The “AI models” section of the README explains how to set one up.
ia-painel-progresso = { $recurso }: { $feitos } of { $total }
ia-painel-progresso-aria = Download progress
ia-painel-baixando = Downloading { $recurso }
ia-painel-esperando = Waiting for the other download of { $recurso }…
ia-painel-erro = Could not download: { $erro }
ia-painel-total = { $tamanho } in total
ia-painel-baixar = Download
lic-agora-nao = Not now

## Etapas da restauração

etapa-abrindo = Opening the photo
etapa-borda = Trimming the border
etapa-rostos = Looking for faces
etapa-riscos = Filling scratches and dust
etapa-cor = Correcting contrast and color
etapa-colorir = Colorizing
etapa-ampliar = Upscaling
etapa-restaurando-rostos = Restoring the faces
etapa-gravando = Saving

## 1. Fotos

fotos-titulo = Which photos shall we restore?
fotos-lead = Old photos, scanned or taken with your phone: JPG, PNG, TIFF, WebP or BMP. You see the before and after of each one before saving. Originals are only read: the result is always a new file.
fotos-escolher = Choose photos
fotos-escolher-sub = One or many, or drag them onto this window
fotos-dialogo-pasta = Choose a folder of photos
fotos-escolher-pasta = Choose a folder
fotos-escolher-pasta-sub = All its photos, subfolders included
fotos-dica-titulo = Tip: scan at 600 dpi or more
fotos-dica-texto = The more detail the scanned photo has, the better the restoration. Without a scanner, take the picture with your phone near a window, without flash and with the photo lying flat, so there is no glare.
fotos-dica-link = How to digitize old photos
fotos-tirar = Remove { $nome }
fotos-tirar-dica = Remove from the list
fotos-rodape = Everything stays on your computer. No photo goes to the internet.
fotos-seguir = See before and after

## 2. Antes e depois

ajustar-tira = Photos
ajustar-passos-aria = What the preview did
ajustar-proprios-marca = own settings
ajustar-titulo-foto = Settings for this photo
ajustar-titulo-todas = Settings for all photos
ajustar-grupo-sem-ia = Without AI
ajustar-borda = Trim the scanner border
ajustar-borda-sub = Removes the white or black band around it.
ajustar-desbotado = Contrast and faded color
ajustar-desbotado-regua = Strength of the fading correction
ajustar-nada = None
ajustar-forte = Strong
ajustar-tom = Remove the sepia or yellow tint
ajustar-tom-sub = Becomes neutral black and white.
ajustar-grupo-ia = With AI, on your computer
ajustar-rostos-regua = Strength of the face restoration
ajustar-mais-fiel = More faithful
ajustar-mais-nitido = Sharper
ajustar-ja-colorida = This photo is already in color.
ajustar-cores-sugestao = The colors are a suggestion, not the real colors of the time.
ajustar-cor-regua = Color intensity
ajustar-suave = Soft
ajustar-viva = Vivid
ajustar-regua-valor = { $lado ->
    [inicio] { $valor }, close to “{ $inicio }”
    [fim] { $valor }, close to “{ $fim }”
   *[meio] { $valor }, between “{ $inicio }” and “{ $fim }”
}
ajustar-ampliar = Upscale
ajustar-ampliar-nao = No
ajustar-ampliar-nota = Upscaling is applied only when saving (the preview shows the rest).
ajustar-usar-todas = Use for all
ajustar-ver = See how it looks
ajustar-desatualizada = Settings changed: click “See how it looks” to update the preview.
ajustar-parar = Stop the preview
ajustar-seguir = Save the restored photos
previa-preparando = Preparing the preview
previa-pronta = Preview ready
previa-demora = With AI on the processor, each preview takes from a few seconds to a minute.
previa-falta-recurso = An AI feature still needs to be downloaded
previa-erro = Could not make the preview
previa-baixar = Download “{ $recurso }”
previa-comparar = Compare before and after
previa-comparar-valor = Before: { $antes } of the width, on the left. After: { $depois }, on the right.

## 3. Salvar

salvar-titulo = Where should the restored photos go?
salvar-restaurando = Restoring
salvar-lead = The app creates the folder “{ $pasta }” with a new copy of each photo and a report with the before and after. The originals stay where they are, unchanged.
salvar-criar-em = Create the folder “{ $pasta }” in
salvar-dialogo = Choose where to save
salvar-trocar = Change
salvar-formato = Format
salvar-jpeg = JPEG (smaller)
salvar-png = PNG (lossless)
salvar-progresso-aria = Restoration progress
salvar-data-nota = The date the photo was taken is copied into the new file when the original has one.
salvar-seguir =
    { $n ->
        [one] Restore { $qtd } photo
       *[other] Restore { $qtd } photos
    }

## 4. Pronto

pronto-lead = The originals were not changed, moved or deleted.
pronto-lead-mudaram = These originals changed or could not be checked during the work: { $nomes }.
pronto-pasta = Folder
pronto-abrir = Open the folder
pronto-relatorio = View the report
pronto-nao-abriu = Could not open { $caminho }: { $erro }
pronto-erros = What went wrong
pronto-nota-ia = Photos restored with AI carry that information inside the file, so nobody mistakes them for the original. Keep the originals too: a restoration is an interpretation, and the original is the record.
pronto-guia = How to store old photos so they last
pronto-recomecar = Restore other photos
janela-recarregada = The window had to be reloaded. Your photos and settings are as they were.
janela-parou = The window stopped working again. Your originals and the files already saved are safe.
janela-tentar = Reload
