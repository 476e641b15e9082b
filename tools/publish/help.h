#pragma once
// What pelluvar-publish --help prints.

namespace publish {

extern const char kHelp[];

} // namespace publish
