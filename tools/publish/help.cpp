/*
 * Holds the help as one constant string, with no code that runs. Including the header matters: a
 * const array at namespace scope is otherwise local to its own source file, and the extern
 * declaration there is what lets others link to it. The header gives no length, so sizeof works
 * only below the definition, and users elsewhere read up to the terminating zero. The numbers in
 * the text are typed by hand: the exit codes 0 to 7 repeat the values of Exit in
 * tools/publish/failure.h, where kUsage is 2 and kDamaged is 7, so a change to either needs the
 * same change in the other.
 */
#include "tools/publish/help.h"

namespace publish {

// A raw literal, so quotes, line ends and the backslashes in %LOCALAPPDATA%\Programs\NAME stand as
// typed, without escapes. It ends at the first closing parenthesis directly followed by a double
// quote; text that needs that pair needs a delimiter of its own, as in R"x(...)x". The first line
// starts right after the opening parenthesis and the last ends in a line break, so the output
// begins without an empty line and needs no newline added. It has to be printed as data and not as
// a printf format, since it holds percent signs, as in "60% of".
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

} // namespace publish
