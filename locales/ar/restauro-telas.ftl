# Textos das telas do Ormelle, em árabe.
# Os textos do motor (passos, pasta, relatório) ficam em restauro.ftl, e as telas também usam alguns deles.
# Nas mensagens com contagem, $n escolhe o singular ou o plural e $qtd é o número já formatado.

## Barra de título

tb-selo = تُقرأ الصور الأصلية فقط · كل شيء على حاسوبك
tb-idioma = اللغة
tb-tema = المظهر الفاتح/الداكن
tb-tema-escuro = المظهر الداكن
tb-minimizar = تصغير
tb-maximizar = تكبير
tb-fechar = إغلاق

## Comum

passo-n = الخطوة { $n } من { $total }
cancelar = إلغاء
tentar-de-novo = حاول مرة أخرى
x-de-y = { $x } من { $y }
comecando = جارٍ البدء…
contagem-fotos =
    { $n ->
        [one] صورة واحدة
        [two] صورتان
        [few] { $qtd } صور
       *[other] { $qtd } صورة
    }
dialogo-fotos = الصور

## Trilho (passos)

trilho-titulo = الترميم
passo-fotos = صورك
passo-ajustar = قبل وبعد
passo-salvar = الحفظ
passo-pronto = التقرير
passo-ajustar-sub = شاهد قبل الحفظ
passo-salvar-sub = اختر المكان
passo-salvar-andamento = قيد التنفيذ
passo-salvar-erro = لم ينجح الأمر
passo-feito = مكتمل
trilho-originais-dica = تُفتح الصور الأصلية للقراءة فقط
trilho-originais = الأصلية
trilho-so-leitura = للقراءة فقط، ولا تُعدَّل أبدًا
sobre-versao = الإصدار { $versao }

## Recursos de IA

recurso-riscos = الخدوش والغبار والبقع
recurso-riscos-faz = يعثر على العلامات ويملؤها بما يحيط بها.
recurso-rostos = الوجوه
recurso-rostos-faz = يعيد الوضوح إلى الوجوه الضبابية أو المحببة.
recurso-colorir = التلوين
recurso-colorir-faz = يقترح ألوانًا للصور بالأبيض والأسود أو بلون بني داكن.
recurso-ampliar = التكبير 2x أو 4x
recurso-ampliar-faz = يكبّر الصورة بتفاصيل أكثر من التكبير العادي.
ia-titulo = ميزات الذكاء الاصطناعي على هذا الحاسوب
ia-sem-componente = لم يأتِ مكوّن الذكاء الاصطناعي مع هذا التثبيت. أعد تثبيت البرنامج لاستخدام هذه الميزات.
ia-apagar-dica = حذف ({ $tamanho })
ia-apagar = حذف { $recurso }
ia-baixar-dica = تنزيل ({ $tamanho })
ia-baixar = تنزيل { $recurso }
ia-painel-aria = تنزيل ميزات الذكاء الاصطناعي
ia-painel-titulo =
    { $n ->
        [one] تنزيل ميزة الذكاء الاصطناعي
       *[other] تنزيل ميزات الذكاء الاصطناعي
    }
ia-painel-sub = مرة واحدة فقط. بعدها يعمل دون إنترنت.
ia-painel-nota = هذه نماذج ذكاء اصطناعي مفتوحة المصدر ({ $licencas }) تعمل على هذا الحاسوب. لا تُرسل صورك إلى أي مكان.
ia-painel-origem = يأتي التنزيل من { $servidor } ويُتحقق منه عبر SHA-256.
ia-painel-sem-servidor = لم يُجهَّز خادم للنماذج في نسخة Ormelle هذه، لذا لا يمكن تنزيل ميزات الذكاء الاصطناعي. يشرح قسم «AI models» في ملف README كيفية تجهيزه.
ia-painel-progresso = { $recurso }: { $feitos } من { $total }
ia-painel-progresso-aria = تقدّم التنزيل
ia-painel-baixando = جارٍ تنزيل { $recurso }
ia-painel-esperando = في انتظار التنزيل الآخر لـ { $recurso }…
ia-painel-erro = تعذّر التنزيل: { $erro }
ia-painel-total = المجموع { $tamanho }
ia-painel-baixar = تنزيل
lic-agora-nao = ليس الآن

## Etapas da restauração

etapa-abrindo = جارٍ فتح الصورة
etapa-borda = جارٍ قص الحافة
etapa-rostos = جارٍ البحث عن الوجوه
etapa-riscos = جارٍ ملء الخدوش والغبار
etapa-cor = جارٍ تصحيح التباين واللون
etapa-colorir = جارٍ التلوين
etapa-ampliar = جارٍ التكبير
etapa-restaurando-rostos = جارٍ ترميم الوجوه
etapa-gravando = جارٍ الحفظ

## 1. Fotos

fotos-titulo = ما الصور التي سنرممها؟
fotos-lead = صور قديمة ممسوحة ضوئيًا أو مصوّرة بالهاتف: JPG أو PNG أو TIFF أو WebP أو BMP. ترى قبل كل صورة وبعدها قبل الحفظ. تُقرأ الصور الأصلية فقط: والنتيجة دائمًا ملف جديد.
fotos-escolher = اختيار صور
fotos-escolher-sub = صورة أو أكثر، أو اسحبها إلى هذه النافذة
fotos-dialogo-pasta = اختيار مجلد صور
fotos-escolher-pasta = اختيار مجلد
fotos-escolher-pasta-sub = كل صوره، بما فيها صور المجلدات الفرعية
fotos-dica-titulo = نصيحة: امسح الصور بدقة 600 نقطة في البوصة على الأقل
fotos-dica-texto = كلما زادت تفاصيل الصورة الممسوحة، كان الترميم أفضل. إن لم يكن لديك ماسح ضوئي، فصوّرها بالهاتف قرب نافذة، دون فلاش ومع إبقاء الصورة مستوية تمامًا، لتجنّب الانعكاس.
fotos-dica-link = كيف ترقمن الصور القديمة
fotos-tirar = إزالة { $nome }
fotos-tirar-dica = إزالة من القائمة
fotos-rodape = كل شيء يبقى على حاسوبك. لا تذهب أي صورة إلى الإنترنت.
fotos-seguir = عرض قبل وبعد

