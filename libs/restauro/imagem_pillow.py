"""Decodes photo files with Pillow, the reference of the differential test.

For each path given, writes <path>.ref: width and height (two little-endian
uint32) then the picture as the engine promises it, upright by its EXIF
orientation, RGB float32 with any alpha flattened onto white. A file Pillow
cannot read gets a .ref holding its error text instead (width 0).
"""
import io
import struct
import sys

import numpy as np
from PIL import Image, ImageCms


def rgb(im):
    """The picture as float RGB 0..1, alpha flattened onto white."""
    if im.mode in ("I;16", "I;16L", "I;16B", "I"):
        v = np.asarray(im, dtype=np.float64) / 65535.0
        return np.repeat(v[:, :, None], 3, axis=2)
    if im.mode == "F":
        v = np.asarray(im, dtype=np.float64)
        return np.repeat(v[:, :, None], 3, axis=2)
    if im.mode == "RGBa":  # colour already times alpha
        v = np.asarray(im, dtype=np.float64) / 255.0
        return v[:, :, :3] + 1.0 - v[:, :, 3:4]
    if im.mode in ("1", "L", "P", "RGB") and "transparency" in im.info:
        im = im.convert("RGBA")
    if im.mode in ("LA", "La", "PA", "RGBA"):
        v = np.asarray(im.convert("RGBA"), dtype=np.float64) / 255.0
        a = v[:, :, 3:4]
        return v[:, :, :3] * a + 1.0 - a
    return np.asarray(im.convert("RGB"), dtype=np.float64) / 255.0


def gerenciado(im):
    """With an ICC profile: the picture converted to sRGB by lcms, any alpha
    flattened onto white in the file's own space first; else None."""
    icc = im.info.get("icc_profile")
    if not icc:
        return None
    if im.mode == "RGBA":
        im = Image.fromarray(np.round(rgb(im) * 255).astype(np.uint8), "RGB")
    saida = ImageCms.profileToProfile(
        im,
        ImageCms.ImageCmsProfile(io.BytesIO(icc)),
        ImageCms.createProfile("sRGB"),
        renderingIntent=ImageCms.Intent.PERCEPTUAL,
        outputMode="RGB",
    )
    return np.asarray(saida, dtype=np.float64) / 255.0


def virar(v, orientacao):
    """Turns rows x columns x channels upright by the EXIF orientation."""
    if orientacao in (5, 6, 7, 8):
        v = np.transpose(v, (1, 0, 2))  # 5 as it stands
        if orientacao == 6:
            v = v[:, ::-1]
        elif orientacao == 7:
            v = v[::-1, ::-1]
        elif orientacao == 8:
            v = v[::-1]
    elif orientacao == 2:
        v = v[:, ::-1]
    elif orientacao == 3:
        v = v[::-1, ::-1]
    elif orientacao == 4:
        v = v[::-1]
    return np.ascontiguousarray(v)


def main():
    for caminho in sys.argv[1:]:
        try:
            with Image.open(caminho) as im:
                # Pillow turns a TIFF upright itself as it loads it.
                orientacao = 1 if im.format == "TIFF" else im.getexif().get(0x0112, 1)
                im.load()
                v = gerenciado(im)
                if v is None:
                    v = rgb(im)
                v = virar(v, orientacao).astype(np.float32)
            saida = struct.pack("<II", v.shape[1], v.shape[0]) + v.tobytes()
        except Exception as e:  # noqa: BLE001 - any refusal is reported as text
            saida = struct.pack("<II", 0, 0) + str(e).encode()
        with open(caminho + ".ref", "wb") as f:
            f.write(saida)


main()
