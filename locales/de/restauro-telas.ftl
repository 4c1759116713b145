# Textos das telas do Ormelle, em alemão.
# Os textos do motor (passos, pasta, relatório) ficam em restauro.ftl, e as telas também usam alguns deles.
# Nas mensagens com contagem, $n escolhe o singular ou o plural e $qtd é o número já formatado.

## Barra de título

tb-selo = Originale werden nur gelesen · alles bleibt auf Ihrem Computer
tb-idioma = Sprache
tb-tema = Helles/dunkles Design
tb-tema-escuro = Dunkles Design
tb-minimizar = Minimieren
tb-maximizar = Maximieren
tb-fechar = Schließen

## Comum

passo-n = Schritt { $n } von { $total }
cancelar = Abbrechen
tentar-de-novo = Erneut versuchen
x-de-y = { $x } von { $y }
comecando = Wird gestartet…
contagem-fotos =
    { $n ->
        [one] { $qtd } Foto
       *[other] { $qtd } Fotos
    }
dialogo-fotos = Fotos

## Trilho (passos)

trilho-titulo = Restaurierung
passo-fotos = Ihre Fotos
passo-ajustar = Vorher und nachher
passo-salvar = Speichern
passo-pronto = Bericht
passo-ajustar-sub = Vor dem Speichern ansehen
passo-salvar-sub = Ort wählen
passo-salvar-andamento = Läuft
passo-salvar-erro = Hat nicht geklappt
passo-feito = erledigt
trilho-originais-dica = Originale werden nur zum Lesen geöffnet
trilho-originais = Originale
trilho-so-leitura = nur gelesen, nie verändert
sobre-versao = Version { $versao }

## Recursos de IA

recurso-riscos = Kratzer, Staub und Flecken
recurso-riscos-faz = Findet die Spuren und füllt sie mit ihrer Umgebung auf.
recurso-rostos = Gesichter
recurso-rostos-faz = Macht unscharfe oder körnige Gesichter wieder scharf.
recurso-colorir = Kolorieren
recurso-colorir-faz = Schlägt Farben für Schwarzweiß- oder Sepiafotos vor.
recurso-ampliar = 2x oder 4x vergrößern
recurso-ampliar-faz = Vergrößert das Foto mit mehr Details als ein einfacher Zoom.
ia-titulo = KI-Funktionen auf diesem Computer
ia-sem-componente = Die KI-Komponente ist in dieser Installation nicht enthalten. Installieren Sie das Programm neu, um diese Funktionen zu nutzen.
ia-apagar-dica = Löschen ({ $tamanho })
ia-apagar = { $recurso } löschen
ia-baixar-dica = Herunterladen ({ $tamanho })
ia-baixar = { $recurso } herunterladen
ia-painel-aria = KI-Funktionen herunterladen
ia-painel-titulo =
    { $n ->
        [one] KI-Funktion herunterladen
       *[other] KI-Funktionen herunterladen
    }
ia-painel-sub = Nur einmal. Danach funktioniert es ohne Internet.
ia-painel-nota = Es sind quelloffene KI-Modelle ({ $licencas }), die auf diesem Computer laufen. Ihre Fotos werden nirgendwohin gesendet.
ia-painel-origem = Der Download kommt von { $servidor } und wird per SHA-256 geprüft.
ia-painel-sem-servidor = Für diese Ormelle-Kopie ist kein Modellserver eingerichtet, daher lassen sich die KI-Funktionen nicht herunterladen. Wie man einen einrichtet, steht im Abschnitt „AI models“ der README.
ia-painel-progresso = { $recurso }: { $feitos } von { $total }
ia-painel-progresso-aria = Download-Fortschritt
ia-painel-baixando = { $recurso } wird heruntergeladen
ia-painel-esperando = Wartet auf den anderen Download von { $recurso }…
ia-painel-erro = Download nicht möglich: { $erro }
ia-painel-total = { $tamanho } insgesamt
ia-painel-baixar = Herunterladen
lic-agora-nao = Jetzt nicht

## Etapas da restauração

etapa-abrindo = Foto wird geöffnet
etapa-borda = Rand wird zugeschnitten
etapa-rostos = Gesichter werden gesucht
etapa-riscos = Kratzer und Staub werden gefüllt
etapa-cor = Kontrast und Farbe werden korrigiert
etapa-colorir = Wird koloriert
etapa-ampliar = Wird vergrößert
etapa-restaurando-rostos = Gesichter werden restauriert
etapa-gravando = Wird gespeichert

## 1. Fotos

fotos-titulo = Welche Fotos restaurieren wir?
fotos-lead = Alte Fotos, gescannt oder mit dem Handy abfotografiert: JPG, PNG, TIFF, WebP oder BMP. Sie sehen vor dem Speichern jedes Foto vorher und nachher. Originale werden nur gelesen: Das Ergebnis ist immer eine neue Datei.
fotos-escolher = Fotos auswählen
fotos-escolher-sub = Eines oder mehrere, oder in dieses Fenster ziehen
fotos-dialogo-pasta = Einen Ordner mit Fotos auswählen
fotos-escolher-pasta = Einen Ordner auswählen
fotos-escolher-pasta-sub = Alle Fotos darin, auch in Unterordnern
fotos-dica-titulo = Tipp: mit mindestens 600 dpi scannen
fotos-dica-texto = Je mehr Details das gescannte Foto hat, desto besser wird die Restaurierung. Ohne Scanner fotografieren Sie es mit dem Handy nahe am Fenster, ohne Blitz und ganz gerade, damit es nicht spiegelt.
fotos-dica-link = Alte Fotos digitalisieren
fotos-tirar = { $nome } entfernen
fotos-tirar-dica = Aus der Liste entfernen
fotos-rodape = Alles bleibt auf Ihrem Computer. Kein Foto geht ins Internet.
fotos-seguir = Vorher und nachher ansehen

