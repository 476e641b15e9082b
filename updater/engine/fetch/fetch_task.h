#pragma once
// Each task's way to its temporary file, on its connection: the file an earlier run left, when
// it is the file; else its patch from the installed file; else its whole package.
#include "updater/engine/fetch/transfer_pool.h"

class CInternetSession;

// The connection's edge for one task: a failure is caught here and handed to the worker for the
// task's turn.
TransferPool::Ran FetchTask(const FetchContext& context, Transfer& transfer,
                            CInternetSession& session, TransferPool& pool);
