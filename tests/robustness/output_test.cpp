// Every output is written safely: through the real viewer and tools, each
// kind of destination (symlinks at the old temporary name, a user's file
// there, a symlinked target, a device, a FIFO, a full disk, a read-only
// folder, sixteen writers of one path, a target's mode) gets the new file or
// a clear failure with the old file kept, never a file written elsewhere or
// cut short. Then the recording and the frame dumps, the tools' sets of
// files, and the tools' clean-up on a signal.
#include "files/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/numbered_output.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/test_world.h"

namespace fs = std::filesystem;

namespace {

constexpr int TIMEOUT = 120;
const std::string PNG_MAGIC = "\x89PNG\r\n\x1a\n";

bool StartsWith(const std::string& bytes, const std::string& start) {
  return bytes.compare(0, start.size(), start) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Names in folder, sorted; the temporaries of an output start with '.'.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A tmpfs mounted on a folder of its own for as long as the object lives
// (tests run as root in CI). mounted is false with the reason in why where
// this process may not mount.
struct SmallMount {
  ScratchDir dir;
  bool mounted = false;
  std::string why;
  explicit SmallMount(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted = mount("tmpfs", dir.path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted) why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  // Fills the file system to the last block.
  void Fill() const {
    const int fd = open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    std::vector<char> block(4096, 'f');
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  bool MakeReadOnly() const {
    return mount("tmpfs", dir.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  ~SmallMount() {
    if (mounted) umount2(dir.path.c_str(), MNT_DETACH);
  }
};

// A folder holding the test world, the scratch folder beside it where the
// outputs go, and a small mount when a case needs one.
struct Folders {
  ScratchDir world, out;
  std::unique_ptr<SmallMount> mount;
  // The option a destination case writes with, and how its file starts.
  std::string option = "--screenshot", magic = PNG_MAGIC;
  rlim_t fileLimit = RLIM_INFINITY;  // the viewer's file-size limit, bytes
  Folders() {
    std::string error;
    if (!WriteTestWorld(world.path.string(), &error)) ADD_FAILURE() << error;
  }
};

// The viewer on the test world, headless, three frames unless extra says.
RunResult Viewer(const Folders& s, std::vector<std::string> extra) {
  std::vector<std::string> argv = {VIEWER_PATH, "-C", s.world.path.string(), "--headless"};
  if (std::find(extra.begin(), extra.end(), "--frames") == extra.end())
    extra.insert(extra.end(), {"--frames", "3"});
  argv.insert(argv.end(), extra.begin(), extra.end());
  const rlimit limit = {s.fileLimit, s.fileLimit};
  return RunProcess(argv, s.out.path, TIMEOUT, [&limit] { setrlimit(RLIMIT_FSIZE, &limit); });
}

// One destination of an output option: prepare makes it and returns the path to
// give (or sets skip), check looks at the run and what is left.
struct Destination {
  const char* what;
  std::function<std::string(Folders&, std::string* skip)> prepare;
  std::function<void(Folders&, const RunResult&, const std::string& path)> check;
};

void ExpectWritten(const Folders& s, const RunResult& r, const std::string& file) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(StartsWith(ReadText(file), s.magic)) << file << " is not the " << s.option << " output";
}

void ExpectRefused(const RunResult& r, const std::string& path, const std::string& reason) {
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("viewer: " + path + ": "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
}

void ExpectStandardOutput(const Folders& s, const RunResult& r, const std::string& path) {
  if (s.option == "--record") {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(s.magic), std::string::npos);
    return;
  }
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("viewer: " + s.option + " " + path + " is standard output", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
}

std::vector<Destination> Destinations() {
  return {
      {"symlink at the old fixed temporary name",
       [](Folders& s, std::string*) {
         WriteFile(s.out / "victim", std::string("keep"));
         fs::create_symlink(s.out / "victim", s.out / "shot.tmp");
         return s.out / "shot";
       },
       [](Folders& s, const RunResult& r, const std::string& path) {
         ExpectWritten(s, r, path);
         EXPECT_EQ(ReadText(s.out / "victim"), "keep");
         EXPECT_TRUE(fs::is_symlink(s.out / "shot.tmp"));
       }},
      {"the user's own file at the old temporary name",
       [](Folders& s, std::string*) {
         WriteFile(s.out / "shot.tmp", std::string("mine"));
         return s.out / "shot";
       },
       [](Folders& s, const RunResult& r, const std::string& path) {
         ExpectWritten(s, r, path);
         EXPECT_EQ(ReadText(s.out / "shot.tmp"), "mine");
       }},
      {"symlinked target: the named file is replaced, the link stays, its mode kept",
       [](Folders& s, std::string*) {
         fs::create_directory(s.out / "real");
         WriteFile(s.out / "real/shot", std::string("old"));
         chmod((s.out / "real/shot").c_str(), 0600);
         fs::create_symlink("real/shot", s.out / "link");
         return s.out / "link";
       },
       [](Folders& s, const RunResult& r, const std::string&) {
         ExpectWritten(s, r, s.out / "real/shot");
         EXPECT_TRUE(fs::is_symlink(s.out / "link"));
         EXPECT_EQ(ModeOf(s.out / "real/shot") & 07777, 0600u);
         EXPECT_EQ(Names(s.out.path / "real"), std::vector<std::string>{"shot"});
       }},
      {"existing target keeps its mode, a new one gets 0666 less the umask",
       [](Folders& s, std::string*) {
         WriteFile(s.out / "shot", std::string("old"));
         chmod((s.out / "shot").c_str(), 0640);
         return s.out / "shot";
       },
       [](Folders& s, const RunResult& r, const std::string& path) {
         ExpectWritten(s, r, path);
         EXPECT_EQ(ModeOf(path) & 07777, 0640u);
         const RunResult fresh = Viewer(s, {s.option, s.out / "new"});
         const mode_t mask = umask(0);
         umask(mask);
         EXPECT_EQ(fresh.status, 0) << fresh.err;
         EXPECT_EQ(ModeOf(s.out / "new") & 07777, 0666u & ~mask);
       }},
      {"character device: written in place, still a device",
       [](Folders& s, std::string* skip) {
         if (mknod((s.out / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
           *skip = std::string("cannot make a device node here: ") + std::strerror(errno);
         }
         return s.out / "null";
       },
       [](Folders&, const RunResult& r, const std::string& path) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(S_ISCHR(ModeOf(path)));
       }},
      {"FIFO: the reader gets the PNG, the FIFO stays",
       [](Folders& s, std::string*) {
         mkfifo((s.out / "pipe").c_str(), 0644);
         return s.out / "pipe";
       },
       nullptr},  // run with a reader: see the test body
      // Standard output carries the console transcript: an image there is
      // refused, by any name; the record may go there.
      {"standard output: the record written to the open descriptor, an image refused",
       [](Folders&, std::string*) { return std::string("/dev/stdout"); },
       [](Folders& s, const RunResult& r, const std::string& path) { ExpectStandardOutput(s, r, path); }},
      {"standard output by another name",
       [](Folders& s, std::string*) {
         fs::create_symlink("/proc/self/fd/1", s.out / "out.link");
         return s.out / "out.link";
       },
       [](Folders& s, const RunResult& r, const std::string& path) { ExpectStandardOutput(s, r, path); }},
      {"an empty path: a usage error", [](Folders&, std::string*) { return std::string(); },
       [](Folders& s, const RunResult& r, const std::string&) {
         EXPECT_EQ(r.status, 2);
         EXPECT_EQ(r.err.rfind("viewer: " + s.option + ": expected a file name, not \"\"", 0), 0u) << r.err;
         EXPECT_EQ(r.out, "");
       }},
      {"a folder is refused",
       [](Folders& s, std::string*) {
         fs::create_directory(s.out / "dir");
         return s.out / "dir";
       },
       [](Folders&, const RunResult& r, const std::string& path) { ExpectRefused(r, path, "is a folder"); }},
      {"full disk: exit 1, the old target kept, no temporary left",
       [](Folders& s, std::string* skip) {
         s.mount = std::make_unique<SmallMount>(64 * 1024);
         const SmallMount& m = *s.mount;
         if (!m.mounted) *skip = m.why;
         WriteFile(m.dir / "shot", std::string("old"));
         m.Fill();
         return m.dir / "shot";
       },
       [](Folders&, const RunResult& r, const std::string& path) {
         ExpectRefused(r, path, "No space left on device");
         EXPECT_EQ(ReadText(path), "old");
         EXPECT_EQ(Names(fs::path(path).parent_path()), (std::vector<std::string>{"filler", "shot"}));
       }},
      {"file-size limit (ulimit -f 1): exit 1, the old target kept, no temporary left",
       [](Folders& s, std::string*) {
         s.fileLimit = 1024;
         WriteFile(s.out / "shot", std::string("old"));
         return s.out / "shot";
       },
       [](Folders&, const RunResult& r, const std::string& path) {
         ExpectRefused(r, path, "File too large");
         EXPECT_EQ(ReadText(path), "old");
       }},
      {"read-only folder: exit 1, the old target kept",
       [](Folders& s, std::string* skip) {
         s.mount = std::make_unique<SmallMount>(64 * 1024);
         const SmallMount& m = *s.mount;
         WriteFile(m.dir / "shot", std::string("old"));
         if (!m.mounted) {
           *skip = m.why;
         } else if (!m.MakeReadOnly()) {
           *skip = std::string("cannot remount read-only: ") + std::strerror(errno);
         }
         return m.dir / "shot";
       },
       [](Folders&, const RunResult& r, const std::string& path) {
         ExpectRefused(r, path, "Read-only file system");
         EXPECT_EQ(ReadText(path), "old");
       }},
  };
}

// Each destination for each option that writes one file at the end of a run.
TEST(Outputs, EveryDestinationGetsTheFileOrAClearFailure) {
  struct Option {
    const char* option;
    std::string magic;
  };
  const std::vector<Option> options = {
      {"--screenshot", PNG_MAGIC}, {"--gif", "GIF89a"}, {"--record", "# KEY DX DY BUTTONS"}};
  for (const Option& o : options) {
    for (const Destination& d : Destinations()) {
      SCOPED_TRACE(std::string(o.option) + ": " + d.what);
      Folders s;
      s.option = o.option;
      s.magic = o.magic;
      std::string skip;
      const std::string path = d.prepare(s, &skip);
      if (!skip.empty()) {
        std::printf("skipped %s \"%s\": %s\n", o.option, d.what, skip.c_str());
        continue;
      }
      if (!d.check) {
        // The FIFO: a reader takes everything the viewer writes.
        std::string received;
        std::thread reader([&] { received = ReadText(path); });
        const RunResult r = Viewer(s, {o.option, path});
        reader.join();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(StartsWith(received, o.magic));
        EXPECT_TRUE(S_ISFIFO(ModeOf(path)));
        continue;
      }
      // Past the limit even the record: 200 lines.
      const RunResult r = Viewer(s, {o.option, path, "--frames", s.fileLimit == RLIM_INFINITY ? "3" : "200"});
      d.check(s, r, path);
      // Nothing but what the case made and the target itself.
      for (const std::string& name : Names(s.out.path)) EXPECT_NE(name[0], '.') << name << " left behind";
    }
  }
}

// ---- The writer itself, in process ---------------------------------------

// A target whose own name is NAME_MAX bytes still gets a temporary beside it.
TEST(OutputWriter, ATargetNameOfNameMaxBytesIsWritten) {
  ScratchDir dir;
  const std::string target = dir / std::string(NAME_MAX, 'n');
  char error[OUTPUT_PATH_SIZE + 128] = "";
  ASSERT_TRUE(WriteOutputFile(target.c_str(), "data", 4, error, sizeof error)) << error;
  EXPECT_EQ(ReadText(target), "data");
  EXPECT_EQ(Names(dir.path).size(), 1u);
}

// Two writers claiming the same new name: one gets it, the other is told it
// is taken and takes the next; a user's file at a name is never replaced.
TEST(OutputWriter, NewNamesAreClaimedOnce) {
  ScratchDir dir;
  WriteFile(dir / "shot0000.png", std::string("user"));
  const std::string first = dir / "shot0000.png";
  static OutputFile a, b;
  char error[OUTPUT_PATH_SIZE + 128] = "";
  ASSERT_TRUE(OpenOutput(&a, first.c_str(), OUTPUT_NEW_NAME, error, sizeof error)) << error;
  ASSERT_TRUE(OpenOutput(&b, first.c_str(), OUTPUT_NEW_NAME, error, sizeof error)) << error;
  WriteOutput(&a, "a", 1);
  WriteOutput(&b, "b", 1);
  ASSERT_TRUE(CloseOutput(&a, OutputSync::File, error, sizeof error)) << error;
  ASSERT_TRUE(CloseOutput(&b, OutputSync::File, error, sizeof error)) << error;
  auto place = [&](OutputFile* out) {
    bool taken = true;
    for (int n = 0; taken && n < 10; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "shot%04d.png", n);
      EXPECT_TRUE(PlaceOutputNew(out, name, &taken, error, sizeof error)) << error;
    }
  };
  place(&a);
  place(&b);
  EXPECT_EQ(ReadText(dir / "shot0000.png"), "user");
  EXPECT_EQ(ReadText(dir / "shot0001.png"), "a");
  EXPECT_EQ(ReadText(dir / "shot0002.png"), "b");
  EXPECT_EQ(Names(dir.path).size(), 3u) << "a temporary was left";
}

// Relative paths are taken in the output base, not the current folder,
// unless the output asks for the current folder; the signal-time clean-up
// removes each registered path in its own folder, files before the folders
// that hold them, and leaves forgotten paths alone.
TEST(OutputWriter, RelativePathsAndTheCleanUpUseTheRightFolder) {
  ScratchDir base, current;
  const int baseFd = open(base.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(baseFd, 0);
  const fs::path before = fs::current_path();
  fs::current_path(current.path);
  SetOutputBase(baseFd);
  char error[OUTPUT_PATH_SIZE + 128] = "";
  EXPECT_TRUE(WriteOutputFile("out.txt", "x", 1, error, sizeof error)) << error;
  static OutputFile here;
  EXPECT_TRUE(OpenOutput(&here, "here.txt", OUTPUT_NEW_NAME | OUTPUT_IN_CURRENT_FOLDER, error, sizeof error));
  bool taken = false;
  EXPECT_TRUE(CloseOutput(&here, OutputSync::File, error, sizeof error) &&
              PlaceOutputNew(&here, "here.txt", &taken, error, sizeof error))
      << error;

  fs::create_directories(base / "made/inner");
  WriteFile(base / "made/inner/file", std::string("x"));
  WriteFile(base / "made/kept", std::string("x"));
  WriteFile(current / "other", std::string("x"));
  std::vector<int> slots = {RegisterTemporary("made", true), RegisterTemporary("made/inner", true),
                            RegisterTemporary("made/inner/file", false),
                            RegisterTemporary("made/kept", false),
                            RegisterTemporary("other", false, AT_FDCWD)};
  ForgetTemporary(slots[3]);
  RemoveTemporaries();
  for (int slot : slots) ForgetTemporary(slot);
  SetOutputBase(AT_FDCWD);
  fs::current_path(before);
  close(baseFd);

  EXPECT_EQ(ReadText(base / "out.txt"), "x");
  EXPECT_TRUE(fs::exists(current / "here.txt"));
  EXPECT_FALSE(fs::exists(base / "made/inner")) << "a registered folder and its registered file stay";
  EXPECT_TRUE(fs::exists(base / "made/kept")) << "a forgotten path was removed";
  EXPECT_TRUE(fs::exists(base / "made")) << "a folder that still holds a file must stay";
  EXPECT_FALSE(fs::exists(current / "other"));
}

// A tool's set as large as a model of a thousand parts split into objects:
// every temporary of it is removed on a signal, with the folder made for
// it. Past the table's size a file or folder is refused before anything is
// written, and nothing of it is left.
TEST(OutputWriter, EveryTemporaryOfALargeSetIsRemovedOnASignal) {
  ScratchDir dir;
  const std::string world = dir / "world";
  int folderSlot = -1;
  char reason[OUTPUT_PATH_SIZE + 128] = "";
  ASSERT_TRUE(CreateOutputFolder(world.c_str(), &folderSlot, reason, sizeof reason)) << reason;
  OutputSet set;
  std::string error;
  int staged = 0;
  for (; staged < 1000; ++staged) {
    ASSERT_TRUE(StageFile(&set, world + "/model_" + std::to_string(staged) + ".zaf", "x", 1, &error))
        << error;
  }
  while (staged <= MAX_TEMPORARIES &&
         StageFile(&set, world + "/more_" + std::to_string(staged), "x", 1, &error))
    ++staged;
  EXPECT_EQ(staged + 1, MAX_TEMPORARIES) << "the set and its folder fill the table";
  EXPECT_NE(error.find("/more_" + std::to_string(staged) + ": cannot write: more than"), std::string::npos)
      << error;
  int innerSlot = -1;
  EXPECT_FALSE(CreateOutputFolder((world + "/inner").c_str(), &innerSlot, reason, sizeof reason));
  EXPECT_NE(std::strstr(reason, "inner: cannot write: more than"), nullptr) << reason;
  EXPECT_EQ(static_cast<int>(Names(world).size()), staged) << "a refused file or folder was left";

  RemoveTemporaries();
  EXPECT_FALSE(fs::exists(world)) << Names(world).size() << " temporaries left";
  DiscardOutput(&set);
  ForgetTemporary(folderSlot);
}

TEST(Outputs, SixteenWritersOfOnePathAllSucceedWithOneWholeFile) {
  Folders s;
  const RunResult reference = Viewer(s, {"--screenshot", s.out / "reference.png"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::vector<RunResult> results(16);
  std::vector<std::thread> runs;
  for (RunResult& r : results)
    runs.emplace_back([&] { r = Viewer(s, {"--screenshot", s.out / "same.png"}); });
  for (std::thread& t : runs) t.join();
  for (const RunResult& r : results) EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(s.out / "same.png"), ReadText(s.out / "reference.png"));
  EXPECT_EQ(Names(s.out.path), (std::vector<std::string>{"reference.png", "same.png"}));
}

// --record leaves the old file alone until the run has ended, then puts the
// whole recording in its place at once.
TEST(Outputs, RecordReplacesItsFileOnlyWhenTheRunEnds) {
  Folders s;
  const std::string script = s.out / "input.txt";
  const std::string lines = "-1 0 0 0\n65 3 -2 1\n-1 0 0 0\n27 0 0 0\n";
  WriteFile(script, lines);
  // A run that fails before the loop (no world) keeps the old record.
  WriteFile(s.out / "old.txt", std::string("old recording\n"));
  const RunResult failed =
      RunProcess({VIEWER_PATH, "-C", s.out / "missing", "--headless", "--record", s.out / "old.txt"},
                 s.out.path, TIMEOUT);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(ReadText(s.out / "old.txt"), "old recording\n");
  // Replaying a script into itself: read whole first, replaced at the end by
  // the same lines, which replay again.
  for (int pass = 0; pass < 2; ++pass) {
    const RunResult r = Viewer(s, {"--frames", "100", "--script", script, "--record", script});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadText(script);
    EXPECT_EQ(text.substr(text.find('\n') + 1), lines);
  }
  EXPECT_EQ(Names(s.out.path), (std::vector<std::string>{"input.txt", "old.txt"}));
}

TEST(Outputs, DumpFolderIsCheckedBeforeTheWorldLoads) {
  Folders s;
  WriteFile(s.out / "script.txt", std::string("-1 0 0 0\n-1 1 0 0\n-1 2 0 0\n-1 3 0 0\n-1 4 0 0\n"));
  const std::string script = s.out / "script.txt", dump = s.out / "frames";
  auto frames = [&] { return Names(dump); };
  ASSERT_EQ(Viewer(s, {"--frames", "5", "--script", script, "--dump", dump}).status, 0);
  ASSERT_EQ(frames().size(), 5u);

  struct Refusal {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  };
  WriteFile(s.out / "plain", std::string("x"));
  const std::vector<Refusal> refusals = {
      {"frames of an earlier run", {"--dump", dump}, dump + ": holds 5 frames of an earlier run; --force"},
      {"a file", {"--dump", s.out / "plain"}, s.out / "plain" + ": not a folder"},
      {"not creatable", {"--dump", s.out / "plain/sub"}, s.out / "plain/sub" + ": cannot create folder"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    const RunResult r = Viewer(s, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("viewer: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Init3DEngine"), std::string::npos) << "refused only after starting";
  }
  // --force removes the five old frames first: no stale frame beside the new three.
  const RunResult forced = Viewer(s, {"--frames", "3", "--script", script, "--dump", dump, "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(frames(), (std::vector<std::string>{"frame-00000.raw", "frame-00001.raw", "frame-00002.raw"}));

  // Missing folders above it are made too, a relative path in the folder
  // the viewer started in (not the world's).
  for (const std::string& deep : {s.out / "new/deeper/frames", std::string("relative/a/frames")}) {
    SCOPED_TRACE(deep);
    const RunResult made = Viewer(s, {"--frames", "2", "--dump", deep});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(Names(s.out / deep), (std::vector<std::string>{"frame-00000.raw", "frame-00001.raw"}));
  }
}

// A numbered folder of another pattern: only its own names count as frames
// of an earlier run, and the folders made for it are removed again when it
// cannot take a frame (here: no slot left for a frame's temporary).
TEST(OutputWriter, ANumberedFolderKnowsItsOwnFramesAndLeavesNothingWhenRefused) {
  ScratchDir dir;
  char reason[OUTPUT_PATH_SIZE + 128] = "";
  static NumberedOutput shots;
  const std::string folder = dir / "shots";
  fs::create_directory(folder);
  for (const char* name : {"frame-00000.raw", "shot-00003.png", "shot-x.png", "shot-00001.png.txt"})
    WriteFile(folder + "/" + name, std::string("x"));
  EXPECT_FALSE(OpenNumberedOutput(&shots, folder.c_str(), "shot-", ".png", false, reason, sizeof reason));
  EXPECT_EQ(std::string(reason), folder + ": holds 1 frames of an earlier run; --force removes them first");
  ASSERT_TRUE(OpenNumberedOutput(&shots, folder.c_str(), "shot-", ".png", true, reason, sizeof reason))
      << reason;
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(WriteNumberedFrame(&shots, "png", 3, reason, sizeof reason)) << reason;
  ASSERT_TRUE(CommitNumberedOutput(&shots, reason, sizeof reason)) << reason;
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"frame-00000.raw", "shot-00000.png", "shot-00001.png",
                                                     "shot-00001.png.txt", "shot-x.png"}));

  // One free slot: the new folders take it, the first frame finds none.
  std::vector<int> slots;
  for (int slot; (slot = RegisterTemporary((dir / "never").c_str(), false)) >= 0;) slots.push_back(slot);
  ForgetTemporary(slots.back());
  slots.pop_back();
  const std::string deep = dir / "made/for/shots";
  EXPECT_FALSE(OpenNumberedOutput(&shots, deep.c_str(), "shot-", ".png", false, reason, sizeof reason));
  EXPECT_NE(std::strstr(reason, "cannot write: more than"), nullptr) << reason;
  EXPECT_FALSE(fs::exists(dir / "made")) << "a folder made for the refused output was left";
  for (int slot : slots) ForgetTemporary(slot);
}

TEST(Outputs, DumpOnAFullDiskStopsAtTheFrameWithNoPartLeft) {
  SmallMount m(200 * 1024);  // room for three frames of 64000 bytes
  if (!m.mounted) GTEST_SKIP() << m.why;
  Folders s;
  std::string script;
  for (int i = 0; i < 50; ++i) script += "-1 1 0 0\n";
  WriteFile(s.out / "script.txt", script);
  WriteFile(s.out / "old.txt", std::string("old\n"));
  const RunResult r = Viewer(s, {"--frames", "50", "--script", s.out / "script.txt", "--dump",
                                 m.dir.path.string(), "--record", s.out / "old.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("viewer: " + m.dir / "frame-00003.raw: cannot write: No space left on device"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Names(m.dir.path),
            (std::vector<std::string>{"frame-00000.raw", "frame-00001.raw", "frame-00002.raw"}));
  for (const std::string& name : Names(m.dir.path)) EXPECT_EQ(fs::file_size(m.dir.path / name), 64000u);
  EXPECT_EQ(ReadText(s.out / "old.txt"), "old\n") << "a failed run keeps the old record";
}

// ---- The tools --------------------------------------------------------------

// makeworld --force over an old world (model.zaf, world.wdb, bitmap.raw,
// bitmap.pal, in that order) whose last files cannot be replaced: refused
// before the first rename (bitmap.pal a folder), or failing at the third
// rename (bitmap.raw a mount point), after which the files already replaced
// get their old contents back.
TEST(Outputs, ToolSetsAreAllOrNothing) {
  struct Case {
    const char* what;
    std::function<std::string(const fs::path& world, std::string* skip)> block;  // returns the reason shown
    const char* blocked;
  };
  const std::vector<Case> cases = {
      {"a folder in the way",
       [](const fs::path& world, std::string*) {
         fs::create_directory(world / "bitmap.pal");
         WriteFile(world / "bitmap.raw", std::string("old"));
         return std::string("bitmap.pal: is a folder");
       },
       "bitmap.pal"},
      {"a rename that fails part-way",
       [](const fs::path& world, std::string* skip) {
         WriteFile(world / "bitmap.raw", std::string("old"));
         WriteFile(world / "bitmap.pal", std::string("old"));
         WriteFile(world.parent_path() / "pinned", std::string("old"));
         if (mount((world.parent_path() / "pinned").c_str(), (world / "bitmap.raw").c_str(), nullptr, MS_BIND,
                   nullptr) != 0) {
           *skip = std::string("cannot bind-mount a file here: ") + std::strerror(errno);
         }
         return std::string("bitmap.raw: cannot rename into place: Device or resource busy");
       },
       "bitmap.raw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "box.obj",
              std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\nf 1 4 2\n"));
    const fs::path world = dir.path / "world";
    fs::create_directories(world);
    const std::vector<std::string> replaced = {"world.wdb", "model.zaf"};
    for (const std::string& name : replaced) WriteFile(world / name, std::string("old"));
    std::string skip;
    const std::string reason = c.block(world, &skip);
    if (!skip.empty()) {
      std::printf("skipped \"%s\": %s\n", c.what, skip.c_str());
      continue;
    }
    const RunResult r =
        RunProcess({MAKEWORLD, dir / "box.obj", "-o", world.string(), "--force"}, {}, TIMEOUT);
    umount2((world / c.blocked).c_str(), MNT_DETACH);  // the mount point, where there is one
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("makeworld: " + (world / reason).string()), std::string::npos) << r.err;
    for (const std::string& name : replaced) EXPECT_EQ(ReadText(world / name), "old") << name;
    EXPECT_EQ(Names(world).size(), 4u) << "a temporary or a new file was left";
  }
}

TEST(Outputs, AFailingToolRemovesTheFolderItMade) {
  SmallMount m(32 * 1024);  // a folder fits, the sample world does not
  if (!m.mounted) GTEST_SKIP() << m.why;
  const RunResult r = RunProcess({MAKE_SAMPLE, m.dir / "sample"}, {}, TIMEOUT);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(Names(m.dir.path).empty());
}

// Runs argv in cwd under a file-size limit of limitBytes, standard output
// into the file stdoutPath, standard error through a pipe (a pipe is not
// limited): the exit status (-1 when a signal ended it) and standard error.
RunResult RunWithFileLimit(const std::vector<std::string>& argv, const fs::path& cwd, rlim_t limitBytes,
                           const std::string& stdoutPath) {
  const ExecArguments exec(argv);
  const std::string dir = cwd.string();
  int err[2];
  if (pipe(err) != 0) std::abort();
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    const rlimit limit = {limitBytes, limitBytes};
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err[1], 2) < 0 ||
        chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
      _exit(120);
    close(err[0]);
    exec.Exec();
    _exit(122);
  }
  close(err[1]);
  RunResult result;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Every writer at the file-size limit (ulimit -f 1): an ordinary failed
// write, status 1, the old file kept and no temporary left, the folders a
// tool made (with their parents) removed again; the console transcript past
// the limit too.
TEST(Outputs, TheFileSizeLimitIsAFailedWriteForEveryWriter) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string message;
    const char* gone;  // a folder the run must not leave, or null
    bool transcript;   // standard output into a file of the folder, else /dev/null
  };
  Folders s;
  const std::string world = s.world.path.string();
  const std::vector<Case> cases = {
      {"viewer --dump",
       {VIEWER_PATH, "-C", world, "--headless", "--dump", "frames"},
       "viewer: frames/frame-00000.raw: cannot write: File too large",
       nullptr,
       false},
      {"viewer's transcript",
       {VIEWER_PATH, "-C", world, "--headless"},
       "viewer: standard output: File too large",
       nullptr,
       true},
      {"mesh2zaf",
       {MESH2ZAF, "strip.obj", "-o", "b.zaf"},
       "mesh2zaf: b.zaf: cannot write: File too large",
       nullptr,
       false},
      {"img2bitmap",
       {IMG2BITMAP, "p.png", "-o", "new/a"},
       "img2bitmap: new/a/bitmap.raw: cannot write: File too large",
       "new",
       false},
      {"makeworld",
       {MAKEWORLD, "strip.obj", "-o", "new/a"},
       "makeworld: new/a/model.zaf: cannot write: File too large",
       "new",
       false},
  };
  const RunResult shot = Viewer(s, {"--screenshot", s.out / "p.png"});
  ASSERT_EQ(shot.status, 0) << shot.err;
  std::string strip;  // 100 triangles: an object file of some KiB
  for (int i = 0; i < 100; ++i) {
    strip += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\nv " + std::to_string(i) +
             " 0 1\nf -3 -2 -1\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(dir / "strip.obj", strip);
    WriteFile(dir / "b.zaf", std::string("old"));
    fs::copy_file(s.out / "p.png", dir / "p.png");
    const RunResult r =
        RunWithFileLimit(c.argv, dir.path, 1024, c.transcript ? dir / "transcript.txt" : "/dev/null");
    EXPECT_EQ(r.status, 1) << "-1: killed by SIGXFSZ. " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(dir / "b.zaf"), "old");
    if (c.gone) {
      EXPECT_FALSE(fs::exists(dir / c.gone));
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.path))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path() << " left behind";
  }
}

// Four makeworlds started at once into one new folder (its parents missing
// too): exactly one makes the world, the others are refused as a run after
// it is, and no file of theirs is left.
TEST(Outputs, RacingToolsIntoOneNewFolderMakeOneWorld) {
  ScratchDir dir;
  WriteFile(dir / "box.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string out = dir / ("new" + std::to_string(round) + "/w");
    const std::string refusal = "makeworld: " + out + ": already holds a world (world.wdb)";
    std::vector<RunResult> results(4);
    std::vector<std::thread> runs;
    for (RunResult& r : results)
      runs.emplace_back([&] { r = RunProcess({MAKEWORLD, dir / "box.obj", "-o", out}, {}, TIMEOUT); });
    for (std::thread& t : runs) t.join();
    int made = 0;
    for (const RunResult& r : results) {
      if (r.status == 0) {
        ++made;
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
      }
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"bitmap.pal", "bitmap.raw", "model.zaf", "world.wdb"}));
    const RunResult after = RunProcess({MAKEWORLD, dir / "box.obj", "-o", out}, {}, TIMEOUT);
    EXPECT_EQ(after.status, 1);
    EXPECT_NE(after.err.find(refusal), std::string::npos) << after.err;
  }
}

// makeworld making its preview with a viewer that never finishes (a stub
// that sleeps): SIGINT or SIGTERM while it runs stops the stub, removes the
// scratch folder, leaves no output folder and ends makeworld by that signal.
TEST(Outputs, AnInterruptedToolRemovesItsTemporariesAndFolders) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir dir;
    WriteFile(dir / "box.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    const std::string stub = dir / "viewer", pidFile = dir / "stub.pid";
    WriteFile(stub, "#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 600\n");
    chmod(stub.c_str(), 0755);
    const std::string out = dir / "world", scratch = dir / "tmp";
    fs::create_directory(scratch);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      setenv("TMPDIR", scratch.c_str(), 1);
      execl(MAKEWORLD, MAKEWORLD, (dir / "box.obj").c_str(), "-o", out.c_str(), "--preview-ups",
            (dir / "ups.png").c_str(), "--viewer", stub.c_str(), static_cast<char*>(nullptr));
      _exit(122);
    }
    // Wait for the stub to have started, the scratch folder beside it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string stubPid;
    while (stubPid.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (fs::exists(pidFile)) stubPid = ReadText(pidFile);
    }
    EXPECT_FALSE(stubPid.empty());
    EXPECT_FALSE(Names(scratch).empty());
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(Names(scratch).empty()) << "the scratch folder is left";
    EXPECT_FALSE(fs::exists(out)) << "an output folder is left";
    EXPECT_FALSE(fs::exists(dir / "ups.png"));
    const pid_t stubId = static_cast<pid_t>(std::atol(stubPid.c_str()));
    EXPECT_TRUE(stubId > 0 && kill(stubId, 0) != 0) << "the viewer it ran still runs";
  }
}

}  // namespace
