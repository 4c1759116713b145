# Textos das telas do Ormelle, em português do Brasil.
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
tentar-de-novo = Tentar de novo
x-de-y = { $x } de { $y }
comecando = Começando…
contagem-fotos =
    { $n ->
        [1] { $qtd } foto
       *[other] { $qtd } fotos
    }
dialogo-fotos = Fotos

## Trilho (passos)

trilho-titulo = Restauração
passo-fotos = Suas fotos
passo-ajustar = Antes e depois
passo-salvar = Salvar
passo-pronto = Relatório
passo-ajustar-sub = Veja antes de salvar
passo-salvar-sub = Escolha onde
passo-salvar-andamento = Em andamento
passo-salvar-erro = Não deu certo
passo-feito = concluído
trilho-originais-dica = As originais são abertas só para leitura
trilho-originais = Originais
trilho-so-leitura = só leitura, nunca alteradas
sobre-versao = Versão { $versao }

## Recursos de IA

recurso-riscos = Riscos, poeira e manchas
recurso-riscos-faz = Acha as marcas e preenche com o que está em volta.
recurso-rostos = Rostos
recurso-rostos-faz = Devolve nitidez a rostos borrados ou granulados.
recurso-colorir = Colorir
recurso-colorir-faz = Sugere cores para fotos em preto e branco ou sépia.
recurso-ampliar = Ampliar 2x ou 4x
recurso-ampliar-faz = Aumenta a foto com mais detalhe que um zoom comum.
ia-titulo = Recursos de IA neste computador
ia-sem-componente = O componente de IA não veio com esta instalação. Reinstale o programa para usar estes recursos.
ia-apagar-dica = Apagar ({ $tamanho })
ia-apagar = Apagar { $recurso }
ia-baixar-dica = Baixar ({ $tamanho })
ia-baixar = Baixar { $recurso }
ia-painel-aria = Baixar recursos de IA
ia-painel-titulo =
    { $n ->
        [1] Baixar o recurso de IA
       *[other] Baixar os recursos de IA
    }
ia-painel-sub = Uma vez só. Depois funciona sem internet.
ia-painel-nota = São modelos de IA de código aberto ({ $licencas }) que rodam neste computador. Suas fotos não são enviadas para lugar nenhum.
ia-painel-origem = O download vem de { $servidor } e é conferido por SHA-256.
ia-painel-sem-servidor = Esta cópia do Ormelle não tem um servidor de modelos configurado, então os recursos de IA não podem ser baixados. A seção “AI models” do README explica como configurar um.
ia-painel-progresso = { $recurso }: { $feitos } de { $total }
ia-painel-progresso-aria = Progresso do download
ia-painel-baixando = Baixando { $recurso }
ia-painel-esperando = Esperando o outro download de { $recurso }…
ia-painel-erro = Não deu para baixar: { $erro }
ia-painel-total = { $tamanho } no total
ia-painel-baixar = Baixar
lic-agora-nao = Agora não

## Etapas da restauração

etapa-abrindo = Abrindo a foto
etapa-borda = Recortando a borda
etapa-rostos = Procurando rostos
etapa-riscos = Preenchendo riscos e poeira
etapa-cor = Corrigindo contraste e cor
etapa-colorir = Colorindo
etapa-ampliar = Ampliando
etapa-restaurando-rostos = Restaurando os rostos
etapa-gravando = Gravando

## 1. Fotos

fotos-titulo = Quais fotos vamos restaurar?
fotos-lead = Fotos antigas escaneadas ou fotografadas com o celular: JPG, PNG, TIFF, WebP ou BMP. Você vê o antes e o depois de cada uma antes de salvar. As originais só são lidas: o resultado é sempre um arquivo novo.
fotos-escolher = Escolher fotos
fotos-escolher-sub = Uma ou várias, ou arraste para esta janela
fotos-dialogo-pasta = Escolher uma pasta de fotos
fotos-escolher-pasta = Escolher uma pasta
fotos-escolher-pasta-sub = Todas as fotos dela, inclusive das subpastas
fotos-dica-titulo = Dica: escaneie com pelo menos 600 dpi
fotos-dica-texto = Quanto mais detalhe a foto escaneada tiver, melhor fica a restauração. Sem scanner, fotografe com o celular perto de uma janela, sem flash e com a foto bem reta, para não ter reflexo.
fotos-dica-link = Como digitalizar fotos antigas
fotos-tirar = Tirar { $nome }
fotos-tirar-dica = Tirar da lista
fotos-rodape = Tudo fica no seu computador. Nenhuma foto vai para a internet.
fotos-seguir = Ver antes e depois

