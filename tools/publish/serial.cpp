/*
 * Works out the serial of the next manifest from the one now at its path, and throws when that
 * number cannot be learned or raised. It writes nothing, so a publish can ask once before it
 * touches the tree and again under the lock.
 */
#include "tools/publish/serial.h"

#include "platform/services/xml.h"
#include "tools/publish/failure.h"
#include "updater/engine/check/manifest_stamp.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace publish {

std::uint64_t NextSerial(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error))
        return 1;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::unique_ptr<pv::XmlDocument> document = pv::XmlDocument::Parse(bytes);
    // Tested ahead of the document, so that a file that could not be opened is not reported as bad
    // XML.
    if (!in.good() && !in.eof())
        throw PublishFailure(kFailed, path.string() + ": cannot read the manifest it replaces");
    if (!document)
        throw PublishFailure(kFailed, path.string() + ": the manifest it replaces is not XML, so "
                                                      "its serial is unknown");
    const StampReading served = ReadManifestStamp(*document);
    switch (served.fault) {
    case StampFault::None:
        break;
    case StampFault::Unreadable:
        throw PublishFailure(kFailed, path.string() + ": " + served.why);
    case StampFault::SerialTooLarge:
        throw Refusal(kNothingPublished,
                      {path.string() + ": " + served.why + "; clients take no such manifest"});
    }
    // Without this stop the sum below would wrap round to 0.
    if (served.stamp.serial == UINT64_MAX)
        throw Refusal(kNothingPublished,
                      {path.string() + ": its serial is the largest there is, " +
                       std::to_string(UINT64_MAX) +
                       ", and clients that check signatures would take no manifest after it"});
    // A served serial of 41 gives 42; a manifest without one reads as 0 and gives 1.
    return served.stamp.serial + 1;
}

} // namespace publish
