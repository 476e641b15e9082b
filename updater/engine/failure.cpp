#include "updater/engine/failure.h"

#include "platform/base/errors.h"
#include "product/texts.h"

UpdateFailure::UpdateFailure(std::string file, std::string why, std::vector<std::string> log_lines,
                             std::string words)
    : std::runtime_error(std::move(why)), file_(std::move(file)), log_lines_(std::move(log_lines)),
      words_(std::move(words)) {}

UpdateFailure UpdateFailure::Logged(std::string file, std::string line) {
    std::vector<std::string> lines{line};
    return UpdateFailure(std::move(file), std::move(line), std::move(lines));
}

UpdateFailure UpdateFailure::Of(std::string file, const pv::InternetError& error) {
    UpdateFailure failure(std::move(file), error.what(),
                          {texts::Fill(texts::kLogDownloadFailed, {error.what()})}, error.Words());
    failure.from_network_ = true;
    return failure;
}

UpdateFailure UpdateFailure::Of(std::string file, const pv::FileError& error) {
    return UpdateFailure(std::move(file), error.what(),
                         {texts::Fill(texts::kLogDownloadFailed, {error.what()})}, error.Words());
}

std::string UpdateFailure::Told() const {
    return words_.empty() ? texts::Fill(texts::kDownloadFailed, {file_})
                          : texts::Fill(texts::kDownloadFailedBecause, {file_, words_});
}
