#pragma once
// The download pass: every queued task fetched into its temporary file by the transfer pool's
// connections, its events given in the queue's order on the worker, whose edge this is: a
// failure ends the pass at its file, once the files before it have been told, and is logged
// and told here.
#include "updater/engine/fetch/transfer_pool.h"

#include <memory>
#include <vector>

class CInternetSession;

// How a pass ended.
enum class PassResult {
    Done,      // the installation pass is to run (after the download pass), or has run
    Failed,    // a failure notification has been sent
    Cancelled, // the cancel notification has been sent
};

// Runs on the worker. bytes_done, the overall count the progress carries, moves on;
// failure_text is set to the failure notification's text before it is sent.
PassResult RunDownloadPass(const FetchContext& context,
                           const std::vector<std::unique_ptr<DownloadTask>>& tasks,
                           const std::vector<CInternetSession*>& sessions, CancelSignal& cancel,
                           const TransferPool::Notify& notify, std::uint32_t& bytes_done,
                           std::string& failure_text);
