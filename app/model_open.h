// A model file opened directly (viewer MODEL): makeworld, run as its own
// program so that the viewer links no importer, turns the model into a
// world folder, which the viewer then runs like any other.
//
// The folder is private and temporary (made with mkdtemp under TMPDIR, else
// /tmp, as viewer-XXXXXX with a record of the run that owns it) and removed
// whole when the run ends, on a signal too (its files are in the output
// module's signal-time clean-up table); a later run removes those of runs
// that are gone without a clean-up (killed). With --save-world it is the
// folder given, and kept. makeworld's report and its messages go to
// standard error, so standard output carries only the world's own run.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"

struct ModelWorld {
  std::string folder;      // the world folder; "" when none was made
  bool temporary = false;  // removed again by RemoveModelWorld
  std::vector<int> slots;  // the folder and its files in the clean-up table
  // For the window once the run starts: that a part was left untextured and
  // why (makeworld's report says it on standard error); "" when none was.
  std::string note;
};

// Imports options.model into a world folder. Returns 0, or the exit status
// to end with (2 after makeworld's usage error, else 1) after the
// importer's message (or the viewer's own "viewer: reason") on standard
// error; nothing is left behind then.
int ImportModelWorld(const ViewerOptions& options, ModelWorld* world);

// Removes a temporary world (the folder and all in it) and forgets its
// table entries; a saved world stays. Safe on a world never made.
void RemoveModelWorld(ModelWorld* world);