## 2. Antes e depois

ajustar-tira = Fotos
ajustar-passos-aria = Was die Vorschau gemacht hat
ajustar-proprios-marca = individuell
ajustar-titulo-foto = Einstellungen für dieses Foto
ajustar-titulo-todas = Einstellungen für alle Fotos
ajustar-grupo-sem-ia = Ohne KI
ajustar-borda = Scannerrand zuschneiden
ajustar-borda-sub = Entfernt den weißen oder schwarzen Streifen ringsum.
ajustar-desbotado = Kontrast und verblasste Farbe
ajustar-desbotado-regua = Stärke der Korrektur des Verblassens
ajustar-nada = Keine
ajustar-forte = Stark
ajustar-tom = Sepia- oder Gelbstich entfernen
ajustar-tom-sub = Wird neutral schwarzweiß.
ajustar-grupo-ia = Mit KI, auf Ihrem Computer
ajustar-rostos-regua = Stärke der Gesichtsrestaurierung
ajustar-mais-fiel = Treuer
ajustar-mais-nitido = Schärfer
ajustar-ja-colorida = Dieses Foto ist schon farbig.
ajustar-cores-sugestao = Die Farben sind ein Vorschlag, nicht die echten Farben von damals.
ajustar-cor-regua = Farbintensität
ajustar-suave = Sanft
ajustar-viva = Kräftig
ajustar-regua-valor = { $lado ->
    [inicio] { $valor }, nahe „{ $inicio }“
    [fim] { $valor }, nahe „{ $fim }“
   *[meio] { $valor }, zwischen „{ $inicio }“ und „{ $fim }“
}
ajustar-ampliar = Vergrößern
ajustar-ampliar-nao = Nein
ajustar-ampliar-nota = Die Vergrößerung wird erst beim Speichern angewendet (die Vorschau zeigt den Rest).
ajustar-usar-todas = Für alle übernehmen
ajustar-ver = Ergebnis ansehen
ajustar-desatualizada = Einstellungen geändert: Klicken Sie auf „Ergebnis ansehen“, um die Vorschau zu aktualisieren.
ajustar-parar = Vorschau stoppen
ajustar-seguir = Restaurierte Fotos speichern
previa-preparando = Vorschau wird vorbereitet
previa-pronta = Vorschau fertig
previa-demora = Mit KI auf dem Prozessor dauert jede Vorschau einige Sekunden bis zu einer Minute.
previa-falta-recurso = Eine KI-Funktion muss noch heruntergeladen werden
previa-erro = Die Vorschau konnte nicht erstellt werden
previa-baixar = „{ $recurso }“ herunterladen
previa-comparar = Vorher und nachher vergleichen
previa-comparar-valor = Vorher: { $antes } der Breite, links. Nachher: { $depois }, rechts.

## 3. Salvar

salvar-titulo = Wo sollen die restaurierten Fotos hin?
salvar-restaurando = Wird restauriert
salvar-lead = Das Programm legt den Ordner „{ $pasta }“ mit einer neuen Kopie jedes Fotos und einem Bericht mit vorher und nachher an. Die Originale bleiben unverändert, wo sie sind.
salvar-criar-em = Ordner „{ $pasta }“ anlegen in
salvar-dialogo = Speicherort wählen
salvar-trocar = Ändern
salvar-formato = Format
salvar-jpeg = JPEG (kleiner)
salvar-png = PNG (verlustfrei)
salvar-progresso-aria = Fortschritt der Restaurierung
salvar-data-nota = Das Aufnahmedatum des Fotos wird in die neue Datei übernommen, wenn das Original eines hat.
salvar-seguir =
    { $n ->
        [one] { $qtd } Foto restaurieren
       *[other] { $qtd } Fotos restaurieren
    }

## 4. Pronto

pronto-lead = Die Originale wurden weder verändert noch verschoben oder gelöscht.
pronto-lead-mudaram = Diese Originale haben sich während der Arbeit verändert oder konnten nicht geprüft werden: { $nomes }.
pronto-pasta = Ordner
pronto-abrir = Ordner öffnen
pronto-relatorio = Bericht ansehen
pronto-nao-abriu = { $caminho } konnte nicht geöffnet werden: { $erro }
pronto-erros = Was nicht geklappt hat
pronto-nota-ia = Mit KI restaurierte Fotos tragen diese Information in der Datei, damit niemand sie mit dem Original verwechselt. Bewahren Sie auch die Originale auf: Eine Restaurierung ist eine Deutung, das Original ist das Dokument.
pronto-guia = Alte Fotos richtig aufbewahren
pronto-recomecar = Weitere Fotos restaurieren
janela-recarregada = Das Fenster musste neu geladen werden. Ihre Fotos und Einstellungen sind unverändert.
janela-parou = Das Fenster funktioniert erneut nicht mehr. Ihre Originale und die bereits gespeicherten Dateien sind sicher.
janela-tentar = Neu laden
