// pelluvar-publish: makes what the update server serves to the updater.
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/win32/kernel/files.h"
#include "tools/publish/installer.h"
#include "tools/publish/pack.h"
#include "tools/publish/publish.h"
#include "tools/publish/sign.h"
#include "updater/engine/package.h"
#include "updater/engine/plan/digest.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// These values are the exit codes that kHelp lists and that scripts may test, so a change here
// needs the same change there.
enum Exit {
    kDone = 0,
    kFailed = 1,
    kUsage = 2,
    kRefused = 3,
    kCannotWrite = 4,
    kCannotDecode = 5,
    kBusy = 6,
    kDamaged = 7,
};

// The build's version, from the project's (CMakeLists.txt).
const char kVersion[] = PELLUVAR_VERSION;

// Where the Windows build puts the programs a setup takes unless the client has its own.
const char kWindowsBin[] = PELLUVAR_WINDOWS_BIN;

// main prints this text with fputs, not as a format, so the percent signs in it stand as they are
// and need no doubling.
const char kHelp[] = R"(usage: pelluvar-publish COMMAND ARGUMENTS...
       pelluvar-publish --version

Makes what the update server serves to Pelluvar.exe.

commands:
  md5 FILE...             print each file's digest text and name, as the updater
                          computes it
  pack FILE OUT.tl        compress FILE into the package OUT.tl
  unpack IN.tl SIZE OUT   decode the package of a SIZE-byte file into OUT, exactly as
                          the updater does
  publish CLIENT_DIR SERVER_ROOT --name NAME [--version TEXT] [--prune] [--jobs N]
          [--sign KEYFILE] [--expires DAYS] [--unsigned] [--history K] [--no-content]
                          write SERVER_ROOT/update1916/xml/NAME.xml and a package for
                          every file of CLIENT_DIR under SERVER_ROOT/update1916/7Zip/
                          (sub-folders mirrored, names with "/")
  installer CLIENT_DIR OUT.exe --name NAME [--title TEXT] [--windows-bin DIR]
                          make the player's setup program OUT.exe with NSIS's makensis:
                          the files of CLIENT_DIR as published, and Pelluvar.exe,
                          Build.exe, their DLLs and the licence texts of the Windows
                          build wherever CLIENT_DIR has no copy of its own
  keygen KEYFILE          make a signing key: the private key goes to KEYFILE (mode
                          0600, never over an existing file), the public key is printed
                          as one line, for the clients' [Security] ManifestKey=

publish options:
  --name NAME      the manifest's name: clients started as "6000NAME" read it; it
                   starts with an ASCII letter or "_", holds only ASCII letters,
                   digits, "_", "-" and ".", and does not end in ".xml" (the updater
                   adds that). Clients remove every occurrence of their update id's
                   digits from the name, so it must not hold them: "Quen2loft" works
                   with 6000, "Quen6000" does not
  --version TEXT   the fileversion of every entry, not empty (default: today,
                   YYYY-MM-DD)
  --prune          then remove packages that no manifest in xml/ names any more, and
                   patches and kept versions beyond --history
  --no-content     write no second copy of each package under update1916/content/, at
                   the address by its content that caches may keep (and --prune
                   removes those there)
  --history K      keep each file's versions under update1916/history/ and, for a file
                   that changed, write a patch under update1916/patch/ from each of its
                   K versions before (default 3; 0 writes none); a patch is made only
                   where it is smaller than 60% of the whole package
  --jobs N         compress N files at a time (default: one per core)
  --sign KEYFILE   also write NAME.xml.sig, the manifest's signature by the key that
                   keygen wrote to KEYFILE; a manifest that is signed is published
                   unsigned only with --unsigned, which removes its NAME.xml.sig
  --unsigned       publish unsigned over a signed manifest: every client that checks
                   signatures stops updating until a signed one is published
  --expires DAYS   the manifest expires DAYS days from now (its root says when, in
                   UTC): clients that check signatures refuse it from then on, so a
                   manifest that is not published again in time stops every update

