import { Palette, ScanFace, WandSparkles, ZoomIn } from 'lucide-preact';

export const ICONE_FERRAMENTA = {
  riscos: WandSparkles,
  rostos: ScanFace,
  colorir: Palette,
  ampliar: ZoomIn,
};
