### Mensagens do motor do Ormelle (passos, avisos, erros, nomes gravados e relatório) em português do Brasil (pt-BR).
### Os textos das telas ficam em restauro-telas. Toda mensagem nova entra nos nove idiomas, com as mesmas variáveis.

## Recursos de IA

ferramenta-riscos = riscos e manchas
ferramenta-rostos = rostos
ferramenta-colorir = colorir
ferramenta-ampliar = ampliar

## Passos feitos em cada foto (tela e relatório)

passo-borda = Borda do scanner recortada ({ $largura } x { $altura } pixels ficaram)
passo-riscos = Riscos, poeira e manchas preenchidos ({ $porcento }% da foto)
passo-sem-riscos = Nenhum risco ou mancha encontrado
passo-contraste = Contraste devolvido
passo-cor = Contraste e cores desbotadas corrigidos
passo-colorir = Colorida (as cores são uma sugestão, não as originais)
passo-tom = Tom sépia ou amarelado retirado
passo-ampliar = Ampliada { $fator }x ({ $largura } x { $altura } pixels)
passo-sem-rostos = Nenhum rosto encontrado
passo-rostos =
    { $n ->
        [1] { $qtd } rosto restaurado
       *[other] { $qtd } rostos restaurados
    }
aviso-ja-tinha-cor = A foto já tinha cor: a colorização substituiu as cores originais por uma sugestão.
aviso-nao-ampliada = A foto já é grande: não foi ampliada.
aviso-ampliada-menos = A foto é grande: foi ampliada { $fator }x em vez de { $pedido }x.

## Erros

erro-falta-modelo = o recurso "{ $recurso }" precisa ser baixado antes
erro-ia = o recurso de IA falhou: { $erro }
erro-modelo-desconhecido = modelo desconhecido: { $id }
erro-formato = formato não suportado: { $erro }
erro-nao-abre = a foto não abre: { $erro }
erro-memoria = falta memória para esta foto; feche outros programas e tente de novo
erro-onnx-ausente = o ONNX Runtime não foi encontrado em { $caminho }
erro-onnx-carregar = não foi possível carregar o ONNX Runtime ({ $caminho }): { $erro }
erro-baixar = não foi possível baixar { $arquivo } ({ $erro }). Confira a internet e tente de novo.
erro-baixar-http = o servidor não entregou { $arquivo } ({ $erro }): { $endereco }
erro-download-parou = o download de { $arquivo } parou no meio ({ $erro }). Tente de novo.
erro-gravar-modelo = não foi possível gravar em { $arquivo } ({ $erro }). Falta espaço no disco?
erro-download-diferente = o arquivo { $arquivo } chegou diferente do esperado e foi descartado. Tente de novo.
erro-criar-pasta = não foi possível criar { $pasta } ({ $erro })
erro-gravar = não foi possível gravar { $arquivo } ({ $erro })
erro-original-nao-encontrado = arquivo não encontrado: { $caminho }
erro-original-nao-e-arquivo = não é um arquivo: { $caminho }
erro-original-leitura = erro de leitura: { $erro }
erro-original-mudou = o original mudou durante o trabalho (SHA-256 { $antes } -> { $depois })
erro-foto-nao-encontrada = Foto não encontrada.
erro-pastas-puladas = Algumas pastas não puderam ser lidas, e as fotos delas ficaram de fora: { $pastas }
abrir-nao-existe = não existe mais
abrir-sem-programa = não há um programa para abri-lo
abrir-falhou = o sistema não conseguiu abri-lo (xdg-open terminou com o código { $codigo })

## O que o app grava

# pasta-restauradas é o nome da pasta criada no destino.
# arquivo-restaurada e arquivo-relatorio são nomes de arquivo, sem a extensão.
pasta-restauradas = Fotos restauradas
arquivo-restaurada = { $nome } - restaurada
arquivo-relatorio = Relatório
xmp-descricao = Foto restaurada pelo Ormelle ({ $passos }). Não é o registro original.
diario-restaurada = { $foto } restaurada em { $arquivo }
diario-erro = { $foto }: não deu para restaurar ({ $erro })
lote-pasta-falhou = Não é mais possível gravar na pasta { $pasta } ({ $erro }).
lote-relatorio-falhou = Não foi possível gravar { $arquivo } ({ $erro }).
lote-salvas =
    { $n ->
        [1] { $qtd } foto foi salva em { $pasta }.
       *[other] { $qtd } fotos foram salvas em { $pasta }.
    }
lote-relatorio = O relatório está em { $arquivo }.

## Relatório

rel-titulo = Relatório
rel-h1 = Relatório da restauração
rel-restauradas =
    { $n ->
        [1] { $qtd } foto restaurada
       *[other] { $qtd } fotos restauradas
    }
rel-com-erro = { $qtd } com erro
rel-nota = As fotos originais não foram alteradas. As partes marcadas com IA foram geradas por modelos de inteligência artificial: são uma interpretação da foto, não o registro original. Rostos e cores podem não ser fiéis. Cada foto restaurada leva essa informação gravada no próprio arquivo.
rel-nota-mudaram = Estas fotos originais mudaram ou não puderam ser conferidas durante o trabalho: { $nomes }. As partes marcadas com IA foram geradas por modelos de inteligência artificial: são uma interpretação da foto, não o registro original. Rostos e cores podem não ser fiéis. Cada foto restaurada leva essa informação gravada no próprio arquivo.
rel-antes = Antes
rel-depois = Depois
rel-pixels = { $largura } x { $altura }
rel-ia = IA
rel-original = Original: { $caminho }
rel-restaurada = Restaurada: { $caminho }

## Linha de comando

uso = Uso: { $programa } [OPÇÃO]… [FOTO OU PASTA]…
uso-descricao = Abre o Ormelle com as fotos e pastas dadas na lista de fotos.
uso-ajuda = mostra esta ajuda e sai
uso-versao = mostra a versão e sai
opcao-desconhecida = opção desconhecida: { $opcao }
opcao-dica = Use “{ $programa } --help” para ver as opções.
