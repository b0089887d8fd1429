/* The viewer's engine as a library: a small real-time software 3D renderer
 * (16.16 fixed point, 320 x 200 pixels of 256 palette colours) behind one C
 * front door. Valid C99 and C++.
 *
 * Use: ve_open, ve_load_folder (or ve_load_files), then once a frame
 * ve_input and ve_render; ve_palette gives the colours of the indices.
 *
 *   pixels  320 x 200 palette indices, top row first; a pitch is the bytes
 *           from one row's start to the next (here and for RGBA), and
 *           nothing outside the 320 bytes (1280 for RGBA) of a row is
 *           written.
 *   levels  a palette of 256 entries of red, green, blue, each a 6-bit
 *           level 0..63, entry i at 3 * i.
 *   angles  angle indices 0..1023, 1024 to the full turn.
 *   fixed   16.16 fixed point: 65536 is one world unit.
 *
 * One engine per process (its tables are static storage): ve_open returns
 * NULL while another is open. Calls come from one thread at a time. The
 * library prints nothing, installs no signal handler, never exits the
 * process and touches no terminal. It allocates only in ve_open, the loads
 * and ve_set_threads; frames allocate nothing. Everything it returns stays
 * owned by it, valid until the next call on the same engine.
 */
#ifndef VIEWER_ENGINE_H
#define VIEWER_ENGINE_H

#include <stddef.h>
#include <stdint.h>

/* The API's version; the shared library's soname carries the major one. */
#define VE_VERSION_MAJOR 1
#define VE_VERSION_MINOR 0
#define VE_VERSION_PATCH 0

#define VE_WIDTH 320
#define VE_HEIGHT 200
#define VE_PALETTE_BYTES 768

/* Shading modes of ve_set_shading. */
#define VE_SHADING_TEXTURED 0 /* every triangle textured (the default) */
#define VE_SHADING_FLAT 1     /* every triangle in its own colour byte */
#define VE_SHADING_LIT 2      /* textured under a light that stays with the camera */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ve_engine ve_engine;

/* A file given in memory: its name as the world names it, its bytes. */
typedef struct ve_file {
  const char* name;
  const void* data;
  size_t size;
} ve_file;

/* "MAJOR.MINOR.PATCH" of the library linked. */
const char* ve_version(void);

/* The engine of the process, its tables built; NULL while another engine is
 * open or when memory runs out. */
ve_engine* ve_open(void);
/* Frees the world, the frame tables and the frame threads; a later ve_open
 * works. NULL is ignored. */
void ve_close(ve_engine* engine);

/* Loads the world of folder: world.wdb, the object files it names (relative
 * names resolved against folder), bitmap.raw and bitmap.pal. The working
 * directory is left alone. A load replaces the previous world (a failed one
 * leaves none) and starts afresh as a new run of the viewer does: camera and
 * focus from the world, object 0 selected, the angle accumulators from
 * object 0. Settings (shading, status lines, threads) stay. Returns 0 when
 * loaded, -1 with the reason in ve_error. */
int ve_load_folder(ve_engine* engine, const char* folder);
/* The same from count named buffers: "world.wdb", the object files by the
 * names the world file gives (compared byte for byte), "bitmap.raw" and
 * "bitmap.pal". The buffers are read during the call only. */
int ve_load_files(ve_engine* engine, const ve_file* files, size_t count);

/* Why the last failing call (one returning -1 or NULL) failed, one line:
 * for a load the file and what is wrong ("world.wdb:3: expected ..."), else
 * the value refused ("object 20: no such object (the world has 14)"). ""
 * before any failure and after a load that succeeded. */
const char* ve_error(const ve_engine* engine);
/* The lines the viewer prints while it loads that world ("world.wdb world
 * database file opened", the camera, every object), "\n" after each, as far
 * as the last load got. */
const char* ve_transcript(const ve_engine* engine);

