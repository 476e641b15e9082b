#pragma once
// The one channel from the update engine's worker thread to what shows its progress, the
// dialog, which implements it. The engine calls UpdateNotify on its worker thread only and goes
// on once the call returns; the receiver changes its windows through messages to their own
// thread. A text is code page 936, may be null, and is valid only during the call.
#include <cstdint>

enum NotifyCode : std::int32_t {
    NotifyFileStart = 1,
    NotifyFileSize = 3,
    NotifyProgress = 4,
    NotifyFileDone = 5,
    NotifyDownloadsDone = 6,
    NotifyCancelled = 7,
    NotifyInstallStart = 8,
    NotifyInstallDone = 9,
    NotifyFailed = 32,
};

class UpdateSink {
public:
    virtual ~UpdateSink() = default;
    // a and b are byte counts whose meaning depends on the code. A receiver ignores every
    // code it does not know.
    virtual void UpdateNotify(std::uint32_t a, std::uint32_t b, std::int32_t code,
                              const char* text) = 0;
};
