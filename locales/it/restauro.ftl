### Mensagens do motor do Ormelle (passos, avisos, erros, nomes gravados e relatório) em italiano (it).
### Os textos das telas ficam em restauro-telas. Toda mensagem nova entra nos nove idiomas, com as mesmas variáveis.

## Recursos de IA

ferramenta-riscos = graffi e macchie
ferramenta-rostos = volti
ferramenta-colorir = colorazione
ferramenta-ampliar = ingrandimento

## Passos feitos em cada foto (tela e relatório)

passo-borda = Bordo dello scanner ritagliato (restano { $largura } x { $altura } pixel)
passo-riscos = Graffi, polvere e macchie riempiti ({ $porcento }% della foto)
passo-sem-riscos = Nessun graffio o macchia trovati
passo-contraste = Contrasto ripristinato
passo-cor = Contrasto e colori sbiaditi corretti
passo-colorir = Colorata (i colori sono un suggerimento, non quelli originali)
passo-tom = Tono seppia o ingiallito rimosso
passo-ampliar = Ingrandita { $fator }x ({ $largura } x { $altura } pixel)
passo-sem-rostos = Nessun volto trovato
passo-rostos =
    { $n ->
        [one] { $qtd } volto restaurato
       *[other] { $qtd } volti restaurati
    }
aviso-ja-tinha-cor = La foto era già a colori: la colorazione ha sostituito i colori originali con un suggerimento.
aviso-nao-ampliada = La foto è già grande: non è stata ingrandita.
aviso-ampliada-menos = La foto è grande: è stata ingrandita { $fator }x invece di { $pedido }x.

## Erros

erro-falta-modelo = la funzione "{ $recurso }" va scaricata prima
erro-ia = la funzione di IA non è riuscita: { $erro }
erro-modelo-desconhecido = modello sconosciuto: { $id }
erro-formato = formato non supportato: { $erro }
erro-nao-abre = la foto non si apre: { $erro }
erro-memoria = memoria insufficiente per questa foto; chiudi altri programmi e riprova
erro-onnx-ausente = ONNX Runtime non è stato trovato in { $caminho }
erro-onnx-carregar = impossibile caricare ONNX Runtime ({ $caminho }): { $erro }
erro-baixar = impossibile scaricare { $arquivo } ({ $erro }). Controlla la connessione a internet e riprova.
erro-baixar-http = il server non ha fornito { $arquivo } ({ $erro }): { $endereco }
erro-download-parou = il download di { $arquivo } si è interrotto a metà ({ $erro }). Riprova.
erro-gravar-modelo = impossibile scrivere in { $arquivo } ({ $erro }). Manca spazio sul disco?
erro-download-diferente = il file { $arquivo } è arrivato diverso dal previsto ed è stato scartato. Riprova.
erro-criar-pasta = impossibile creare { $pasta } ({ $erro })
erro-gravar = impossibile salvare { $arquivo } ({ $erro })
erro-original-nao-encontrado = file non trovato: { $caminho }
erro-original-nao-e-arquivo = non è un file: { $caminho }
erro-original-leitura = errore di lettura: { $erro }
erro-original-mudou = l’originale è cambiato durante il lavoro (SHA-256 { $antes } -> { $depois })
erro-foto-nao-encontrada = Foto non trovata.
erro-pastas-puladas = Alcune cartelle non si sono potute leggere e le loro foto sono rimaste fuori: { $pastas }
abrir-nao-existe = non esiste più
abrir-sem-programa = non c’è un programma per aprirlo
abrir-falhou = il sistema non è riuscito ad aprirlo (xdg-open è terminato con il codice { $codigo })

## O que o app grava

# pasta-restauradas é o nome da pasta criada no destino.
# arquivo-restaurada e arquivo-relatorio são nomes de arquivo, sem a extensão.
pasta-restauradas = Foto restaurate
arquivo-restaurada = { $nome } - restaurata
arquivo-relatorio = Rapporto
xmp-descricao = Foto restaurata da Ormelle ({ $passos }). Non è l’immagine originale.
diario-restaurada = { $foto } restaurata in { $arquivo }
diario-erro = { $foto }: impossibile restaurare ({ $erro })
lote-pasta-falhou = Non è più possibile scrivere nella cartella { $pasta } ({ $erro }).
lote-relatorio-falhou = Impossibile salvare { $arquivo } ({ $erro }).
lote-salvas =
    { $n ->
        [one] { $qtd } foto è stata salvata in { $pasta }.
       *[other] { $qtd } foto sono state salvate in { $pasta }.
    }
lote-relatorio = Il rapporto si trova in { $arquivo }.

## Relatório

rel-titulo = Rapporto
rel-h1 = Rapporto del restauro
rel-restauradas =
    { $n ->
        [one] { $qtd } foto restaurata
       *[other] { $qtd } foto restaurate
    }
rel-com-erro = { $qtd } con errori
rel-nota = Le foto originali non sono state modificate. Le parti contrassegnate con IA sono state generate da modelli di intelligenza artificiale: sono un’interpretazione della foto, non l’immagine originale. Volti e colori potrebbero non essere fedeli. Ogni foto restaurata porta questa informazione registrata nel proprio file.
rel-nota-mudaram = Queste foto originali sono cambiate o non è stato possibile verificarle durante il lavoro: { $nomes }. Le parti contrassegnate con IA sono state generate da modelli di intelligenza artificiale: sono un’interpretazione della foto, non l’immagine originale. Volti e colori potrebbero non essere fedeli. Ogni foto restaurata porta questa informazione registrata nel proprio file.
rel-antes = Prima
rel-depois = Dopo
rel-pixels = { $largura } x { $altura }
rel-ia = IA
rel-original = Originale: { $caminho }
rel-restaurada = Restaurata: { $caminho }

## Linha de comando

uso = Uso: { $programa } [OPZIONE]… [FOTO O CARTELLA]…
uso-descricao = Apre Ormelle con le foto e le cartelle indicate nel suo elenco di foto.
uso-ajuda = mostra questo aiuto ed esce
uso-versao = mostra la versione ed esce
opcao-desconhecida = opzione sconosciuta: { $opcao }
opcao-dica = Usa «{ $programa } --help» per vedere le opzioni.
