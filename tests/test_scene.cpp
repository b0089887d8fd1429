// World database and object file loading (transcript, conversions,
// rejections), the fixed object tree and the per-object transforms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/setup.h"
#include "math/matrix.h"
#include "math/trig.h"
#include "scene/hierarchy.h"
#include "scene/loader.h"
#include "scene/scene.h"
#include "tests/object_file.h"
#include "tests/support/fixture.h"

namespace {

// Every test runs in a fresh temporary folder, so object names are plain
// file names as a world would hold them.
class SceneFiles : public FreshState {
 protected:
  // The base set-up runs first, then the current folder is stored before the move, because
  // TearDown needs that path to get back. A failed assertion returns from this method only,
  // leaving the members set so far.
  void SetUp() override {
    FreshState::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/scene-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    ASSERT_EQ(chdir(folder.c_str()), 0);
  }
  void TearDown() override {
    FreshState::TearDown();
    // The process must be out of the temporary folder before it is deleted. If the way back fails,
    // the assertion returns here and the folder stays on disk.
    ASSERT_EQ(chdir(saved.c_str()), 0);
    std::filesystem::remove_all(folder);
  }

  static void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps "\r\n" and arbitrary object bytes exactly as given. The assertion below
    // returns from this helper only, so a test whose file could not be opened still goes on to its
    // load.
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  static void Write(const std::string& name, const Bytes& bytes) {
    // Building the string from an iterator range keeps zero bytes, which object files are full of;
    // a C string would end at the first one.
    Write(name, std::string(bytes.begin(), bytes.end()));
  }

  // Loads and returns the console transcript; result in *ok.
  static std::string Load(const char* path, int* ok) {
    // Whatever the loader prints between these two calls becomes the return value. Captures do not
    // nest, so a caller must not have one open already.
    testing::internal::CaptureStdout();
    *ok = LoadWorldDatabase(path);
    return testing::internal::GetCapturedStdout();
  }

  std::string saved, folder;
};

// With no vertices and no triangles the image is 13 bytes: 9 up to the end of the vertex count and
// 4 for the polygon count.
const Bytes EMPTY_OBJECT = ObjectImage({}, {});

}  // namespace

