# Textos das telas do Ormelle, em italiano.
# Os textos do motor (passos, pasta, relatório) ficam em restauro.ftl, e as telas também usam alguns deles.
# Nas mensagens com contagem, $n escolhe o singular ou o plural e $qtd é o número já formatado.

## Barra de título

tb-selo = Gli originali vengono solo letti · tutto resta sul tuo computer
tb-idioma = Lingua
tb-tema = Tema chiaro/scuro
tb-tema-escuro = Tema scuro
tb-minimizar = Riduci a icona
tb-maximizar = Ingrandisci
tb-fechar = Chiudi

## Comum

passo-n = Passo { $n } di { $total }
cancelar = Annulla
tentar-de-novo = Riprova
x-de-y = { $x } di { $y }
comecando = Avvio…
contagem-fotos =
    { $n ->
        [one] { $qtd } foto
       *[other] { $qtd } foto
    }
dialogo-fotos = Foto

## Trilho (passos)

trilho-titulo = Restauro
passo-fotos = Le tue foto
passo-ajustar = Prima e dopo
passo-salvar = Salva
passo-pronto = Rapporto
passo-ajustar-sub = Guarda prima di salvare
passo-salvar-sub = Scegli dove
passo-salvar-andamento = In corso
passo-salvar-erro = Non è andata bene
passo-feito = completato
trilho-originais-dica = Gli originali vengono aperti in sola lettura
trilho-originais = Originali
trilho-so-leitura = sola lettura, mai modificati
sobre-versao = Versione { $versao }

## Recursos de IA

recurso-riscos = Graffi, polvere e macchie
recurso-riscos-faz = Trova i segni e li riempie con ciò che hanno intorno.
recurso-rostos = Volti
recurso-rostos-faz = Ridà nitidezza ai volti sfocati o sgranati.
recurso-colorir = Colora
recurso-colorir-faz = Suggerisce i colori per foto in bianco e nero o seppia.
recurso-ampliar = Ingrandisci 2x o 4x
recurso-ampliar-faz = Ingrandisce la foto con più dettaglio di un normale zoom.
ia-titulo = Funzioni di IA su questo computer
ia-sem-componente = Il componente di IA non è incluso in questa installazione. Reinstalla il programma per usare queste funzioni.
ia-apagar-dica = Elimina ({ $tamanho })
ia-apagar = Elimina { $recurso }
ia-baixar-dica = Scarica ({ $tamanho })
ia-baixar = Scarica { $recurso }
ia-painel-aria = Scarica le funzioni di IA
ia-painel-titulo =
    { $n ->
        [one] Scarica la funzione di IA
       *[other] Scarica le funzioni di IA
    }
ia-painel-sub = Una volta sola. Poi funziona senza internet.
ia-painel-nota = Sono modelli di IA open source ({ $licencas }) che girano su questo computer. Le tue foto non vengono inviate da nessuna parte.
ia-painel-origem = Il download arriva da { $servidor } ed è verificato con SHA-256.
ia-painel-sem-servidor = Questa copia di Ormelle non ha un server dei modelli configurato, quindi le funzioni di IA non si possono scaricare. La sezione «AI models» del README spiega come configurarne uno.
ia-painel-progresso = { $recurso }: { $feitos } di { $total }
ia-painel-progresso-aria = Avanzamento del download
ia-painel-baixando = Download di { $recurso } in corso
ia-painel-esperando = In attesa dell’altro download di { $recurso }…
ia-painel-erro = Impossibile scaricare: { $erro }
ia-painel-total = { $tamanho } in totale
ia-painel-baixar = Scarica
lic-agora-nao = Non ora

## Etapas da restauração

etapa-abrindo = Apertura della foto
etapa-borda = Ritaglio del bordo
etapa-rostos = Ricerca dei volti
etapa-riscos = Riempimento di graffi e polvere
etapa-cor = Correzione di contrasto e colore
etapa-colorir = Colorazione
etapa-ampliar = Ingrandimento
etapa-restaurando-rostos = Restauro dei volti
etapa-gravando = Salvataggio

## 1. Fotos

fotos-titulo = Quali foto restauriamo?
fotos-lead = Foto vecchie scansionate o fotografate con il telefono: JPG, PNG, TIFF, WebP o BMP. Vedi il prima e il dopo di ognuna prima di salvare. Gli originali vengono solo letti: il risultato è sempre un file nuovo.
fotos-escolher = Scegli le foto
fotos-escolher-sub = Una o più, oppure trascinale in questa finestra
fotos-dialogo-pasta = Scegli una cartella di foto
fotos-escolher-pasta = Scegli una cartella
fotos-escolher-pasta-sub = Tutte le sue foto, sottocartelle comprese
fotos-dica-titulo = Consiglio: scansiona ad almeno 600 dpi
fotos-dica-texto = Più dettagli ha la foto scansionata, migliore è il restauro. Senza scanner, fotografala con il telefono vicino a una finestra, senza flash e ben dritta, per evitare riflessi.
fotos-dica-link = Come digitalizzare le foto vecchie
fotos-tirar = Togli { $nome }
fotos-tirar-dica = Togli dall’elenco
fotos-rodape = Tutto resta sul tuo computer. Nessuna foto va su internet.
fotos-seguir = Vedi prima e dopo

