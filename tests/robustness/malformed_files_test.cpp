// Every class of malformed world and object file, fed to the loaders and to
// the whole viewer: each is refused with its own one-line message naming the
// file, the place and the fault, and the viewer exits with status 1. The
// borders of the rules still load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/loader.h"
#include "tests/object_file.h"
#include "tests/support/fixture.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// What Populate puts in the folder for an entry. For FOLDER and FIFO the entry's bytes are ignored
// and only its name counts.
enum class Kind { FILE, FOLDER, FIFO };

struct Entry {
  std::string name;
  Bytes bytes;
  // Defaults to a regular file, so the tables below can write a plain object file as just name and
  // bytes.
  Kind kind = Kind::FILE;
};

// One malformed folder and the exact text it must produce. LoaderRejects and ViewerRejects both
// run the same table, so a changed message has to hold for the loader's loadError and for the
// viewer's standard error alike.
struct Case {
  const char* what;
  // Empty means that Populate writes no world.wdb, which also leaves that name free for an entry
  // that is itself called world.wdb, such as a folder.
  std::string world;            // world.wdb; empty: no world file at all
  std::vector<Entry> entries;   // object files and other folder entries
  std::string message;          // loadError, and the viewer's line after "viewer: "
  // Compared in the viewer test only: loadError must equal message without it. The missing world
  // file is the one case that sets it.
  std::string viewerHint = {};  // what the viewer adds to that line
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const std::string CAMERA = "camera = 0 0 -500 0 0 0 7\n";

// A world of one object line.
std::string One(const std::string& line) { return CAMERA + "objects = 1\n" + line + "\n"; }

// Two vertices and two triangles, 63 bytes; the first triangle starts at 37.
const Bytes GOOD = ObjectImage({{0, 0, 0}, {65536, 131072, 196608}}, {{0, 1, 1, 5}, {1, 0, 0, 6}});

// GOOD with a texture-coordinate section of the given triangles' texels.
Bytes WithTexels(std::vector<FileTriangleTexels> texels) {
  // Repeats the vertices and triangles of GOOD. Keep the two in step: TexeledWith finds the
  // texture-coordinate section at GOOD.size(), which holds only while the part before the section
  // has the same length.
  ObjectFile o;
  o.vertices = {{0, 0, 0}, {65536, 131072, 196608}};
  o.triangles = {{{0, 1, 1}, 5}, {{1, 0, 0}, 6}};
  o.texels = std::move(texels);
  return EncodeObjectFile(o);
}
// The outermost texels the 320x200 texture allows, 319 across and 199 down, so the accepted case
// that uses TEXELED also tests the upper borders of both coordinates.
const FileTriangleTexels CORNERS = {{{0, 0}, {319, 0}, {0, 199}}};
const Bytes TEXELED = WithTexels({CORNERS, CORNERS});
// Sets one byte, counted from the start of the texture-coordinate section and not of the file.
// Offset 8 is the low byte of the section version. Texels start at offset 20 with 12 bytes a
// triangle and 4 a corner, so 20 + 12 + 6 is the low byte of the second coordinate of triangle 1,
// corner 1: (319, 0) becomes (319, 200), one past the last row.
Bytes TexeledWith(size_t at, uint8_t value) {
  Bytes b = TEXELED;
  b[GOOD.size() + at] = value;
  return b;
}

// The first size bytes of GOOD; size must not exceed its 63. The layout is 5 bytes of header, a
// 4-byte vertex count, two vertices of 12 bytes up to offset 33, a 4-byte polygon count up to 37,
// then two triangles of 13 bytes. So Cut(27) ends inside the second vertex and Cut(35) inside the
// polygon count.
Bytes Cut(size_t size) { return Bytes(GOOD.begin(), GOOD.begin() + static_cast<long>(size)); }
// GOOD with one byte replaced, at an offset from the start of the file. Numbers are little-endian:
// 37 + 8 is the low byte of triangle 0's third index, which becomes 2 where 1 is the largest. 37 +
// 13 + 4 + 3 is the high byte of triangle 1's second index, so 0 becomes 0xFF000000, read as
// -16777216.
Bytes With(size_t at, uint8_t value) {
  Bytes b = GOOD;
  b[at] = value;
  return b;
}

// A world whose object o.zaf holds the given bytes.
Case ObjectCase(const char* what, Bytes bytes, std::string message) {
  // The world text is valid and names o.zaf, so the error has to come from the object file's
  // bytes.
  return {what, One("o.zaf = 0 0 0 0 0 0"), {{"o.zaf", std::move(bytes)}}, std::move(message)};
}

std::vector<Case> RejectedCases() {
  const Entry o = {"o.zaf", GOOD};
  // One character over the limit of 159. The case supplies no file of that name, so the name
  // itself must be refused before a missing file is reported.
  const std::string name160(160, 'n');
  return {
      // Text that does not match its pattern.
      {"text before camera",
       " " + CAMERA + "objects = 0\n",
       {},
       "world.wdb:1: expected \"camera = X Y Z FX FY FZ W\""},
      // A statement's numbers may go on over the next lines: the message
      // names the line it starts on and what stands where a number should.
      {"camera line of six numbers",
       "camera = 0 0 0 0 0 0\nobjects = 0\n",
       {},
       "world.wdb:1: expected \"camera = X Y Z FX FY FZ W\"; found \"objects\" where W was expected (line "
       "2)"},
      {"camera line of three numbers",
       "camera = 1 2 3\nobjects = 0\n",
       {},
       "world.wdb:1: expected \"camera = X Y Z FX FY FZ W\"; found \"objects\" where FX was expected (line "
       "2)"},
      {"camera line cut short by the end of the file",
       "camera = 1 2 3\n\n",
       {},
       "world.wdb:1: expected \"camera = X Y Z FX FY FZ W\"; found the end of the file where FX was "
       "expected"},
      {"word for a camera number",
       "camera = 0 0 far 0 0 0 7\nobjects = 0\n",
       {},
       "world.wdb:1: expected \"camera = X Y Z FX FY FZ W\"; found \"far\" where Z was expected"},
      {"objects misspelt", CAMERA + "object = 0\n", {}, "world.wdb:2: expected \"objects = N\""},
      {"count not a number",
       CAMERA + "objects = many\n",
       {},
       "world.wdb:2: expected \"objects = N\"; found \"many\" where N was expected"},
      {"object line without =",
       CAMERA + "objects = 1\no.zaf 0 0 0 0 0 0\n",
       {o},
       "world.wdb:3: expected \"NAME = X Y Z AX AY AZ\" for object 0"},
      {"object line of five numbers",
       CAMERA + "objects = 2\no.zaf = 0 0 0 0 0\no.zaf = 0 0 0 0 0 0\n",
       {o},
       "world.wdb:3: expected \"NAME = X Y Z AX AY AZ\" for object 0; found \"o.zaf\" where AZ was expected "
       "(line "
       "4)"},
      // Numbers cut short: scanf's input item would be "6e", "0x", "infin",
      // none of them a number, so the line does not match.
      {"exponent mark without digits",
       CAMERA + "objects = 2\no.zaf = 1 2 3 4 5 6e = 1 2 3 4 5 6\n",
       {o},
       "world.wdb:3: expected \"NAME = X Y Z AX AY AZ\" for object 0; found \"6e\" where AZ was expected"},
      {"hexadecimal prefix without digits",
       CAMERA + "objects = 0x\n",
       {},
       "world.wdb:2: expected \"objects = N\"; found \"0x\" where N was expected"},
      {"infinity cut short",
       "camera = 0 0 -500 0 0 0 infin\nobjects = 0\n",
       {},
       "world.wdb:1: expected \"camera = X Y Z FX FY FZ W\"; found \"infin\" where W was expected"},
      // Counts.
      {"fewer object lines than declared",
       CAMERA + "objects = 3\no.zaf = 0 0 0 0 0 0\no.zaf = 0 0 0 0 0 0\n",
       {o},
       "world.wdb:5: the file declares 3 objects but has only 2 object lines"},
      {"negative count", CAMERA + "objects = -1\n", {}, "world.wdb:2: negative object count -1"},
      {"count past the file",
       CAMERA + "objects = 1000\no.zaf = 0 0 0 0 0 0\n",
       {o},
       "world.wdb:2: object count 1000 is more than the file can hold"},
      {"count past any integer",
       CAMERA + "objects = 99999999999999999999\n",
       {},
       "world.wdb:2: object count 99999999999999999999 is more than the file can hold"},
      // Lines.
      {"line longer than 4 KiB",
       CAMERA + "objects = 1\no.zaf = 0 0 0 0 0 0" + std::string(4096, ' ') + "\n",
       {o},
       "world.wdb:3: line longer than 4096 bytes"},
      {"long line before the data ends",
       CAMERA + "objects = 1\n" + std::string(5000, '\n') + std::string(4097, 'x'),
       {o},
       "world.wdb:5003: line longer than 4096 bytes"},
      // Names.
      {"name of 160 characters",
       One(name160 + " = 0 0 0 0 0 0"),
       {},
       "world.wdb:3: object name of 160 characters (at most 159)"},
      // Positions.
      {"position 32768",
       One("o.zaf = 0 32768 0 0 0 0"),
       {o},
       "world.wdb:3: object 0 position y 32768.000000 is not strictly between -32768 and 32768"},
      {"position -32768",
       One("o.zaf = -32768 0 0 0 0 0"),
       {o},
       "world.wdb:3: object 0 position x -32768.000000 is not strictly between -32768 and 32768"},
      {"position that reads as 32768.0",
       One("o.zaf = 0 0 32767.9995 0 0 0"),
       {o},
       "world.wdb:3: object 0 position z 32768.000000 is not strictly between -32768 and 32768"},
      {"camera far away",
       "camera = 1e6 0 0 0 0 0 7\nobjects = 0\n",
       {},
       "world.wdb:1: camera x 1000000.000000 is not strictly between -32768 and 32768"},
      {"focus on the next line",
       "camera = 0 0 0\n0 0 -40000 7\nobjects = 0\n",
       {},
       "world.wdb:2: focus z -40000.000000 is not strictly between -32768 and 32768"},
      // Angles.
      {"angle 1024",
       One("o.zaf = 0 0 0 1024 0 0"),
       {o},
       "world.wdb:3: object 0 angle about x 1024.000000 is outside 0..1023"},
      {"angle -1",
       One("o.zaf = 0 0 0 0 -1 0"),
       {o},
       "world.wdb:3: object 0 angle about y -1.000000 is outside 0..1023"},
      {"angle 1024.5",
       One("o.zaf = 0 0 0 0 0 1024.5"),
       {o},
       "world.wdb:3: object 0 angle about z 1024.500000 is outside 0..1023"},
      // Numbers that are not finite.
      {"infinite position",
       One("o.zaf = inf 0 0 0 0 0"),
       {o},
       "world.wdb:3: object 0 position x is not a finite number"},
      {"position beyond a float",
       One("o.zaf = 0 1e39 0 0 0 0"),
       {o},
       "world.wdb:3: object 0 position y is not a finite number"},
      {"angle nan",
       One("o.zaf = 0 0 0 0 0 nan"),
       {o},
       "world.wdb:3: object 0 angle about z is not a finite number"},
      {"camera nan",
       "camera = nan 0 0 0 0 0 7\nobjects = 0\n",
       {},
       "world.wdb:1: camera x is not a finite number"},
      {"focus -inf",
       "camera = 0 0 0 0 -inf 0 7\nobjects = 0\n",
       {},
       "world.wdb:1: focus y is not a finite number"},
      // The world file itself.
      {"no world file",
       "",
       {},
       "world.wdb: cannot open: No such file or directory",
       "; use viewer DIR, or makeworld MODEL -o DIR to make one"},
      {"world file is a folder", "", {{"world.wdb", {}, Kind::FOLDER}}, "world.wdb: not a regular file"},
      // Object files that cannot be read.
      {"missing object file",
       One("o.zaf = 0 0 0 0 0 0"),
       {},
       "o.zaf: cannot open: No such file or directory"},
      {"object file is a folder",
       One("o.zaf = 0 0 0 0 0 0"),
       {{"o.zaf", {}, Kind::FOLDER}},
       "o.zaf: not a regular file"},
      {"object file is a FIFO",
       One("o.zaf = 0 0 0 0 0 0"),
       {{"o.zaf", {}, Kind::FIFO}},
       "o.zaf: not a regular file"},
      {"later object fails",
       CAMERA + "objects = 2\no.zaf = 0 0 0 0 0 0\np.zaf = 0 0 0 0 0 0\n",
       {o, {"p.zaf", Cut(20)}},
       "p.zaf: truncated: 2 vertices announced, the file is 20 bytes"},
      // Object file headers.
      ObjectCase("empty object file", {}, "o.zaf: empty file, not an object file"),
      ObjectCase("three-byte object file", Cut(3),
                 "o.zaf: truncated: the file is 3 bytes, the header alone is 5"),
      ObjectCase("bad magic", With(2, 'X'), "o.zaf: not an object file (no \"ZAF\" header)"),
      ObjectCase("text file", Text("camera = 0 0 0\n"), "o.zaf: not an object file (no \"ZAF\" header)"),
      ObjectCase("version 1", With(3, 1), "o.zaf: unsupported object file version 1 (expected 2)"),
      ObjectCase("fifth byte not 0", With(4, 7), "o.zaf: bad object file header (byte 4 is 7, expected 0)"),
      // Object file counts and lengths.
      ObjectCase("header only", Cut(5), "o.zaf: truncated before the vertex count"),
      ObjectCase("negative vertex count", ObjectCounts(-1, 0), "o.zaf: negative vertex count -1"),
      ObjectCase("vertex count past the file", ObjectCounts(INT32_MAX, 0),
                 "o.zaf: truncated: 2147483647 vertices announced, the file is 13 bytes"),
      ObjectCase("vertices cut short", Cut(27),
                 "o.zaf: truncated: 2 vertices announced, the file is 27 bytes"),
      ObjectCase("no polygon count", Cut(35), "o.zaf: truncated before the polygon count"),
      ObjectCase("negative polygon count", ObjectCounts(0, -3), "o.zaf: negative polygon count -3"),
      ObjectCase("triangles cut short", Cut(GOOD.size() - 1),
                 "o.zaf: truncated: 2 polygons announced, the file is 62 bytes"),
      ObjectCase("polygon count past the file", ObjectCounts(0, INT32_MAX),
                 "o.zaf: truncated: 2147483647 polygons announced, the file is 13 bytes"),
      // Corner indices.
      ObjectCase("index equal to V", With(37 + 8, 2),
                 "o.zaf: polygon 0 corner 2: vertex index 2 outside 0..1"),
      ObjectCase("negative index", With(37 + 13 + 4 + 3, 0xFF),
                 "o.zaf: polygon 1 corner 1: vertex index -16777216 outside 0..1"),
      ObjectCase("index without vertices", ObjectImage({}, {{0, 0, 0, 1}}),
                 "o.zaf: polygon 0 corner 0: vertex index 0, but the object has no vertices"),
      // The texture-coordinate section: tagged, then wrong.
      ObjectCase("texture coordinates cut short", Bytes(TEXELED.begin(), TEXELED.end() - 1),
                 "o.zaf: texture-coordinate section length 28, but 27 bytes follow it"),
      ObjectCase("texture coordinates of a later version", TexeledWith(8, 2),
                 "o.zaf: texture-coordinate section version 2, expected 1"),
      ObjectCase("texture coordinates for fewer triangles", WithTexels({CORNERS}),
                 "o.zaf: texture-coordinate section for 1 triangles, the file has 2"),
      ObjectCase("texel outside the texture", TexeledWith(20 + 12 + 6, 200),
                 "o.zaf: triangle 1 corner 1: texel (319, 200) outside the 320x200 texture"),
  };
}

// Files at the borders of the rules, which must keep loading.
struct Accepted {
  // There is no expected message: a case passes when loadError stays empty and the viewer exits
  // with status 0 and a silent standard error.
  const char* what;
  std::string world;
  std::vector<Entry> entries;
};

std::vector<Accepted> AcceptedCases() {
  const Entry o = {"o.zaf", GOOD};
  // The longest name allowed; the 160-character case in RejectedCases is its counterpart on the
  // other side of the limit.
  const std::string name159(159, 'n');
  // A thousand bytes of 0xFF after a complete file. They do not form a tagged texture-coordinate
  // section, so they must be ignored and not reported as a broken one.
  Bytes trailing = GOOD;
  trailing.insert(trailing.end(), 1000, 0xFF);
  // Fractions are cut towards zero before the angle is checked, so 1023.9 counts as 1023 and -0.5
  // as 0, while -1 and 1024 are refused. The seventh camera number has no finiteness check, unlike
  // the six before it. "o.zaf = 0 0 0 0 0 0" is 19 characters, so 4096 - 19 spaces make a line of
  // exactly 4096, its newline not counted. The CR LF case also has a hexadecimal count and no
  // newline at the end.
  return {
      {"largest angle and truncated fractions", One("o.zaf = 0 0 0 1023.9 -0.5 0.99"), {o}},
      {"positions just inside the range", One("o.zaf = 32767.99 -32767.99 0.00001 0 0 0"), {o}},
      {"seventh camera number not finite",
       "camera = 0 0 -500 0 0 0 nan\nobjects = 1\no.zaf = 0 0 0 0 0 0\n",
       {o}},
      {"name of 159 characters", One(name159 + " = 0 0 0 0 0 0"), {{name159, GOOD}}},
      {"no objects", CAMERA + "objects = 0\n", {}},
      {"texture coordinates for every triangle", One("o.zaf = 0 0 0 0 0 0"), {{"o.zaf", TEXELED}}},
      {"line of exactly 4 KiB", One("o.zaf = 0 0 0 0 0 0" + std::string(4096 - 19, ' ')), {o}},
      {"records across lines with CR LF",
       "camera =\r\n0 0\r\n-500 0 0 0 7\r\nobjects=\r\n0x1\r\no.zaf\r\n=\r\n0 0 0\r\n0 0 0",
       {o}},
      {"object without vertices or triangles", One("o.zaf = 0 0 0 0 0 0"), {{"o.zaf", ObjectImage({}, {})}}},
      {"bytes after the last triangle", One("o.zaf = 0 0 0 0 0 0"), {{"o.zaf", trailing}}},
  };
}

// Fills an empty folder for one case. It returns void because ASSERT_EQ needs that; a failed
// assertion leaves only this function, and the calling test goes on.
void Populate(const fs::path& dir, const std::string& world, const std::vector<Entry>& entries, bool images) {
  if (!world.empty()) WriteFile(dir / "world.wdb", world);
  for (const Entry& e : entries) {
    switch (e.kind) {
      case Kind::FILE:
        WriteFile(dir / e.name, e.bytes);
        break;
      case Kind::FOLDER:
        fs::create_directory(dir / e.name);
        break;
      case Kind::FIFO:
        ASSERT_EQ(mkfifo((dir / e.name).c_str(), 0644), 0);
        break;
    }
  }
  // The viewer needs both images to start, the loaders do not. 64000 bytes is one byte for each
  // texel of the 320x200 texture.
  if (images) {
    WriteFile(dir / "bitmap.raw", Bytes(64000, 1));
    WriteFile(dir / "bitmap.pal", Bytes(768, 2));
  }
}

// Runs the loaders inside dir, as the viewer does, with the console captured.
class InFolder : public FreshState {
 protected:
  void SetUp() override {
    FreshState::SetUp();
    // Remembered because Load changes the working directory of the whole test process.
    home_ = fs::current_path();
  }
  void TearDown() override {
    // Load goes back by itself; this covers a load that was left early, by an exception for
    // instance, so that later tests do not start in a scratch folder.
    fs::current_path(home_);
    FreshState::TearDown();
  }
  // Returns what LoadWorldDatabase returned, 1 or 0, and leaves the captured standard output in
  // console_. The world stays loaded, so the caller can look at objects and objectCount until the
  // next Load.
  int Load(const fs::path& dir) {
    // World and object files are opened by relative name, which is also why the expected messages
    // begin with a bare "world.wdb" or "o.zaf".
    fs::current_path(dir);
    // One fixture object runs a whole table, so the world of the previous case has to go before
    // the next is loaded.
    FreeWorld();
    testing::internal::CaptureStdout();
    const int ok = LoadWorldDatabase("world.wdb");
    console_ = testing::internal::GetCapturedStdout();
    // Back before returning, so the process is no longer inside the caller's scratch folder when
    // that goes out of scope.
    fs::current_path(home_);
    return ok;
  }
  fs::path home_;
  std::string console_;
};

using LoaderRejects = InFolder;
using LoaderAccepts = InFolder;

TEST_F(LoaderRejects, EachMalformedFileWithItsOwnMessage) {
  for (const Case& c : RejectedCases()) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Populate(dir.path, c.world, c.entries, false);
    EXPECT_EQ(Load(dir.path), 0);
    EXPECT_EQ(std::string(loadError), c.message);
    // This also fails if loadError is empty, because an empty string is found at position 0.
    EXPECT_EQ(console_.find(loadError), std::string::npos)
        << "the reason goes to the caller, not the console";
  }
}