TEST_F(SceneFiles, TranscriptAndConversionsOfAnOctalCountWorld) {
  Write("e.zaf", EMPTY_OBJECT);
  Write("t.zaf", ObjectImage({{0, 0, 0}, {65536, 0, 0}, {0, 0, 65536}}, {{0, 1, 2, 9}}));
  // The count 010 has a leading zero and is read as octal, so it means 8 and exactly eight object
  // lines follow. The first two carry the values that test rounding; the six others only fill the
  // count.
  Write("world.wdb",
        "camera = 0 0 -500 0 0 0 7\n"
        "objects = 010\n"
        "e.zaf = 0.5 -0.5 0.00001 100.9 0 1023.9\n"
        "t.zaf = -0.00001 -1.3 32767.5 0 1 2\n"
        "e.zaf = 1 2 3 4 5 6\n"
        "e.zaf = 1 2 3 4 5 6\n"
        "e.zaf = 1 2 3 4 5 6\n"
        "e.zaf = 1 2 3 4 5 6\n"
        "e.zaf = 1 2 3 4 5 6\n"
        "e.zaf = 1 2 3 4 5 6\n");
  int ok = 0;
  std::string out = Load("world.wdb", &ok);
  ASSERT_EQ(ok, 1) << loadError;
  // The numbers are echoed as floats with six decimals, so 100.9 comes back as 100.900002, its
  // nearest float. The count is echoed in decimal, whatever base the file used.
  std::string expected =
      "world.wdb world database file opened\n"
      "camera = 0.000000 0.000000 -500.000000 0.000000 0.000000 0.000000 7.000000\n"
      "Number of objects = 8\n"
      "e.zaf = 0.500000 -0.500000 0.000010 100.900002 0.000000 1023.900024\n"
      "Object e.zaf has 0 verties and 0 polygons\n"
      "t.zaf = -0.000010 -1.300000 32767.500000 0.000000 1.000000 2.000000\n"
      "Object t.zaf has 3 verties and 1 polygons\n";
  for (int i = 0; i < 6; ++i) {
    expected +=
        "e.zaf = 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000\n"
        "Object e.zaf has 0 verties and 0 polygons\n";
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(loadError[0], '\0');

  ASSERT_EQ(objectCount, 8);
  EXPECT_EQ(cameraX, 0);
  EXPECT_EQ(cameraY, 0);
  EXPECT_EQ(cameraZ, -500 * 65536);
  // The OR of the three values is zero only if every one of them is zero.
  EXPECT_EQ(focusX | focusY | focusZ, 0);
  const Object& e = objects[0];
  EXPECT_STREQ(e.name, "e.zaf");
  EXPECT_EQ(e.posX, 32768);
  EXPECT_EQ(e.posY, -32768);
  // 0.00001 * 65536 is about 0.66 and becomes 0. The negative twin in the second object also gives
  // 0, which tells truncation toward zero from rounding down, where it would be -1.
  EXPECT_EQ(e.posZ, 0);
  // Angles lose their fraction: 100.9 gives 100, and 1023.9 gives 1023, still below the limit of
  // 1024.
  EXPECT_EQ(e.angleX, 100);
  EXPECT_EQ(e.angleY, 0);
  EXPECT_EQ(e.angleZ, 1023);
  EXPECT_EQ(e.vertexCount, 0);
  EXPECT_EQ(e.polygonCount, 0);
  const Object& t = objects[1];
  EXPECT_EQ(t.posX, 0);
  EXPECT_EQ(t.posY, -85196);  // -1.3f * 65536 = -85196.8, toward zero
  EXPECT_EQ(t.posZ, 32767 * 65536 + 32768);
  EXPECT_EQ(objects[7].posZ, 3 * 65536);
}

TEST_F(SceneFiles, HexCountCrLfAndRecordsSpanningLines) {
  Write("e.zaf", EMPTY_OBJECT);
  // The camera's seven numbers run over a blank line and CR LF ends, and a tab stands before the
  // count. 0x10 is 16, so the loop writes fifteen objects and the line after it the last one, with
  // a line end between nearly all its parts.
  std::string world = "camera = 1.25 -2 3\r\n\r\n  4 5 6 -99.5\r\nobjects =\t0x10\r\n";
  for (int i = 0; i < 15; ++i) world += "e.zaf = 0 0 0 0 0 0\r\n";
  world += "\n\ne.zaf\n=\n7\n8\n9\n10\n11\n12";  // no line end at all after the last number
  Write("world.wdb", world);
  int ok = 0;
  std::string out = Load("world.wdb", &ok);
  ASSERT_EQ(ok, 1) << loadError;
  EXPECT_EQ(objectCount, 16);
  EXPECT_NE(out.find("camera = 1.250000 -2.000000 3.000000 4.000000 5.000000 6.000000 -99.500000\n"),
            std::string::npos);
  EXPECT_NE(out.find("Number of objects = 16\n"), std::string::npos);
  EXPECT_EQ(cameraX, 81920);
  EXPECT_EQ(cameraY, -131072);
  EXPECT_EQ(focusZ, 6 * 65536);
  EXPECT_EQ(objects[15].posX, 7 * 65536);
  EXPECT_EQ(objects[15].angleZ, 12);
}

TEST_F(SceneFiles, NameOfExactly159CharactersFitsTheField) {
  // 159 characters and the terminator make 160 bytes. The case with 160 characters in the
  // rejection table below is the other side of this limit.
  const std::string name(159, 'n');
  Write(name, EMPTY_OBJECT);
  Write("world.wdb", "camera = 0 0 0 0 0 1 0\nobjects = 1\n" + name + " = 0 0 0 0 0 0\n");
  int ok = 0;
  Load("world.wdb", &ok);
  ASSERT_EQ(ok, 1) << loadError;
  EXPECT_EQ(std::string(objects[0].name), name);
}

TEST_F(SceneFiles, WorldRejectionsNameTheFileAndLine) {
  Write("e.zaf", EMPTY_OBJECT);
  const std::string head = "camera = 0 0 -500 0 0 0 7\nobjects = 2\ne.zaf = 0 0 0 0 0 0\n";
  struct Case {
    const char* what;
    std::string text;
    const char* prefix;  // loadError starts with this
  };
  // Limits are tried at the first bad value: 32768 and -32768 for camera and focus, 1024 and -1
  // for angles. With six camera numbers the prefix stops after the file name, so that case leaves
  // the reported line open.
  const Case cases[] = {
      {"blank line before camera", "\ncamera = 0 0 0 0 0 0 0\nobjects = 0\n", "world.wdb:1:"},
      {"space before camera", " camera = 0 0 0 0 0 0 0\nobjects = 0\n", "world.wdb:1:"},
      {"six camera numbers", "camera = 0 0 0 0 0 0\nobjects = 0\n", "world.wdb:"},
      {"no count", "camera = 0 0 0 0 0 0 0\nobjects = x\n", "world.wdb:2:"},
      {"negative count", "camera = 0 0 0 0 0 0 0\nobjects = -1\n", "world.wdb:2:"},
      {"camera out of range", "camera = 32768 0 0 0 0 0 0\nobjects = 0\n", "world.wdb:1:"},
      {"focus out of range", "camera = 0 0 0 0 0 -32768 0\nobjects = 0\n", "world.wdb:1:"},
      {"missing object line", head, "world.wdb:4:"},
      {"short object line", head + "e.zaf = 1 2 3 4 5\n", "world.wdb:4:"},
      {"no blank before =", head + "e.zaf= 1 2 3 4 5 6\n", "world.wdb:4:"},
      {"position too large", head + "e.zaf = 0 32768 0 0 0 0\n", "world.wdb:4:"},
      {"position too small", head + "e.zaf = 0 0 -40000 0 0 0\n", "world.wdb:4:"},
      {"angle 1024", head + "e.zaf = 0 0 0 1024 0 0\n", "world.wdb:4:"},
      {"negative angle", head + "e.zaf = 0 0 0 0 -1 0\n", "world.wdb:4:"},
      {"name of 160 characters", head + std::string(160, 'n') + " = 0 0 0 0 0 0\n", "world.wdb:4:"},
      {"missing object file", head + "nothing.zaf = 0 0 0 0 0 0\n", "nothing.zaf:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeWorld();
    Write("world.wdb", c.text);
    // The result starts as 1 so that the expected 0 has to come from the loader.
    int ok = 1;
    std::string out = Load("world.wdb", &ok);
    EXPECT_EQ(ok, 0);
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
    EXPECT_EQ(std::string(loadError).rfind(c.prefix, 0), 0u) << loadError;
    EXPECT_GT(std::strlen(loadError), std::strlen(c.prefix) + 5) << "a reason follows the place";
    EXPECT_EQ(out.find(loadError), std::string::npos) << "the reason is not printed on the console";
  }
}

TEST_F(SceneFiles, MissingWorldFilePrintsNothing) {
  int ok = 1;
  std::string out = Load("absent.wdb", &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(objectCount, 0);
  EXPECT_EQ(objects, nullptr);
  EXPECT_NE(std::strstr(loadError, "absent.wdb"), nullptr) << loadError;
}

TEST_F(SceneFiles, FailedObjectStopsTheLoadBeforeLaterObjects) {
  Write("e.zaf", EMPTY_OBJECT);
  // The byte at offset 3 holds the version. Changing it to 1 turns an otherwise valid empty object
  // into one that is refused after its world line has been parsed.
  Bytes version1 = ObjectCounts(0, 0);
  version1[3] = 1;
  Write("bad.zaf", version1);
  Write("world.wdb",
        "camera = 0 0 -500 0 0 0 7\nobjects = 3\n"
        "e.zaf = 0 0 0 0 0 0\nbad.zaf = 1 2 3 4 5 6\ne.zaf = 7 7 7 7 7 7\n");
  int ok = 1;
  std::string out = Load("world.wdb", &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(std::string(loadError).rfind("bad.zaf:", 0), 0u) << loadError;
  // The second object's placement line is printed before its file is rejected, so it appears
  // without a following "Object" line. The third object leaves no trace in the transcript.
  EXPECT_EQ(out,
            "world.wdb world database file opened\n"
            "camera = 0.000000 0.000000 -500.000000 0.000000 0.000000 0.000000 7.000000\n"
            "Number of objects = 3\n"
            "e.zaf = 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
            "Object e.zaf has 0 verties and 0 polygons\n"
            "bad.zaf = 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000\n");
  // The table holds the lines parsed so far: the failing object partly
  // filled, nothing for the line after it.
  ASSERT_EQ(objectCount, 2);
  EXPECT_STREQ(objects[1].name, "bad.zaf");
  EXPECT_EQ(objects[1].posZ, 3 * 65536);
  EXPECT_EQ(objects[1].angleZ, 6);
  EXPECT_EQ(objects[1].vertices, nullptr);
}

TEST_F(SceneFiles, ObjectFileRejections) {
  const Bytes good = ObjectImage({{0, 0, 0}, {1, 2, 3}}, {{0, 1, 1, 5}, {1, 0, 0, 6}});
  // Each call changes one byte in a fresh copy of the good image, so a case has a single fault and
  // cases cannot affect one another.
  auto with = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  auto cut = [&](size_t size) { return Bytes(good.begin(), good.begin() + static_cast<long>(size)); };
  // That is 9 bytes up to the end of the vertex count, 12 per vertex and 4 for the polygon count,
  // 37 in total. A triangle takes 13 bytes: three 4-byte indices and a colour byte.
  const size_t polygons = 9 + 2 * 12 + 4;  // offset of the first triangle
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Indices are little-endian. Offset polygons + 4 is the low byte of the first triangle's second
  // index, and 2 is one past the last of two vertices. Offset polygons + 13 + 8 + 3 is the top
  // byte of the second triangle's third index, where 0x80 sets the sign bit. The cuts at 7 and 35
  // bytes end halfway through a count.
  const Case cases[] = {
      {"empty file", {}},
      {"four bytes", cut(4)},
      {"bad magic", with(0, 'X')},
      {"lower-case magic", with(2, 'f')},
      {"version 1", with(3, 1)},
      {"version 3", with(3, 3)},
      {"fifth byte not 0", with(4, 1)},
      {"no vertex count", cut(7)},
      {"vertices cut short", cut(9 + 12 + 6)},
      {"no polygon count", cut(9 + 24 + 2)},
      {"triangles cut short", cut(good.size() - 1)},
      {"negative vertex count", ObjectCounts(-1, 0)},
      {"negative polygon count", ObjectCounts(0, -3)},
      {"vertex count past the file", ObjectCounts(INT32_MAX, 0)},
      {"index equal to V", with(polygons + 4, 2)},
      {"negative index", with(polygons + 13 + 8 + 3, 0x80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("o.zaf", c.bytes);
    Object obj = {};
    std::strcpy(obj.name, "o.zaf");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadObject("o.zaf", &obj), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::string(loadError).rfind("o.zaf: ", 0), 0u) << loadError;
    // FreeObject has to cope with whatever a rejected load left behind, since loading can stop at
    // the header, among the vertices or among the triangles.
    FreeObject(&obj);
  }
  Object obj = {};
  EXPECT_EQ(LoadObject("absent.zaf", &obj), 0);
  EXPECT_EQ(std::string(loadError).rfind("absent.zaf: ", 0), 0u) << loadError;
}

TEST_F(SceneFiles, ObjectFileAcceptanceAndAxisMapping) {
  Bytes bytes =
      ObjectImage({{65536, 131072, 196608}, {INT32_MIN, -7, -1}, {0, 0, 0}}, {{2, 0, 1, 200}, {0, 1, 2, 0}});
  bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});  // ignored
  Write("o.zaf", bytes);
  Object obj = {};
  // The name differs from the path on purpose: the transcript line must show the object's name,
  // while the file is found through the path argument.
  std::strcpy(obj.name, "shown-name");
  testing::internal::CaptureStdout();
  ASSERT_EQ(LoadObject("o.zaf", &obj), 1) << loadError;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Object shown-name has 3 verties and 2 polygons\n");
  ASSERT_EQ(obj.vertexCount, 3);
  // A file triple (a, b, c) is stored as x = -a, y = c, z = -b. Here (1.0, 2.0, 3.0) in 16.16
  // fixed point becomes (-1.0, 3.0, -2.0).
  EXPECT_EQ(obj.vertices[0].x, -65536);
  EXPECT_EQ(obj.vertices[0].y, 196608);
  EXPECT_EQ(obj.vertices[0].z, -131072);
  EXPECT_EQ(obj.vertices[1].x, INT32_MIN);  // two's-complement negation wraps
  EXPECT_EQ(obj.vertices[1].y, -1);
  EXPECT_EQ(obj.vertices[1].z, 7);
  ASSERT_EQ(obj.polygonCount, 2);
  // Indices from the file become pointers into the object's own vertex array, so that array must
  // stay where it is while its polygons are in use.
  EXPECT_EQ(obj.polygons[0].v[0], &obj.vertices[2]);
  EXPECT_EQ(obj.polygons[0].v[1], &obj.vertices[0]);
  EXPECT_EQ(obj.polygons[0].v[2], &obj.vertices[1]);
  EXPECT_EQ(obj.polygons[0].color, 200);
  EXPECT_EQ(obj.polygons[1].v[0], &obj.vertices[0]);
  EXPECT_EQ(obj.polygons[1].color, 0);
  FreeObject(&obj);

  Write("empty.zaf", EMPTY_OBJECT);
  ASSERT_EQ(EMPTY_OBJECT.size(), 13u);
  Object empty = {};
  std::strcpy(empty.name, "empty.zaf");
  testing::internal::CaptureStdout();
  ASSERT_EQ(LoadObject("empty.zaf", &empty), 1) << loadError;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Object empty.zaf has 0 verties and 0 polygons\n");
  EXPECT_EQ(empty.vertexCount, 0);
  EXPECT_EQ(empty.polygonCount, 0);
  FreeObject(&empty);
}

namespace {

// A number as a world file may write it: integer, fixed, exponent, signed.
std::string NumberText(std::mt19937& rng, double value, bool integral) {
  char text[64];
  // The first three forms cut the value to a whole number, so an integral request draws from those
  // alone. The others keep a fraction, in fixed, exponent or shortest notation.
  switch (rng() % (integral ? 3 : 6)) {
    case 0:
      std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
      break;
    case 1:
      // The plus sign is added only when the value is not negative, because "+-5" would not be a
      // number.
      std::snprintf(text, sizeof text, value < 0 ? "%d" : "+%d", static_cast<int>(value));
      break;
    case 2:
      std::snprintf(text, sizeof text, "%.1f", static_cast<double>(static_cast<int>(value)));
      break;
    case 3:
      std::snprintf(text, sizeof text, "%.6f", value);
      break;
    case 4:
      std::snprintf(text, sizeof text, "%e", value);
      break;
    default:
      std::snprintf(text, sizeof text, "%.9g", value);
      break;
  }
  return text;
}

std::string Blank(std::mt19937& rng, bool mayBeEmpty) {
  static const char* const blanks[] = {"", " ", "  ", "\t", "\n", "\r\n", "\n\n  ", " \v\f"};
  // Entry 0 is the empty string. Where a separator is required the index is drawn from 1 to 7,
  // which skips it.
  return blanks[mayBeEmpty ? rng() % 8 : 1 + rng() % 7];
}

}  // namespace

TEST_F(SceneFiles, WorldReadsAsTheFormattedInputPatternsDo) {
  // The fixed seed repeats the same worlds on every run with a given library, so a failing trial
  // can be reproduced. Each trial writes one random text, reads it both with fscanf and with
  // ParseWorld, and compares the values.
  std::mt19937 rng(17);
  // Both ranges stay inside what the loader accepts, positions below 32768 in size and angles
  // below 1024, so a refused text means a difference in reading and not a bad value.
  std::uniform_real_distribution<double> position(-32767.0, 32767.0), angle(0.0, 1023.99);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = static_cast<int>(rng() % 6);
    std::string text = "camera" + Blank(rng, true) + "=";
    // Only the first number may touch the "=". The later ones need a separator, or two numbers
    // would run together.
    for (int i = 0; i < 7; ++i) text += Blank(rng, i == 0) + NumberText(rng, position(rng), false);
    text += Blank(rng, true) + "objects" + Blank(rng, true) + "=" + Blank(rng, true);
    char count[16];
    // The pattern's %i takes decimal, 0x and leading-zero octal, so the count is written in all of
    // these. With n from 0 to 5 the digit itself is the same in each base.
    const char* const bases[] = {"%d", "0x%x", "0%o", "0X%X"};
    std::snprintf(count, sizeof count, bases[n == 0 ? 0 : rng() % 4], n);
    text += count;
    for (int i = 0; i < n; ++i) {
      std::string name;
      for (int k = 0, len = 1 + static_cast<int>(rng() % 12); k < len; ++k) name += "abz_.-09XY"[rng() % 10];
      // Both blanks are required: the first parts the name from the number before it, and the
      // second ends it, because %s reads up to the next white space and would swallow the "=".
      text += Blank(rng, false) + name + Blank(rng, false) + "=";
      for (int k = 0; k < 6; ++k)
        text += Blank(rng, k == 0) +
                (k < 3 ? NumberText(rng, position(rng), false) : NumberText(rng, angle(rng), rng() % 2));
    }
    text += Blank(rng, true);
    Write("w.wdb", text);

    // The reference: the patterns themselves, through fscanf.
    FILE* f = std::fopen("w.wdb", "rt");
    ASSERT_NE(f, nullptr);
    float camera[7];
    int declared = -1;
    // White space in a pattern matches any run of white space, including none, so one pattern
    // reads both "camera=" and a record spread over several lines.
    ASSERT_EQ(std::fscanf(f, "camera = %f %f %f %f %f %f %f\n", &camera[0], &camera[1], &camera[2],
                          &camera[3], &camera[4], &camera[5], &camera[6]),
              7)
        << text;
    ASSERT_EQ(std::fscanf(f, "objects = %i\n", &declared), 1) << text;
    ASSERT_EQ(declared, n);
    struct Line {
      char name[OBJECT_NAME_SIZE];
      float v[6];
    };
    std::vector<Line> lines(static_cast<size_t>(n));
    for (Line& l : lines)
      ASSERT_EQ(std::fscanf(f, "%159s = %f %f %f %f %f %f\n", l.name, &l.v[0], &l.v[1], &l.v[2], &l.v[3],
                            &l.v[4], &l.v[5]),
                7)
          << text;
    std::fclose(f);

    FreeWorld();
    // The last argument is 0 here, and the parse is expected to succeed although no files exist
    // under the random names. In EmptyWorld the same argument allows worlds made in memory.
    ASSERT_EQ(ParseWorld("w.wdb", text.c_str(), text.size(), 0), 1) << loadError << "\n" << text;
    // Scaling by 65536 is exact for these floats, so the cast, which truncates toward zero, is the
    // only place where precision is lost.
    auto fixed = [](float v) { return static_cast<Fixed>(static_cast<double>(v) * 65536.0); };
    EXPECT_EQ(cameraX, fixed(camera[0])) << text;
    EXPECT_EQ(cameraY, fixed(camera[1])) << text;
    EXPECT_EQ(cameraZ, fixed(camera[2])) << text;
    EXPECT_EQ(focusX, fixed(camera[3])) << text;
    EXPECT_EQ(focusY, fixed(camera[4])) << text;
    EXPECT_EQ(focusZ, fixed(camera[5])) << text;
    ASSERT_EQ(objectCount, n);
    for (int i = 0; i < n; ++i) {
      const Line& l = lines[static_cast<size_t>(i)];
      const Object& o = objects[i];
      EXPECT_STREQ(o.name, l.name) << text;
      EXPECT_EQ(o.posX, fixed(l.v[0])) << text;
      EXPECT_EQ(o.posY, fixed(l.v[1])) << text;
      EXPECT_EQ(o.posZ, fixed(l.v[2])) << text;
      EXPECT_EQ(o.angleX, static_cast<int>(l.v[3])) << text;
      EXPECT_EQ(o.angleY, static_cast<int>(l.v[4])) << text;
      EXPECT_EQ(o.angleZ, static_cast<int>(l.v[5])) << text;
    }
    // One bad trial is enough; without this, a single difference could be reported for up to 200
    // worlds.
    if (HasFailure()) return;
  }
}

TEST_F(SceneFiles, DefaultTextureMappingReplacesEveryTriangle) {
  Write("t.zaf", ObjectImage({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 1}, {2, 1, 0, 2}, {0, 2, 1, 3}}));
  Write("world.wdb", "camera = 0 0 -500 0 0 0 0\nobjects = 2\nt.zaf = 0 0 0 0 0 0\nt.zaf = 0 0 0 0 0 0\n");
  int ok = 0;
  Load("world.wdb", &ok);
  ASSERT_EQ(ok, 1) << loadError;
  // This plants a mapping that differs from the default, so the check below fails if a triangle
  // with coordinates of its own is passed over. The expected corners go by position in the
  // triangle, whatever its vertex order.
  objects[1].polygons[2].uv[1] = {5, 6};
  SetDefaultTextureMapping();
  for (int i = 0; i < objectCount; ++i) {
    for (int k = 0; k < objects[i].polygonCount; ++k) {
      const Polygon& p = objects[i].polygons[k];
      EXPECT_EQ(p.uv[0].u, 0);
      EXPECT_EQ(p.uv[0].v, 0);
      EXPECT_EQ(p.uv[1].u, 0);
      EXPECT_EQ(p.uv[1].v, 100);
      EXPECT_EQ(p.uv[2].u, 160);
      EXPECT_EQ(p.uv[2].v, 100);
      EXPECT_EQ(p.texture, texture);
    }
  }
}

namespace {

// A world of n empty objects, parsed from memory.
void EmptyWorld(int n, const char* angles = "0 0 0") {
  // Dropping the old world first lets one test call this several times. Pointers and references
  // into the object table from before the call must not be used after it.
  FreeWorld();
  std::string text = "camera = 0 0 -500 0 0 0 0\nobjects = " + std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i) text += "o" + std::to_string(i) + " = 0 0 0 " + angles + "\n";
  ASSERT_EQ(ParseWorld("mem.wdb", text.c_str(), text.size(), 0), 1) << loadError;
  ASSERT_EQ(objectCount, n);
}

std::vector<int> Children(int i) {
  std::vector<int> list;
  // Pointer differences turn the links into table indices, in list order. The walk ends only at a
  // null sibling, so a list that looped back on itself would hang the test.
  for (Object* c = objects[i].firstChild; c; c = c->nextSibling)
    list.push_back(static_cast<int>(c - objects));
  return list;
}

int ParentOf(int i) { return objects[i].parent ? static_cast<int>(objects[i].parent - objects) : -1; }

void ExpectMatrixEq(const Matrix& expected, const Matrix& actual) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(expected.m[i][j], actual.m[i][j]) << "entry [" << i << "][" << j << "]";
}