## 2. Antes e depois

ajustar-tira = Fotos
ajustar-passos-aria = O que a prévia fez
ajustar-proprios-marca = ajustes próprios
ajustar-titulo-foto = Ajustes desta foto
ajustar-titulo-todas = Ajustes de todas as fotos
ajustar-grupo-sem-ia = Sem IA
ajustar-borda = Recortar a borda do scanner
ajustar-borda-sub = Tira a faixa branca ou preta em volta.
ajustar-desbotado = Contraste e cor desbotada
ajustar-desbotado-regua = Força da correção do desbotado
ajustar-nada = Nada
ajustar-forte = Forte
ajustar-tom = Tirar o tom sépia ou amarelado
ajustar-tom-sub = Fica em preto e branco neutro.
ajustar-grupo-ia = Com IA, no seu computador
ajustar-rostos-regua = Força da restauração dos rostos
ajustar-mais-fiel = Mais fiel
ajustar-mais-nitido = Mais nítido
ajustar-ja-colorida = Esta foto já é colorida.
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
ajustar-ampliar-nota = A ampliação entra só ao salvar (a prévia mostra o resto).
ajustar-usar-todas = Usar em todas
ajustar-ver = Ver como fica
ajustar-desatualizada = Ajustes mudaram: clique em “Ver como fica” para atualizar a prévia.
ajustar-parar = Parar a prévia
ajustar-seguir = Salvar as restauradas
previa-preparando = Preparando a prévia
previa-pronta = Prévia pronta
previa-demora = Com IA no processador, cada prévia leva de alguns segundos a um minuto.
previa-falta-recurso = Falta baixar um recurso de IA
previa-erro = Não deu para fazer a prévia
previa-baixar = Baixar “{ $recurso }”
previa-comparar = Comparar antes e depois
previa-comparar-valor = Antes: { $antes } da largura, à esquerda. Depois: { $depois }, à direita.

## 3. Salvar

salvar-titulo = Onde salvar as restauradas?
salvar-restaurando = Restaurando
salvar-lead = O app cria a pasta “{ $pasta }” com uma cópia nova de cada foto e um relatório com o antes e depois. As originais continuam onde estão, sem nenhuma mudança.
salvar-criar-em = Criar a pasta “{ $pasta }” em
salvar-dialogo = Escolher onde salvar
salvar-trocar = Trocar
salvar-formato = Formato
salvar-jpeg = JPEG (menor)
salvar-png = PNG (sem perda)
salvar-progresso-aria = Progresso da restauração
salvar-data-nota = A data em que a foto foi tirada é copiada para o arquivo novo, quando a original tem.
salvar-seguir =
    { $n ->
        [1] Restaurar { $qtd } foto
       *[other] Restaurar { $qtd } fotos
    }

## 4. Pronto

pronto-lead = As originais não foram alteradas, movidas nem apagadas.
pronto-lead-mudaram = Estas originais mudaram ou não puderam ser conferidas durante o trabalho: { $nomes }.
pronto-pasta = Pasta
pronto-abrir = Abrir a pasta
pronto-relatorio = Ver o relatório
pronto-nao-abriu = Não foi possível abrir { $caminho }: { $erro }
pronto-erros = O que não deu certo
pronto-nota-ia = As fotos restauradas com IA levam essa informação dentro do arquivo, para ninguém confundir com a foto original. Guarde as originais também: uma restauração é uma interpretação, e a original é o documento.
pronto-guia = Como guardar fotos antigas para não estragarem
pronto-recomecar = Restaurar outras fotos
janela-recarregada = A janela precisou ser recarregada. Suas fotos e ajustes estão como estavam.
janela-parou = A janela parou de funcionar de novo. Seus originais e os arquivos já salvos estão seguros.
janela-tentar = Recarregar