installer options:
  --name NAME      the install folder's name, %LOCALAPPDATA%\Programs\NAME by default
                   (the player may pick another), and the uninstall entry's key
  --title TEXT     the shortcuts' name and the setup's caption (default: NAME)
  --windows-bin DIR  the Windows build's programs (default: the tree's build-windows/bin)

Every manifest carries its name and a serial one higher than the one it replaces (1 for
the first); clients that check signatures refuse a manifest of another name, and one with
a lower serial than one they took. publish prints the serial, and the expiry when there
is one; it refuses to go on from the largest serial, 18446744073709551615.

publish refuses, naming each file and publishing nothing: an empty file, a file of
2 GiB or more, a name that code page 936 cannot write or that is longer than 63
bytes in it, a link that leads out of CLIENT_DIR, a KEYFILE that is missing or
holds no Ed25519 private key, a signed manifest without --sign or --unsigned, and
a file that another manifest of xml/ names with another content (both would share
its one package). A package whose file has not changed is kept from the last run,
and one whose file only moved is copied; update1916/.publish.record tells which
without decoding them (see README). A KEYFILE that every user can read is used,
with a warning.

On a terminal publish draws its progress on one line of standard error; elsewhere
(a log) it writes a progress line there every 5 seconds. Ctrl-C or a TERM or HUP
signal stops it before the new packages go into place: it removes its temporary
files, publishes nothing and ends by that signal. Such a signal stops pack too,
which then leaves no OUT.tl and no temporary file.

exit codes:
  0  done (unpack: also when the package decoded to fewer than SIZE bytes; it
     then says so)
  1  failed: a file could not be read or written, or the server tree has a file
     where a folder belongs
  2  bad command line
  3  publish refused its input; nothing was published (keygen: KEYFILE exists;
     installer: nothing was written)
  4  unpack: OUT could not be opened for writing
  5  unpack: the decoder could not start
  6  publish: another publish is writing the same tree; nothing was published
  7  unpack: the package decodes to more than SIZE bytes: it is damaged or for
     another file; OUT holds the first SIZE bytes
)";

// Turns code page 936 text into UTF-8 for a message. Text that does not convert comes back
// unchanged, so a message is still shown, if perhaps garbled.
std::string Displayable(const std::string& narrow) {
    try {
        return pv::GbkToUtf8(narrow);
    } catch (const pv::TextError&) {
        return narrow;
    }
}

// Answers kUsage, so that a caller can report a bad command line and leave in one return
// statement.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "pelluvar-publish: %s\nTry 'pelluvar-publish --help'.\n", problem.c_str());
    return kUsage;
}

// Answers kFailed. Most callers return that at once, but Md5 keeps it and goes on with its next
// file.
int Fail(const std::string& problem) {
    std::fprintf(stderr, "pelluvar-publish: %s\n", problem.c_str());
    return kFailed;
}

// Paths on the command line are host text; the updater's functions take code page 936.
bool ToNarrow(const std::string& host, std::string& narrow) {
    // On failure narrow keeps what it held before, as the exception comes ahead of the assignment;
    // callers must look at the answer before they use it.
    try {
        narrow = pv::NarrowPath(host);
        return true;
    } catch (const pv::TextError&) {
        return false;
    }
}

int Md5(const std::vector<std::string>& args) {
    if (args.empty()) {
        return Usage("md5 needs at least one FILE");
    }
    // One bad file does not stop the others, and a later good one does not reset the result: of
    // three files with the second unreadable, two lines are printed and the exit code is 1.
    int result = kDone;
    for (const auto& name : args) {
        std::string narrow;
        if (!ToNarrow(name, narrow)) {
            result = Fail(name + ": the name cannot be written in code page 936");
            continue;
        }
        try {
            // The digest is read through the narrow path, while the line shows the name as it was
            // typed.
            std::printf("%s  %s\n", GetFileMd5(narrow).c_str(), name.c_str());
        } catch (const pv::FileError& e) {
            result = Fail(Displayable(e.what()));
        }
    }
    return result;
}

