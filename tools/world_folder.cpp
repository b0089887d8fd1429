/*
 * Picks a world's folder name, words the refusals that guard existing files, and works out the
 * command that starts the viewer. The refusals are only built here from what the file system
 * shows; nothing is written or removed. The viewer command compares files rather than path
 * strings, so links to one program count as that program.
 */
#include "tools/world_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The same file: one device and inode.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The file a shell runs for name: the first executable on the PATH, or "".
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string folders = path;
  size_t start = 0;
  // The <= lets an empty last field be visited: "/bin:" yields "/bin", then "", which stands for
  // the current folder.
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat st {};
    // Folders usually carry execute permission too, so the regular-file test is needed.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

std::string DefaultWorldFolder(const std::string& model) {
  std::string name = model.substr(model.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // A leading dot is no extension: ".obj" stays whole, while "a.b.obj" gives "a.b".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() || name == "." || name == ".." ? "world" : name;
}

std::string HoldsAWorld(const std::string& folder) {
  return folder + ": already holds a world (world.wdb); give --force to replace its files";
}

std::string HoldsWorldFiles(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> held;
  for (const std::string& name : names) {
    struct stat st {};
    // lstat does not follow links, so even a dangling link counts as held.
    if (lstat((folder + "/" + name).c_str(), &st) == 0) held.push_back(name);
  }
  if (held.empty()) return "";
  if (std::find(held.begin(), held.end(), "world.wdb") != held.end()) return HoldsAWorld(folder);
  std::string list;
  // Three names join as "a, b and c", two as "a and b".
  for (size_t i = 0; i < held.size(); ++i)
    list += (i == 0 ? "" : i + 1 < held.size() ? ", " : " and ") + held[i];
  return folder + ": already holds " + list + ", which the world would replace; give --force to replace " +
         (held.size() == 1 ? "it" : "them");
}

std::string ViewerCommand(const std::string& programFolder) {
  std::string viewer;
  for (const std::string& candidate : {programFolder + "viewer", programFolder + "../viewer"}) {
    if (access(candidate.c_str(), X_OK) == 0) {
      viewer = candidate;
      break;
    }
  }
  if (viewer.empty()) return "viewer";
  const std::string found = OnPath("viewer");
  // The bare name is given only if the shell would start this same file.
  if (!found.empty() && SameFile(found, viewer)) return "viewer";
  char resolved[PATH_MAX], here[PATH_MAX];
  if (!realpath(viewer.c_str(), resolved)) return viewer;
  std::string full = resolved;
  if (getcwd(here, sizeof here)) {
    // The closing slash keeps "/home/al" from matching "/home/alan/viewer"; the root already ends
    // in one.
    const std::string folder = std::string(here) + (std::strcmp(here, "/") == 0 ? "" : "/");
    if (full.compare(0, folder.size(), folder) == 0) return "./" + full.substr(folder.size());
  }
  return full;
}
