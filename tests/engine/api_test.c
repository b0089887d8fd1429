/* The engine's C API as a program outside the project uses it: compiled as
 * C99 against the installed <viewer/engine.h> and library only.
 *   api_test WORLD SCRIPT DUMP FLAT_DUMP TRANSCRIPT
 * WORLD is a world folder, SCRIPT a loop script, DUMP the frames `viewer
 * --dump` wrote for that script on that world, FLAT_DUMP those of the same
 * run with --shading flat, TRANSCRIPT the viewer's standard output of the
 * first run. Prints "api_test: ok" or the failures. */
#define _POSIX_C_SOURCE 200809L
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <viewer/engine.h>

static int failures = 0;
static FILE* report; /* standard error as it was, while the library's is held */

#define CHECK(condition, ...)                      \
  do {                                             \
    if (!(condition)) {                            \
      ++failures;                                  \
      fprintf(report, "api_test: %d: ", __LINE__); \
      fprintf(report, __VA_ARGS__);                \
      fputc('\n', report);                         \
    }                                              \
  } while (0)

/* A whole file, NUL after it; NULL when it cannot be read. */
static unsigned char* read_file(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  size_t have = 0, room = 65536;
  unsigned char* data = malloc(room + 1);
  size_t n;
  while (data && (n = fread(data + have, 1, room - have, f)) > 0) {
    have += n;
    if (have == room) {
      room *= 2;
      unsigned char* grown = realloc(data, room + 1);
      if (!grown) free(data);
      data = grown;
    }
  }
  fclose(f);
  if (data) data[have] = 0;
  *size = have;
  return data;
}

static unsigned char* read_in(const char* folder, const char* name, size_t* size) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  return read_file(path, size);
}

/* ---- Standard output and error held in a file while the library runs ---- */
static int saved_out = -1, saved_err = -1;
static FILE* held = NULL;

static void hold_output(void) {
  fflush(stdout);
  fflush(stderr);
  held = tmpfile();
  saved_out = dup(1);
  saved_err = dup(2);
  dup2(fileno(held), 1);
  dup2(fileno(held), 2);
}

/* The bytes written meanwhile. */
static long release_output(void) {
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  const long written = (long)lseek(fileno(held), 0, SEEK_END);
  fclose(held);
  return written;
}

/* ---- Frames ---- */
enum { PITCH = VE_WIDTH + 37, GUARD = 0xA5 };
static unsigned char frame[VE_HEIGHT * PITCH];

/* Renders into frame with a pitch wider than a row; 0 when a byte outside
 * the rows was written. */
static int render(ve_engine* e) {
  memset(frame, GUARD, sizeof frame);
  ve_render(e, frame, PITCH);
  for (int y = 0; y < VE_HEIGHT; ++y) {
    for (int x = VE_WIDTH; x < PITCH; ++x) {
      if (frame[y * PITCH + x] != GUARD) return 0;
    }
  }
  return 1;
}

static int same_as(const unsigned char* expected) {
  for (int y = 0; y < VE_HEIGHT; ++y) {
    if (memcmp(frame + y * PITCH, expected + y * VE_WIDTH, VE_WIDTH) != 0) return 0;
  }
  return 1;
}

/* Replays the script and compares every frame with the dump; the frames
 * compared, or -1 after a mismatch (reported). */
/* A script line: "KEY DX DY BUTTONS", then the camera moves "orbit YAW
 * PITCH", "zoom STEPS", "pan DX DY" in any order; 0 for another line. */
static int parse_line(const char* line, ve_event* event) {
  int used = 0;
  *event = (ve_event){.size = sizeof *event};
  if (line[0] == '#' ||
      sscanf(line, "%d %d %d %u%n", &event->key, &event->dx, &event->dy, &event->buttons, &used) != 4)
    return 0;
  for (const char* p = line + used; *p;) {
    int a = 0, b = 0, n = 0;
    if (sscanf(p, " orbit %d %d%n", &a, &b, &n) == 2) {
      event->orbit_yaw = a;
      event->orbit_pitch = b;
    } else if (sscanf(p, " zoom %d%n", &a, &n) == 1) {
      event->zoom = a;
    } else if (sscanf(p, " pan %d %d%n", &a, &b, &n) == 2) {
      event->pan_x = a;
      event->pan_y = b;
    } else {
      break;
    }
    p += n;
  }
  return 1;
}