// Byte equality gives a plain yes or no, for checks where a changed matrix is the expected result;
// ExpectMatrixEq names the entries that differ.
bool SameMatrix(const Matrix& a, const Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The per-frame matrix stages for the whole world.
void UpdateAllMatrices() {
  // Local matrices come first for the whole table, because a world matrix is the local one times
  // the parent's world matrix. Starting from the roots then reaches the objects below them.
  for (int i = 0; i < objectCount; ++i) BuildLocalMatrix(&objects[i]);
  for (int r = 0; r < rootCount; ++r) UpdateWorldMatrix(&objects[rootObjects[r]]);
}

class Hierarchy : public FreshState {};

}  // namespace

TEST_F(Hierarchy, FixedTreeWithChildrenNewestFirst) {
  EmptyWorld(14);
  // Stale links from before must not survive.
  objects[13].nextSibling = &objects[5];
  // Left in place, this link together with 0 - 2 - 3 would close a ring, so BuildHierarchy has to
  // clear old links before it sets new ones.
  objects[0].parent = &objects[3];
  objects[4].firstChild = &objects[1];
  ASSERT_TRUE(BuildHierarchy());
  // Each row lists an object's children, latest attached first: object 0 has 11, 8, 5, 2, 1. The
  // parents table below states the same tree from the other side, with -1 for the root.
  const std::vector<std::vector<int>> children = {
      {11, 8, 5, 2, 1}, {}, {3}, {4}, {}, {6}, {7}, {}, {9}, {10}, {}, {12}, {13}, {}};
  const int parents[14] = {-1, 0, 0, 2, 3, 0, 5, 6, 0, 8, 9, 0, 11, 12};
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(Children(i), children[i]) << "object " << i;
    EXPECT_EQ(ParentOf(i), parents[i]) << "object " << i;
  }
  EXPECT_EQ(objects[1].nextSibling, nullptr);
  ASSERT_EQ(rootCount, 1);
  EXPECT_EQ(rootObjects[0], 0);
}

