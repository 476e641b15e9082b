#pragma once
// A task's patch from its installed file (updater/engine/patch.h), fetched and applied into its
// temporary file while it arrives, the result's digest checked. A patch that cannot be had or
// does not make the file is no failure: the task falls back to its whole package.
#include "updater/engine/fetch/transfer_pool.h"

#include <cstdint>
#include <string>

class CInternetSession;

enum class PatchOutcome {
    Made,     // the file is there and has been told
    Unusable, // logged for the task's turn, with nothing left: fetch the whole package
    Stopped,  // the pass stops
};

// Runs on the task's connection. told is set once the patch's length has been told.
PatchOutcome ApplyPatch(const FetchContext& context, Transfer& transfer, CInternetSession& session,
                        TransferPool& pool, bool& told);

// The size of an installed file, 0 when it cannot be opened.
std::uint64_t InstalledSize(const std::string& path);
