#pragma once
// The headers of an answer that callers may ask for by name (CHttpFile::QueryInfo with a
// text), kept alike by each target's transfers as the server wrote them.
#include "platform/base/wintypes.h"

#include <string>

namespace pv {

struct AnswerHeaders {
    std::string etag;
    std::string last_modified;
    std::string content_range;
    std::string retry_after;

    // The one that a query level names: FALSE when it names none or the answer had none.
    BOOL Get(DWORD level, std::string& text) const;
};

} // namespace pv
