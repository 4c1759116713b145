"""Small stand-in networks for the tests, written into the build tree.

Usage: /usr/bin/python3 gerar.py <folder>

Each network has the input and output signature of the model it stands in for,
and an output that is a simple, exactly known function of its input, so that
the tests can compute the engine's expected results by hand. The folder is laid
out like a models folder: <folder>/<model id>/<file>, every file with its stamp
(<file>.sha256, the lower-case hex digest, no line end), plus <folder>/modelos.json,
a catalogue manifest listing the real sizes and digests of these files.

lama-big/lama_fp32.onnx
    inputs  `image` [1,3,512,512] (0..1), `mask` [1,1,512,512] (0 or 1)
    output  `output` [1,3,512,512] = 255 * (image * (1 - mask) + 0.5 * mask)
            (computed as Mul(255, Add(Mul(image, Sub(1, mask)), Mul(mask, 0.5))))

yunet-2023mar/face_detection_yunet_2023mar.onnx
    input   `input` [1,3,640,640] (planes blue, green, red on 0..255)
    outputs, in this order: cls_8, cls_16, cls_32, obj_8, obj_16, obj_32,
            bbox_8, bbox_16, bbox_32, kps_8, kps_16, kps_32
    For a stride s (8, 16, 32) with n = 640 / s cells per side (N = n * n):
      cls_s = obj_s  [1,N,1]: cell k (row k / n, column k % n) holds the mean of
                     plane 0 over the s x s block at (column * s, row * s),
                     divided by 255 (AveragePool, kernel s, stride s);
      bbox_s         [1,N,4]: all 0;
      kps_s          [1,N,10]: all 0.
    So the score sqrt(cls * obj) of a cell equals its block mean / 255: a block
    that is entirely blue = 1 scores 1, and the decoded box of cell (row, col)
    is centred on (col * s, row * s) of the 640 frame with side s; every
    landmark lies on that centre.

gfpgan-1.4/GFPGANv1.4.onnx
    input `input` [1,3,512,512] -> output `output` [1,3,512,512], the identity.

ddcolor-tiny/ddcolor.onnx + ddcolor.data
    input `input` [1,3,256,256] -> output `output` [1,2,256,256]:
      plane 0 = (40 * x0) + (-20)   (x0: input plane 0; Mul, then Add, in float)
      plane 1 = (0 * x0) + 10       (10 wherever x0 is finite)
    The constants 40, -20, 0 and 10 are initializers kept in ddcolor.data.

realesrgan-x4plus/real_esrgan_x4plus.onnx + real_esrgan_x4plus.data
    input `input` [1,3,128,128] -> output `output` [1,3,512,512]:
      out[c][y][x] = in[c][y / 4][x / 4] (nearest neighbour, exact; the input
      is first multiplied by ones, an initializer kept in the .data file).

Outside the model ids, for the tests of the network steps:
variantes/ampliar_x2.onnx
    [1,3,128,128] -> [1,3,256,256], out[c][y][x] = in[c][y / 2][x / 2].
variantes/yunet_curta.onnx
    the stand-in detector above, except that obj_s holds N - 1 values, bbox_s
    one value per cell and kps_s five: shorter than a detector must give.
variantes/saida_inteira.onnx
    `input` [1,3] -> `forma`, the int64 tensor [1, 3] (a non-float output).
variantes/saida_sequencia.onnx
    `input` [1,3] -> `lista`, a sequence holding the input (a non-tensor output).
variantes/convolucoes.onnx
    `input` [1,3,512,512] -> `output` [1,3,512,512]: ten 3x3 convolutions
    (3 -> 64, eight of 64 -> 64, 64 -> 3) with ReLU between them, about 160
    GFLOP per run; for the test that a run keeps the cores busy.

Stand-ins of about the real networks' cost, for the benchmarks of the AI steps
(carga/<file>): the same inputs and outputs as the stand-ins above, computed
through stacks of 3x3 convolutions of 64 channels with random weights. Their
values mean nothing; only their shapes and their run time matter. Each costs
about as much as the network it stands in for, or less where the real one
would make the benchmark too long (the upscaler), so that the engine's own
time around the runs is measured against no more than a real run's time.
    carga/preencher.onnx   image, mask [1,3|1,512,512] -> [1,3,512,512], ~240 GFLOP
    carga/detector.onnx    [1,3,640,640] -> the detector's 12 outputs, all 0, ~1.3 GFLOP
    carga/rosto.onnx       [1,3,512,512] -> [1,3,512,512], ~160 GFLOP
    carga/colorir.onnx     [1,3,256,256] -> [1,2,256,256], ~40 GFLOP
    carga/ampliar.onnx     [1,3,128,128] -> [1,3,512,512], ~45 GFLOP
"""

