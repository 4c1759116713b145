### Mensagens do motor do Ormelle (passos, avisos, erros, nomes gravados e relatório) em espanhol (es).
### Os textos das telas ficam em restauro-telas. Toda mensagem nova entra nos nove idiomas, com as mesmas variáveis.

## Recursos de IA

ferramenta-riscos = arañazos y manchas
ferramenta-rostos = rostros
ferramenta-colorir = colorear
ferramenta-ampliar = ampliar

## Passos feitos em cada foto (tela e relatório)

passo-borda = Borde del escáner recortado (quedaron { $largura } x { $altura } píxeles)
passo-riscos = Arañazos, polvo y manchas rellenados ({ $porcento } % de la foto)
passo-sem-riscos = No se encontraron arañazos ni manchas
passo-contraste = Contraste recuperado
passo-cor = Contraste y colores desvaídos corregidos
passo-colorir = Coloreada (los colores son una sugerencia, no los originales)
passo-tom = Tono sepia o amarillento eliminado
passo-ampliar = Ampliada { $fator }x ({ $largura } x { $altura } píxeles)
passo-sem-rostos = No se encontraron rostros
passo-rostos =
    { $n ->
        [one] { $qtd } rostro restaurado
       *[other] { $qtd } rostros restaurados
    }
aviso-ja-tinha-cor = La foto ya tenía color: el coloreado reemplazó los colores originales por una sugerencia.
aviso-nao-ampliada = La foto ya es grande: no se amplió.
aviso-ampliada-menos = La foto es grande: se amplió { $fator }x en lugar de { $pedido }x.

## Erros

erro-falta-modelo = primero hay que descargar la función "{ $recurso }"
erro-ia = la función de IA falló: { $erro }
erro-modelo-desconhecido = modelo desconocido: { $id }
erro-formato = formato no compatible: { $erro }
erro-nao-abre = la foto no se abre: { $erro }
erro-memoria = no hay memoria suficiente para esta foto; cierra otros programas e inténtalo de nuevo
erro-onnx-ausente = no se encontró ONNX Runtime en { $caminho }
erro-onnx-carregar = no se pudo cargar ONNX Runtime ({ $caminho }): { $erro }
erro-baixar = no se pudo descargar { $arquivo } ({ $erro }). Revisa la conexión a internet e inténtalo de nuevo.
erro-baixar-http = el servidor no entregó { $arquivo } ({ $erro }): { $endereco }
erro-download-parou = la descarga de { $arquivo } se detuvo a medias ({ $erro }). Inténtalo de nuevo.
erro-gravar-modelo = no se pudo escribir en { $arquivo } ({ $erro }). ¿Falta espacio en el disco?
erro-download-diferente = el archivo { $arquivo } llegó distinto de lo esperado y se descartó. Inténtalo de nuevo.
erro-criar-pasta = no se pudo crear { $pasta } ({ $erro })
erro-gravar = no se pudo guardar { $arquivo } ({ $erro })
erro-original-nao-encontrado = no se encontró el archivo: { $caminho }
erro-original-nao-e-arquivo = no es un archivo: { $caminho }
erro-original-leitura = error de lectura: { $erro }
erro-original-mudou = el original cambió durante el trabajo (SHA-256 { $antes } -> { $depois })
erro-foto-nao-encontrada = Foto no encontrada.
erro-pastas-puladas = Algunas carpetas no se pudieron leer y sus fotos quedaron fuera: { $pastas }
abrir-nao-existe = ya no existe
abrir-sem-programa = no hay ningún programa para abrirlo
abrir-falhou = el sistema no pudo abrirlo (xdg-open terminó con el código { $codigo })

## O que o app grava

# pasta-restauradas é o nome da pasta criada no destino.
# arquivo-restaurada e arquivo-relatorio são nomes de arquivo, sem a extensão.
pasta-restauradas = Fotos restauradas
arquivo-restaurada = { $nome } - restaurada
arquivo-relatorio = Informe
xmp-descricao = Foto restaurada por Ormelle ({ $passos }). No es el registro original.
diario-restaurada = { $foto } restaurada en { $arquivo }
diario-erro = { $foto }: no se pudo restaurar ({ $erro })
lote-pasta-falhou = Ya no se puede escribir en la carpeta { $pasta } ({ $erro }).
lote-relatorio-falhou = No se pudo guardar { $arquivo } ({ $erro }).
lote-salvas =
    { $n ->
        [one] Se guardó { $qtd } foto en { $pasta }.
       *[other] Se guardaron { $qtd } fotos en { $pasta }.
    }
lote-relatorio = El informe está en { $arquivo }.

## Relatório

rel-titulo = Informe
rel-h1 = Informe de la restauración
rel-restauradas =
    { $n ->
        [one] { $qtd } foto restaurada
       *[other] { $qtd } fotos restauradas
    }
rel-com-erro = { $qtd } con error
rel-nota = Las fotos originales no se modificaron. Las partes marcadas con IA se generaron con modelos de inteligencia artificial: son una interpretación de la foto, no el registro original. Los rostros y los colores pueden no ser fieles. Cada foto restaurada lleva esta información grabada en su propio archivo.
rel-nota-mudaram = Estas fotos originales cambiaron o no se pudieron comprobar durante el trabajo: { $nomes }. Las partes marcadas con IA se generaron con modelos de inteligencia artificial: son una interpretación de la foto, no el registro original. Los rostros y los colores pueden no ser fieles. Cada foto restaurada lleva esta información grabada en su propio archivo.
rel-antes = Antes
rel-depois = Después
rel-pixels = { $largura } x { $altura }
rel-ia = IA
rel-original = Original: { $caminho }
rel-restaurada = Restaurada: { $caminho }

## Linha de comando

uso = Uso: { $programa } [OPCIÓN]… [FOTO O CARPETA]…
uso-descricao = Abre Ormelle con las fotos y carpetas indicadas en su lista de fotos.
uso-ajuda = muestra esta ayuda y sale
uso-versao = muestra la versión y sale
opcao-desconhecida = opción desconocida: { $opcao }
opcao-dica = Use «{ $programa } --help» para ver las opciones.