/* One iteration's input, applied as the viewer's loop applies a script line
 * "KEY DX DY BUTTONS": key -1 for none, else a key code 0..255 (letters A..N
 * select objects 0..13, digits 2 3 4 6 8 9 step the camera, any key drops
 * the mouse motion of its iteration); dx, dy the mouse counts (signed 16-bit,
 * half of each turns the selected object); buttons bit 0 the left button
 * (vertical motion also turns about z). Enter (13) puts the camera, focus,
 * angles and selection back as the load left them. Keys outside -1..255
 * count as none. */
void ve_input(ve_engine* engine, int key, int dx, int dy, unsigned buttons);

/* The same input as a record that later versions may extend: size is
 * sizeof(ve_event) as the caller was compiled; fields past it read as 0.
 * Beside the loop's own input it carries a model viewer's camera moves, as
 * the viewer's window gathers them and its scripts carry them ("orbit YAW
 * PITCH", "zoom STEPS", "pan DX DY"), each taken as -32768..32767 and made
 * after the key (which drops them, as it drops the motion). */
typedef struct ve_event {
  size_t size;
  int key;
  int dx, dy;
  unsigned buttons;
  int orbit_yaw, orbit_pitch; /* angle units round the focus: about the world's up axis, and up or down */
  int zoom;                   /* steps towards the focus (> 0) or away; 8 a wheel notch */
  int pan_x, pan_y;           /* display pixels the picture is dragged, right and down; moves the focus too */
} ve_event;
void ve_input_event(ve_engine* engine, const ve_event* event);

/* One frame of the current state into pixels. With the status lines on (the
 * default) it is byte for byte the frame `viewer --dump` writes after the
 * same inputs; without a world it is all 0. */
void ve_render(ve_engine* engine, unsigned char* pixels, ptrdiff_t pitch);
/* The frame widened to 8-bit RGBA (alpha 255), each level as the PNG writer
 * widens it: (v << 2) | (v >> 4). */
void ve_render_rgba(ve_engine* engine, unsigned char* rgba, ptrdiff_t pitch);
/* The world's palette as the display shows it (levels & 63); all 0 without
 * a world. */
void ve_palette(const ve_engine* engine, unsigned char levels[768]);
/* The three status lines (polygons drawn, camera and focus positions) in
 * the frame: on (non-zero, the default) or off. */
void ve_set_status_lines(ve_engine* engine, int on);

/* VE_SHADING_TEXTURED, VE_SHADING_FLAT or VE_SHADING_LIT; returns 0, or -1 (nothing
 * changed) for a mode this version does not have. */
int ve_set_shading(ve_engine* engine, int shading);
int ve_get_shading(const ve_engine* engine);

/* Frame threads, the calling thread included: 1 to 64, or 0 for the
 * viewer's own choice (by the usable CPUs and the world's size, made again
 * at each load). Every count draws the same frames. Returns the count now in
 * use (fewer when the system refuses threads). Default 1. */
int ve_set_threads(ve_engine* engine, int count);

/* Camera and focus point in world space, 16.16; the camera looks at the
 * focus. A load sets both from the world. */
typedef struct ve_camera {
  int32_t position[3];
  int32_t focus[3];
} ve_camera;
void ve_get_camera(const ve_engine* engine, ve_camera* camera);
void ve_set_camera(ve_engine* engine, const ve_camera* camera);

/* Objects of the loaded world, in world-file order (0 without a world). */
int ve_object_count(const ve_engine* engine);
/* The object file name the world gives object; NULL for no such object. */
const char* ve_object_name(const ve_engine* engine, int object);
/* The object the mouse turns; selecting one (0 .. count - 1) gives it the
 * accumulators at the next input, as a letter key does. ve_select returns 0,
 * or -1 for no such object. */
int ve_selected(const ve_engine* engine);
int ve_select(ve_engine* engine, int object);
/* An object's angles about x, y, z (0..1023). Setting the selected object's
 * also sets the accumulators the mouse turns on from. Return 0, or -1 for no
 * such object or an angle outside 0..1023. */
int ve_get_angles(const ve_engine* engine, int object, int angles[3]);
int ve_set_angles(ve_engine* engine, int object, const int angles[3]);

#ifdef __cplusplus
}
#endif

#endif /* VIEWER_ENGINE_H */
