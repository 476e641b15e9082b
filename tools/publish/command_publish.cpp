/*
 * Reads the publish command's words into PublishOptions, runs Publish and prints what it did. The
 * line is checked in full before anything else happens, and stop signals are caught before the
 * publish starts. The report goes to standard output and the warnings to standard error. A prune
 * that failed is thrown only after the report, so the user still sees what was published.
 */
#include "tools/publish/command_line.h"
#include "tools/publish/commands.h"
#include "tools/publish/failure.h"
#include "tools/publish/publish.h"
#include "tools/publish/signals.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace publish {
namespace {

// A key that every user of the machine can read is a key any of them can sign with. Only the
// mode is looked at: root reads the file whatever it says.
void WarnIfEveryoneCanRead(const std::string& key) {
    struct stat st {};
    // The read bit for others decides: mode 0644 draws the warning, 0640 and 0600 do not. If stat
    // fails there is no warning, and the publish goes on to deal with the key.
    if (::stat(key.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0) {
        std::fprintf(stderr,
                     "pelluvar-publish: warning: %s can be read by every user of this machine "
                     "(mode %04o); keep a signing key to yourself: chmod 600 %s\n",
                     key.c_str(), static_cast<unsigned>(st.st_mode & 07777), key.c_str());
    }
}

// Gives the options of a complete line or throws a UsageFailure. Ranges are checked in take, while
// the words are read; the operands and the required name can only be checked once all words are
// in.
PublishOptions ReadOptions(const std::vector<std::string>& args) {
    PublishOptions options;
    std::vector<std::string> positional;
    bool have_name = false;
    auto take = [&](const std::string& option, const std::string& value) {
        if (option == "--name") {
            options.name = value;
            have_name = true;
        } else if (option == "--version") {
            if (value.empty()) {
                throw UsageFailure("--version needs a text; leave it out for today's date");
            }
            options.version = value;
        } else if (option == "--sign") {
            // PublishCommand treats an empty sign_key as no key, so "--sign=" with an unset shell
            // variable behind it has to be refused here rather than pass for a publish without
            // --sign.
            if (value.empty()) {
                throw UsageFailure("--sign needs a KEYFILE");
            }
            options.sign_key = value;
        } else if (option == "--expires") {
            const std::optional<unsigned> days = ReadCount(value, 36500);
            // ReadCount has only an upper bound, so 0 is refused separately: 36500 is taken, while
            // 0 and 36501 both get the message.
            if (!days || *days == 0) {
                throw UsageFailure("--expires needs a number of days from 1 to 36500, not '" +
                                   value + "'");
            }
            options.expires_days = *days;
        } else if (option == "--jobs") {
            // The type's own largest value is the only upper limit; a number beyond it is refused
            // instead of wrapping round to a small one.
            const std::optional<unsigned> jobs = ReadCount(value, UINT_MAX);
            if (!jobs || *jobs == 0) {
                throw UsageFailure("--jobs needs a number above 0, not '" + value + "'");
            }
            options.jobs = *jobs;
        } else if (option == "--history") {
            const std::optional<unsigned> history = ReadCount(value, 100);
            // Unlike the days and jobs above, 0 is a valid answer here, so only an unreadable or
            // too large number is refused.
            if (!history) {
                throw UsageFailure("--history needs a number of versions from 0 to 100, not '" +
                                   value + "'");
            }
            options.history = *history;
        } else if (option == "--prune") {
            options.prune = true;
        } else if (option == "--no-content") {
            options.content_addresses = false;
        } else {
            // Only --unsigned is left for this branch. A flag added to the list below without a
            // branch of its own would end up here and allow an unsigned publish.
            options.allow_unsigned = true;
        }
    };
    ReadWords(args, {"--name", "--version", "--jobs", "--sign", "--expires", "--history"},
              {"--prune", "--unsigned", "--no-content"}, take, positional);
    if (positional.size() != 2) {
        throw UsageFailure("publish needs CLIENT_DIR and SERVER_ROOT");
    }
    if (!have_name) {
        throw UsageFailure("publish needs --name NAME");
    }
    options.client_dir = positional[0];
    options.server_root = positional[1];
    return options;
}

// Prints the lines that apply to this run: a count of zero or an empty text in the report drops
// its line, while the published files and the serial are printed each time.
void PrintReport(const PublishOptions& options, const PublishReport& report) {
    if (report.leftovers != 0) {
        std::printf("removed %zu temporary files that killed runs left\n", report.leftovers);
    }
    // Stays empty when nothing was copied; otherwise it extends the bracket below, as in "(3
    // packed, 10 unchanged, 2 copied from another name)".
    std::string copied;
    if (report.copied != 0) {
        copied = ", " + std::to_string(report.copied) + " copied from another name";
    }
    std::printf("published %s: %zu files (%zu packed, %zu unchanged%s), %.1f MiB\n",
                report.manifest.string().c_str(), report.files, report.packed, report.reused,
                copied.c_str(), static_cast<double>(report.bytes) / (1 << 20));
    std::printf("serial %llu\n", static_cast<unsigned long long>(report.serial));
    if (report.patches_listed != 0) {
        std::printf("patches: %zu listed, %zu written (%.1f KiB)\n", report.patches_listed,
                    report.patches, static_cast<double>(report.patch_bytes) / 1024);
    }
    if (!report.expires.empty()) {
        std::printf("expires %s\n", report.expires.c_str());
    }
    if (!report.signature.empty()) {
        std::printf("signed %s\n", report.signature.string().c_str());
    }
    if (report.removed_signature) {
        std::printf("removed %s.sig: it signed the manifest this run replaced\n",
                    report.manifest.string().c_str());
    }
    // After a prune that failed no count is printed; PublishCommand throws the problem once this
    // report is out.
    if (options.prune && report.prune_problem.empty()) {
        std::printf("pruned %zu packages\n", report.pruned);
        if (report.pruned_patches != 0) {
            std::printf("pruned %zu patches and kept versions\n", report.pruned_patches);
        }
    }
    // Problems with the history or the record cost the next run something but not this one, so
    // they are warnings and leave the exit code alone.
    if (!report.history_problem.empty()) {
        Say("warning: " + report.history_problem +
            "; the next publish makes no patches from this version");
    }
    if (!report.record_problem.empty()) {
        Say("warning: " + report.record_problem +
            "; the next publish decodes its packages again to check them");
    }
}

} // namespace

void PublishCommand(const std::vector<std::string>& args) {
    PublishOptions options = ReadOptions(args);
    // Standard error alone decides, so sending the report on standard output to a file does not
    // change the style of the progress.
    options.progress.style =
        ::isatty(STDERR_FILENO) != 0 ? ProgressStyle::kTerminal : ProgressStyle::kLines;
    if (!options.sign_key.empty()) {
        WarnIfEveryoneCanRead(options.sign_key.string());
    }
    CatchStopSignals();
    // Publish gets the address of the flag, not its value, so that it can see a signal that
    // arrives while it is at work.
    options.stop = &g_stop;
    const PublishReport report = Publish(options);
    PrintReport(options, report);
    // The publish itself holds; what it should have removed stays.
    if (!report.prune_problem.empty()) {
        throw PublishFailure(kFailed, report.prune_problem);
    }
}

} // namespace publish
