/*
 * Turns the bytes that arrive on a port into replies, without any input or output of its own. Feed
 * records a block first and then offers it to the protocol; only a block the protocol does not
 * claim is matched byte by byte against the answer table. Split cuts the answer into pieces.
 */
#include "devices/printer/printer_engine.h"

#include <algorithm>

namespace standin {

namespace {
constexpr std::size_t kPendingLimit = 4096;
}

// Five bytes with a split of 2 give pieces of 2, 2 and 1.
Reply Split(const Bytes& bytes, std::size_t split) {
  Reply reply;
  if (bytes.empty()) return reply;
  if (split == 0) split = bytes.size();
  for (std::size_t at = 0; at < bytes.size(); at += split)
    reply.pieces.emplace_back(
        bytes.begin() + static_cast<std::ptrdiff_t>(at),
        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + split)));
  return reply;
}

PrinterEngine::PrinterEngine(std::vector<AnswerRule> answers, std::unique_ptr<Protocol> protocol)
    : answers_(std::move(answers)), protocol_(std::move(protocol)) {}

Reply PrinterEngine::Feed(std::span<const std::uint8_t> bytes, TimePoint at) {
  if (bytes.empty()) return {};
  record_.push_back({at, Bytes(bytes.begin(), bytes.end())});
  received_count_ += bytes.size();
  Reply reply;
  if (protocol_ && protocol_->Feed(bytes, at, reply)) return reply;
  for (const std::uint8_t byte : bytes) {
    pending_.push_back(byte);
    // At 4097 bytes only the newest 2048 stay, so long input without an answer cannot grow the
    // buffer without end.
    if (pending_.size() > kPendingLimit) pending_.erase(pending_.begin(), pending_.end() - kPendingLimit / 2);
    for (const AnswerRule& rule : answers_) {
      if (rule.request.empty() || pending_.size() < rule.request.size()) continue;
      if (!std::equal(rule.request.rbegin(), rule.request.rend(), pending_.rbegin())) continue;
      const Reply answer = Split(rule.reply, rule.split);
      reply.pieces.insert(reply.pieces.end(), answer.pieces.begin(), answer.pieces.end());
      // Bytes already answered must not count towards the next match; the first fitting rule wins.
      pending_.clear();
      break;
    }
  }
  return reply;
}

Bytes PrinterEngine::AllReceived() const {
  Bytes all;
  for (const auto& r : record_) all.insert(all.end(), r.bytes.begin(), r.bytes.end());
  return all;
}

}  // namespace standin
