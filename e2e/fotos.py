"""Writes the photos of the end-to-end run into a folder.

Usage: /usr/bin/python3 fotos.py <folder>

Eight small photos that look like what people bring to the program, in the
five formats it reads, plus one file that is not a photo:

  scan-cinza.jpg     grey scan on a white scanner bed, with a dark hair across it;
                     EXIF DateTimeOriginal 1962:07:14 10:30:00
  sepia.jpg          faded sepia print, no EXIF
  colorida.jpg       colour photo; EXIF DateTimeOriginal 1988:12:24 19:05:00
  retrato-16bit.png  16-bit grey portrait
  girada.jpg         stored 640 x 480 with EXIF Orientation 6 (turn a quarter
                     clockwise to view); DateTimeOriginal 1975:03:02 08:15:30
  mini.bmp           tiny 48 x 32 BMP
  praia.webp         colour WebP; EXIF DateTimeOriginal 1999:08:01 16:40:00
  documento.tif      RGB TIFF; EXIF DateTime (IFD0) 1955:05:20 12:00:00
  leia-me.txt        not a photo: the folder walk must leave it out

The pictures are drawn from fixed seeds, so every run gets the same bytes.
"""

import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

DATAS = {
    "scan-cinza.jpg": "1962:07:14 10:30:00",
    "colorida.jpg": "1988:12:24 19:05:00",
    "girada.jpg": "1975:03:02 08:15:30",
    "praia.webp": "1999:08:01 16:40:00",
    "documento.tif": "1955:05:20 12:00:00",
}

DATA_ORIGINAL = 0x9003
DATA_IFD0 = 0x0132
ORIENTACAO = 0x0112
IFD_EXIF = 0x8769


def exif(data=None, orientacao=None, so_ifd0=False):
    e = Image.Exif()
    if orientacao is not None:
        e[ORIENTACAO] = orientacao
    if data is not None:
        if so_ifd0:
            e[DATA_IFD0] = data
        else:
            e[IFD_EXIF] = {DATA_ORIGINAL: data}
    return e


def cena(rng, largura, altura):
    """A soft scene: sky gradient, a horizon, two round heads and grain; values 0..1."""
    y, x = np.mgrid[0:altura, 0:largura].astype(np.float32)
    ceu = 0.75 - 0.25 * (y / altura)
    chao = 0.35 + 0.1 * np.sin(x / 37.0)
    img = np.where(y < altura * 0.55, ceu, chao)
    for cx, cy, r in ((0.35, 0.45, 0.11), (0.62, 0.42, 0.1)):
        d = np.hypot(x - cx * largura, y - cy * altura) / (r * min(largura, altura) * 2.2)
        img = np.where(d < 1, 0.55 + 0.15 * (1 - d), img)
        corpo = (np.abs(x - cx * largura) < r * largura * 0.9) & (y > cy * altura + r * altura * 1.2)
        img = np.where(corpo, 0.22, img)
    img = img + rng.normal(0, 0.02, img.shape)
    return np.clip(img, 0, 1)


def para_8(v):
    return (np.clip(v, 0, 1) * 255 + 0.5).astype(np.uint8)


def escrever(pasta):
    os.makedirs(pasta, exist_ok=True)
    rng = np.random.default_rng(20261216)

    # Grey scan: the print sits on a white scanner bed (the border) and a dark
    # hair crosses it.
    foto = cena(rng, 560, 400) * 0.8 + 0.1
    leito = np.full((480, 640), 0.97, np.float32) + rng.normal(0, 0.004, (480, 640))
    leito[40:440, 40:600] = foto
    scan = Image.fromarray(para_8(leito), "L")
    d = ImageDraw.Draw(scan)
    d.line([(120, 90), (220, 160), (300, 170), (420, 260), (520, 330)], fill=18, width=2)
    scan.save(os.path.join(pasta, "scan-cinza.jpg"), quality=92, exif=exif(DATAS["scan-cinza.jpg"]))

    # Faded sepia print.
    base = cena(rng, 600, 440) * 0.55 + 0.3
    sepia = np.stack([base * 1.0, base * 0.86, base * 0.66], axis=-1)
    Image.fromarray(para_8(sepia), "RGB").save(os.path.join(pasta, "sepia.jpg"), quality=90)

    # Colour photo.
    base = cena(rng, 640, 480)
    y, x = np.mgrid[0:480, 0:640].astype(np.float32)
    cor = np.stack([base * 0.9 + 0.1 * (x / 640), base * 0.8 + 0.15 * np.sin(y / 50), base * 0.6 + 0.35 * (y < 260)], -1)
    Image.fromarray(para_8(cor), "RGB").save(
        os.path.join(pasta, "colorida.jpg"), quality=92, exif=exif(DATAS["colorida.jpg"]))

    # 16-bit grey portrait.
    retrato = (np.clip(cena(rng, 400, 520), 0, 1) * 65535 + 0.5).astype(np.uint16)
    Image.fromarray(retrato).save(os.path.join(pasta, "retrato-16bit.png"))

    # Stored on its side: 640 x 480 with Orientation 6. A dark bar along the
    # stored left edge ends up along the top once the photo is turned.
    lado = para_8(np.stack([cena(rng, 640, 480)] * 3, -1) * np.array([0.95, 0.85, 0.75]))
    lado[:, :40] = (30, 30, 30)
    Image.fromarray(lado, "RGB").save(
        os.path.join(pasta, "girada.jpg"), quality=92, exif=exif(DATAS["girada.jpg"], orientacao=6))

    # Tiny BMP.
    mini = para_8(np.stack([cena(rng, 48, 32)] * 3, -1) * np.array([0.7, 0.9, 1.0]))
    Image.fromarray(mini, "RGB").save(os.path.join(pasta, "mini.bmp"))

    # Colour WebP.
    praia = cena(rng, 520, 360)
    praia = np.stack([praia * 0.95, praia * 0.9 + 0.05, praia * 0.7 + 0.25], -1)
    Image.fromarray(para_8(praia), "RGB").filter(ImageFilter.SMOOTH).save(
        os.path.join(pasta, "praia.webp"), quality=88, exif=exif(DATAS["praia.webp"]))

    # RGB TIFF with the date in IFD0.
    doc = cena(rng, 480, 360) * 0.7 + 0.2
    doc = np.stack([doc, doc * 0.97, doc * 0.9], -1)
    Image.fromarray(para_8(doc), "RGB").save(
        os.path.join(pasta, "documento.tif"), compression="tiff_deflate",
        exif=exif(DATAS["documento.tif"], so_ifd0=True))

    with open(os.path.join(pasta, "leia-me.txt"), "w", encoding="utf-8") as f:
        f.write("Fotos da família, escaneadas em 2026.\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: fotos.py <folder>")
    escrever(sys.argv[1])
