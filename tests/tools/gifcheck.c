/* giflib's view of GIF files, for the tests of the ruvgif command. For each
 * file it prints "FILE: WIDTHxHEIGHT interlaced=I transparent=T VERSION" and
 * writes the first image, as giflib decodes it, to FILE.ppm (binary RGB).
 * VERSION is the file's signature. The exit status is 0 when giflib read
 * every file. */
#include <gif_lib.h>
#include <stdio.h>
#include <string.h>

/* The six signature bytes as the file holds them. */
static void Signature(const char *path, char out[7]) {
  FILE *in = fopen(path, "rb");
  const size_t n = in != NULL ? fread(out, 1, 6, in) : 0;
  out[n] = '\0';
  if (in != NULL) fclose(in);
}

static int WritePpm(const char *gifPath, const GifFileType *gif) {
  const SavedImage *image = &gif->SavedImages[0];
  const ColorMapObject *map =
      image->ImageDesc.ColorMap ? image->ImageDesc.ColorMap : gif->SColorMap;
  const int width = image->ImageDesc.Width;
  const int height = image->ImageDesc.Height;
  char path[4096];
  snprintf(path, sizeof path, "%s.ppm", gifPath);
  FILE *out = fopen(path, "wb");
  if (out == NULL) return 0;
  fprintf(out, "P6\n%d %d\n255\n", width, height);
  for (long i = 0; i < (long)width * height; ++i) {
    const int index = image->RasterBits[i];
    GifColorType c = {0, 0, 0};
    if (map != NULL && index < map->ColorCount) c = map->Colors[index];
    fputc(c.Red, out);
    fputc(c.Green, out);
    fputc(c.Blue, out);
  }
  return fclose(out) == 0;
}

int main(int argc, char **argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    int error = 0;
    GifFileType *gif = DGifOpenFileName(argv[i], &error);
    if (gif == NULL) {
      printf("%s: %s\n", argv[i], GifErrorString(error));
      status = 1;
      continue;
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1 || !WritePpm(argv[i], gif)) {
      printf("%s: %s\n", argv[i], GifErrorString(gif->Error));
      status = 1;
    } else {
      GraphicsControlBlock gcb;
      int transparent = -1;
      if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      const GifImageDesc *desc = &gif->SavedImages[0].ImageDesc;
      char signature[7];
      Signature(argv[i], signature);
      printf("%s: %dx%d interlaced=%d transparent=%d %s\n", argv[i], desc->Width, desc->Height,
             desc->Interlace ? 1 : 0, transparent, signature);
    }
    DGifCloseFile(gif, &error);
  }
  return status;
}