import hashlib
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper
from onnx.external_data_helper import convert_model_to_external_data

OPSET = 17
IR = 8


def modelo(nos, entradas, saidas, iniciais=()):
    grafo = helper.make_graph(nos, "teste", entradas, saidas, list(iniciais))
    m = helper.make_model(grafo, opset_imports=[helper.make_opsetid("", OPSET)],
                          producer_name="ormelle-testes")
    m.ir_version = IR
    onnx.checker.check_model(m)
    return m


def tensor(nome, forma):
    return helper.make_tensor_value_info(nome, TensorProto.FLOAT, forma)


def const(nome, valor, tipo=np.float32):
    return numpy_helper.from_array(np.asarray(valor, dtype=tipo), nome)


def no_const(nome, valor, tipo=np.float32):
    # A Constant node rather than an initializer: shape inference must see the
    # value, so it never moves to a companion data file.
    return helper.make_node("Constant", [], [nome], value=const(nome, valor, tipo))


def lama():
    nos = [
        helper.make_node("Sub", ["um", "mask"], ["inv"]),
        helper.make_node("Mul", ["image", "inv"], ["fora"]),
        helper.make_node("Mul", ["mask", "meio"], ["dentro"]),
        helper.make_node("Add", ["fora", "dentro"], ["soma"]),
        helper.make_node("Mul", ["soma", "escala"], ["output"]),
    ]
    return modelo(nos, [tensor("image", [1, 3, 512, 512]), tensor("mask", [1, 1, 512, 512])],
                  [tensor("output", [1, 3, 512, 512])],
                  [const("um", [1.0]), const("meio", [0.5]), const("escala", [255.0])])


def yunet(curta=False):
    nos = [helper.make_node("Slice", ["input", "ini", "fim", "eixo"], ["plano0"])]
    iniciais = [const("ini", [0], np.int64), const("fim", [1], np.int64),
                const("eixo", [1], np.int64), const("div", [255.0]), const("zero", [0.0])]
    cls, obj, bbox, kps = [], [], [], []
    for s in (8, 16, 32):
        n = 640 // s
        total = n * n
        nos += [
            helper.make_node("AveragePool", ["plano0"], [f"media_{s}"], kernel_shape=[s, s], strides=[s, s]),
            helper.make_node("Div", [f"media_{s}", "div"], [f"nota_{s}"]),
            helper.make_node("Reshape", [f"nota_{s}", f"forma_{s}"], [f"cls_{s}"]),
            helper.make_node("Identity", [f"cls_{s}"], [f"obj_cheio_{s}"]),
            helper.make_node("Mul", [f"cls_{s}", "zero"], [f"nulo_{s}"]),
        ]
        iniciais.append(const(f"forma_{s}", [1, total, 1], np.int64))
        largura_bbox, largura_kps = (1, 5) if curta else (4, 10)
        nos += [
            helper.make_node("Expand", [f"nulo_{s}", f"fb_{s}"], [f"bbox_{s}"]),
            helper.make_node("Expand", [f"nulo_{s}", f"fk_{s}"], [f"kps_{s}"]),
        ]
        iniciais += [const(f"fb_{s}", [1, total, largura_bbox], np.int64),
                     const(f"fk_{s}", [1, total, largura_kps], np.int64)]
        if curta:
            nos.append(helper.make_node("Slice", [f"obj_cheio_{s}", "zero_i", f"menos_{s}", "eixo"],
                                        [f"obj_{s}"]))
            iniciais.append(const(f"menos_{s}", [total - 1], np.int64))
            obj.append(tensor(f"obj_{s}", [1, total - 1, 1]))
        else:
            nos.append(helper.make_node("Identity", [f"obj_cheio_{s}"], [f"obj_{s}"]))
            obj.append(tensor(f"obj_{s}", [1, total, 1]))
        cls.append(tensor(f"cls_{s}", [1, total, 1]))
        bbox.append(tensor(f"bbox_{s}", [1, total, largura_bbox]))
        kps.append(tensor(f"kps_{s}", [1, total, largura_kps]))
    if curta:
        iniciais.append(const("zero_i", [0], np.int64))
    return modelo(nos, [tensor("input", [1, 3, 640, 640])], cls + obj + bbox + kps, iniciais)