## 2. Antes e depois

ajustar-tira = الصور
ajustar-passos-aria = ما فعلته المعاينة
ajustar-proprios-marca = إعدادات خاصة
ajustar-titulo-foto = إعدادات هذه الصورة
ajustar-titulo-todas = إعدادات كل الصور
ajustar-grupo-sem-ia = دون ذكاء اصطناعي
ajustar-borda = قص حافة الماسح الضوئي
ajustar-borda-sub = يزيل الشريط الأبيض أو الأسود المحيط بها.
ajustar-desbotado = التباين واللون الباهت
ajustar-desbotado-regua = قوة تصحيح البهتان
ajustar-nada = لا شيء
ajustar-forte = قوي
ajustar-tom = إزالة اللون البني أو الاصفرار
ajustar-tom-sub = تصبح بالأبيض والأسود المحايد.
ajustar-grupo-ia = بالذكاء الاصطناعي، على حاسوبك
ajustar-rostos-regua = قوة ترميم الوجوه
ajustar-mais-fiel = أكثر أمانة
ajustar-mais-nitido = أكثر وضوحًا
ajustar-ja-colorida = هذه الصورة ملوّنة بالفعل.
ajustar-cores-sugestao = الألوان اقتراح، وليست الألوان الحقيقية لتلك الحقبة.
ajustar-cor-regua = شدة اللون
ajustar-suave = هادئ
ajustar-viva = زاهٍ
ajustar-regua-valor = { $lado ->
    [inicio] { $valor }، قريب من «{ $inicio }»
    [fim] { $valor }، قريب من «{ $fim }»
   *[meio] { $valor }، بين «{ $inicio }» و«{ $fim }»
}
ajustar-ampliar = التكبير
ajustar-ampliar-nao = لا
ajustar-ampliar-nota = يُطبّق التكبير عند الحفظ فقط (تعرض المعاينة الباقي).
ajustar-usar-todas = استخدام للكل
ajustar-ver = عرض النتيجة
ajustar-desatualizada = تغيّرت الإعدادات: انقر «عرض النتيجة» لتحديث المعاينة.
ajustar-parar = إيقاف المعاينة
ajustar-seguir = حفظ الصور المرممة
previa-preparando = جارٍ تحضير المعاينة
previa-pronta = المعاينة جاهزة
previa-demora = مع الذكاء الاصطناعي على المعالج، تستغرق كل معاينة من بضع ثوانٍ إلى دقيقة.
previa-falta-recurso = يلزم تنزيل ميزة ذكاء اصطناعي
previa-erro = تعذّر إعداد المعاينة
previa-baixar = تنزيل «{ $recurso }»
previa-comparar = مقارنة قبل وبعد
previa-comparar-valor = قبل: { $antes } من العرض، على اليسار. بعد: { $depois }، على اليمين.

## 3. Salvar

salvar-titulo = أين تُحفظ الصور المرممة؟
salvar-restaurando = جارٍ الترميم
salvar-lead = ينشئ التطبيق المجلد «{ $pasta }» وفيه نسخة جديدة من كل صورة وتقرير يعرض قبل وبعد. تبقى الصور الأصلية في مكانها دون أي تغيير.
salvar-criar-em = إنشاء المجلد «{ $pasta }» في
salvar-dialogo = اختيار مكان الحفظ
salvar-trocar = تغيير
salvar-formato = الصيغة
salvar-jpeg = JPEG (أصغر)
salvar-png = PNG (دون فقد)
salvar-progresso-aria = تقدّم الترميم
salvar-data-nota = يُنسخ تاريخ التقاط الصورة إلى الملف الجديد إن كان للصورة الأصلية تاريخ.
salvar-seguir =
    { $n ->
        [one] ترميم صورة واحدة
        [two] ترميم صورتين
       *[other] ترميم الصور: { $qtd }
    }

## 4. Pronto

pronto-lead = لم تُعدَّل الصور الأصلية ولم تُنقل ولم تُحذف.
pronto-lead-mudaram = تغيّرت هذه الصور الأصلية أو تعذّر التحقق منها أثناء العمل: { $nomes }.
pronto-pasta = المجلد
pronto-abrir = فتح المجلد
pronto-relatorio = عرض التقرير
pronto-nao-abriu = تعذّر فتح { $caminho }: { $erro }
pronto-erros = ما لم ينجح
pronto-nota-ia = تحمل الصور المرممة بالذكاء الاصطناعي هذه المعلومة داخل الملف، حتى لا يخلط أحد بينها وبين الصورة الأصلية. احتفظ بالصور الأصلية أيضًا: الترميم تفسير، والأصل هو الوثيقة.
pronto-guia = كيف تحفظ الصور القديمة من التلف
pronto-recomecar = ترميم صور أخرى
janela-recarregada = اضطُرّت النافذة إلى إعادة التحميل. صورك وإعداداتك كما كانت.
janela-parou = توقفت النافذة عن العمل مرة أخرى. صورك الأصلية والملفات المحفوظة سليمة.
janela-tentar = إعادة التحميل
