#pragma once
// A task's whole package into its temporary file, decoded while it arrives: what an earlier run
// kept of it asked for no more, a transfer that breaks off continued where it stopped after a
// wait, a few times, and a large package's bytes kept as they arrive for a later run.
#include "updater/engine/fetch/transfer_pool.h"

class CInternetSession;

// Runs on the task's connection; throws UpdateFailure for a package that cannot be had. told:
// the bars have been told of an answer already (a patch's), so the package's starts them again.
TransferPool::Ran FetchPackage(const FetchContext& context, Transfer& transfer,
                               CInternetSession& session, TransferPool& pool, bool told);