TEST_F(Hierarchy, SmallWorldsMakeOnlyTheLinksThatExist) {
  EmptyWorld(5);
  ASSERT_TRUE(BuildHierarchy());
  // Of the fixed tree only the links among objects 0 to 4 remain. Object 0 would also have 5, 8
  // and 11, which this table does not hold.
  EXPECT_EQ(Children(0), (std::vector<int>{2, 1}));
  EXPECT_EQ(Children(2), (std::vector<int>{3}));
  EXPECT_EQ(Children(3), (std::vector<int>{4}));
  EXPECT_EQ(Children(4), (std::vector<int>{}));
  ASSERT_EQ(rootCount, 1);
  EXPECT_EQ(rootObjects[0], 0);
  UpdateAllMatrices();  // stays inside the table

  EmptyWorld(1);
  ASSERT_TRUE(BuildHierarchy());
  EXPECT_EQ(Children(0), (std::vector<int>{}));
  EXPECT_EQ(rootCount, 1);

  EmptyWorld(0);
  ASSERT_TRUE(BuildHierarchy());
  EXPECT_EQ(rootCount, 0);
}

TEST_F(Hierarchy, ObjectsFrom14OnAreRootsOfTheirOwn) {
  EmptyWorld(17);
  objects[15].posX = 5 * 65536;
  ASSERT_TRUE(BuildHierarchy());
  // Object 0 heads the fixed tree, and 14, 15 and 16 stand alone, which makes four roots in
  // ascending order.
  ASSERT_EQ(rootCount, 4);
  EXPECT_EQ(rootObjects[0], 0);
  EXPECT_EQ(rootObjects[1], 14);
  EXPECT_EQ(rootObjects[2], 15);
  EXPECT_EQ(rootObjects[3], 16);
  for (int i = 14; i < 17; ++i) {
    EXPECT_EQ(ParentOf(i), -1);
    EXPECT_EQ(Children(i), (std::vector<int>{}));
  }
  EXPECT_EQ(Children(0), (std::vector<int>{11, 8, 5, 2, 1}));
  UpdateAllMatrices();
  ExpectMatrixEq(objects[15].localMatrix, objects[15].worldMatrix);
  EXPECT_EQ(objects[15].worldMatrix.m[3][0], 5 * 65536);
}

