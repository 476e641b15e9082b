#pragma once
// The package stream, the coder's settings and the addresses are format/'s; this header only
// names them for the engine's files that include it still, until each includes format/ itself.
#include "format/coder.h"
#include "format/package_stream.h"
#include "format/server.h"