def gfpgan():
    return modelo([helper.make_node("Identity", ["input"], ["output"])],
                  [tensor("input", [1, 3, 512, 512])], [tensor("output", [1, 3, 512, 512])])


def ddcolor():
    nos = [
        no_const("ini", [0], np.int64), no_const("fim", [1], np.int64), no_const("eixo", [1], np.int64),
        helper.make_node("Slice", ["input", "ini", "fim", "eixo"], ["plano0"]),
        helper.make_node("Mul", ["plano0", "ganho_a"], ["a_mul"]),
        helper.make_node("Add", ["a_mul", "desvio_a"], ["a"]),
        helper.make_node("Mul", ["plano0", "ganho_b"], ["b_mul"]),
        helper.make_node("Add", ["b_mul", "desvio_b"], ["b"]),
        helper.make_node("Concat", ["a", "b"], ["output"], axis=1),
    ]
    iniciais = [const("ganho_a", [40.0]), const("desvio_a", [-20.0]),
                const("ganho_b", [0.0]), const("desvio_b", [10.0])]
    return modelo(nos, [tensor("input", [1, 3, 256, 256])], [tensor("output", [1, 2, 256, 256])], iniciais)


def ampliador(fator):
    lado = 128 * fator
    nos = [
        no_const("escalas", [1.0, 1.0, fator, fator]),
        helper.make_node("Mul", ["input", "uns"], ["x"]),
        helper.make_node("Resize", ["x", "", "escalas"], ["output"], mode="nearest",
                         coordinate_transformation_mode="asymmetric", nearest_mode="floor"),
    ]
    iniciais = [const("uns", np.ones((1, 3, 1, 1)))]
    return modelo(nos, [tensor("input", [1, 3, 128, 128])], [tensor("output", [1, 3, lado, lado])], iniciais)


def saida_inteira():
    saida = helper.make_tensor_value_info("forma", TensorProto.INT64, [2])
    return modelo([helper.make_node("Shape", ["input"], ["forma"])], [tensor("input", [1, 3])], [saida])


def saida_sequencia():
    saida = helper.make_tensor_sequence_value_info("lista", TensorProto.FLOAT, [1, 3])
    return modelo([helper.make_node("SequenceConstruct", ["input"], ["lista"])],
                  [tensor("input", [1, 3])], [saida])


def convolucao(nos, iniciais, gerador, entrada, saida, de, para, relu=True, passo=1):
    # He-scaled random weights keep the activations of a deep stack finite.
    pesos = gerador.standard_normal((para, de, 3, 3)).astype(np.float32) * np.float32(np.sqrt(2.0 / (9 * de)))
    iniciais.append(const(f"{saida}_w", pesos))
    nos.append(helper.make_node("Conv", [entrada, f"{saida}_w"], [saida + ("_c" if relu else "")],
                                kernel_shape=[3, 3], pads=[1, 1, 1, 1], strides=[passo, passo]))
    if relu:
        nos.append(helper.make_node("Relu", [saida + "_c"], [saida]))
    return saida