TEST_F(Hierarchy, AttachGivesStartingMatricesAndLinksNewestFirst) {
  EmptyWorld(3);
  // The odd value marks the parent's world matrix, so the later comparison shows that a newly
  // attached object starts with a copy of it and not with the identity.
  objects[0].worldMatrix.m[3][1] = 12345;
  objects[1].firstChild = &objects[2];
  AttachObject(&objects[1], &objects[0]);
  AttachObject(&objects[2], &objects[0]);
  EXPECT_EQ(Children(0), (std::vector<int>{2, 1}));
  EXPECT_EQ(objects[1].firstChild, nullptr);
  EXPECT_TRUE(SameMatrix(objects[2].worldMatrix, objects[0].worldMatrix));
  // The matrix is spoiled first so that the identity found at the end must have been written by
  // attaching to no parent.
  objects[2].worldMatrix.m[0][0] = 99;
  AttachObject(&objects[2], nullptr);
  EXPECT_EQ(objects[2].parent, nullptr);
  EXPECT_EQ(objects[2].nextSibling, nullptr);
  Matrix id;
  MatrixIdentity(id);
  ExpectMatrixEq(id, objects[2].worldMatrix);
}

TEST_F(Hierarchy, LocalMatrixGroupingAndTranslation) {
  EmptyWorld(14);
  ASSERT_TRUE(BuildHierarchy());
  Object& o = objects[0];
  BuildLocalMatrix(&o);
  Matrix id;
  MatrixIdentity(id);
  ExpectMatrixEq(id, o.localMatrix);

  o.angleX = 37;
  o.angleY = 801;
  o.angleZ = 1023;
  o.posX = 123456;
  o.posY = -654321;
  o.posZ = 7;
  BuildLocalMatrix(&o);
  Matrix rx, ry, rz, t, a, b, expected;
  MatrixRotateX(37, rx);
  MatrixRotateY(801, ry);
  MatrixRotateZ(1023, rz);
  MatrixIdentity(t);
  t.m[3][0] = 123456;
  t.m[3][1] = -654321;
  t.m[3][2] = 7;
  // The grouping is ((Y x X) x Z) x T. Rounding in fixed point can make another grouping differ in
  // the last bits, and the comparison is exact. With T last, the position reaches row 3 unrotated,
  // as the checks below confirm.
  MatrixMultiply(ry, rx, a);
  MatrixMultiply(a, rz, b);
  MatrixMultiply(b, t, expected);
  ExpectMatrixEq(expected, o.localMatrix);
  EXPECT_EQ(o.localMatrix.m[3][0], 123456);
  EXPECT_EQ(o.localMatrix.m[3][1], -654321);
  EXPECT_EQ(o.localMatrix.m[3][3], 65536);
}

