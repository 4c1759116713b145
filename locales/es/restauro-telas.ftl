# Textos das telas do Ormelle, em espanhol.
# Os textos do motor (passos, pasta, relatório) ficam em restauro.ftl, e as telas também usam alguns deles.
# Nas mensagens com contagem, $n escolhe o singular ou o plural e $qtd é o número já formatado.

## Barra de título

tb-selo = Los originales solo se leen · todo en tu ordenador
tb-idioma = Idioma
tb-tema = Tema claro/oscuro
tb-tema-escuro = Tema oscuro
tb-minimizar = Minimizar
tb-maximizar = Maximizar
tb-fechar = Cerrar

## Comum

passo-n = Paso { $n } de { $total }
cancelar = Cancelar
tentar-de-novo = Intentar de nuevo
x-de-y = { $x } de { $y }
comecando = Empezando…
contagem-fotos =
    { $n ->
        [one] { $qtd } foto
       *[other] { $qtd } fotos
    }
dialogo-fotos = Fotos

## Trilho (passos)

trilho-titulo = Restauración
passo-fotos = Tus fotos
passo-ajustar = Antes y después
passo-salvar = Guardar
passo-pronto = Informe
passo-ajustar-sub = Míralo antes de guardar
passo-salvar-sub = Elige dónde
passo-salvar-andamento = En curso
passo-salvar-erro = No salió bien
passo-feito = completado
trilho-originais-dica = Los originales se abren solo para lectura
trilho-originais = Originales
trilho-so-leitura = solo lectura, nunca modificados
sobre-versao = Versión { $versao }

## Recursos de IA

recurso-riscos = Rayas, polvo y manchas
recurso-riscos-faz = Encuentra las marcas y las rellena con lo que hay alrededor.
recurso-rostos = Rostros
recurso-rostos-faz = Devuelve la nitidez a rostros borrosos o granulados.
recurso-colorir = Colorear
recurso-colorir-faz = Sugiere colores para fotos en blanco y negro o sepia.
recurso-ampliar = Ampliar 2x o 4x
recurso-ampliar-faz = Agranda la foto con más detalle que un zoom normal.
ia-titulo = Funciones de IA en este ordenador
ia-sem-componente = El componente de IA no vino con esta instalación. Reinstala el programa para usar estas funciones.
ia-apagar-dica = Borrar ({ $tamanho })
ia-apagar = Borrar { $recurso }
ia-baixar-dica = Descargar ({ $tamanho })
ia-baixar = Descargar { $recurso }
ia-painel-aria = Descargar funciones de IA
ia-painel-titulo =
    { $n ->
        [one] Descargar la función de IA
       *[other] Descargar las funciones de IA
    }
ia-painel-sub = Solo una vez. Después funciona sin internet.
ia-painel-nota = Son modelos de IA de código abierto ({ $licencas }) que se ejecutan en este ordenador. Tus fotos no se envían a ninguna parte.
ia-painel-origem = La descarga viene de { $servidor } y se comprueba con SHA-256.
ia-painel-sem-servidor = Esta copia de Ormelle no tiene un servidor de modelos configurado, así que no se pueden descargar las funciones de IA. La sección «AI models» del README explica cómo configurarlo.
ia-painel-progresso = { $recurso }: { $feitos } de { $total }
ia-painel-progresso-aria = Progreso de la descarga
ia-painel-baixando = Descargando { $recurso }
ia-painel-esperando = Esperando la otra descarga de { $recurso }…
ia-painel-erro = No se pudo descargar: { $erro }
ia-painel-total = { $tamanho } en total
ia-painel-baixar = Descargar
lic-agora-nao = Ahora no

## Etapas da restauração

etapa-abrindo = Abriendo la foto
etapa-borda = Recortando el borde
etapa-rostos = Buscando rostros
etapa-riscos = Rellenando rayas y polvo
etapa-cor = Corrigiendo contraste y color
etapa-colorir = Coloreando
etapa-ampliar = Ampliando
etapa-restaurando-rostos = Restaurando los rostros
etapa-gravando = Guardando

## 1. Fotos

fotos-titulo = ¿Qué fotos vamos a restaurar?
fotos-lead = Fotos antiguas escaneadas o fotografiadas con el móvil: JPG, PNG, TIFF, WebP o BMP. Ves el antes y el después de cada una antes de guardar. Los originales solo se leen: el resultado siempre es un archivo nuevo.
fotos-escolher = Elegir fotos
fotos-escolher-sub = Una o varias, o arrástralas a esta ventana
fotos-dialogo-pasta = Elegir una carpeta de fotos
fotos-escolher-pasta = Elegir una carpeta
fotos-escolher-pasta-sub = Todas sus fotos, también las de las subcarpetas
fotos-dica-titulo = Consejo: escanea a 600 ppp como mínimo
fotos-dica-texto = Cuanto más detalle tenga la foto escaneada, mejor sale la restauración. Sin escáner, fotografíala con el móvil cerca de una ventana, sin flash y con la foto bien recta, para que no haya reflejos.
fotos-dica-link = Cómo digitalizar fotos antiguas
fotos-tirar = Quitar { $nome }
fotos-tirar-dica = Quitar de la lista
fotos-rodape = Todo se queda en tu ordenador. Ninguna foto va a internet.
fotos-seguir = Ver antes y después