/* With events set, or on a line with camera moves, the input goes through
 * ve_input_event. */
static int replay_as(ve_engine* e, const char* script, const char* dump, const char* what, int events) {
  size_t size;
  char* text = (char*)read_file(script, &size);
  CHECK(text != NULL, "%s: cannot read", script);
  if (!text) return -1;
  int frames = 0;
  for (char* line = strtok(text, "\n"); line; line = strtok(NULL, "\n")) {
    ve_event event;
    if (!parse_line(line, &event)) continue;
    const int moves = event.orbit_yaw || event.orbit_pitch || event.zoom || event.pan_x || event.pan_y;
    if (events || moves) {
      ve_input_event(e, &event);
    } else {
      ve_input(e, event.key, event.dx, event.dy, event.buttons);
    }
    const int inside = render(e);
    char name[64];
    snprintf(name, sizeof name, "frame-%05d.raw", frames);
    size_t got = 0;
    unsigned char* expected = read_in(dump, name, &got);
    CHECK(inside, "%s: frame %d written outside its rows", what, frames);
    CHECK(expected && got == VE_WIDTH * VE_HEIGHT, "%s: %s/%s: missing", what, dump, name);
    const int same = expected && got == VE_WIDTH * VE_HEIGHT && same_as(expected);
    free(expected);
    CHECK(same, "%s: frame %d differs from the viewer's dump", what, frames);
    if (!same || !inside) {
      free(text);
      return -1;
    }
    ++frames;
  }
  free(text);
  return frames;
}

static int replay(ve_engine* e, const char* script, const char* dump, const char* what) {
  return replay_as(e, script, dump, what, 0);
}

/* The world of folder as named buffers, found through the loaded world's
 * object names; returns the count (files and their data allocated). */
static size_t world_files(ve_engine* e, const char* folder, ve_file* files, size_t room) {
  size_t n = 0;
  const char* names[3] = {"world.wdb", "bitmap.raw", "bitmap.pal"};
  for (int i = 0; i < 3 && n < room; ++i) files[n++].name = names[i];
  for (int i = 0; i < ve_object_count(e) && n < room; ++i) files[n++].name = ve_object_name(e, i);
  for (size_t i = 0; i < n; ++i) {
    char* copy = malloc(strlen(files[i].name) + 1);
    strcpy(copy, files[i].name);
    files[i].name = copy;
    files[i].data = read_in(folder, copy, &files[i].size);
    CHECK(files[i].data != NULL, "%s/%s: cannot read", folder, copy);
  }
  return n;
}