TEST_F(LoaderAccepts, FilesAtTheBordersOfTheRules) {
  for (const Accepted& c : AcceptedCases()) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Populate(dir.path, c.world, c.entries, false);
    EXPECT_EQ(Load(dir.path), 1) << loadError;
    // A successful load must leave no message behind, neither its own nor one from an earlier
    // failure.
    EXPECT_STREQ(loadError, "");
    // Whatever fractions the text held, the stored angles must be whole numbers in 0..1023.
    for (int i = 0; i < objectCount; ++i) {
      for (int angle : {objects[i].angleX, objects[i].angleY, objects[i].angleZ}) {
        EXPECT_TRUE(angle >= 0 && angle <= 1023) << angle;
      }
    }
  }
  // The truncations at the borders, spelled out.
  ScratchDir dir;
  Populate(dir.path, One("o.zaf = 32767.99 -32767.99 0 1023.9 -0.5 0.99"), {{"o.zaf", GOOD}}, false);
  ASSERT_EQ(Load(dir.path), 1) << loadError;
  // 32767.99 is not a float; the nearest is 32767 + 507/512 = 32767.990234375. Times 65536 that is
  // 2147483008, which still fits in 32 bits, whereas 32768 would give 2147483648 and overflow.
  // That is the reason for the strict range.
  EXPECT_EQ(objects[0].posX, 2147483008);  // 32767.990234375 * 65536
  EXPECT_EQ(objects[0].posY, -2147483008);
  EXPECT_EQ(objects[0].angleX, 1023);
  EXPECT_EQ(objects[0].angleY, 0);
  EXPECT_EQ(objects[0].angleZ, 0);
}

