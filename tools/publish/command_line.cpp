/*
 * Splits a command's words into options and operands, and holds the small helpers the commands
 * read values and report problems with. ReadWords goes through the words once, from left to right,
 * and hands over each option as soon as it is read, so a problem further left is thrown first.
 * ReadCount and NarrowName return none instead of throwing, which leaves the wording of the
 * refusal to their caller.
 */
#include "tools/publish/command_line.h"

#include "format/decimal.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"
#include "tools/publish/failure.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace publish {

void ReadWords(const std::vector<std::string>& args, std::initializer_list<std::string_view> valued,
               std::initializer_list<std::string_view> flags,
               const std::function<void(const std::string&, const std::string&)>& take,
               std::vector<std::string>& operands) {
    auto among = [](const std::string& word, std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), word) != names.end();
    };
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inline_value = false;
        // Only the first "=" splits, and only in a word that begins with "--": "--name=a=b" gives
        // --name the value "a=b", while the operand "a=b" stays whole.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inline_value = true;
        }
        if (among(arg, valued)) {
            if (!inline_value) {
                if (i + 1 >= args.size()) {
                    throw UsageFailure(arg + " needs a value");
                }
                // The next word is the value whatever it looks like, and moving i on keeps it from
                // being read again as an option or operand.
                value = args[++i];
            }
            // By now arg is the bare name, so "--name=a --name b" counts as the same option twice.
            // Flags are not recorded and may be repeated.
            if (!given.insert(arg).second) {
                throw UsageFailure(arg + " given twice");
            }
        } else if (arg == "--") {
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            args.end());
            break;
        } else if (!arg.starts_with("--")) {
            operands.push_back(args[i]);
            continue;
        } else if (!among(arg, flags) || inline_value) {
            // A flag written with a value, such as "--prune=yes", is refused here too.
            throw UsageFailure("unknown option " + arg);
        }
        take(arg, value);
    }
}

std::optional<unsigned> ReadCount(const std::string& value, unsigned max) {
    std::uint64_t count = 0;
    if (ReadDecimal(value, max, count) != Decimal::Read) {
        return std::nullopt;
    }
    return static_cast<unsigned>(count);
}

std::optional<std::string> NarrowName(const std::string& host) {
    try {
        return pv::NarrowPath(host);
    } catch (const pv::TextError&) {
        return std::nullopt;
    }
}

void Say(const std::string& problem) {
    std::fprintf(stderr, "pelluvar-publish: %s\n", problem.c_str());
}

} // namespace publish