TEST_F(Hierarchy, WorldMatricesFollowTheTree) {
  EmptyWorld(14);
  ASSERT_TRUE(BuildHierarchy());
  objects[1].posX = 65536;
  UpdateAllMatrices();
  // A root at rest: every child at rest has the root's matrix.
  Matrix id;
  MatrixIdentity(id);
  ExpectMatrixEq(id, objects[0].worldMatrix);
  ExpectMatrixEq(id, objects[13].worldMatrix);
  ExpectMatrixEq(Matrix{{{65536, 0, 0, 0}, {0, 65536, 0, 0}, {0, 0, 65536, 0}, {65536, 0, 0, 65536}}},
                 objects[1].worldMatrix);

  // Chain 2-3-4 under a turned and shifted root: world = local x parent's world.
  objects[0].angleY = 200;
  objects[0].posZ = 10 * 65536;
  objects[2].angleX = 50;
  objects[2].posY = 3 * 65536;
  objects[3].angleZ = 900;
  objects[3].posX = -2 * 65536;
  objects[4].posX = 65536;
  UpdateAllMatrices();
  Matrix w2, w3, w4;
  // The expected matrices are multiplied down the chain in the order the tree is walked, each from
  // the parent's result, so that rounding agrees to the last bit.
  MatrixMultiply(objects[2].localMatrix, objects[0].worldMatrix, w2);
  MatrixMultiply(objects[3].localMatrix, w2, w3);
  MatrixMultiply(objects[4].localMatrix, w3, w4);
  ExpectMatrixEq(objects[0].localMatrix, objects[0].worldMatrix);
  ExpectMatrixEq(w2, objects[2].worldMatrix);
  ExpectMatrixEq(w3, objects[3].worldMatrix);
  ExpectMatrixEq(w4, objects[4].worldMatrix);

  // Turning object 2 carries 3 and 4 along and nothing else.
  Matrix before[14];
  for (int i = 0; i < 14; ++i) before[i] = objects[i].worldMatrix;
  objects[2].angleY = 300;
  UpdateAllMatrices();
  for (int i = 0; i < 14; ++i) {
    const bool moved = i >= 2 && i <= 4;
    EXPECT_EQ(!SameMatrix(before[i], objects[i].worldMatrix), moved) << "object " << i;
  }
}

