// Sets of outputs, all or nothing (the tools): every file staged as a synced
// temporary, then renamed into place together, undone when one fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/output.h"
#include "files/output_internal.h"

using namespace writer;

bool StageFile(OutputSet* set, const std::string& path, const void* data, size_t size, std::string* error) {
  char message[OUTPUT_PATH_SIZE + 256];
  set->files.emplace_back();
  StagedOutput& staged = set->files.back();
  OutputFile* out = &staged.file;
  bool ok = Prepare(out, path.c_str(), OUTPUT_DEFAULT, false, message, sizeof message);
  if (ok && out->kind != OutputKind::Replace) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    staged.inPlaceData.assign(bytes, bytes + size);
    return true;
  }
  if (ok) {
    WriteOutput(out, data, size);
    ok = CloseOutput(out, OutputSync::File, message, sizeof message);
  }
  if (!ok) {
    set->files.pop_back();
    *error = message;
  }
  return ok;
}

bool StageClaimedFile(OutputSet* set, const std::string& path, const void* data, size_t size,
                      std::string* error) {
  if (!StageFile(set, path, data, size, error)) return false;
  set->files.back().claim = true;
  return true;
}

namespace {

// How far a staged output of a set has come in CommitOutput.
enum class Step { Pending, New, Exchanged, Linked, Replaced };
struct Progress {
  Step step = Step::Pending;
  std::string backup;  // Linked: where the old file waits
};

// Renames f's temporary onto its target, which did not exist when checked.
// A claimed name is never replaced (EEXIST when it appeared meanwhile).
// 0, or the errno of the failure.
int RenameOntoNew(int base, OutputFile* f, bool claim, Progress* progress) {
  int result = renameat2(base, f->temp, base, f->target, RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    if (claim) {
      // A hard link claims the name as atomically.
      result = linkat(base, f->temp, base, f->target, 0);
      if (result == 0) unlinkat(base, f->temp, 0);
    } else {
      result = renameat(base, f->temp, base, f->target);
    }
  }
  if (result != 0) return errno;
  progress->step = Step::New;
  return 0;
}

// Renames f's temporary onto its existing target, swapping the two so the
// old file stays at the temporary name until every rename has worked.
// 0, or the errno of the failure.
int RenameOntoOld(int base, OutputFile* f, Progress* progress) {
  if (renameat2(base, f->temp, base, f->target, RENAME_EXCHANGE) == 0) {
    progress->step = Step::Exchanged;
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No exchange on this file system: keep the old file under a second
  // name (a hard link), then rename over it.
  char backup[OUTPUT_PATH_SIZE];
  int linked = WithFreshName(f->target, backup,
                             [&](const char* name) { return linkat(base, f->target, base, name, 0); });
  if (renameat(base, f->temp, base, f->target) != 0) {
    const int code = errno;
    if (linked == 0) unlinkat(base, backup, 0);
    return code;
  }
  f->temp[0] = '\0';
  if (linked == 0) {
    progress->step = Step::Linked;
    progress->backup = backup;
  } else {
    progress->step = Step::Replaced;
  }
  return 0;
}

}  // namespace

bool CommitOutput(OutputSet* set, std::string* error) {
  char message[OUTPUT_PATH_SIZE + 256];
  const int base = OutputBase();
  std::vector<Progress> progress(set->files.size());
  auto fail = [&](const std::string& reason) {
    *error = reason;
    DiscardOutput(set);
    return false;
  };

  set->nameTaken = false;
  auto taken = [&](const OutputFile& f) {
    set->nameTaken = true;
    SetError(message, sizeof message, f.path, "cannot write", EEXIST);
    return fail(message);
  };

  // Every target is checked before the first rename.
  for (StagedOutput& staged : set->files) {
    OutputFile& f = staged.file;
    if (staged.claim && f.kind != OutputKind::Replace) return taken(f);
    if (f.kind != OutputKind::Replace) continue;
    struct stat st {};
    if (fstatat(base, f.target, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (staged.claim) return taken(f);
      if (!S_ISREG(st.st_mode)) {
        SetError(message, sizeof message, f.path,
                 S_ISDIR(st.st_mode) ? "is a folder" : "was replaced by something other than a file", 0);
        return fail(message);
      }
      f.existed = true;
    } else if (errno == ENOENT) {
      f.existed = false;
    } else {
      SetError(message, sizeof message, f.path, "cannot write", errno);
      return fail(message);
    }
  }

  // Renames; an existing target is swapped with its temporary so the old
  // file stays at the temporary name until every rename has worked.
  // The claimed names first: a set that loses one has placed nothing.
  std::vector<size_t> order;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < set->files.size(); ++i)
      if (set->files[i].claim == (pass == 0)) order.push_back(i);
  size_t failedAt = order.size();  // position in order
  int code = 0;
  for (size_t n = 0; n < order.size(); ++n) {
    const size_t i = order[n];
    OutputFile& f = set->files[i].file;
    if (f.kind != OutputKind::Replace) continue;
    code = f.existed ? RenameOntoOld(base, &f, &progress[i])
                     : RenameOntoNew(base, &f, set->files[i].claim, &progress[i]);
    if (code != 0) {
      failedAt = n;
      break;
    }
  }

  if (failedAt < order.size()) {
    const StagedOutput& failed = set->files[order[failedAt]];
    if (failed.claim && code == EEXIST) {
      set->nameTaken = true;
      SetError(message, sizeof message, failed.file.path, "cannot write", EEXIST);
    } else {
      SetError(message, sizeof message, failed.file.path, "cannot rename into place", code);
    }
    for (size_t n = failedAt; n-- > 0;) {
      const size_t k = order[n];
      OutputFile& f = set->files[k].file;
      switch (progress[k].step) {
        case Step::New:
          unlinkat(base, f.target, 0);
          break;
        case Step::Exchanged:
          // Back again: the old file to the target, the new one to the temporary (removed below).
          renameat2(base, f.temp, base, f.target, RENAME_EXCHANGE);
          break;
        case Step::Linked:
          renameat(base, progress[k].backup.c_str(), base, f.target);
          break;
        case Step::Replaced:
        case Step::Pending:
          break;
      }
      if (progress[k].step == Step::New) f.temp[0] = '\0';
    }
    return fail(message);
  }

  // Done: the old files go, then the in-place targets are written.
  bool ok = true;
  for (size_t i = 0; i < set->files.size(); ++i) {
    StagedOutput& staged = set->files[i];
    OutputFile& f = staged.file;
    if (progress[i].step == Step::Exchanged) unlinkat(base, f.temp, 0);
    if (progress[i].step == Step::Linked) unlinkat(base, progress[i].backup.c_str(), 0);
    if (f.kind == OutputKind::Replace) {
      MarkPlaced(&f);
      continue;
    }
    if (!ok) continue;
    if (f.kind == OutputKind::InPlace) {
      f.fd = OpenInPlace(base, f.target);
      if (f.fd < 0) {
        SetError(message, sizeof message, f.path, "cannot write", errno);
        ok = false;
        continue;
      }
    }
    WriteOutput(&f, staged.inPlaceData.data(), staged.inPlaceData.size());
    if (!CloseOutput(&f, OutputSync::File, message, sizeof message)) ok = false;
    f.open = false;
  }
  set->files.clear();
  if (!ok) *error = message;
  return ok;
}

void DiscardOutput(OutputSet* set) {
  for (StagedOutput& staged : set->files) DiscardOutput(&staged.file);
  set->files.clear();
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, std::string* error) {
  OutputSet set;
  if (!StageFile(&set, path, data, size, error)) return false;
  return CommitOutput(&set, error);
}