// The signal that asked a pack or a publish to stop, or 0. Global, as a signal handler can reach
// nothing else; lock-free, so that the handler may store to it.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Only stores the number, as little else is allowed in a signal handler. The number is kept, not
// just a flag, because EndBySignal ends the process by the same signal. Relaxed order is enough:
// no other data is handed over through g_stop.
extern "C" void AskToStop(int signal) {
    g_stop.store(signal, std::memory_order_relaxed);
}

// Ctrl-C, kill and a closed terminal stop a pack or a publish at its next check, so that it
// removes its temporary files on the way out. A signal ignored when we started (nohup, a
// background job of a script) stays ignored.
void CatchStopSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A null new action only reads the present one, so an ignored signal is found without
        // being touched. A signal whose action cannot be read is left alone too.
        if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = AskToStop;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets most interrupted reads and writes resume instead of failing with EINTR,
        // so a stop shows up at a check of g_stop and not as a file error.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

// Names the three signals that CatchStopSignals handles; any other number gets the general words,
// so the messages never print a null pointer.
const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// Ends the process by the signal that stopped it, as the shell and other callers expect of
// a program interrupted.
int EndBySignal(int signal) {
    // Death by a signal skips the flushing that a normal exit does, so lines still in stdout's
    // buffer would be lost without this.
    std::fflush(stdout);
    // The default action has to come back first: with AskToStop still in place, raise would only
    // store the number again and the process would live on.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // Reached only if the signal did not end the process, for instance because it is blocked. The
    // value is the shell's code for such an end: 130 for SIGINT, which is 2.
    return 128 + signal;
}

// Compresses into a temporary file and renames it to OUT.tl only when it is complete. A stop
// request and an error both leave through the one catch block, which removes the temporary file.
int Pack(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return Usage("pack needs FILE and OUT.tl");
    }
    const fs::path out = args[1];
    // The temporary file lies beside OUT.tl, so the rename stays within one folder. The process
    // number keeps two packs of the same output apart: process 812 writes a.tl.part-812.
    const fs::path temp = out.string() + ".part-" + std::to_string(::getpid());
    CatchStopSignals();
    try {
        // The callback ignores the number it is given and serves only as the stop check. Throwing
        // is how it gets out of PackFile and into the catch block below.
        const publish::PackedFile packed = publish::PackFile(args[0], temp, [](std::uint64_t) {
            if (g_stop.load(std::memory_order_relaxed) != 0) {
                throw publish::Interrupted("stopped");
            }
        });
        // The rename replaces an older OUT.tl in one step, so a reader finds the old package or
        // the new one, not half of one.
        fs::rename(temp, out);
        std::printf("%s: %llu bytes, md5 %s; %s: %llu bytes\n", args[0].c_str(),
                    static_cast<unsigned long long>(packed.size), packed.md5.c_str(),
                    args[1].c_str(), static_cast<unsigned long long>(packed.package_size));
        return kDone;
    } catch (const std::exception& e) {
        // The temporary file may not exist yet when the error comes, so a failed removal is no
        // news; the first error is the one to report.
        std::error_code ignored;
        fs::remove(temp, ignored);
        // The flag decides, not the type of the exception: an error that follows a stop request is
        // reported as the stop.
        if (const int signal = g_stop.load(std::memory_order_relaxed); signal != 0) {
            std::fprintf(stderr, "pelluvar-publish: stopped by %s; %s was not written\n",
                         SignalName(signal), args[1].c_str());
            return EndBySignal(signal);
        }
        return Fail(e.what());
    }
}

