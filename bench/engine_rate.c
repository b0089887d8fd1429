/* Frames a second through the engine's C API, for comparison with the
 * viewer's own --benchmark on the same world and script:
 *   engine_rate WORLD SCRIPT
 * replays SCRIPT (lines "KEY DX DY BUTTONS") through ve_input and ve_render
 * and prints "engine: N frames in S s, F fps", timed from the first input
 * to the last frame as the viewer times its loop. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <viewer/engine.h>

typedef struct {
  int key, dx, dy;
  unsigned buttons;
} line_input;

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: engine_rate WORLD SCRIPT\n");
    return 2;
  }
  FILE* f = fopen(argv[2], "r");
  if (!f) {
    perror(argv[2]);
    return 1;
  }
  size_t count = 0, room = 4096;
  line_input* script = malloc(room * sizeof *script);
  char line[4200];
  while (script && fgets(line, sizeof line, f)) {
    line_input in;
    if (line[0] == '#' || sscanf(line, "%d %d %d %u", &in.key, &in.dx, &in.dy, &in.buttons) != 4) continue;
    if (count == room) {
      room *= 2;
      line_input* grown = realloc(script, room * sizeof *script);
      if (!grown) free(script);
      script = grown;
    }
    if (script) script[count++] = in;
  }
  fclose(f);
  ve_engine* engine = ve_open();
  if (!script || !engine || ve_load_folder(engine, argv[1]) != 0) {
    fprintf(stderr, "engine_rate: %s\n", engine ? ve_error(engine) : "cannot start");
    return 1;
  }
  static unsigned char frame[VE_HEIGHT][VE_WIDTH];
  const double start = seconds();
  for (size_t i = 0; i < count; ++i) {
    ve_input(engine, script[i].key, script[i].dx, script[i].dy, script[i].buttons);
    ve_render(engine, &frame[0][0], VE_WIDTH);
  }
  const double elapsed = seconds() - start;
  printf("engine: %zu frames in %.3f s, %.1f fps\n", count, elapsed, (double)count / elapsed);
  ve_close(engine);
  free(script);
  return 0;
}
