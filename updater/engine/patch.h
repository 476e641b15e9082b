#pragma once
// The patches' coder settings and addresses are format/'s; this header only names them for the
// engine's files that include it still, until each includes format/ itself.
#include "format/coder.h"
#include "format/server.h"