TEST(TransformVertices, MirrorCoversTheWholeSum) {
  // This test uses no fixture, so it has to build the tables that MatrixRotateZ depends on.
  BuildTrigTables();
  Vertex v[3] = {};
  v[0].x = 65536;
  v[0].y = 131072;
  v[0].z = 196608;
  v[2].x = 65536;
  Object obj = {};
  obj.vertexCount = 3;
  obj.vertices = v;
  Matrix m;
  MatrixIdentity(m);
  TransformVertices(&obj, m);
  EXPECT_EQ(v[0].cx, -65536);
  EXPECT_EQ(v[0].cy, 131072);
  EXPECT_EQ(v[0].cz, 196608);

  MatrixRotateZ(256, m);  // (x, y, z) -> (-y, x, z)
  m.m[3][0] = 65536;
  m.m[3][1] = 2 * 65536;
  m.m[3][2] = 3 * 65536;
  TransformVertices(&obj, m);
  EXPECT_EQ(v[1].cx, -65536);
  EXPECT_EQ(v[1].cy, 2 * 65536);
  EXPECT_EQ(v[1].cz, 3 * 65536);
  EXPECT_EQ(v[2].cx, -65536);  // -(0 + 1.0)
  EXPECT_EQ(v[2].cy, 3 * 65536);
  EXPECT_EQ(v[2].cz, 3 * 65536);
  // Vertex 0 is (1, 2, 3), which turns into (-2, 1, 3) and moves to (-1, 3, 6), so the mirrored x
  // is 1. Negating before the translation would give 2 + 1 = 3 instead.
  EXPECT_EQ(v[0].cx, 65536);  // -(-2.0 + 1.0)

  // Sums wrap in 32 bits; the negation of INT32_MIN stays INT32_MIN.
  MatrixIdentity(m);
  m.m[3][0] = INT32_MIN;
  m.m[3][2] = INT32_MAX;
  TransformVertices(&obj, m);
  EXPECT_EQ(v[1].cx, INT32_MIN);
  EXPECT_EQ(v[2].cz, INT32_MAX);
  // The expected sum is formed in unsigned arithmetic because signed overflow is undefined in C++.
  // INT32_MAX + 196608 wraps to -2147287041.
  EXPECT_EQ(v[0].cz, static_cast<Fixed>(static_cast<uint32_t>(INT32_MAX) + 196608u));
}
