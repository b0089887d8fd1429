/*
 * Finds and reads the picture a model names by listing candidate paths, from the closest reading
 * of the name to the loosest guess, and trying them in that order. ReadNamedPicture splits the
 * name into folders and a base name; AnyCase and Skins search the real folders for paths that fit.
 * The first candidate that is a regular file in scope decides the result, whether or not its read
 * succeeds.
 */
#include "tools/picture_lookup.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace {

// Empty pieces are dropped and a leading slash is lost: "/a//b/" gives a and b. The parts "." and
// ".." stay, for AnyCase to handle.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The entries of folder that match test, sorted, so the choice never
// depends on the order of the folder.
template <typename Test>
std::vector<std::string> Entries(const std::string& folder, Test test) {
  std::vector<std::string> names;
  // An empty folder means the current one, which opendir needs spelled out. A folder that cannot
  // be opened counts as having no entries.
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && test(name)) names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// start followed by parts, each part as written when it is there, else
// the first entry that matches it in any case; "" when one has no match.
std::string AnyCase(const std::string& start, const std::vector<std::string>& parts) {
  std::string path = start;
  for (const std::string& part : parts) {
    if (part == "." || part == "..") {
      path = Join(path, part);
      continue;
    }
    const std::string exact = Join(path, part);
    struct stat info;
    // lstat takes a dangling link as present too, so it beats a match in another case; as the last
    // part it is then turned down by IsFile.
    if (lstat(exact.c_str(), &info) == 0) {
      path = exact;
      continue;
    }
    std::vector<std::string> matches =
        Entries(path, [&](const std::string& name) { return strcasecmp(name.c_str(), part.c_str()) == 0; });
    if (matches.empty()) return "";
    // The first match is final: if TEX and Tex both match "tex" and the rest of the path is only
    // in Tex, the search fails, as TEX sorts first.
    path = Join(path, matches[0]);
  }
  return path;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A dot at the start begins no extension: ".png" stays whole, while "a.b.png" gives "a.b".
std::string Stem(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Pictures named after the model in its folder: its name with a picture
// extension, then with digits after it, in any case.
std::vector<std::string> Skins(const std::string& folder, const std::string& modelName) {
  static const char* const pictureExtensions[] = {".png", ".jpg", ".jpeg", ".bmp", ".tga", ".gif", ".psd"};
  const std::string stem = Lower(Stem(modelName));
  auto skin = [&](const std::string& name, bool numbered) {
    const std::string lower = Lower(name);
    const std::string own = Stem(lower);
    const std::string ext = lower.substr(own.size());
    if (std::none_of(std::begin(pictureExtensions), std::end(pictureExtensions),
                     [&](const char* e) { return ext == e; }))
      return false;
    if (own.compare(0, stem.size(), stem) != 0) return false;
    // For a model tank.md2, "Tank12.PNG" leaves "12" and counts as numbered, "tank.png" leaves
    // nothing and is the plain skin, and "tank_red.png" is neither.
    const std::string rest = own.substr(stem.size());
    if (!numbered) return rest.empty();
    return !rest.empty() &&
           std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Two passes put the plain name ahead of the numbered ones. Those are in text order, so
  // tank10.png comes before tank2.png.
  std::vector<std::string> found = Entries(folder, [&](const std::string& n) { return skin(n, false); });
  for (const std::string& n : Entries(folder, [&](const std::string& n) { return skin(n, true); }))
    found.push_back(n);
  for (std::string& n : found) n = Join(folder, n);
  return found;
}

bool HasSkinConvention(const std::string& modelName) {
  const std::string lower = Lower(modelName);
  for (const char* ext : {".md2", ".md3", ".mdc", ".mdl"})
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ext) == 0) return true;
  return false;
}

}  // namespace

