### Mensagens do motor do Ormelle (passos, avisos, erros, nomes gravados e relatório) em árabe (ar).
### Os textos das telas ficam em restauro-telas. Toda mensagem nova entra nos nove idiomas, com as mesmas variáveis.

## Recursos de IA

ferramenta-riscos = الخدوش والبقع
ferramenta-rostos = الوجوه
ferramenta-colorir = التلوين
ferramenta-ampliar = التكبير

## Passos feitos em cada foto (tela e relatório)

passo-borda = تم قص حافة الماسح الضوئي (بقي { $largura } x { $altura } بكسل)
passo-riscos = تم ملء الخدوش والغبار والبقع ({ $porcento }% من الصورة)
passo-sem-riscos = لم يُعثر على خدوش أو بقع
passo-contraste = تمت استعادة التباين
passo-cor = تم تصحيح التباين والألوان الباهتة
passo-colorir = تم تلوين الصورة (الألوان اقتراح وليست الألوان الأصلية)
passo-tom = تمت إزالة الصبغة البنية أو الصفراء
passo-ampliar = تم التكبير { $fator }x ({ $largura } x { $altura } بكسل)
passo-sem-rostos = لم يُعثر على وجوه
passo-rostos =
    { $n ->
       *[other] الوجوه المرممة: { $qtd }
    }
aviso-ja-tinha-cor = كانت الصورة ملونة من قبل: استبدل التلوين الألوان الأصلية باقتراح.
aviso-nao-ampliada = الصورة كبيرة بالفعل: لم يتم تكبيرها.
aviso-ampliada-menos = الصورة كبيرة: تم تكبيرها { $fator }x بدلًا من { $pedido }x.

## Erros

erro-falta-modelo = يجب تنزيل الميزة "{ $recurso }" أولًا
erro-ia = فشلت ميزة الذكاء الاصطناعي: { $erro }
erro-modelo-desconhecido = نموذج غير معروف: { $id }
erro-formato = تنسيق غير مدعوم: { $erro }
erro-nao-abre = تعذر فتح الصورة: { $erro }
erro-memoria = لا توجد ذاكرة كافية لهذه الصورة؛ أغلق البرامج الأخرى وحاول مرة أخرى
erro-onnx-ausente = لم يُعثر على ONNX Runtime في { $caminho }
erro-onnx-carregar = تعذر تحميل ONNX Runtime ({ $caminho }): { $erro }
erro-baixar = تعذر تنزيل { $arquivo } ({ $erro }). تحقق من الاتصال بالإنترنت وحاول مرة أخرى.
erro-baixar-http = لم يُرسل الخادم { $arquivo } ({ $erro }): { $endereco }
erro-download-parou = توقف تنزيل { $arquivo } في منتصفه ({ $erro }). حاول مرة أخرى.
erro-gravar-modelo = تعذرت الكتابة في { $arquivo } ({ $erro }). هل امتلأ القرص؟
erro-download-diferente = وصل الملف { $arquivo } مختلفًا عن المتوقع فتم حذفه. حاول مرة أخرى.
erro-criar-pasta = تعذر إنشاء { $pasta } ({ $erro })
erro-gravar = تعذر حفظ { $arquivo } ({ $erro })
erro-original-nao-encontrado = الملف غير موجود: { $caminho }
erro-original-nao-e-arquivo = ليس ملفًا: { $caminho }
erro-original-leitura = خطأ في القراءة: { $erro }
erro-original-mudou = تغيّر الأصل أثناء العمل (SHA-256 { $antes } -> { $depois })
erro-foto-nao-encontrada = الصورة غير موجودة.
erro-pastas-puladas = تعذّرت قراءة بعض المجلدات، ولم تُضَف صورها: { $pastas }
abrir-nao-existe = لم يعد موجودًا
abrir-sem-programa = لا يوجد برنامج لفتحه
abrir-falhou = تعذّر على النظام فتحه (انتهى xdg-open بالرمز { $codigo })

## O que o app grava

# pasta-restauradas é o nome da pasta criada no destino.
# arquivo-restaurada e arquivo-relatorio são nomes de arquivo, sem a extensão.
pasta-restauradas = الصور المرممة
arquivo-restaurada = { $nome } - مرممة
arquivo-relatorio = التقرير
xmp-descricao = صورة رممها Ormelle ({ $passos }). ليست السجل الأصلي.
diario-restaurada = تم ترميم { $foto } في { $arquivo }
diario-erro = { $foto }: تعذر الترميم ({ $erro })
lote-pasta-falhou = لم تعد الكتابة في المجلد { $pasta } ممكنة ({ $erro }).
lote-relatorio-falhou = تعذر حفظ { $arquivo } ({ $erro }).
lote-salvas =
    { $n ->
       *[other] الصور المحفوظة في { $pasta }: { $qtd }.
    }
lote-relatorio = التقرير: { $arquivo }.

## Relatório

rel-titulo = التقرير
rel-h1 = تقرير الترميم
rel-restauradas =
    { $n ->
       *[other] الصور المرممة: { $qtd }
    }
rel-com-erro = بها خطأ: { $qtd }
rel-nota = لم تُغيَّر الصور الأصلية. الأجزاء المعلَّمة بعبارة الذكاء الاصطناعي أنشأتها نماذج ذكاء اصطناعي: إنها تفسير للصورة وليست السجل الأصلي. قد لا تكون الوجوه والألوان مطابقة للأصل. تحمل كل صورة مرممة هذه المعلومة مسجلة في ملفها نفسه.
rel-nota-mudaram = تغيّرت هذه الصور الأصلية أو تعذّر التحقق منها أثناء العمل: { $nomes }. الأجزاء المعلَّمة بعبارة الذكاء الاصطناعي أنشأتها نماذج ذكاء اصطناعي: إنها تفسير للصورة وليست السجل الأصلي. قد لا تكون الوجوه والألوان مطابقة للأصل. تحمل كل صورة مرممة هذه المعلومة مسجلة في ملفها نفسه.
rel-antes = قبل
rel-depois = بعد
rel-pixels = { $largura } x { $altura }
rel-ia = ذكاء اصطناعي
rel-original = الأصل: { $caminho }
rel-restaurada = المرممة: { $caminho }

## Linha de comando

uso = الاستخدام: { $programa } [خيار]… [صورة أو مجلد]…
uso-descricao = يفتح Ormelle مع الصور والمجلدات المعطاة في قائمة الصور.
uso-ajuda = يعرض هذه المساعدة ثم يخرج
uso-versao = يعرض الإصدار ثم يخرج
opcao-desconhecida = خيار غير معروف: { $opcao }
opcao-dica = جرّب «{ $programa } --help» لرؤية الخيارات.
