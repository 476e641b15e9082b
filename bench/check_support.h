#pragma once
// What the benchmarks of the up-to-date check share, on both targets (bench_support.h, which
// starts public tools, is Linux's alone).
#include "updater/engine/update_sink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The engine's notifications, heard by nobody.
class NoSink : public UpdateSink {
    void UpdateNotify(std::uint32_t, std::uint32_t, std::int32_t, const char*) override {}
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
