# Textos das telas do Ormelle, em português de Portugal.
# Os textos do motor (passos, pasta, relatório) ficam em restauro.ftl, e as telas também usam alguns deles.
# Nas mensagens com contagem, $n escolhe o singular ou o plural e $qtd é o número já formatado.

## Barra de título

tb-selo = As originais só são lidas · tudo no seu computador
tb-idioma = Idioma
tb-tema = Tema claro/escuro
tb-tema-escuro = Tema escuro
tb-minimizar = Minimizar
tb-maximizar = Maximizar
tb-fechar = Fechar

## Comum

passo-n = Passo { $n } de { $total }
cancelar = Cancelar
tentar-de-novo = Tentar novamente
x-de-y = { $x } de { $y }
comecando = A começar…
contagem-fotos =
    { $n ->
        [1] { $qtd } fotografia
       *[other] { $qtd } fotografias
    }
dialogo-fotos = Fotografias

## Trilho (passos)

trilho-titulo = Restauro
passo-fotos = As suas fotografias
passo-ajustar = Antes e depois
passo-salvar = Guardar
passo-pronto = Relatório
passo-ajustar-sub = Veja antes de guardar
passo-salvar-sub = Escolha onde
passo-salvar-andamento = Em curso
passo-salvar-erro = Não correu bem
passo-feito = concluído
trilho-originais-dica = As originais são abertas apenas para leitura
trilho-originais = Originais
trilho-so-leitura = só leitura, nunca alteradas
sobre-versao = Versão { $versao }

## Recursos de IA

recurso-riscos = Riscos, pó e manchas
recurso-riscos-faz = Encontra as marcas e preenche-as com o que está à volta.
recurso-rostos = Rostos
recurso-rostos-faz = Devolve nitidez a rostos desfocados ou granulados.
recurso-colorir = Colorir
recurso-colorir-faz = Sugere cores para fotografias a preto e branco ou sépia.
recurso-ampliar = Ampliar 2x ou 4x
recurso-ampliar-faz = Aumenta a fotografia com mais detalhe do que um zoom comum.
ia-titulo = Recursos de IA neste computador
ia-sem-componente = O componente de IA não veio com esta instalação. Reinstale o programa para usar estes recursos.
ia-apagar-dica = Apagar ({ $tamanho })
ia-apagar = Apagar { $recurso }
ia-baixar-dica = Transferir ({ $tamanho })
ia-baixar = Transferir { $recurso }
ia-painel-aria = Transferir recursos de IA
ia-painel-titulo =
    { $n ->
        [1] Transferir o recurso de IA
       *[other] Transferir os recursos de IA
    }
ia-painel-sub = Só uma vez. Depois funciona sem internet.
ia-painel-nota = São modelos de IA de código aberto ({ $licencas }) que correm neste computador. As suas fotografias não são enviadas para lado nenhum.
ia-painel-origem = A transferência vem de { $servidor } e é verificada por SHA-256.
ia-painel-sem-servidor = Esta cópia do Ormelle não tem um servidor de modelos configurado, por isso os recursos de IA não podem ser transferidos. A secção “AI models” do README explica como configurar um.
ia-painel-progresso = { $recurso }: { $feitos } de { $total }
ia-painel-progresso-aria = Progresso da transferência
ia-painel-baixando = A transferir { $recurso }
ia-painel-esperando = À espera da outra transferência de { $recurso }…
ia-painel-erro = Não foi possível transferir: { $erro }
ia-painel-total = { $tamanho } no total
ia-painel-baixar = Transferir
lic-agora-nao = Agora não

## Etapas da restauração

etapa-abrindo = A abrir a fotografia
etapa-borda = A recortar a margem
etapa-rostos = A procurar rostos
etapa-riscos = A preencher riscos e pó
etapa-cor = A corrigir contraste e cor
etapa-colorir = A colorir
etapa-ampliar = A ampliar
etapa-restaurando-rostos = A restaurar os rostos
etapa-gravando = A gravar

## 1. Fotos

fotos-titulo = Que fotografias vamos restaurar?
fotos-lead = Fotografias antigas digitalizadas ou fotografadas com o telemóvel: JPG, PNG, TIFF, WebP ou BMP. Vê o antes e o depois de cada uma antes de guardar. As originais só são lidas: o resultado é sempre um ficheiro novo.
fotos-escolher = Escolher fotografias
fotos-escolher-sub = Uma ou várias, ou arraste para esta janela
fotos-dialogo-pasta = Escolher uma pasta de fotografias
fotos-escolher-pasta = Escolher uma pasta
fotos-escolher-pasta-sub = Todas as fotografias dela, incluindo as das subpastas
fotos-dica-titulo = Dica: digitalize com pelo menos 600 ppp
fotos-dica-texto = Quanto mais detalhe a fotografia digitalizada tiver, melhor fica o restauro. Sem digitalizador, fotografe com o telemóvel perto de uma janela, sem flash e com a fotografia bem direita, para não haver reflexos.
fotos-dica-link = Como digitalizar fotografias antigas
fotos-tirar = Retirar { $nome }
fotos-tirar-dica = Retirar da lista
fotos-rodape = Tudo fica no seu computador. Nenhuma fotografia vai para a internet.
fotos-seguir = Ver antes e depois