bool ReadNamedPicture(const ReadScope& scope, const std::string& name, std::vector<uint8_t>* bytes,
                      FoundPicture* found, std::string* problem) {
  const size_t slash = scope.model.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : scope.model.substr(0, slash + 1);
  const std::string modelName = scope.model.substr(slash == std::string::npos ? 0 : slash + 1);

  std::string named = name;
  std::replace(named.begin(), named.end(), '\\', '/');
  // "C:/..." and "\..." were written on another system: no path here.
  const bool drive =
      named.size() >= 2 && std::isalpha(static_cast<unsigned char>(named[0])) && named[1] == ':';
  if (drive) named = named.substr(2);
  // The slashes are already swapped, so only name still shows which kind it began with:
  // "\maps\a.jpg" is foreign, "/maps/a.jpg" is absolute.
  const bool foreign = drive || (!named.empty() && named[0] == '/' && name[0] == '\\');
  const bool absolute = !foreign && !named.empty() && named[0] == '/';
  std::vector<std::string> parts = Components(named);
  if (parts.empty()) {
    *problem = name + ": not a file name";
    return false;
  }
  const std::string base = parts.back();
  std::vector<std::string> folders(parts.begin(), parts.end() - 1);

  struct Candidate {
    std::string path, reason;
  };
  std::vector<Candidate> candidates;
  const std::string asNamed = absolute ? named : Join(folder, named);
  if (!foreign) candidates.push_back({asNamed, ""});
  candidates.push_back({AnyCase(absolute ? "/" : folder, parts), "its name in another case"});
  candidates.push_back({AnyCase(folder, {base}), "its name, in the model's folder"});
  if (!folders.empty()) {
    const std::string beside = AnyCase(absolute ? "/" : folder, folders);
    if (!beside.empty())
      candidates.push_back({AnyCase(beside, {base}), "its name, beside the path it names"});
  }
  // For "D:\art\maps\a.jpg" this tries maps/a.jpg from one folder up, then art/maps/a.jpg and
  // maps/a.jpg from two. A name without folders adds nothing, since keep starts at 0.
  if (foreign || absolute)
    for (size_t up = 1; up <= 2; ++up)
      for (size_t keep = std::min(up, folders.size()); keep >= 1; --keep) {
        std::vector<std::string> tail(folders.end() - static_cast<long>(keep), folders.end());
        tail.push_back(base);
        std::string from = folder;
        for (size_t i = 0; i < up; ++i) from += "../";
        candidates.push_back({AnyCase(from, tail), std::string("the end of the path it names, from ") +
                                                       (up == 1 ? "the folder" : "two folders") +
                                                       " above the model's"});
      }
  if (HasSkinConvention(modelName))
    for (const std::string& skin : Skins(folder, modelName))
      candidates.push_back({skin, "the skin named after the model"});

  std::string outside;
  for (const Candidate& c : candidates) {
    if (c.path.empty() || !IsFile(c.path)) continue;
    // A file outside the scope does not end the search, as a later candidate may lie inside; the
    // first refusal is kept in case none does.
    if (const std::string refusal = OutOfScope(scope, c.path); !refusal.empty()) {
      if (outside.empty()) outside = c.path + ": " + refusal;
      continue;
    }
    std::string error;
    if (!ReadInScope(scope, c.path, bytes, &error)) {
      *problem = error;
      return false;
    }
    found->path = c.path;
    // A looser candidate can still give the path as named: "C:a.jpg", found beside the model as
    // a.jpg, gets no reason.
    found->reason = c.path == asNamed ? "" : c.reason;
    return true;
  }
  if (!outside.empty()) {
    *problem = outside;
    return false;
  }
  // Nothing found: the reader says what is wrong with the name as written.
  if (!ReadInScope(scope, foreign ? Join(folder, base) : asNamed, bytes, problem)) return false;
  *problem = asNamed + ": cannot be read";
  // Getting here means the last read succeeded although no candidate was taken, as when the file
  // appeared in between. The answer is still false, though bytes may hold its contents.
  return false;
}