// Checks the arguments, feeds the package through a PackageStream, then judges the outcome by the
// stream's result, the size of OUT and whether the package held more than SIZE bytes.
int Unpack(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        return Usage("unpack needs IN.tl, SIZE and OUT");
    }
    std::uint32_t size = 0;
    const std::string& size_text = args[1];
    const char* end = size_text.data() + size_text.size();
    const auto parsed = std::from_chars(size_text.data(), end, size);
    // The whole text has to be used up: "12x" parses as 12 but stops at the x, and "4294967296" is
    // out of range for 32 bits. Both are refused, as are a sign and a leading space.
    if (size_text.empty() || parsed.ec != std::errc() || parsed.ptr != end) {
        return Usage("SIZE must be a decimal number of bytes below 4294967296, not '" + size_text +
                     "'");
    }
    std::string output;
    if (!ToNarrow(args[2], output)) {
        return Fail(args[2] + ": the name cannot be written in code page 936");
    }
    // The package is read and decoded a block at a time, as the updater decodes a download:
    // memory stays at the dictionary and a few buffers whatever the sizes.
    std::FILE* in = fs::is_directory(args[0]) ? nullptr : std::fopen(args[0].c_str(), "rbe");
    // A folder is sorted out beforehand because fopen can open one for reading, and only the first
    // read would then fail.
    if (in == nullptr) {
        return Fail("cannot open " + args[0]);
    }
    // Both are declared outside the block below because the stream's life ends with that block,
    // before the size of OUT is looked at.
    DecodeResult result;
    bool past_size = false;
    {
        PackageStream stream(output, size);
        // The updater stops at the size its manifest gives and never sees the rest, but a
        // package that holds more does not hold that file; the one pass tells both.
        stream.LookPastSize();
        std::vector<char> block(1 << 16);
        while (std::size_t n = std::fread(block.data(), 1, block.size(), in))
            stream.Write(block.data(), n);
        // fread answers 0 at the end of the file and on an error alike, so the two are told apart
        // here, and before fclose, after which in may not be used.
        const bool failed = std::ferror(in) != 0;
        std::fclose(in);
        // A read error leaves before Finish, so that it is not mistaken for a damaged package.
        if (failed) {
            return Fail("cannot read " + args[0]);
        }
        result = stream.Finish(/*pad=*/false);
        past_size = stream.PastSize();
    }
    if (result == DecodeResult::CannotWrite) {
        std::fprintf(stderr, "pelluvar-publish: %s: cannot be opened for writing (-1)\n",
                     args[2].c_str());
        return kCannotWrite;
    }
    if (result == DecodeResult::CannotDecode) {
        std::fprintf(stderr, "pelluvar-publish: %s: the decoder could not start (-2)\n",
                     args[0].c_str());
        return kCannotDecode;
    }
    std::error_code error;
    // If OUT has no size to ask for, as may be the case with a device, error is set and both
    // checks below are skipped.
    const auto written = fs::file_size(args[2], error);
    // Too few bytes is only reported; the exit code stays 0, as kHelp says. With SIZE 100 and 60
    // bytes decoded, the message says so and the function ends with kDone.
    if (!error && written < size) {
        std::fprintf(stderr,
                     "pelluvar-publish: %s: only %llu of %u bytes decoded; the package is "
                     "damaged, cut short or not for a file of that size\n",
                     args[0].c_str(), static_cast<unsigned long long>(written), size);
    }
    // The opposite case changes the exit code: with SIZE 100, a file of exactly 100 bytes and more
    // still to decode, the answer is kDamaged.
    if (!error && written == size && past_size) {
        std::fprintf(stderr,
                     "pelluvar-publish: %s: decodes to more than %u bytes; the package is damaged "
                     "or not for a file of that size (%s holds its first %u bytes)\n",
                     args[0].c_str(), size, args[2].c_str(), size);
        return kDamaged;
    }
    return kDone;
}

