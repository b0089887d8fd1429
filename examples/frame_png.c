/* Writes the first frame of a world to a PNG: frame_png WORLD_FOLDER OUT.png */
#include <png.h>
#include <stdio.h>
#include <viewer/engine.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: frame_png WORLD_FOLDER OUT.png\n");
    return 2;
  }
  ve_engine* engine = ve_open();
  if (!engine || ve_load_folder(engine, argv[1]) != 0) {
    fprintf(stderr, "frame_png: %s\n", engine ? ve_error(engine) : "cannot open the engine");
    return 1;
  }
  static unsigned char rgba[VE_HEIGHT][VE_WIDTH * 4];
  ve_input(engine, -1, 0, 0, 0); /* one iteration without input, as a first frame */
  ve_render_rgba(engine, &rgba[0][0], sizeof rgba[0]);
  ve_close(engine);

  png_image image = {
      .version = PNG_IMAGE_VERSION, .width = VE_WIDTH, .height = VE_HEIGHT, .format = PNG_FORMAT_RGBA};
  if (!png_image_write_to_file(&image, argv[2], 0, rgba, sizeof rgba[0], NULL)) {
    fprintf(stderr, "frame_png: %s: %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
