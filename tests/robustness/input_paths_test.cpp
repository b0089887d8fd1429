// Input files that are not what they should be, and runs short of memory:
// image and script files that are folders, FIFOs, devices or malformed are
// refused at once with the file named; a declared count or a huge file
// never sizes memory before its data is seen; running out of memory is
// reported, never an abort. The tools' own inputs (models, pictures) are
// refused the same way. Also: relative outputs land in the folder the
// viewer was started in when that folder's path is longer than PATH_MAX.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/world_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

constexpr int VIEWER_TIMEOUT = 60;

// The bytes of a string literal, NULs inside included.
template <size_t N>
std::string Literal(const char (&text)[N]) {
  return std::string(text, N - 1);
}

enum class Kind { MISSING, FOLDER, FIFO, SHORT };

// Puts an entry of the given kind in place of dir/name.
void Replace(const fs::path& dir, const std::string& name, Kind kind) {
  fs::remove(dir / name);
  switch (kind) {
    case Kind::MISSING:
      break;
    case Kind::FOLDER:
      fs::create_directory(dir / name);
      break;
    case Kind::FIFO:
      ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
      break;
    case Kind::SHORT:
      WriteFile(dir / name, std::string(100, '\1'));
      break;
  }
}

// A texture or palette that cannot be read: the console's message on
// standard output, the file and the reason on standard error, status 1, and
// no wait on a FIFO. A short texture is valid.
TEST(ImageFiles, UnreadableFileGivesTheConsoleMessageAndTheReason) {
  const struct Case {
    const char* name;
    Kind kind;
    std::string reason;  // empty: the run succeeds
  } cases[] = {
      {"bitmap.raw", Kind::MISSING, "cannot open: No such file or directory"},
      {"bitmap.pal", Kind::MISSING, "cannot open: No such file or directory"},
      {"bitmap.raw", Kind::FOLDER, "not a regular file"},
      {"bitmap.pal", Kind::FOLDER, "not a regular file"},
      {"bitmap.raw", Kind::FIFO, "not a regular file"},
      {"bitmap.pal", Kind::FIFO, "not a regular file"},
      {"bitmap.raw", Kind::SHORT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.kind)));
    ScratchDir dir;
    MakeWorld(dir.path);
    Replace(dir.path, c.name, c.kind);
    const RunResult r = RunProcess({VIEWER_PATH, "--headless"}, dir.path, VIEWER_TIMEOUT);
    ASSERT_FALSE(r.timedOut);
    if (c.reason.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    const std::string message = "Error loading bitmap for texturing";
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
    EXPECT_EQ(r.err, "viewer: " + std::string(c.name) + ": " + c.reason + "\n");
  }
}

