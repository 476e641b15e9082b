#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "tools/publish/command_line.h"
#include "tools/publish/commands.h"
#include "tools/publish/failure.h"
#include "updater/engine/digest.h"

#include <cstdio>

namespace publish {
namespace {

// An error's text in code page 936, shown as UTF-8 where it can be.
std::string Displayable(const std::string& narrow) {
    try {
        return pv::GbkToUtf8(narrow);
    } catch (const pv::TextError&) {
        return narrow;
    }
}

} // namespace

// Every file's digest that can be had: a file that cannot is told at once, and the rest go on.
void Md5Command(const std::vector<std::string>& args) {
    if (args.empty()) {
        throw UsageFailure("md5 needs at least one FILE");
    }
    bool failed = false;
    for (const auto& name : args) {
        const std::optional<std::string> narrow = NarrowName(name);
        if (!narrow) {
            Say(name + ": the name cannot be written in code page 936");
            failed = true;
            continue;
        }
        try {
            std::printf("%s  %s\n", GetFileMd5(*narrow).c_str(), name.c_str());
        } catch (const pv::FileError& e) {
            Say(Displayable(e.what()));
            failed = true;
        }
    }
    if (failed) {
        throw PublishFailure(kFailed, "");
    }
}

} // namespace publish