def pilha(nos, iniciais, gerador, entrada, de, camadas, prefixo, canais=64):
    """`camadas` 3x3 convolutions: de -> canais, then canais -> canais."""
    x = entrada
    for k in range(camadas):
        x = convolucao(nos, iniciais, gerador, x, f"{prefixo}{k}", de if k == 0 else canais, canais)
    return x


def pilha_quadrada(semente, lado, saidas):
    """Ten 3x3 convolutions of 64 channels from an RGB square of `lado`."""
    g = np.random.default_rng(semente)
    nos, iniciais = [], []
    x = pilha(nos, iniciais, g, "input", 3, 9, "c")
    convolucao(nos, iniciais, g, x, "output", 64, saidas, relu=False)
    return modelo(nos, [tensor("input", [1, 3, lado, lado])], [tensor("output", [1, saidas, lado, lado])], iniciais)


def convolucoes():
    return pilha_quadrada(1, 512, 3)


def carga_preencher():
    g = np.random.default_rng(2)
    nos = [helper.make_node("Concat", ["image", "mask"], ["juntos"], axis=1)]
    iniciais = []
    x = pilha(nos, iniciais, g, "juntos", 4, 13, "c")
    convolucao(nos, iniciais, g, x, "output", 64, 3, relu=False)
    return modelo(nos, [tensor("image", [1, 3, 512, 512]), tensor("mask", [1, 1, 512, 512])],
                  [tensor("output", [1, 3, 512, 512])], iniciais)


