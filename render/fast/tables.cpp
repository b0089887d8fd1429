// The tables the fast passes hand each other (tables.h).
#include "render/fast/tables.h"

FrameTables tables;
FramePlan plan;