## 2. Antes e depois

ajustar-tira = Fotos
ajustar-passos-aria = Lo que hizo la vista previa
ajustar-proprios-marca = ajustes propios
ajustar-titulo-foto = Ajustes de esta foto
ajustar-titulo-todas = Ajustes de todas las fotos
ajustar-grupo-sem-ia = Sin IA
ajustar-borda = Recortar el borde del escáner
ajustar-borda-sub = Quita la franja blanca o negra de alrededor.
ajustar-desbotado = Contraste y color desvaído
ajustar-desbotado-regua = Fuerza de la corrección del desvaído
ajustar-nada = Nada
ajustar-forte = Fuerte
ajustar-tom = Quitar el tono sepia o amarillento
ajustar-tom-sub = Queda en blanco y negro neutro.
ajustar-grupo-ia = Con IA, en tu ordenador
ajustar-rostos-regua = Fuerza de la restauración de rostros
ajustar-mais-fiel = Más fiel
ajustar-mais-nitido = Más nítido
ajustar-ja-colorida = Esta foto ya es en color.
ajustar-cores-sugestao = Los colores son una sugerencia, no los colores reales de la época.
ajustar-cor-regua = Intensidad del color
ajustar-suave = Suave
ajustar-viva = Viva
ajustar-regua-valor = { $lado ->
    [inicio] { $valor }, cerca de “{ $inicio }”
    [fim] { $valor }, cerca de “{ $fim }”
   *[meio] { $valor }, entre “{ $inicio }” y “{ $fim }”
}
ajustar-ampliar = Ampliar
ajustar-ampliar-nao = No
ajustar-ampliar-nota = La ampliación solo se aplica al guardar (la vista previa muestra el resto).
ajustar-usar-todas = Usar en todas
ajustar-ver = Ver cómo queda
ajustar-desatualizada = Los ajustes cambiaron: haz clic en “Ver cómo queda” para actualizar la vista previa.
ajustar-parar = Detener la vista previa
ajustar-seguir = Guardar las restauradas
previa-preparando = Preparando la vista previa
previa-pronta = Vista previa lista
previa-demora = Con IA en el procesador, cada vista previa tarda de unos segundos a un minuto.
previa-falta-recurso = Falta descargar una función de IA
previa-erro = No se pudo hacer la vista previa
previa-baixar = Descargar “{ $recurso }”
previa-comparar = Comparar antes y después
previa-comparar-valor = Antes: { $antes } del ancho, a la izquierda. Después: { $depois }, a la derecha.

## 3. Salvar

salvar-titulo = ¿Dónde guardar las restauradas?
salvar-restaurando = Restaurando
salvar-lead = La aplicación crea la carpeta “{ $pasta }” con una copia nueva de cada foto y un informe con el antes y el después. Los originales siguen donde están, sin ningún cambio.
salvar-criar-em = Crear la carpeta “{ $pasta }” en
salvar-dialogo = Elegir dónde guardar
salvar-trocar = Cambiar
salvar-formato = Formato
salvar-jpeg = JPEG (más pequeño)
salvar-png = PNG (sin pérdida)
salvar-progresso-aria = Progreso de la restauración
salvar-data-nota = La fecha en que se tomó la foto se copia al archivo nuevo, cuando el original la tiene.
salvar-seguir =
    { $n ->
        [one] Restaurar { $qtd } foto
       *[other] Restaurar { $qtd } fotos
    }

## 4. Pronto

pronto-lead = Los originales no se modificaron, movieron ni borraron.
pronto-lead-mudaram = Estos originales cambiaron o no se pudieron comprobar durante el trabajo: { $nomes }.
pronto-pasta = Carpeta
pronto-abrir = Abrir la carpeta
pronto-relatorio = Ver el informe
pronto-nao-abriu = No se pudo abrir { $caminho }: { $erro }
pronto-erros = Lo que no salió bien
pronto-nota-ia = Las fotos restauradas con IA llevan esa información dentro del archivo, para que nadie las confunda con la original. Guarda también los originales: una restauración es una interpretación, y el original es el documento.
pronto-guia = Cómo guardar fotos antiguas para que no se estropeen
pronto-recomecar = Restaurar otras fotos
janela-recarregada = La ventana tuvo que recargarse. Tus fotos y ajustes están como estaban.
janela-parou = La ventana dejó de funcionar otra vez. Tus originales y los archivos ya guardados están a salvo.
janela-tentar = Recargar