// A key that every user of the machine can read is a key any of them can sign with. Only the
// mode is looked at: root reads the file whatever it says.
void WarnIfEveryoneCanRead(const std::string& key) {
    struct stat st {};
    // A file that stat cannot read passes without a word here, since this function only warns. The
    // test is for the read bit of others, not of the group: mode 0644 warns, 0640 does not.
    if (::stat(key.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0) {
        std::fprintf(stderr,
                     "pelluvar-publish: warning: %s can be read by every user of this machine "
                     "(mode %04o); keep a signing key to yourself: chmod 600 %s\n",
                     key.c_str(), static_cast<unsigned>(st.st_mode & 07777), key.c_str());
    }
}

// Reads a command's words into operands, handing each option to take, which answers a
// problem or nothing: OPTION VALUE or OPTION=VALUE for an option that takes a value, a flag
// alone, and "--" before operands that begin with "--". An option with a value given twice is
// refused: the last would win without a word, and the first may be the one meant. Answers
// the first problem of the line, or nothing.
std::string
ReadWords(const std::vector<std::string>& args, std::initializer_list<std::string_view> valued,
          std::initializer_list<std::string_view> flags,
          const std::function<std::string(const std::string&, const std::string&)>& take,
          std::vector<std::string>& operands) {
    // Compares whole words, so a shortened option such as --vers is not accepted for --version.
    auto among = [](const std::string& word, std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), word) != names.end();
    };
    // Holds the options with a value seen so far. Flags are not entered, as giving one twice
    // changes nothing.
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool inline_value = false;
        // Only words that begin with "--" are split, so an operand such as "a=b" stays whole. The
        // first "=" is the one that counts: "--title=a=b" gives the value "a=b".
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inline_value = true;
        }
        if (among(arg, valued)) {
            if (!inline_value) {
                if (i + 1 >= args.size()) {
                    return arg + " needs a value";
                }
                // The next word is the value whatever it looks like, even when it begins with
                // "--". Moving i on keeps it from being read again as a word of its own.
                value = args[++i];
            }
            if (!given.insert(arg).second) {
                return arg + " given twice";
            }
        } else if (arg == "--") {
            // Everything after "--" joins the operands found before it, unread, and the loop is
            // done.
            operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            args.end());
            break;
        } else if (!arg.starts_with("--")) {
            // A word with a single dash, such as "-x", counts as an operand too.
            operands.push_back(args[i]);
            continue;
        } else if (!among(arg, flags) || inline_value) {
            // A flag with a value, such as "--prune=yes", ends here as well, since flags take
            // none.
            return "unknown option " + arg;
        }
        // The option is handed over as soon as it is read, a flag with an empty value. When a
        // later word is wrong, the earlier ones have already been taken, so a caller must drop
        // what it gathered if a problem comes back.
        if (std::string problem = take(arg, value); !problem.empty()) {
            return problem;
        }
    }
    return {};
}

