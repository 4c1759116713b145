### Mensagens do motor do Ormelle (passos, avisos, erros, nomes gravados e relatório) em português de Portugal (pt-PT).
### Os textos das telas ficam em restauro-telas. Toda mensagem nova entra nos nove idiomas, com as mesmas variáveis.

## Recursos de IA

ferramenta-riscos = riscos e manchas
ferramenta-rostos = rostos
ferramenta-colorir = colorir
ferramenta-ampliar = ampliar

## Passos feitos em cada foto (tela e relatório)

passo-borda = Margem do digitalizador recortada (ficaram { $largura } x { $altura } píxeis)
passo-riscos = Riscos, pó e manchas preenchidos ({ $porcento }% da fotografia)
passo-sem-riscos = Nenhum risco ou mancha encontrado
passo-contraste = Contraste recuperado
passo-cor = Contraste e cores desbotadas corrigidos
passo-colorir = Colorida (as cores são uma sugestão, não as originais)
passo-tom = Tom sépia ou amarelado removido
passo-ampliar = Ampliada { $fator }x ({ $largura } x { $altura } píxeis)
passo-sem-rostos = Nenhum rosto encontrado
passo-rostos =
    { $n ->
        [1] { $qtd } rosto restaurado
       *[other] { $qtd } rostos restaurados
    }
aviso-ja-tinha-cor = A fotografia já tinha cor: a colorização substituiu as cores originais por uma sugestão.
aviso-nao-ampliada = A fotografia já é grande: não foi ampliada.
aviso-ampliada-menos = A fotografia é grande: foi ampliada { $fator }x em vez de { $pedido }x.

## Erros

erro-falta-modelo = o recurso "{ $recurso }" tem de ser transferido antes
erro-ia = o recurso de IA falhou: { $erro }
erro-modelo-desconhecido = modelo desconhecido: { $id }
erro-formato = formato não suportado: { $erro }
erro-nao-abre = a fotografia não abre: { $erro }
erro-memoria = não há memória suficiente para esta fotografia; feche outros programas e tente novamente
erro-onnx-ausente = o ONNX Runtime não foi encontrado em { $caminho }
erro-onnx-carregar = não foi possível carregar o ONNX Runtime ({ $caminho }): { $erro }
erro-baixar = não foi possível transferir { $arquivo } ({ $erro }). Verifique a ligação à internet e tente novamente.
erro-baixar-http = o servidor não entregou { $arquivo } ({ $erro }): { $endereco }
erro-download-parou = a transferência de { $arquivo } parou a meio ({ $erro }). Tente novamente.
erro-gravar-modelo = não foi possível gravar em { $arquivo } ({ $erro }). Falta espaço no disco?
erro-download-diferente = o ficheiro { $arquivo } chegou diferente do esperado e foi descartado. Tente novamente.
erro-criar-pasta = não foi possível criar { $pasta } ({ $erro })
erro-gravar = não foi possível gravar { $arquivo } ({ $erro })
erro-original-nao-encontrado = ficheiro não encontrado: { $caminho }
erro-original-nao-e-arquivo = não é um ficheiro: { $caminho }
erro-original-leitura = erro de leitura: { $erro }
erro-original-mudou = o original mudou durante o trabalho (SHA-256 { $antes } -> { $depois })
erro-foto-nao-encontrada = Fotografia não encontrada.
erro-pastas-puladas = Não foi possível ler algumas pastas, e as fotografias delas ficaram de fora: { $pastas }
abrir-nao-existe = já não existe
abrir-sem-programa = não há nenhum programa para o abrir
abrir-falhou = o sistema não conseguiu abri-lo (o xdg-open terminou com o código { $codigo })

## O que o app grava

# pasta-restauradas é o nome da pasta criada no destino.
# arquivo-restaurada e arquivo-relatorio são nomes de arquivo, sem a extensão.
pasta-restauradas = Fotografias restauradas
arquivo-restaurada = { $nome } - restaurada
arquivo-relatorio = Relatório
xmp-descricao = Fotografia restaurada pelo Ormelle ({ $passos }). Não é o registo original.
diario-restaurada = { $foto } restaurada em { $arquivo }
diario-erro = { $foto }: não foi possível restaurar ({ $erro })
lote-pasta-falhou = Já não é possível gravar na pasta { $pasta } ({ $erro }).
lote-relatorio-falhou = Não foi possível gravar { $arquivo } ({ $erro }).
lote-salvas =
    { $n ->
        [1] { $qtd } fotografia foi guardada em { $pasta }.
       *[other] { $qtd } fotografias foram guardadas em { $pasta }.
    }
lote-relatorio = O relatório está em { $arquivo }.

## Relatório

rel-titulo = Relatório
rel-h1 = Relatório do restauro
rel-restauradas =
    { $n ->
        [1] { $qtd } fotografia restaurada
       *[other] { $qtd } fotografias restauradas
    }
rel-com-erro = { $qtd } com erro
rel-nota = As fotografias originais não foram alteradas. As partes marcadas com IA foram geradas por modelos de inteligência artificial: são uma interpretação da fotografia, não o registo original. Os rostos e as cores podem não ser fiéis. Cada fotografia restaurada leva esta informação gravada no próprio ficheiro.
rel-nota-mudaram = Estas fotografias originais mudaram ou não puderam ser verificadas durante o trabalho: { $nomes }. As partes marcadas com IA foram geradas por modelos de inteligência artificial: são uma interpretação da fotografia, não o registo original. Os rostos e as cores podem não ser fiéis. Cada fotografia restaurada leva esta informação gravada no próprio ficheiro.
rel-antes = Antes
rel-depois = Depois
rel-pixels = { $largura } x { $altura }
rel-ia = IA
rel-original = Original: { $caminho }
rel-restaurada = Restaurada: { $caminho }

## Linha de comando

uso = Utilização: { $programa } [OPÇÃO]… [FOTOGRAFIA OU PASTA]…
uso-descricao = Abre o Ormelle com as fotografias e pastas indicadas na lista de fotografias.
uso-ajuda = mostra esta ajuda e sai
uso-versao = mostra a versão e sai
opcao-desconhecida = opção desconhecida: { $opcao }
opcao-dica = Utilize “{ $programa } --help” para ver as opções.