// In seconds, as a bound on a run that hangs, for example by waiting on a FIFO that has no writer.
constexpr int VIEWER_TIMEOUT = 60;

TEST(ViewerRejects, EachMalformedFileWithOneLineAndStatus1) {
  for (const Case& c : RejectedCases()) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // With valid images in place, the only fault left in the folder is the case's own.
    Populate(dir.path, c.world, c.entries, true);
    const RunResult r = RunProcess({VIEWER_PATH, "--headless"}, dir.path, VIEWER_TIMEOUT);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.err;
    // Compares all of standard error, so a second line or a stray warning fails the test as well.
    EXPECT_EQ(r.err, "viewer: " + c.message + c.viewerHint + "\n");
  }
}

TEST(ViewerAccepts, FilesAtTheBordersOfTheRules) {
  for (const Accepted& c : AcceptedCases()) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Populate(dir.path, c.world, c.entries, true);
    // A few frames are drawn as well, so a file that loads but upsets the drawing, such as an
    // object without vertices, is noticed too.
    const RunResult r = RunProcess({VIEWER_PATH, "--headless", "--frames", "3"}, dir.path, VIEWER_TIMEOUT);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// The committed seed corpus keeps its meaning: valid-* inputs are accepted
// and bad-* inputs refused, so the fuzzers start from both sides of the rules.
TEST(FuzzSeeds, NamesTellTheOutcome) {
  for (const char* kind : {"world", "object"}) {
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(CORPUS_DIR) / kind)) {
      const std::string name = entry.path().filename().string();
      const bool valid = name.rfind("valid-", 0) == 0;
      // Files with neither prefix promise no outcome, so they are skipped and not counted in seen.
      if (!valid && name.rfind("bad-", 0) != 0) continue;
      SCOPED_TRACE(name);
      const std::string bytes = ReadText(entry.path());
      int ok;
      if (std::strcmp(kind, "world") == 0) {
        ok = ParseWorld(name.c_str(), bytes.c_str(), bytes.size(), 0);
        // Called after a refused parse too, so that nothing is carried over to the next seed.
        FreeWorld();
      } else {
        // Zeroed first, because FreeObject runs on it even when ParseObject refuses the input.
        Object obj = {};
        ok = ParseObject(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &obj);
        FreeObject(&obj);
      }
      EXPECT_EQ(ok, valid ? 1 : 0) << loadError;
      ++seen;
    }
    // Without this an empty or wholly misnamed corpus folder would pass with nothing checked.
    EXPECT_GT(seen, 0) << kind;
  }
}

}  // namespace
