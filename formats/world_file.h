// The text world file, read and written here.
//
// Read with scanf token semantics (a blank matches any white space,
// newlines included; numbers are single-precision floats, the count an
// integer in C base notation):
//   camera = X Y Z FX FY FZ W      camera position, focus point, unused W
//   objects = N
//   NAME = X Y Z AX AY AZ          N lines: object file, position, angles
// Positions must lie strictly inside +-32768 (they become 16.16); angles
// are truncated toward zero and must lie in 0..1023; a name has 1 to
// WORLD_NAME_MAX characters and no white space. Lines hold at most
// WORLD_LINE_MAX bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int WORLD_NAME_MAX = 159;      // characters of an object file name
constexpr size_t WORLD_LINE_MAX = 4096;  // bytes of a line, its line end not counted

// ---- A whole world, as the tools make it ------------------------------------

struct WorldObject {
  std::string file;                // bare name of the object file, relative to the world's folder
  std::array<double, 3> position;  // in the parent's frame, world units
  std::array<int, 3> angles;       // about x, y, z; 1024 to the full turn
};

struct World {
  std::array<double, 3> camera;
  std::array<double, 3> focus;
  std::vector<WorldObject> objects;
};

// Checks the rules the viewer relies on: at least one object (the viewer's
// fixed tree gives roles to objects 0 to 13 and leaves out the places a
// smaller world does not fill), names of 1 to WORLD_NAME_MAX characters
// without white space, positions strictly inside +-32768 and angles in
// 0..1023. On failure returns false with the reason.
bool CheckWorld(const World& world, std::string* error);

// The file's text. Numbers are written with four decimals; the viewer reads
// them as single-precision floats.
std::string FormatWorld(const World& world);

// ---- Reading, one record at a time ---------------------------------------------
// A loader reads the camera line, the count and each object line in turn
// and acts between them (echo, object files). Each step returns false with
// "NAME:LINE: what is wrong" in the decoder's error buffer.

// The next line of the text: 1 with *line (its '\n' included when it has
// one, a NUL after it) and *length, 0 at the end, -1 with the reason in
// error. The line stays valid until the next call.
using WorldLineSource = int (*)(void* context, const char** line, size_t* length, char* error,
                                size_t errorSize);

struct WorldCamera {
  float values[7];  // X Y Z FX FY FZ W as read
};

struct WorldEntry {
  char name[WORLD_NAME_MAX + 1];  // the object file, NUL-terminated
  float values[6];                // X Y Z AX AY AZ as read
  int line;                       // where the name is, from 1
};

// Reader state: a cursor with scanf's matching rules over one line at a
// time. Every item (number, word, literal) lies within one line, since a
// line end is white space; only the blanks of a pattern move on to the next
// line. Plain data; owned by the caller.
struct WorldDecoder {
  const char* path;        // for messages
  WorldLineSource source;  // where the lines come from
  void* context;           // source's
  char* error;             // the reason of a failure
  size_t errorSize;
  uint64_t total;        // bytes of the whole text
  const char* line;      // the current line, its '\n' included, NUL after
  size_t length;         // bytes of line
  size_t pos;            // cursor in line
  uint64_t lineAt;       // offset of line[0] in the text
  long long lineNumber;  // of the line under the cursor, from 1
  bool ended;            // no more lines (or a failure)
  bool failed;           // the source failed, error says why
  size_t itemStart;      // where the last number's text begins in line
  int count;             // objects the file declares
  const char* text;      // StartWorldText: the image, NUL after its size bytes
  size_t textSize;
};

// Starts reading lines from source; total is the text's length in bytes
// (it bounds the object count).
void StartWorld(WorldDecoder* d, const char* path, WorldLineSource source, void* context, uint64_t total,
                char* error, size_t errorSize);
// Starts reading an image in memory; text[size] must be a NUL.
void StartWorldText(WorldDecoder* d, const char* path, const char* text, size_t size, char* error,
                    size_t errorSize);

// "camera = X Y Z FX FY FZ W", the six positions checked.
bool DecodeWorldCamera(WorldDecoder* d, WorldCamera* camera);
// "objects = N": a count at least 0 and no more than the text can hold.
bool DecodeWorldCount(WorldDecoder* d, int* count);
// Object line index (0..count-1): name, position and angles checked.
bool DecodeWorldObject(WorldDecoder* d, int index, WorldEntry* entry);

// A whole world image into world (positions as read, angles truncated).
bool DecodeWorld(const char* path, const char* text, size_t size, World* world, char* error,
                 size_t errorSize);