// Turns the command line into PublishOptions, runs publish::Publish and reports what it did. Each
// kind of exception becomes its own exit code, so a script can tell a refusal from a busy tree or
// an error.
int Publish(const std::vector<std::string>& args) {
    publish::PublishOptions options;
    std::vector<std::string> positional;
    bool have_name = false;
    auto take = [&](const std::string& option, const std::string& value) -> std::string {
        if (option == "--name") {
            options.name = value;
            // Kept apart from the name itself, so that an empty name counts as given and goes on
            // to publish::Publish, while a missing option is a bad command line.
            have_name = true;
        } else if (option == "--version") {
            if (value.empty()) {
                return "--version needs a text; leave it out for today's date";
            }
            options.version = value;
        } else if (option == "--sign") {
            if (value.empty()) {
                return "--sign needs a KEYFILE";
            }
            options.sign_key = value;
        } else if (option == "--expires") {
            const char* end = value.data() + value.size();
            const auto parsed = std::from_chars(value.data(), end, options.expires_days);
            // The number must fill the whole value: "30d" parses as 30 but stops at the d and is
            // refused. So are 0 and anything above 36500.
            if (parsed.ec != std::errc() || parsed.ptr != end || options.expires_days == 0 ||
                options.expires_days > 36500) {
                return "--expires needs a number of days from 1 to 36500, not '" + value + "'";
            }
        } else if (option == "--jobs") {
            const char* end = value.data() + value.size();
            const auto parsed = std::from_chars(value.data(), end, options.jobs);
            // 0 is refused rather than read as the default; for one job per core the option is
            // left out.
            if (parsed.ec != std::errc() || parsed.ptr != end || options.jobs == 0) {
                return "--jobs needs a number above 0, not '" + value + "'";
            }
        } else if (option == "--history") {
            const char* end = value.data() + value.size();
            const auto parsed = std::from_chars(value.data(), end, options.history);
            // Unlike --jobs this takes 0, which turns the patches off.
            if (parsed.ec != std::errc() || parsed.ptr != end || options.history > 100) {
                return "--history needs a number of versions from 0 to 100, not '" + value + "'";
            }
        } else if (option == "--prune") {
            options.prune = true;
        } else if (option == "--no-content") {
            // The one flag here that clears a field; it matters only because content addresses are
            // written unless told otherwise.
            options.content_addresses = false;
        } else {
            // Needs no test: ReadWords passes on only the names listed in the call below, and
            // --unsigned is the one left. An option added to those lists needs a branch of its own
            // above, or it would end up here.
            options.allow_unsigned = true;
        }
        return {};
    };
    if (const std::string problem =
            ReadWords(args, {"--name", "--version", "--jobs", "--sign", "--expires", "--history"},
                      {"--prune", "--unsigned", "--no-content"}, take, positional);
        !problem.empty()) {
        return Usage(problem);
    }
    if (positional.size() != 2) {
        return Usage("publish needs CLIENT_DIR and SERVER_ROOT");
    }
    if (!have_name) {
        return Usage("publish needs --name NAME");
    }
    options.client_dir = positional[0];
    options.server_root = positional[1];
    // Standard error is asked, not standard output, because the progress goes there: with the
    // output sent to a file the live line still shows on the terminal.
    options.progress.style = ::isatty(STDERR_FILENO) != 0 ? publish::ProgressStyle::kTerminal
                                                          : publish::ProgressStyle::kLines;
    if (!options.sign_key.empty()) {
        WarnIfEveryoneCanRead(options.sign_key.string());
    }
    // Installed only once the command line is accepted; until then Ctrl-C has its usual effect.
    // publish::Publish is given the address of g_stop, which as a global outlives the run.
    CatchStopSignals();
    options.stop = &g_stop;
    try {
        const publish::PublishReport report = publish::Publish(options);
        if (report.leftovers != 0) {
            std::printf("removed %zu temporary files that killed runs left\n", report.leftovers);
        }
        // Stays empty when nothing was copied, so the line below reads "(3 packed, 9 unchanged)"
        // or, with two copies, "(3 packed, 9 unchanged, 2 copied from another name)".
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
        // The count is printed only for a prune that went through; one that failed is reported at
        // the end.
        if (options.prune && report.prune_problem.empty()) {
            std::printf("pruned %zu packages\n", report.pruned);
            if (report.pruned_patches != 0) {
                std::printf("pruned %zu patches and kept versions\n", report.pruned_patches);
            }
        }
        // A problem with the history or the record only costs the next run its patches or some
        // time, so both are warnings and leave the exit code at 0.
        if (!report.history_problem.empty()) {
            std::fprintf(stderr,
                         "pelluvar-publish: warning: %s; the next publish makes no patches from "
                         "this version\n",
                         report.history_problem.c_str());
        }
        if (!report.record_problem.empty()) {
            std::fprintf(stderr,
                         "pelluvar-publish: warning: %s; the next publish decodes its packages "
                         "again to check them\n",
                         report.record_problem.c_str());
        }
        // Comes last because the manifest is already published and the lines above have said so;
        // only the exit code tells that the prune failed.
        if (!report.prune_problem.empty()) {
            return Fail(report.prune_problem);
        }
        return kDone;
    } catch (const publish::Interrupted&) {
        // Handlers are tried in order, so the particular types have to stand before
        // std::exception. g_stop gives both the name in the message and the signal to end by.
        const int signal = g_stop.load(std::memory_order_relaxed);
        std::fprintf(stderr,
                     "pelluvar-publish: stopped by %s; nothing was published, and its temporary "
                     "files are removed\n",
                     SignalName(signal));
        return EndBySignal(signal);
    } catch (const publish::Busy& busy) {
        std::fprintf(stderr, "pelluvar-publish: %s\n", busy.what());
        return kBusy;
    } catch (const publish::Refused& refused) {
        std::fprintf(stderr, "pelluvar-publish: refused, nothing was published:\n");
        // A refusal carries a list, so that the user can mend all the named files before trying
        // again.
        for (const auto& problem : refused.problems()) {
            std::fprintf(stderr, "  %s\n", problem.c_str());
        }
        return kRefused;
    } catch (const std::exception& e) {
        // Other errors make no promise about what was published, unlike the cases above.
        return Fail(e.what());
    }
}

