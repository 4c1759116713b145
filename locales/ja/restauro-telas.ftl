# Textos das telas do Ormelle, em japonês.
# Os textos do motor (passos, pasta, relatório) ficam em restauro.ftl, e as telas também usam alguns deles.
# Nas mensagens com contagem, $n escolhe o singular ou o plural e $qtd é o número já formatado.

## Barra de título

tb-selo = 元の写真は読み込むだけ · すべてこのコンピューターの中で
tb-idioma = 言語
tb-tema = ライト/ダークテーマ
tb-tema-escuro = ダークテーマ
tb-minimizar = 最小化
tb-maximizar = 最大化
tb-fechar = 閉じる

## Comum

passo-n = ステップ { $n }/{ $total }
cancelar = キャンセル
tentar-de-novo = もう一度試す
x-de-y = { $x }/{ $y }
comecando = 開始しています…
contagem-fotos =
    { $n ->
       *[other] 写真 { $qtd } 枚
    }
dialogo-fotos = 写真

## Trilho (passos)

trilho-titulo = 修復
passo-fotos = あなたの写真
passo-ajustar = 修復前と修復後
passo-salvar = 保存
passo-pronto = レポート
passo-ajustar-sub = 保存する前に確認
passo-salvar-sub = 保存先を選ぶ
passo-salvar-andamento = 処理中
passo-salvar-erro = うまくいきませんでした
passo-feito = 完了
trilho-originais-dica = 元の写真は読み取り専用で開きます
trilho-originais = 元の写真
trilho-so-leitura = 読み取り専用、変更しません
sobre-versao = バージョン { $versao }

## Recursos de IA

recurso-riscos = 傷・ほこり・しみ
recurso-riscos-faz = 傷やしみを見つけ、周りの画像で埋めます。
recurso-rostos = 顔
recurso-rostos-faz = ぼやけた顔や粗い顔を鮮明にします。
recurso-colorir = カラー化
recurso-colorir-faz = 白黒やセピアの写真に色を提案します。
recurso-ampliar = 2倍または4倍に拡大
recurso-ampliar-faz = 普通のズームよりも細部を保って写真を拡大します。
ia-titulo = このコンピューターの AI 機能
ia-sem-componente = このインストールには AI コンポーネントが含まれていません。これらの機能を使うにはプログラムを再インストールしてください。
ia-apagar-dica = 削除 ({ $tamanho })
ia-apagar = { $recurso } を削除
ia-baixar-dica = ダウンロード ({ $tamanho })
ia-baixar = { $recurso } をダウンロード
ia-painel-aria = AI 機能をダウンロード
ia-painel-titulo =
    { $n ->
       *[other] AI 機能をダウンロード
    }
ia-painel-sub = 一度だけです。その後はインターネットなしで使えます。
ia-painel-nota = このコンピューターで動くオープンソースの AI モデル ({ $licencas }) です。写真がどこかに送られることはありません。
ia-painel-origem = ダウンロードは { $servidor } から行われ、SHA-256 で確認されます。
ia-painel-sem-servidor = この Ormelle にはモデルサーバーが設定されていないため、AI 機能をダウンロードできません。設定方法は README の「AI models」の節にあります。
ia-painel-progresso = { $recurso }: { $feitos }/{ $total }
ia-painel-progresso-aria = ダウンロードの進行状況
ia-painel-baixando = { $recurso } をダウンロードしています
ia-painel-esperando = { $recurso } の別のダウンロードが終わるのを待っています…
ia-painel-erro = ダウンロードできませんでした: { $erro }
ia-painel-total = 合計 { $tamanho }
ia-painel-baixar = ダウンロード
lic-agora-nao = 今はしない

## Etapas da restauração

etapa-abrindo = 写真を開いています
etapa-borda = ふちを切り取っています
etapa-rostos = 顔を探しています
etapa-riscos = 傷とほこりを埋めています
etapa-cor = コントラストと色を補正しています
etapa-colorir = カラー化しています
etapa-ampliar = 拡大しています
etapa-restaurando-rostos = 顔を修復しています
etapa-gravando = 保存しています

## 1. Fotos

fotos-titulo = どの写真を修復しますか?
fotos-lead = スキャンした古い写真やスマートフォンで撮影した写真: JPG、PNG、TIFF、WebP、BMP。保存する前に、1枚ずつ修復前と修復後を確認できます。元の写真は読み込むだけで、結果はいつも新しいファイルになります。
fotos-escolher = 写真を選ぶ
fotos-escolher-sub = 1枚でも複数でも。このウィンドウにドラッグしても追加できます
fotos-dialogo-pasta = 写真のフォルダーを選ぶ
fotos-escolher-pasta = フォルダーを選ぶ
fotos-escolher-pasta-sub = サブフォルダーも含めて、中のすべての写真
fotos-dica-titulo = ヒント: 600 dpi 以上でスキャンしましょう
fotos-dica-texto = スキャンした写真の情報が多いほど、修復の仕上がりが良くなります。スキャナーがなければ、窓の近くでフラッシュを使わず、写真をまっすぐにしてスマートフォンで撮影すると、反射を防げます。
fotos-dica-link = 古い写真をデジタル化する方法
fotos-tirar = { $nome } を外す
fotos-tirar-dica = リストから外す
fotos-rodape = すべてこのコンピューターの中で行います。写真がインターネットに送られることはありません。
fotos-seguir = 修復前と修復後を見る