static void free_files(ve_file* files, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    free((void*)files[i].name);
    free((void*)files[i].data);
  }
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: api_test WORLD SCRIPT DUMP FLAT_DUMP TRANSCRIPT\n");
    return 2;
  }
  report = fdopen(dup(2), "w");
  setvbuf(report, NULL, _IONBF, 0);
  const char *world = argv[1], *script = argv[2], *dump = argv[3], *flat_dump = argv[4];
  size_t size;
  char* viewer_out = (char*)read_file(argv[5], &size);
  CHECK(viewer_out != NULL, "%s: cannot read", argv[5]);

  hold_output();
  CHECK(strlen(ve_version()) > 0 && atoi(ve_version()) == VE_VERSION_MAJOR, "version %s", ve_version());
  ve_engine* e = ve_open();
  ve_engine* second = ve_open();
  CHECK(e != NULL, "ve_open failed");
  CHECK(second == NULL, "a second engine was opened");
  if (!e) return 1;

  /* Without a world: a black frame, a black palette, no objects. */
  CHECK(render(e), "a frame without a world written outside its rows");
  int black = 1;
  for (int i = 0; i < VE_HEIGHT * VE_WIDTH; ++i)
    black = black && frame[i / VE_WIDTH * PITCH + i % VE_WIDTH] == 0;
  CHECK(black, "a frame without a world is not black");
  CHECK(ve_object_count(e) == 0, "objects without a world");

  /* From the folder, every frame as the viewer dumped it. */
  CHECK(ve_load_folder(e, world) == 0, "ve_load_folder: %s", ve_error(e));
  CHECK(strcmp(ve_error(e), "") == 0, "an error after a load: %s", ve_error(e));
  static char transcript[1 << 16];
  snprintf(transcript, sizeof transcript, "%s", ve_transcript(e));
  CHECK(strncmp(transcript, "world.wdb world database file opened\n", 37) == 0, "transcript: %s", transcript);
  CHECK(viewer_out && strstr(viewer_out, transcript) != NULL, "the transcript is not the viewer's:\n%s",
        transcript);
  const int frames = replay(e, script, dump, "folder");
  CHECK(frames > 1, "no frames replayed");

  /* The palette is bitmap.pal as the display shows it; RGBA widens it. */
  unsigned char levels[VE_PALETTE_BYTES];
  ve_palette(e, levels);
  unsigned char* pal = read_in(world, "bitmap.pal", &size);
  int same_palette = pal != NULL;
  for (int i = 0; same_palette && i < VE_PALETTE_BYTES; ++i)
    same_palette = levels[i] == (i < (int)size ? pal[i] & 63 : 0);
  CHECK(same_palette, "the palette is not the world's");
  free(pal);
  enum { RGBA_PITCH = 4 * VE_WIDTH + 12 };
  static unsigned char rgba[VE_HEIGHT * RGBA_PITCH];
  memset(rgba, GUARD, sizeof rgba);
  ve_render_rgba(e, rgba, RGBA_PITCH);
  render(e);
  int widened = 1;
  for (int y = 0; y < VE_HEIGHT; ++y) {
    for (int x = 0; x < VE_WIDTH; ++x) {
      const unsigned char *level = levels + 3 * frame[y * PITCH + x], *p = rgba + y * RGBA_PITCH + 4 * x;
      for (int c = 0; c < 3; ++c) widened = widened && p[c] == ((level[c] << 2) | (level[c] >> 4));
      widened = widened && p[3] == 255;
    }
    for (int x = 4 * VE_WIDTH; x < RGBA_PITCH; ++x) widened = widened && rgba[y * RGBA_PITCH + x] == GUARD;
  }
  CHECK(widened, "the RGBA frame is not the widened palette frame");

  /* Status lines off: the same picture but where their text is. */
  static unsigned char with_lines[VE_HEIGHT * PITCH];
  memcpy(with_lines, frame, sizeof frame);
  ve_set_status_lines(e, 0);
  render(e);
  int outside_same = 1, text_gone = 0;
  for (int y = 0; y < VE_HEIGHT; ++y) {
    const int text_row = y < 8 || (y >= 182 && y < 198);
    for (int x = 0; x < VE_WIDTH; ++x) {
      const int differs = frame[y * PITCH + x] != with_lines[y * PITCH + x];
      if (!text_row) outside_same = outside_same && !differs;
      if (text_row && differs) text_gone = 1;
    }
  }
  CHECK(outside_same && text_gone, "status lines off: changed outside their rows or left in place");
  ve_set_status_lines(e, 1);

  /* From memory, on three threads: the same frames. */
  ve_file files[64];
  const size_t count = world_files(e, world, files, 64);
  CHECK(ve_set_threads(e, 3) >= 1, "ve_set_threads");
  CHECK(ve_load_files(e, files, count) == 0, "ve_load_files: %s", ve_error(e));
  CHECK(strcmp(ve_transcript(e), transcript) == 0, "the memory world's transcript differs:\n%s",
        ve_transcript(e));
  CHECK(replay_as(e, script, dump, "memory", 1) == frames, "the memory world replays differently");

  /* Flat shading: the frames of viewer --shading flat. */
  CHECK(ve_set_shading(e, VE_SHADING_FLAT) == 0 && ve_get_shading(e) == VE_SHADING_FLAT,
        "flat shading refused");
  CHECK(ve_set_shading(e, 12345) == -1 && ve_get_shading(e) == VE_SHADING_FLAT, "an unknown shading taken");
  CHECK(ve_load_files(e, files, count) == 0, "reload: %s", ve_error(e));
  CHECK(replay(e, script, flat_dump, "flat") == frames, "flat shading replays differently");
  ve_set_shading(e, VE_SHADING_TEXTURED);

  /* Camera, selection and angles, after a fresh load. */
  CHECK(ve_load_files(e, files, count) == 0, "reload: %s", ve_error(e));
  ve_camera camera, back;
  ve_get_camera(e, &camera);
  camera.position[0] += 65536 * 7;
  camera.focus[2] -= 3;
  ve_set_camera(e, &camera);
  ve_get_camera(e, &back);
  CHECK(memcmp(&camera, &back, sizeof camera) == 0, "the camera did not round-trip");
  CHECK(ve_selected(e) == 0 && ve_select(e, ve_object_count(e)) == -1 && ve_select(e, -1) == -1,
        "selection bounds");
  CHECK(strcmp(ve_error(e), "object -1: no such object (the world has 14)") == 0, "ve_select's error: %s",
        ve_error(e));
  CHECK(ve_select(e, 2) == 0 && ve_selected(e) == 2, "ve_select");
  const int set[3] = {1020, 20, 513}, bad[3] = {0, 1024, 0};
  int got[3] = {0, 0, 0};
  CHECK(ve_set_angles(e, 2, set) == 0 && ve_set_angles(e, 2, bad) == -1, "angle bounds");
  CHECK(strcmp(ve_error(e), "angle 1024: outside 0..1023") == 0, "ve_set_angles' error: %s", ve_error(e));
  /* The mouse turns on from the angles given: dy 10 turns x by 5 (past 1023
   * to 0) and z,
   * with the button), dx -4 turns y by -2. */
  ve_input(e, -1, -4, 10, 1);
  CHECK(ve_get_angles(e, 2, got) == 0 && got[0] == 0 && got[1] == 18 && got[2] == 518, "turned to %d %d %d",
        got[0], got[1], got[2]);
  /* An event from an older caller: fields past its size read as 0, here the
   * button, so z stays. */
  const ve_event older = {.size = offsetof(ve_event, buttons), .key = -1, .dy = 10, .buttons = 1};
  ve_input_event(e, &older);
  CHECK(ve_get_angles(e, 2, got) == 0 && got[0] == 5 && got[1] == 18 && got[2] == 518,
        "older event: %d %d %d", got[0], got[1], got[2]);
  /* A letter key selects (and drops its iteration's motion). */
  ve_input(e, 'a', 50, 50, 0);
  CHECK(ve_selected(e) == 0 && ve_get_angles(e, 2, got) == 0 && got[0] == 5, "key a: object %d",
        ve_selected(e));

  /* Errors: one line naming the file, the world gone, nothing printed. */
  CHECK(ve_load_folder(e, "no-such-folder") == -1, "a missing folder loaded");
  CHECK(strcmp(ve_error(e), "no-such-folder/world.wdb: cannot open: No such file or directory") == 0,
        "missing folder: %s", ve_error(e));
  CHECK(ve_object_count(e) == 0, "a failed load left a world");
  const size_t object = 3; /* the first object file of files */
  const size_t kept = files[object].size;
  files[object].size = 10; /* cut inside the header */
  CHECK(ve_load_files(e, files, count) == -1, "a malformed object file loaded");
  char expected[4200];
  snprintf(expected, sizeof expected, "%s: ", files[object].name);
  CHECK(strncmp(ve_error(e), expected, strlen(expected)) == 0 && !strchr(ve_error(e), '\n'),
        "malformed object: %s", ve_error(e));
  CHECK(count > object && strstr(ve_transcript(e), "Number of objects = ") != NULL,
        "transcript up to the failure: %s", ve_transcript(e));
  files[object].size = kept;
  CHECK(ve_load_files(e, files, 1) == -1 && strstr(ve_error(e), "cannot open") != NULL,
        "a missing buffer: %s", ve_error(e));

  /* Closed, then open again: a working engine. */
  ve_close(e);
  e = ve_open();
  CHECK(e != NULL, "no engine after a close");
  CHECK(e && ve_load_files(e, files, count) == 0, "load after reopening: %s", e ? ve_error(e) : "");
  CHECK(e && replay(e, script, dump, "reopened") == frames, "the reopened engine replays differently");
  ve_close(e);
  free_files(files, count);
  const long printed = release_output();

  CHECK(printed == 0, "the library printed %ld bytes", printed);
  free(viewer_out);
  if (failures) return 1;
  printf("api_test: ok, %d frames\n", frames);
  return 0;
}
