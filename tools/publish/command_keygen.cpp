#include "tools/publish/commands.h"
#include "tools/publish/failure.h"
#include "tools/publish/sign.h"

#include <cstdio>

namespace publish {

void KeygenCommand(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        throw UsageFailure("keygen needs KEYFILE");
    }
    std::string public_key;
    // The key library's one refusal, which the command line counts as refused input.
    try {
        public_key = WriteNewKey(args[0]);
    } catch (const KeyExists& e) {
        throw PublishFailure(kRefused, e.what());
    }
    std::printf("%s\n", public_key.c_str());
}

} // namespace publish
