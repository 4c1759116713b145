### Mensagens do motor do Ormelle (passos, avisos, erros, nomes gravados e relatório) em alemão (de).
### Os textos das telas ficam em restauro-telas. Toda mensagem nova entra nos nove idiomas, com as mesmas variáveis.

## Recursos de IA

ferramenta-riscos = Kratzer und Flecken
ferramenta-rostos = Gesichter
ferramenta-colorir = Kolorieren
ferramenta-ampliar = Vergrößern

## Passos feitos em cada foto (tela e relatório)

passo-borda = Scannerrand abgeschnitten ({ $largura } x { $altura } Pixel übrig)
passo-riscos = Kratzer, Staub und Flecken aufgefüllt ({ $porcento } % des Fotos)
passo-sem-riscos = Keine Kratzer oder Flecken gefunden
passo-contraste = Kontrast wiederhergestellt
passo-cor = Kontrast und verblasste Farben korrigiert
passo-colorir = Koloriert (die Farben sind ein Vorschlag, nicht die ursprünglichen)
passo-tom = Sepia- oder Gelbstich entfernt
passo-ampliar = { $fator }x vergrößert ({ $largura } x { $altura } Pixel)
passo-sem-rostos = Keine Gesichter gefunden
passo-rostos =
    { $n ->
        [one] { $qtd } Gesicht restauriert
       *[other] { $qtd } Gesichter restauriert
    }
aviso-ja-tinha-cor = Das Foto war bereits farbig: Die Kolorierung hat die ursprünglichen Farben durch einen Vorschlag ersetzt.
aviso-nao-ampliada = Das Foto ist bereits groß: Es wurde nicht vergrößert.
aviso-ampliada-menos = Das Foto ist groß: Es wurde { $fator }x statt { $pedido }x vergrößert.

## Erros

erro-falta-modelo = die Funktion „{ $recurso }“ muss zuerst heruntergeladen werden
erro-ia = die KI-Funktion ist fehlgeschlagen: { $erro }
erro-modelo-desconhecido = unbekanntes Modell: { $id }
erro-formato = nicht unterstütztes Format: { $erro }
erro-nao-abre = das Foto lässt sich nicht öffnen: { $erro }
erro-memoria = nicht genug Arbeitsspeicher für dieses Foto; schließen Sie andere Programme und versuchen Sie es erneut
erro-onnx-ausente = ONNX Runtime wurde in { $caminho } nicht gefunden
erro-onnx-carregar = ONNX Runtime konnte nicht geladen werden ({ $caminho }): { $erro }
erro-baixar = { $arquivo } konnte nicht heruntergeladen werden ({ $erro }). Prüfen Sie die Internetverbindung und versuchen Sie es erneut.
erro-baixar-http = der Server hat { $arquivo } nicht geliefert ({ $erro }): { $endereco }
erro-download-parou = der Download von { $arquivo } ist mittendrin abgebrochen ({ $erro }). Versuchen Sie es erneut.
erro-gravar-modelo = in { $arquivo } konnte nicht geschrieben werden ({ $erro }). Ist der Datenträger voll?
erro-download-diferente = die Datei { $arquivo } kam anders an als erwartet und wurde verworfen. Versuchen Sie es erneut.
erro-criar-pasta = { $pasta } konnte nicht erstellt werden ({ $erro })
erro-gravar = { $arquivo } konnte nicht gespeichert werden ({ $erro })
erro-original-nao-encontrado = Datei nicht gefunden: { $caminho }
erro-original-nao-e-arquivo = keine Datei: { $caminho }
erro-original-leitura = Lesefehler: { $erro }
erro-original-mudou = das Original hat sich während der Arbeit verändert (SHA-256 { $antes } -> { $depois })
erro-foto-nao-encontrada = Foto nicht gefunden.
erro-pastas-puladas = Einige Ordner konnten nicht gelesen werden; ihre Fotos fehlen in der Liste: { $pastas }
abrir-nao-existe = es existiert nicht mehr
abrir-sem-programa = es gibt kein Programm, das es öffnen kann
abrir-falhou = das System konnte es nicht öffnen (xdg-open endete mit Code { $codigo })

## O que o app grava

# pasta-restauradas é o nome da pasta criada no destino.
# arquivo-restaurada e arquivo-relatorio são nomes de arquivo, sem a extensão.
pasta-restauradas = Restaurierte Fotos
arquivo-restaurada = { $nome } - restauriert
arquivo-relatorio = Bericht
xmp-descricao = Mit Ormelle restauriertes Foto ({ $passos }). Es ist nicht die Originalaufnahme.
diario-restaurada = { $foto } restauriert in { $arquivo }
diario-erro = { $foto }: konnte nicht restauriert werden ({ $erro })
lote-pasta-falhou = In den Ordner { $pasta } kann nicht mehr geschrieben werden ({ $erro }).
lote-relatorio-falhou = { $arquivo } konnte nicht gespeichert werden ({ $erro }).
lote-salvas =
    { $n ->
        [one] { $qtd } Foto wurde in { $pasta } gespeichert.
       *[other] { $qtd } Fotos wurden in { $pasta } gespeichert.
    }
lote-relatorio = Der Bericht liegt unter { $arquivo }.

## Relatório

rel-titulo = Bericht
rel-h1 = Restaurierungsbericht
rel-restauradas =
    { $n ->
        [one] { $qtd } Foto restauriert
       *[other] { $qtd } Fotos restauriert
    }
rel-com-erro = { $qtd } mit Fehler
rel-nota = Die Originalfotos wurden nicht verändert. Die mit KI markierten Teile wurden von Modellen künstlicher Intelligenz erzeugt: Sie sind eine Interpretation des Fotos, nicht die Originalaufnahme. Gesichter und Farben sind möglicherweise nicht originalgetreu. Jedes restaurierte Foto trägt diese Information in der eigenen Datei.
rel-nota-mudaram = Diese Originalfotos haben sich während der Arbeit verändert oder konnten nicht geprüft werden: { $nomes }. Die mit KI markierten Teile wurden von Modellen künstlicher Intelligenz erzeugt: Sie sind eine Interpretation des Fotos, nicht die Originalaufnahme. Gesichter und Farben sind möglicherweise nicht originalgetreu. Jedes restaurierte Foto trägt diese Information in der eigenen Datei.
rel-antes = Vorher
rel-depois = Nachher
rel-pixels = { $largura } x { $altura }
rel-ia = KI
rel-original = Original: { $caminho }
rel-restaurada = Restauriert: { $caminho }

## Linha de comando

uso = Aufruf: { $programa } [OPTION]… [FOTO ODER ORDNER]…
uso-descricao = Öffnet Ormelle mit den angegebenen Fotos und Ordnern in seiner Fotoliste.
uso-ajuda = diese Hilfe anzeigen und beenden
uso-versao = die Version anzeigen und beenden
opcao-desconhecida = unbekannte Option: { $opcao }
opcao-dica = „{ $programa } --help“ zeigt die Optionen.