int Installer(const std::vector<std::string>& args) {
    publish::InstallerOptions options;
    // Set before the words are read, so that --windows-bin replaces it.
    options.windows_bin = kWindowsBin;
    std::vector<std::string> positional;
    bool have_name = false;
    // Never answers a problem: values, empty ones included, go on to publish::MakeInstaller as
    // they are. The last branch is --windows-bin, the only other name in the list below.
    auto take = [&](const std::string& option, const std::string& value) -> std::string {
        if (option == "--name") {
            options.name = value;
            have_name = true;
        } else if (option == "--title") {
            options.title = value;
        } else {
            options.windows_bin = value;
        }
        return {};
    };
    if (const std::string problem =
            ReadWords(args, {"--name", "--title", "--windows-bin"}, {}, take, positional);
        !problem.empty()) {
        return Usage(problem);
    }
    if (positional.size() != 2) {
        return Usage("installer needs CLIENT_DIR and OUT.exe");
    }
    if (!have_name) {
        return Usage("installer needs --name NAME");
    }
    options.client_dir = positional[0];
    options.output = positional[1];
    try {
        const publish::InstallerReport report = publish::MakeInstaller(options);
        std::printf("wrote %s: %zu files, %.1f MiB before compression\n",
                    options.output.string().c_str(), report.files,
                    static_cast<double>(report.bytes) / (1 << 20));
        // Lists what did not come from CLIENT_DIR, so that the user sees which programs and texts
        // the build supplied.
        for (const auto& name : report.from_build) {
            std::printf("  from the Windows build: %s\n", name.c_str());
        }
        return kDone;
    } catch (const publish::Refused& refused) {
        std::fprintf(stderr, "pelluvar-publish: refused, no setup was written:\n");
        for (const auto& problem : refused.problems()) {
            std::fprintf(stderr, "  %s\n", problem.c_str());
        }
        return kRefused;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

// Prints nothing but the public key on standard output, so that the line can be sent straight to a
// file; errors go to standard error.
int Keygen(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return Usage("keygen needs KEYFILE");
    }
    try {
        std::printf("%s\n", publish::WriteNewKey(args[0]).c_str());
        return kDone;
    } catch (const publish::KeyExists& e) {
        std::fprintf(stderr, "pelluvar-publish: %s\n", e.what());
        // An existing KEYFILE gets the code of a refusal, not of a failure, so a script can tell
        // the two apart.
        return kRefused;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}

} // namespace

// Looks for a request for help first, then takes the first word as the command and hands the rest
// to its function, whose answer is the exit code.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage("no command given");
    }
    // Help wins over a faulty command line: "publish --help" prints it although the operands are
    // missing. The search ends at "--", after which such a word can be an operand.
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return kDone;
        }
        if (arg == "--") {
            break;
        }
    }
    // A copy, not a reference: the erase below moves the other words down, and a reference would
    // then show the first argument.
    const std::string command = args.front();
    args.erase(args.begin());
    // Only in place of a command: after one, --version is publish's fileversion.
    if (command == "--version") {
        if (!args.empty()) {
            return Usage("--version takes no arguments");
        }
        std::printf("pelluvar-publish %s\n", kVersion);
        return kDone;
    }
    // md5, pack, unpack and keygen take their words as plain operands; only publish and installer
    // read options, through ReadWords.
    if (command == "md5") {
        return Md5(args);
    }
    if (command == "pack") {
        return Pack(args);
    }
    if (command == "unpack") {
        return Unpack(args);
    }
    if (command == "publish") {
        return Publish(args);
    }
    if (command == "installer") {
        return Installer(args);
    }
    if (command == "keygen") {
        return Keygen(args);
    }
    // An option put before the command ends here too: "--prune publish" is reported as the unknown
    // command "--prune".
    return Usage("unknown command '" + command + "'");
}