// Script files: regular files only, lines of at most 4 KiB, and a line that
// starts with a NUL byte is malformed like any other (the Escape after it
// would otherwise be lost).
TEST(ScriptFiles, OddFilesAndLinesAreRefusedWithTheirPlace) {
  ScratchDir world;
  MakeWorld(world.path);
  const std::string expected = ": expected \"KEY DX DY BUTTONS\"";
  const struct Case {
    const char* what;
    std::string text;  // the script's bytes; unused for the other kinds
    Kind kind;         // SHORT: a regular file holding text
    std::string message;
  } cases[] = {
      {"line starting with NUL", Literal("-1 0 0 0\n\0 0 0 0\n27 0 0 0\n"), Kind::SHORT, ":2" + expected},
      {"NUL inside a line", Literal("-1 0 0 0\n27 0\0 0 0\n"), Kind::SHORT, ":2" + expected},
      {"line over 4 KiB", "-1 0 0 0\n-1 0 0 0" + std::string(4096, ' ') + "\n", Kind::SHORT,
       ":2: line longer than 4096 bytes"},
      {"folder", "", Kind::FOLDER, ": not a regular file"},
      {"FIFO", "", Kind::FIFO, ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string script = dir / "script.txt";
    if (c.kind == Kind::SHORT) {
      WriteFile(script, c.text);
    } else {
      Replace(dir.path, "script.txt", c.kind);
    }
    const RunResult r = RunProcess({VIEWER_PATH, "--headless", "-C", world.path.string(), "--script", script},
                                   {}, VIEWER_TIMEOUT);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    const std::string start = "viewer: " + script + c.message;
    EXPECT_EQ(r.err.compare(0, start.size(), start), 0) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // A device is no script either.
  const RunResult r = RunProcess(
      {VIEWER_PATH, "--headless", "-C", world.path.string(), "--script", "/dev/zero"}, {}, VIEWER_TIMEOUT);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "viewer: /dev/zero: not a regular file\n");
}

// A world file of size bytes, mostly a hole, that starts with text.
void SparseWorld(const fs::path& dir, const std::string& text, off_t size) {
  WriteFile(dir / "world.wdb", text);
  ASSERT_EQ(truncate((dir / "world.wdb").c_str(), size), 0);
}

// A count declared up front, or a file of gigabytes, does not size memory:
// the error comes at the first bad line with the peak memory of a small run.
TEST(WorldMemory, DeclaredCountsAndHugeFilesAreNotTrusted) {
  constexpr long MAX_RSS_KB = 256 * 1024;
  const struct Case {
    const char* what;
    std::string text;
    off_t size;
    std::string message;
  } cases[] = {
      {"five million objects declared in a 100 MB file", "camera = 0 0 -500 0 0 0 7\nobjects = 5000000\n",
       100 * 1000 * 1000, "viewer: world.wdb:3: line longer than 4096 bytes\n"},
      {"bad first line of a 5 GB file", "no camera\n", 5LL * 1000 * 1000 * 1000,
       "viewer: world.wdb:1: expected \"camera = X Y Z FX FY FZ W\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    MakeWorld(dir.path);
    SparseWorld(dir.path, c.text, c.size);
    const RunResult r = RunProcess({VIEWER_PATH, "--headless"}, dir.path, VIEWER_TIMEOUT);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_LT(r.maxRssKb, MAX_RSS_KB);
  }
}

// Under a range of address-space limits a run either completes or ends with
// "viewer: out of memory ..." and status 1, wherever the allocation failed:
// the world's object table, an object's arrays, the frame tables, the GIF,
// a long script.
TEST(OutOfMemory, EveryLimitEndsInAMessageOrACompleteRun) {
#ifdef UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit tried here";
#else
  ScratchDir world;
  MakeWorld(world.path);
  {
    std::string text = "camera = 0 0 -500 0 0 0 7\nobjects = 20000\n";
    for (int i = 0; i < 20000; ++i) text += "body.zaf = 0 0 0 0 0 0\n";
    WriteFile(world.path / "world.wdb", text);
  }
  ScratchDir scripts;
  const std::string script = scripts / "long.txt";
  {
    std::string text;
    for (int i = 0; i < 2000000; ++i) text += "-1 0 0 0\n";
    WriteFile(script, text);
  }
  const std::vector<std::vector<std::string> > runs = {
      {VIEWER_PATH, "--headless", "-C", world.path.string(), "--gif", scripts / "run.gif", "--screenshot",
       scripts / "end.png"},
      {VIEWER_PATH, "--headless", "-C", world.path.string(), "--script", script, "--frames", "1"},
  };
  for (const std::vector<std::string>& argv : runs) {
    SCOPED_TRACE(argv[4] == "--script" ? "long script" : "large world with its outputs");
    int messages = 0;
    bool completed = false;
    // From just above what the program and its libraries need to start.
    for (rlim_t limitMb = 48; !completed && limitMb <= 4096; limitMb = limitMb * 5 / 4) {
      SCOPED_TRACE(std::to_string(limitMb) + " MB");
      const rlimit limit = {limitMb << 20, limitMb << 20};
      const RunResult r = RunProcess(argv, {}, VIEWER_TIMEOUT, [&] { setrlimit(RLIMIT_AS, &limit); });
      ASSERT_FALSE(r.timedOut);
      completed = r.status == 0;
      if (completed) continue;
      ASSERT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.err.rfind("viewer: out of memory", 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      ++messages;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(messages, 0) << "no limit was tight enough to run out";
  }
#endif
}

// Removes name inside dir and everything below it, one folder at a time,
// so that paths longer than PATH_MAX go too.
void RemoveTree(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(dir, name, 0);
    return;
  }
  DIR* listing = fdopendir(fd);
  if (!listing) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(listing)) {
    const std::string entry = e->d_name;
    if (entry != "." && entry != "..") names.push_back(entry);
  }
  for (const std::string& entry : names) RemoveTree(dirfd(listing), entry.c_str());
  closedir(listing);
  unlinkat(dir, name, AT_REMOVEDIR);
}

// Started in a folder whose path is longer than PATH_MAX, with -C: the
// relative screenshot, record and dump land in the start folder, none in
// the world folder.
TEST(StartFolder, RelativeOutputsLandThereWhenItsPathIsLongerThanPathMax) {
  ScratchDir world;
  MakeWorld(world.path);
  ScratchDir top;
  const std::string component(250, 'd');
  constexpr int DEPTH = PATH_MAX / 250 + 1;
  int deepest = open(top.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(deepest, 0);
  for (int i = 0; i < DEPTH; ++i) {
    ASSERT_EQ(mkdirat(deepest, component.c_str(), 0755), 0);
    const int next = openat(deepest, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(deepest);
    ASSERT_GE(next, 0);
    deepest = next;
  }
  const std::string topPath = top.path.string();
  const RunResult r = RunProcess({VIEWER_PATH, "--headless", "-C", world.path.string(), "--frames", "2",
                                  "--screenshot", "shot.png", "--record", "record.txt", "--dump", "frames"},
                                 {}, VIEWER_TIMEOUT, [&] {
                                   if (chdir(topPath.c_str()) != 0) _exit(121);
                                   for (int i = 0; i < DEPTH; ++i) {
                                     if (chdir(component.c_str()) != 0) _exit(121);
                                   }
                                 });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct stat st;
  for (const char* name : {"shot.png", "record.txt", "frames/frame-00001.raw"}) {
    EXPECT_EQ(fstatat(deepest, name, &st, 0), 0) << name;
    EXPECT_FALSE(fs::exists(world.path / name)) << name;
  }
  close(deepest);
  const int topFd = open(topPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  RemoveTree(topFd, component.c_str());
  close(topFd);
}

// Each tool's inputs: a FIFO nobody writes is refused at once, not waited
// on, and a folder is refused for what it is; a picture cut short is told
// so. Nothing is written either way.
TEST(ToolInputs, OddFilesAreRefusedAtOnceWithTheirReason) {
  enum class Odd { FIFO, FOLDER, CUT_PICTURE };
  struct Case {
    const char* what;
    std::vector<std::string> argv;  // IN stands for the odd file, OUT for the output
    const char* in;                 // its name
    Odd odd;
    std::string message;  // IN stands for its path
  };
  const std::string notRegular = "IN: not a regular file";
  const std::vector<Case> cases = {
      {"mesh2zaf, model a FIFO",
       {MESH2ZAF, "IN", "-o", "OUT/m.zaf"},
       "m.obj",
       Odd::FIFO,
       "mesh2zaf: " + notRegular},
      {"mesh2zaf, model a folder",
       {MESH2ZAF, "IN", "-o", "OUT/m.zaf"},
       "m.obj",
       Odd::FOLDER,
       "mesh2zaf: " + notRegular},
      {"img2bitmap, picture a FIFO",
       {IMG2BITMAP, "IN", "-o", "OUT"},
       "p.png",
       Odd::FIFO,
       "img2bitmap: " + notRegular},
      {"img2bitmap, picture a folder",
       {IMG2BITMAP, "IN", "-o", "OUT"},
       "p.png",
       Odd::FOLDER,
       "img2bitmap: " + notRegular},
      {"img2bitmap, picture cut short",
       {IMG2BITMAP, "IN", "-o", "OUT"},
       "p.png",
       Odd::CUT_PICTURE,
       "img2bitmap: IN: cannot read as a picture: the data is cut short"},
      {"makeworld, model a FIFO",
       {MAKEWORLD, "IN", "-o", "OUT"},
       "m.obj",
       Odd::FIFO,
       "makeworld: " + notRegular},
      {"makeworld, model a folder",
       {MAKEWORLD, "IN", "-o", "OUT"},
       "m.obj",
       Odd::FOLDER,
       "makeworld: " + notRegular},
      {"makeworld, picture a FIFO",
       {MAKEWORLD, "box.obj", "--image", "IN", "-o", "OUT"},
       "p.png",
       Odd::FIFO,
       "img2bitmap: " + notRegular},
      {"makeworld, picture a folder",
       {MAKEWORLD, "box.obj", "--image", "IN", "-o", "OUT"},
       "p.png",
       Odd::FOLDER,
       "img2bitmap: " + notRegular},
  };
  ScratchDir world;
  MakeWorld(world.path);
  const RunResult shot =
      RunProcess({VIEWER_PATH, "--headless", "-C", world.path.string(), "--screenshot", world / "full.png"});
  ASSERT_EQ(shot.status, 0) << shot.err;
  const std::string png = ReadText(world / "full.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "box.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    const std::string in = dir / c.in, out = dir / "out";
    switch (c.odd) {
      case Odd::FIFO:
        ASSERT_EQ(mkfifo(in.c_str(), 0644), 0);
        break;
      case Odd::FOLDER:
        fs::create_directory(in);
        break;
      case Odd::CUT_PICTURE:
        WriteFile(in, png.substr(0, png.size() / 3));
        break;
    }
    std::vector<std::string> argv = c.argv;
    for (std::string& a : argv) {
      if (a.compare(0, 2, "IN") == 0) a = in + a.substr(2);
      if (a.compare(0, 3, "OUT") == 0) a = out + a.substr(3);
    }
    const RunResult r = RunProcess(argv, dir.path, 30);
    EXPECT_FALSE(r.timedOut) << "waited on the input";
    EXPECT_EQ(r.status, 1) << r.err;
    std::string message = c.message;
    message.replace(message.find("IN"), 2, in);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << "an output was written";
  }
}

}  // namespace
