// Entry point of the viewer.
#include "app/options.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  ViewerOptions options;
  int status = ParseOptions(argc, argv, &options);
  if (status >= 0) return status;
  return RunViewer(options);
}