## 2. Antes e depois

ajustar-tira = Fotografias
ajustar-passos-aria = O que a pré-visualização fez
ajustar-proprios-marca = ajustes próprios
ajustar-titulo-foto = Ajustes desta fotografia
ajustar-titulo-todas = Ajustes de todas as fotografias
ajustar-grupo-sem-ia = Sem IA
ajustar-borda = Recortar a margem do digitalizador
ajustar-borda-sub = Retira a faixa branca ou preta à volta.
ajustar-desbotado = Contraste e cor desbotada
ajustar-desbotado-regua = Força da correção do desbotado
ajustar-nada = Nada
ajustar-forte = Forte
ajustar-tom = Retirar o tom sépia ou amarelado
ajustar-tom-sub = Fica a preto e branco neutro.
ajustar-grupo-ia = Com IA, no seu computador
ajustar-rostos-regua = Força do restauro dos rostos
ajustar-mais-fiel = Mais fiel
ajustar-mais-nitido = Mais nítido
ajustar-ja-colorida = Esta fotografia já é a cores.
ajustar-cores-sugestao = As cores são uma sugestão, não as cores reais da época.
ajustar-cor-regua = Intensidade da cor
ajustar-suave = Suave
ajustar-viva = Viva
ajustar-regua-valor = { $lado ->
    [inicio] { $valor }, perto de “{ $inicio }”
    [fim] { $valor }, perto de “{ $fim }”
   *[meio] { $valor }, entre “{ $inicio }” e “{ $fim }”
}
ajustar-ampliar = Ampliar
ajustar-ampliar-nao = Não
ajustar-ampliar-nota = A ampliação só entra ao guardar (a pré-visualização mostra o resto).
ajustar-usar-todas = Usar em todas
ajustar-ver = Ver como fica
ajustar-desatualizada = Os ajustes mudaram: clique em “Ver como fica” para atualizar a pré-visualização.
ajustar-parar = Parar a pré-visualização
ajustar-seguir = Guardar as restauradas
previa-preparando = A preparar a pré-visualização
previa-pronta = Pré-visualização pronta
previa-demora = Com IA no processador, cada pré-visualização demora de alguns segundos a um minuto.
previa-falta-recurso = Falta transferir um recurso de IA
previa-erro = Não foi possível fazer a pré-visualização
previa-baixar = Transferir “{ $recurso }”
previa-comparar = Comparar antes e depois
previa-comparar-valor = Antes: { $antes } da largura, à esquerda. Depois: { $depois }, à direita.

## 3. Salvar

salvar-titulo = Onde guardar as restauradas?
salvar-restaurando = A restaurar
salvar-lead = A aplicação cria a pasta “{ $pasta }” com uma cópia nova de cada fotografia e um relatório com o antes e depois. As originais ficam onde estão, sem nenhuma alteração.
salvar-criar-em = Criar a pasta “{ $pasta }” em
salvar-dialogo = Escolher onde guardar
salvar-trocar = Mudar
salvar-formato = Formato
salvar-jpeg = JPEG (menor)
salvar-png = PNG (sem perdas)
salvar-progresso-aria = Progresso do restauro
salvar-data-nota = A data em que a fotografia foi tirada é copiada para o ficheiro novo, quando a original a tem.
salvar-seguir =
    { $n ->
        [1] Restaurar { $qtd } fotografia
       *[other] Restaurar { $qtd } fotografias
    }

## 4. Pronto

pronto-lead = As originais não foram alteradas, movidas nem apagadas.
pronto-lead-mudaram = Estas originais mudaram ou não puderam ser verificadas durante o trabalho: { $nomes }.
pronto-pasta = Pasta
pronto-abrir = Abrir a pasta
pronto-relatorio = Ver o relatório
pronto-nao-abriu = Não foi possível abrir { $caminho }: { $erro }
pronto-erros = O que não correu bem
pronto-nota-ia = As fotografias restauradas com IA levam essa informação dentro do ficheiro, para ninguém as confundir com a original. Guarde também as originais: um restauro é uma interpretação, e a original é o documento.
pronto-guia = Como guardar fotografias antigas para não se estragarem
pronto-recomecar = Restaurar outras fotografias
janela-recarregada = A janela teve de ser recarregada. As suas fotografias e definições estão como estavam.
janela-parou = A janela deixou de funcionar outra vez. Os seus originais e os ficheiros já guardados estão seguros.
janela-tentar = Recarregar
