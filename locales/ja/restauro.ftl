### Mensagens do motor do Ormelle (passos, avisos, erros, nomes gravados e relatório) em japonês (ja).
### Os textos das telas ficam em restauro-telas. Toda mensagem nova entra nos nove idiomas, com as mesmas variáveis.

## Recursos de IA

ferramenta-riscos = 傷とシミ
ferramenta-rostos = 顔
ferramenta-colorir = カラー化
ferramenta-ampliar = 拡大

## Passos feitos em cada foto (tela e relatório)

passo-borda = スキャナーの余白を切り取りました（残りは { $largura } x { $altura } ピクセル）
passo-riscos = 傷・ほこり・シミを補修しました（写真の { $porcento }%）
passo-sem-riscos = 傷やシミは見つかりませんでした
passo-contraste = コントラストを戻しました
passo-cor = コントラストと色あせを補正しました
passo-colorir = カラー化しました（色は推測であり、元の色ではありません）
passo-tom = セピアや黄ばみの色かぶりを取り除きました
passo-ampliar = { $fator }倍に拡大しました（{ $largura } x { $altura } ピクセル）
passo-sem-rostos = 顔は見つかりませんでした
passo-rostos =
    { $n ->
       *[other] { $qtd } 人の顔を修復しました
    }
aviso-ja-tinha-cor = この写真にはすでに色がありました。カラー化により、元の色が推測の色に置き換えられました。
aviso-nao-ampliada = この写真はすでに大きいため、拡大しませんでした。
aviso-ampliada-menos = この写真は大きいため、{ $pedido }倍ではなく{ $fator }倍に拡大しました。

## Erros

erro-falta-modelo = 先に「{ $recurso }」機能をダウンロードしてください
erro-ia = AI 機能が失敗しました: { $erro }
erro-modelo-desconhecido = 不明なモデル: { $id }
erro-formato = サポートされていない形式: { $erro }
erro-nao-abre = 写真を開けません: { $erro }
erro-memoria = この写真を処理するためのメモリが足りません。ほかのプログラムを閉じて、もう一度お試しください。
erro-onnx-ausente = { $caminho } に ONNX Runtime が見つかりません
erro-onnx-carregar = ONNX Runtime を読み込めませんでした（{ $caminho }）: { $erro }
erro-baixar = { $arquivo } をダウンロードできませんでした（{ $erro }）。インターネット接続を確認して、もう一度お試しください。
erro-baixar-http = サーバーが { $arquivo } を返しませんでした ({ $erro }): { $endereco }
erro-download-parou = { $arquivo } のダウンロードが途中で止まりました（{ $erro }）。もう一度お試しください。
erro-gravar-modelo = { $arquivo } に書き込めませんでした（{ $erro }）。ディスクの空き容量は足りていますか？
erro-download-diferente = ファイル { $arquivo } が想定と異なっていたため、破棄しました。もう一度お試しください。
erro-criar-pasta = { $pasta } を作成できませんでした（{ $erro }）
erro-gravar = { $arquivo } を保存できませんでした（{ $erro }）
erro-original-nao-encontrado = ファイルが見つかりません: { $caminho }
erro-original-nao-e-arquivo = ファイルではありません: { $caminho }
erro-original-leitura = 読み取りエラー: { $erro }
erro-original-mudou = 作業中に元の写真が変更されました (SHA-256 { $antes } -> { $depois })
erro-foto-nao-encontrada = 写真が見つかりません。
erro-pastas-puladas = 読み込めなかったフォルダーがあり、その中の写真は追加されていません: { $pastas }
abrir-nao-existe = すでに存在しません
abrir-sem-programa = 開くためのプログラムがありません
abrir-falhou = システムが開けませんでした (xdg-open の終了コード { $codigo })

## O que o app grava

# pasta-restauradas é o nome da pasta criada no destino.
# arquivo-restaurada e arquivo-relatorio são nomes de arquivo, sem a extensão.
pasta-restauradas = 修復した写真
arquivo-restaurada = { $nome } - 修復済み
arquivo-relatorio = レポート
xmp-descricao = Ormelle で修復した写真です（{ $passos }）。元の記録ではありません。
diario-restaurada = { $foto } を { $arquivo } に修復しました
diario-erro = { $foto }: 修復できませんでした（{ $erro }）
lote-pasta-falhou = フォルダー { $pasta } に書き込めなくなりました（{ $erro }）。
lote-relatorio-falhou = { $arquivo } を保存できませんでした（{ $erro }）。
lote-salvas =
    { $n ->
       *[other] { $qtd } 枚の写真を { $pasta } に保存しました。
    }
lote-relatorio = レポート: { $arquivo }

## Relatório

rel-titulo = レポート
rel-h1 = 修復レポート
rel-restauradas =
    { $n ->
       *[other] 修復した写真 { $qtd } 枚
    }
rel-com-erro = エラー { $qtd } 件
rel-nota = 元の写真は変更されていません。AI と表示された部分は人工知能モデルが生成したもので、写真の解釈であり、元の記録ではありません。顔や色が忠実でない場合があります。修復した各写真のファイルには、この情報が記録されています。
rel-nota-mudaram = 次の元の写真は作業中に変更されたか、確認できませんでした: { $nomes }。AI と表示された部分は人工知能モデルが生成したもので、写真の解釈であり、元の記録ではありません。顔や色が忠実でない場合があります。修復した各写真のファイルには、この情報が記録されています。
rel-antes = 修復前
rel-depois = 修復後
rel-pixels = { $largura } x { $altura }
rel-ia = AI
rel-original = 元の写真: { $caminho }
rel-restaurada = 修復後: { $caminho }

## Linha de comando

uso = 使い方: { $programa } [オプション]… [写真またはフォルダー]…
uso-descricao = 指定した写真とフォルダーを写真リストに入れて Ormelle を開きます。
uso-ajuda = このヘルプを表示して終了する
uso-versao = バージョンを表示して終了する
opcao-desconhecida = 不明なオプション: { $opcao }
opcao-dica = オプションは「{ $programa } --help」で確認できます。
