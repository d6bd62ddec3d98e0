/*
 * Holds one decode area for the whole run and lends it to a decode-ahead stage that can be started
 * and stopped around it.
 */
#include "archive/extractor.h"

#include <new>
#include <utility>

#include "base/fatal.h"

namespace mekzo {

Extractor::Extractor() : area_(new (std::nothrow) DecodeArea) {
  if (!area_) FatalError(ExitReason::kNotEnoughMemory);
}

Extractor::~Extractor() { StopDecodingAhead(); }

void Extractor::StartDecodingAhead(const HostFile& archive, std::vector<std::int64_t> records) {
  // Destroyed first, because make_unique would otherwise build the new stage while the old one
  // still uses area_.
  ahead_.reset();
  ahead_ = std::make_unique<DecodeAhead>(archive, std::move(records), *area_);
}

void Extractor::StopDecodingAhead() { ahead_.reset(); }

bool Extractor::DecodingAhead() const { return ahead_ && ahead_->Active(); }

const DecodedRecord* Extractor::Take(std::size_t index) { return ahead_ ? ahead_->Take(index) : nullptr; }

}  // namespace mekzo
