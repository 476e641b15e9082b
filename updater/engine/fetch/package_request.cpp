#include "updater/engine/fetch/package_request.h"

#include "format/coder.h"
#include "format/server.h"
#include "platform/base/errors.h"
#include "platform/win32/kernel/clock.h"
#include "product/texts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Whether a Content-Range of "bytes FROM-LAST/LENGTH" runs from from to the end of a package
// of length bytes.
bool RangeFits(const std::string& range, std::uint64_t from, std::uint64_t length) {
    return range == "bytes " + std::to_string(from) + "-" + std::to_string(length - 1) + "/" +
                        std::to_string(length);
}

// Statuses with which servers refuse a connection beyond what they allow.
bool IsRefusal(DWORD status) {
    return status == 429 || status == 503;
}

// Pages that servers answer with a success status where a package should be. Each is logged
// in its own words, naming the file or the package's address, and then with its first block.
enum class PageNames { File, PackageAddress };
struct ErrorPage {
    std::string_view start;
    const char* log_form;
    PageNames names;
};
const ErrorPage kErrorPages[] = {
    {"<html>", texts::kLogErrorPageHtml, PageNames::File},
    {"<!DOCTYPE HTML PUBLIC", texts::kLogErrorPageDoctype, PageNames::PackageAddress},
    {"<!DOCTYPE html PUBLIC ", texts::kLogErrorPageXhtml, PageNames::File},
};

// The answer's first block; a transfer that breaks off here fails as the network's failure.
unsigned ReadFirst(OpenedPackage& package, const DownloadTask& task) {
    try {
        return package.file->Read(package.first, kBlock);
    } catch (const pv::InternetError& e) {
        throw UpdateFailure::Of(task.remote_name, e);
    }
}

} // namespace

int RetryAfterSeconds(const std::string& value) {
    // A server that asks for longer is waited for that long, and the retry then fails as any
    // would. The date form counts as not saying, since the local clock may be far off the
    // server's.
    constexpr int kLongest = *std::max_element(std::begin(kRetryWaits), std::end(kRetryWaits));
    if (value.empty() || value.size() > 9 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::min(std::stoi(value), kLongest);
}

PackageAnswer RequestPackage(const FetchContext& context, const DownloadTask& task,
                             CInternetSession& session, bool by_content,
                             const KeptPackage::Kept* resume,
                             const std::function<void()>& answered) {
    PackageAnswer answer;
    OpenedPackage& package = answer.package;
    package.url =
        by_content ? context.base_url + ContentPath(task.digest) : context.PackageUrl(task);
    const std::uint64_t sent = GetTickCount64();
    // Half the stall time tells a request that waited it out from one turned away at once.
    const auto waited = [&] {
        return GetTickCount64() - sent >=
               static_cast<std::uint64_t>(session.GetStallTimeout()) * 500;
    };
    const auto kind = [&](PackageAnswer::Kind k) {
        answer.kind = k;
        return std::move(answer);
    };
    // The rest of the version that was kept, or else the whole package.
    const std::string headers = resume ? "Range: bytes=" + std::to_string(resume->size) +
                                             "-\r\nIf-Range: " + resume->identity + "\r\n"
                                       : "";
    try {
        // What lies at its address by content never changes: caches may answer for it.
        package.file = session.OpenURL(package.url.c_str(), 1,
                                       INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII |
                                           (by_content ? 0 : INTERNET_FLAG_RELOAD),
                                       headers.c_str());
    } catch (const pv::InternetError& e) {
        // Redirects that lead nowhere lead there again: asking once more cannot help.
        if (e.GetKind() == pv::InternetError::Kind::Redirects)
            throw UpdateFailure::Of(task.remote_name, e);
        answer.failure.emplace(UpdateFailure::Of(task.remote_name, e));
        answer.waited = waited();
        return kind(PackageAnswer::Kind::Unanswered);
    }
    answered();
    DWORD status = 0;
    const bool has_status =
        package.file->QueryInfo(HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status);
    if (resume && (status == 416 || status == 206)) {
        std::string range;
        package.file->QueryInfo(HTTP_QUERY_CONTENT_RANGE, range);
        if (status == 416 || !RangeFits(range, resume->size, resume->length))
            return kind(PackageAnswer::Kind::StartOver);
        package.from = resume->size;
        package.has_length = true;
        package.length = static_cast<std::uint32_t>(resume->length);
        package.identity = resume->identity;
        package.first_size = ReadFirst(package, task);
        return kind(PackageAnswer::Kind::Opened);
    }
    if (by_content && has_status && status == 404)
        return kind(PackageAnswer::Kind::NotThere);
    // A server that cannot take the range (one that refuses the version's name it gave
    // itself, or fails on ranges alone) may still send the whole package.
    if (resume && has_status && status != 200)
        return kind(PackageAnswer::Kind::StartOver);
    // An error status is no package, whatever its body looks like; nor is a part of one that
    // was never asked for, whose first bytes are not the package's.
    if (has_status && (status < 200 || status > 299 || status == 206)) {
        UpdateFailure failure = UpdateFailure::Logged(
            task.remote_name,
            texts::Fill(texts::kLogErrorStatus, {std::to_string(status), package.url}));
        if (!IsRefusal(status))
            throw failure;
        std::string retry_after;
        package.file->QueryInfo(HTTP_QUERY_RETRY_AFTER, retry_after);
        answer.failure.emplace(std::move(failure));
        answer.waited = waited();
        answer.retry_after = RetryAfterSeconds(retry_after);
        return kind(PackageAnswer::Kind::Unanswered);
    }
    DWORD length = 0;
    package.has_length =
        package.file->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, length) &&
        length > 0;
    package.length = length;
    // A package that no honest encoder makes is not read at all, however much the server
    // says it holds.
    const std::uint64_t limit = MaxPackageSize(static_cast<std::uint32_t>(task.size));
    if (package.has_length && package.length > limit)
        throw UpdateFailure::Logged(
            task.remote_name,
            texts::Fill(texts::kLogPackageTooLarge, {package.url, std::to_string(limit)}));
    std::string etag;
    std::string last_modified;
    package.file->QueryInfo(HTTP_QUERY_ETAG, etag);
    package.file->QueryInfo(HTTP_QUERY_LAST_MODIFIED, last_modified);
    package.identity = KeptPackage::IdentityOf(etag, last_modified);

    package.first_size = ReadFirst(package, task);
    if (package.first_size < kShortestPackageSize)
        throw UpdateFailure(task.remote_name, "the package cannot be had", {});
    const std::string_view first(package.first, package.first_size);
    for (const ErrorPage& page : kErrorPages) {
        if (!first.starts_with(page.start))
            continue;
        const std::string named = page.names == PageNames::File
                                      ? task.remote_name
                                      : context.base_url + PackagePath(task.remote_name);
        // The page as text, up to its first zero byte.
        const std::string line = texts::Fill(page.log_form, {named});
        throw UpdateFailure(
            task.remote_name, line,
            {line, std::string(package.first, strnlen(package.first, package.first_size))});
    }
    return kind(PackageAnswer::Kind::Opened);
}