def carga_detector():
    g = np.random.default_rng(3)
    nos, iniciais = [], []
    x = convolucao(nos, iniciais, g, "input", "d0", 3, 16, passo=2)
    x = convolucao(nos, iniciais, g, x, "d1", 16, 32, passo=2)
    x = convolucao(nos, iniciais, g, x, "d2", 32, 32)
    x = convolucao(nos, iniciais, g, x, "d3", 32, 32)
    nos += [helper.make_node("ReduceMean", [x], ["media"], keepdims=1),
            helper.make_node("Reshape", ["media", "forma_escalar"], ["escalar"]),
            helper.make_node("Mul", ["escalar", "zero"], ["nulo"])]
    iniciais += [const("forma_escalar", [1, 1, 1], np.int64), const("zero", [0.0])]
    saidas = []
    for grupo, largura in (("cls", 1), ("obj", 1), ("bbox", 4), ("kps", 10)):
        for s in (8, 16, 32):
            total = (640 // s) ** 2
            nome = f"{grupo}_{s}"
            nos.append(helper.make_node("Expand", ["nulo", f"f_{nome}"], [nome]))
            iniciais.append(const(f"f_{nome}", [1, total, largura], np.int64))
            saidas.append(tensor(nome, [1, total, largura]))
    return modelo(nos, [tensor("input", [1, 3, 640, 640])], saidas, iniciais)


def carga_rosto():
    return pilha_quadrada(4, 512, 3)


def carga_colorir():
    return pilha_quadrada(5, 256, 2)


def carga_ampliar():
    g = np.random.default_rng(6)
    nos = [no_const("dobro", [1.0, 1.0, 2.0, 2.0])]
    iniciais = []
    x = pilha(nos, iniciais, g, "input", 3, 16, "c")
    for k in range(2):
        nos.append(helper.make_node("Resize", [x, "", "dobro"], [f"sobe{k}"], mode="nearest"))
        x = convolucao(nos, iniciais, g, f"sobe{k}", f"u{k}", 64, 64)
    convolucao(nos, iniciais, g, x, "output", 64, 3, relu=False)
    return modelo(nos, [tensor("input", [1, 3, 128, 128])], [tensor("output", [1, 3, 512, 512])], iniciais)


def gravar(m, pasta, nome, dados=None):
    os.makedirs(pasta, exist_ok=True)
    if dados:
        # Every initializer goes to the companion file, as in the published models.
        convert_model_to_external_data(m, all_tensors_to_one_file=True, location=dados, size_threshold=0)
        destino_dados = os.path.join(pasta, dados)
        if os.path.exists(destino_dados):
            os.remove(destino_dados)
    onnx.save_model(m, os.path.join(pasta, nome))


def sha256(caminho):
    h = hashlib.sha256()
    with open(caminho, "rb") as f:
        for bloco in iter(lambda: f.read(1 << 20), b""):
            h.update(bloco)
    return h.hexdigest()


# id, ferramenta, nome, licenca, principal, companion, builder
MODELOS = [
    ("realesrgan-x4plus", "ampliar", "Real-ESRGAN x4plus (teste)", "BSD-3-Clause",
     "real_esrgan_x4plus.onnx", "real_esrgan_x4plus.data", lambda: ampliador(4)),
    ("yunet-2023mar", "rostos", "YuNet (teste)", "MIT",
     "face_detection_yunet_2023mar.onnx", None, yunet),
    ("gfpgan-1.4", "rostos", "GFPGAN 1.4 (teste)", "Apache-2.0", "GFPGANv1.4.onnx", None, gfpgan),
    ("ddcolor-tiny", "colorir", "DDColor (teste)", "Apache-2.0", "ddcolor.onnx", "ddcolor.data", ddcolor),
    ("lama-big", "riscos", "LaMa (teste)", "Apache-2.0", "lama_fp32.onnx", None, lama),
]


def main():
    raiz = os.path.abspath(sys.argv[1])
    os.makedirs(raiz, exist_ok=True)
    manifesto = {"versao": 1, "base": "https://modelos.example.invalid/ormelle/modelos/v1", "modelos": []}
    for id_, ferramenta, nome, licenca, principal, dados, construir in MODELOS:
        pasta = os.path.join(raiz, id_)
        gravar(construir(), pasta, principal, dados)
        arquivos = []
        for arquivo in [principal] + ([dados] if dados else []):
            caminho = os.path.join(pasta, arquivo)
            digest = sha256(caminho)
            with open(caminho + ".sha256", "w", encoding="ascii", newline="") as f:
                f.write(digest)
            arquivos.append({"nome": arquivo, "bytes": os.path.getsize(caminho), "sha256": digest})
        manifesto["modelos"].append({
            "id": id_, "ferramenta": ferramenta, "nome": nome, "licenca": licenca,
            "origem": "rede de teste gerada na compilação", "principal": principal, "arquivos": arquivos,
        })
    variantes = os.path.join(raiz, "variantes")
    gravar(ampliador(2), variantes, "ampliar_x2.onnx")
    gravar(yunet(curta=True), variantes, "yunet_curta.onnx")
    gravar(saida_inteira(), variantes, "saida_inteira.onnx")
    gravar(saida_sequencia(), variantes, "saida_sequencia.onnx")
    gravar(convolucoes(), variantes, "convolucoes.onnx")
    carga = os.path.join(raiz, "carga")
    gravar(carga_preencher(), carga, "preencher.onnx")
    gravar(carga_detector(), carga, "detector.onnx")
    gravar(carga_rosto(), carga, "rosto.onnx")
    gravar(carga_colorir(), carga, "colorir.onnx")
    gravar(carga_ampliar(), carga, "ampliar.onnx")
    # Written last: its presence marks a complete generation.
    with open(os.path.join(raiz, "modelos.json"), "w", encoding="utf-8", newline="") as f:
        json.dump(manifesto, f, ensure_ascii=False, indent=2)
        f.write("\n")


if __name__ == "__main__":
    main()
