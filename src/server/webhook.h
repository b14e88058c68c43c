#pragma once
// The group's Discord webhook: a short summary of each newly counted game,
// posted from a thread of its own so that an upload never waits for Discord.
// Its queue is bounded (the oldest summary goes first), each post is bounded
// in time and tried a few times with growing pauses, and a 429's Retry-After
// is honoured up to a bound. The address holds the webhook's secret: it is
// never printed; the log says "the webhook" and the status only.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "server/game.h"

namespace rookbook::server {

// Discord's message for `game`, as JSON: {"content": text} with mentions
// disabled. The text names each team's players (their names before "#") with
// their champions, the winner, the game's length and its MVP; outside text is
// cut short and its Markdown escaped, so the text stays within Discord's 2000
// characters and shows the names as they are.
std::string webhook_message(const Game& game);

struct WebhookOptions {
  std::size_t max_queue = 100;
  int max_tries = 5;
  std::chrono::milliseconds first_pause{1000};  // before the second try; doubled before each next
  std::chrono::seconds max_retry_after{60};     // the longest Retry-After honoured
  std::chrono::seconds post_timeout{10};        // to connect, and without a byte of the answer
  std::chrono::seconds post_limit{30};          // a whole post, however its bytes come
  std::chrono::milliseconds grace{2000};        // at the end, for the summaries still queued
};

class Webhook {
 public:
  // `address`: https://, or http:// for a receiver on this machine.
  explicit Webhook(std::string address, WebhookOptions options = {});
  ~Webhook();
  Webhook(const Webhook&) = delete;
  Webhook& operator=(const Webhook&) = delete;

  // Queues the summary of `game` and returns at once; never throws.
  void post(const Game& game) noexcept;
  // Tries each summary still queued once, for at most the grace, then gives
  // up the rest and the post in flight.
  void stop();

 private:
  struct Summary {
    std::int64_t game_id = 0;
    std::string message;
  };
  void queue(Summary summary);
  void run(std::stop_token stop);
  void deliver(const Summary& summary, std::stop_token stop);

  const std::string address_;
  const WebhookOptions options_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable finished_;
  std::deque<Summary> queue_;
  bool stopping_ = false;
  bool done_ = false;
  std::jthread thread_;  // last: it starts once the rest is there
};

}  // namespace rookbook::server
