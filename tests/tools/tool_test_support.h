// Helpers for the tool tests: running a tool, scratch folders, and an
// independent reader of the object-file format.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace tooltest {

struct RunResult {
  int exitCode = -1;
  std::string out, err;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string s = ReadText(path);
  return {s.begin(), s.end()};
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Every entry of a folder except . and .., sorted.
inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tooltest-XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() { Remove(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  static void Remove(const std::string& p) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& n : ListDir(p)) Remove(p + "/" + n);
      rmdir(p.c_str());
    } else {
      unlink(p.c_str());
    }
  }
};

// Runs a program with the given arguments, capturing its output.
inline RunResult RunTool(const std::vector<std::string>& args) {
  TempDir capture;
  std::string outPath = capture / "out", errPath = capture / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunResult result;
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

using Words = std::array<int32_t, 3>;

struct Triangle {
  std::array<int32_t, 3> corners;
  uint8_t color;
};

struct Object {
  std::vector<Words> vertices;
  std::vector<Triangle> triangles;
};

inline int32_t GetWord(const std::vector<uint8_t>& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Reads an object file and checks its form: "ZAF", version 2, a zero byte,
// counts that match the size exactly, corner indices in range. Returns
// nothing and sets *why when the file breaks a rule.
inline std::optional<Object> ReadObject(const std::string& path, std::string* why) {
  std::vector<uint8_t> b = ReadBytes(path);
  if (b.size() < 13 || b[0] != 'Z' || b[1] != 'A' || b[2] != 'F' || b[3] != 2 || b[4] != 0) {
    *why = path + ": bad header";
    return std::nullopt;
  }
  int64_t v = GetWord(b, 5);
  if (v < 0 || 9 + 12 * v + 4 > static_cast<int64_t>(b.size())) {
    *why = path + ": bad vertex count";
    return std::nullopt;
  }
  int64_t p = GetWord(b, static_cast<size_t>(9 + 12 * v));
  if (p < 0 || 13 + 12 * v + 13 * p != static_cast<int64_t>(b.size())) {
    *why = path + ": size does not match the counts";
    return std::nullopt;
  }
  Object o;
  for (int64_t i = 0; i < v; ++i) {
    size_t at = static_cast<size_t>(9 + 12 * i);
    o.vertices.push_back({GetWord(b, at), GetWord(b, at + 4), GetWord(b, at + 8)});
  }
  for (int64_t i = 0; i < p; ++i) {
    size_t at = static_cast<size_t>(13 + 12 * v + 13 * i);
    Triangle t{{GetWord(b, at), GetWord(b, at + 4), GetWord(b, at + 8)}, b[at + 12]};
    for (int32_t c : t.corners) {
      if (c < 0 || c >= v) {
        *why = path + ": corner index out of range";
        return std::nullopt;
      }
    }
    o.triangles.push_back(t);
  }
  return o;
}

// The normal (c1 - c0) x (c2 - c0) of a triangle in file words, in units.
inline std::array<double, 3> FileNormal(const Object& o, const Triangle& t) {
  const Words& a = o.vertices[static_cast<size_t>(t.corners[0])];
  const Words& b = o.vertices[static_cast<size_t>(t.corners[1])];
  const Words& c = o.vertices[static_cast<size_t>(t.corners[2])];
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = (b[k] - a[k]) / 65536.0;
    v[k] = (c[k] - a[k]) / 65536.0;
  }
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// Counts triangles whose file-word normal points away from centre (the
// viewer draws those from outside) and towards it.
inline std::pair<int, int> OutwardInward(const Object& o, const std::array<double, 3>& centre) {
  int out = 0, in = 0;
  for (const Triangle& t : o.triangles) {
    auto n = FileNormal(o, t);
    double d = 0;
    for (int k = 0; k < 3; ++k) {
      double m = 0;
      for (int32_t c : t.corners) m += o.vertices[static_cast<size_t>(c)][k] / 65536.0 / 3.0;
      d += n[k] * (m - centre[k]);
    }
    (d > 0 ? out : in)++;
  }
  return {out, in};
}

// Screen position of a world point as the viewer projects it, from a camera
// at cam looking at focus (x mirrored to grow rightward, rows downward).
struct ScreenPoint {
  double sx, sy, depth;
};

inline ScreenPoint ProjectPoint(const std::array<double, 3>& p, const std::array<double, 3>& cam,
                                const std::array<double, 3>& focus) {
  double d[3] = {focus[0] - cam[0], focus[1] - cam[1], focus[2] - cam[2]};
  double dl = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (double& x : d) x /= dl;
  double up[3] = {-d[0] * d[1], 1 - d[1] * d[1], -d[2] * d[1]};
  double ul = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  for (double& x : up) x /= ul;
  double r[3] = {d[1] * up[2] - d[2] * up[1], d[2] * up[0] - d[0] * up[2], d[0] * up[1] - d[1] * up[0]};
  double u[3] = {d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2], d[0] * r[1] - d[1] * r[0]};
  double w[3] = {p[0] - cam[0], p[1] - cam[1], p[2] - cam[2]};
  double cx = -(w[0] * r[0] + w[1] * r[1] + w[2] * r[2]);
  double cy = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
  double cz = w[0] * d[0] + w[1] * d[1] + w[2] * d[2];
  return {160 + 256 * cx / cz, 100 + (13980957.0 / 65536.0) * cy / cz, cz};
}

// World position (x right, y up, z away) of a vertex as the viewer loads it.
inline std::array<double, 3> LoadedPosition(const Words& w) {
  return {-w[0] / 65536.0, w[2] / 65536.0, -w[1] / 65536.0};
}

struct WorldLine {
  std::string name;
  float position[3];
  float angles[3];
};

struct WorldFile {
  float camera[7];
  int count = 0;
  std::vector<WorldLine> objects;
};

// Reads a world file with the viewer's own input patterns.
inline std::optional<WorldFile> ReadWorld(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rt");
  if (!f) return std::nullopt;
  WorldFile w;
  bool ok = std::fscanf(f, "camera = %f %f %f %f %f %f %f\n", &w.camera[0], &w.camera[1], &w.camera[2],
                        &w.camera[3], &w.camera[4], &w.camera[5], &w.camera[6]) == 7 &&
            std::fscanf(f, "objects = %i\n", &w.count) == 1 && w.count >= 0 && w.count < 1000;
  for (int i = 0; ok && i < w.count; ++i) {
    char name[160];
    WorldLine line;
    ok = std::fscanf(f, "%159s = %f %f %f %f %f %f\n", name, &line.position[0], &line.position[1],
                     &line.position[2], &line.angles[0], &line.angles[1], &line.angles[2]) == 7;
    line.name = name;
    w.objects.push_back(line);
  }
  ok = ok && std::fgetc(f) == EOF;
  std::fclose(f);
  if (!ok) return std::nullopt;
  return w;
}

}  // namespace tooltest