## 2. Antes e depois

ajustar-tira = 写真
ajustar-passos-aria = プレビューで行ったこと
ajustar-proprios-marca = 個別設定
ajustar-titulo-foto = この写真の設定
ajustar-titulo-todas = すべての写真の設定
ajustar-grupo-sem-ia = AI なし
ajustar-borda = スキャナーのふちを切り取る
ajustar-borda-sub = 周りの白や黒の帯を取り除きます。
ajustar-desbotado = コントラストと色あせ
ajustar-desbotado-regua = 色あせ補正の強さ
ajustar-nada = なし
ajustar-forte = 強い
ajustar-tom = セピアや黄ばみを取り除く
ajustar-tom-sub = ニュートラルな白黒になります。
ajustar-grupo-ia = AI あり (このコンピューターで処理)
ajustar-rostos-regua = 顔の修復の強さ
ajustar-mais-fiel = 元に忠実
ajustar-mais-nitido = より鮮明
ajustar-ja-colorida = この写真はすでにカラーです。
ajustar-cores-sugestao = 色は提案であり、当時の実際の色ではありません。
ajustar-cor-regua = 色の濃さ
ajustar-suave = 淡い
ajustar-viva = 鮮やか
ajustar-regua-valor = { $lado ->
    [inicio] { $valor }（「{ $inicio }」寄り）
    [fim] { $valor }（「{ $fim }」寄り）
   *[meio] { $valor }（「{ $inicio }」と「{ $fim }」の中間）
}
ajustar-ampliar = 拡大
ajustar-ampliar-nao = しない
ajustar-ampliar-nota = 拡大は保存時にだけ行われます (プレビューではそれ以外を表示します)。
ajustar-usar-todas = すべてに使う
ajustar-ver = 仕上がりを見る
ajustar-desatualizada = 設定が変わりました: プレビューを更新するには「仕上がりを見る」をクリックしてください。
ajustar-parar = プレビューを止める
ajustar-seguir = 修復した写真を保存
previa-preparando = プレビューを準備しています
previa-pronta = プレビューができました
previa-demora = プロセッサーで AI を使うと、プレビューごとに数秒から1分ほどかかります。
previa-falta-recurso = AI 機能のダウンロードが必要です
previa-erro = プレビューを作れませんでした
previa-baixar = 「{ $recurso }」をダウンロード
previa-comparar = 修復前と修復後を比べる
previa-comparar-valor = 修復前：幅の { $antes }（左側）。修復後：{ $depois }（右側）。

## 3. Salvar

salvar-titulo = 修復した写真をどこに保存しますか?
salvar-restaurando = 修復しています
salvar-lead = フォルダー「{ $pasta }」を作り、各写真の新しいコピーと、修復前と修復後を並べたレポートを保存します。元の写真はそのままの場所に、変更されずに残ります。
salvar-criar-em = フォルダー「{ $pasta }」の作成先
salvar-dialogo = 保存先を選ぶ
salvar-trocar = 変更
salvar-formato = 形式
salvar-jpeg = JPEG (小さい)
salvar-png = PNG (劣化なし)
salvar-progresso-aria = 修復の進行状況
salvar-data-nota = 元の写真に撮影日があれば、新しいファイルにコピーされます。
salvar-seguir =
    { $n ->
       *[other] 写真 { $qtd } 枚を修復
    }

## 4. Pronto

pronto-lead = 元の写真は変更も移動も削除もされていません。
pronto-lead-mudaram = 次の元の写真は作業中に変更されたか、確認できませんでした: { $nomes }。
pronto-pasta = フォルダー
pronto-abrir = フォルダーを開く
pronto-relatorio = レポートを見る
pronto-nao-abriu = { $caminho } を開けませんでした: { $erro }
pronto-erros = うまくいかなかったもの
pronto-nota-ia = AI で修復した写真には、元の写真と間違えられないよう、その情報がファイルの中に記録されます。元の写真も保管してください。修復は一つの解釈であり、元の写真こそが記録です。
pronto-guia = 古い写真を傷めずに保管する方法
pronto-recomecar = ほかの写真を修復
janela-recarregada = ウィンドウを再読み込みしました。写真と設定はそのままです。
janela-parou = ウィンドウがまた動かなくなりました。元の写真と保存済みのファイルは無事です。
janela-tentar = 再読み込み