## 2. Antes e depois

ajustar-tira = Foto
ajustar-passos-aria = Cosa ha fatto l’anteprima
ajustar-proprios-marca = impostazioni proprie
ajustar-titulo-foto = Impostazioni di questa foto
ajustar-titulo-todas = Impostazioni di tutte le foto
ajustar-grupo-sem-ia = Senza IA
ajustar-borda = Ritaglia il bordo dello scanner
ajustar-borda-sub = Toglie la fascia bianca o nera intorno.
ajustar-desbotado = Contrasto e colore sbiadito
ajustar-desbotado-regua = Intensità della correzione dello sbiadito
ajustar-nada = Nessuna
ajustar-forte = Forte
ajustar-tom = Togli il tono seppia o giallastro
ajustar-tom-sub = Diventa un bianco e nero neutro.
ajustar-grupo-ia = Con IA, sul tuo computer
ajustar-rostos-regua = Intensità del restauro dei volti
ajustar-mais-fiel = Più fedele
ajustar-mais-nitido = Più nitido
ajustar-ja-colorida = Questa foto è già a colori.
ajustar-cores-sugestao = I colori sono un suggerimento, non i colori reali dell’epoca.
ajustar-cor-regua = Intensità del colore
ajustar-suave = Tenue
ajustar-viva = Vivace
ajustar-regua-valor = { $lado ->
    [inicio] { $valor }, vicino a “{ $inicio }”
    [fim] { $valor }, vicino a “{ $fim }”
   *[meio] { $valor }, tra “{ $inicio }” e “{ $fim }”
}
ajustar-ampliar = Ingrandisci
ajustar-ampliar-nao = No
ajustar-ampliar-nota = L’ingrandimento si applica solo al salvataggio (l’anteprima mostra il resto).
ajustar-usar-todas = Usa per tutte
ajustar-ver = Vedi il risultato
ajustar-desatualizada = Le impostazioni sono cambiate: fai clic su “Vedi il risultato” per aggiornare l’anteprima.
ajustar-parar = Ferma l’anteprima
ajustar-seguir = Salva le foto restaurate
previa-preparando = Preparazione dell’anteprima
previa-pronta = Anteprima pronta
previa-demora = Con l’IA sul processore, ogni anteprima richiede da qualche secondo a un minuto.
previa-falta-recurso = Manca da scaricare una funzione di IA
previa-erro = Impossibile creare l’anteprima
previa-baixar = Scarica “{ $recurso }”
previa-comparar = Confronta prima e dopo
previa-comparar-valor = Prima: { $antes } della larghezza, a sinistra. Dopo: { $depois }, a destra.

## 3. Salvar

salvar-titulo = Dove salviamo le foto restaurate?
salvar-restaurando = Restauro in corso
salvar-lead = L’app crea la cartella “{ $pasta }” con una copia nuova di ogni foto e un rapporto con il prima e il dopo. Gli originali restano dove sono, senza alcuna modifica.
salvar-criar-em = Crea la cartella “{ $pasta }” in
salvar-dialogo = Scegli dove salvare
salvar-trocar = Cambia
salvar-formato = Formato
salvar-jpeg = JPEG (più leggero)
salvar-png = PNG (senza perdita)
salvar-progresso-aria = Avanzamento del restauro
salvar-data-nota = La data di scatto viene copiata nel nuovo file, quando l’originale ce l’ha.
salvar-seguir =
    { $n ->
        [one] Restaura { $qtd } foto
       *[other] Restaura { $qtd } foto
    }

## 4. Pronto

pronto-lead = Gli originali non sono stati modificati, spostati né eliminati.
pronto-lead-mudaram = Questi originali sono cambiati o non è stato possibile verificarli durante il lavoro: { $nomes }.
pronto-pasta = Cartella
pronto-abrir = Apri la cartella
pronto-relatorio = Vedi il rapporto
pronto-nao-abriu = Impossibile aprire { $caminho }: { $erro }
pronto-erros = Cosa non è andato bene
pronto-nota-ia = Le foto restaurate con l’IA portano questa informazione dentro il file, perché nessuno le scambi per l’originale. Conserva anche gli originali: un restauro è un’interpretazione, e l’originale è il documento.
pronto-guia = Come conservare le foto vecchie perché non si rovinino
pronto-recomecar = Restaura altre foto
janela-recarregada = La finestra è stata ricaricata. Le tue foto e le impostazioni sono come prima.
janela-parou = La finestra ha smesso di nuovo di funzionare. I tuoi originali e i file già salvati sono al sicuro.
janela-tentar = Ricarica
